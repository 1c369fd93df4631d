#pragma once
// Writing an exported Word file: checks the target and the template, writes the edited copy
// into a new temporary file beside the target, flushes and re-validates it, and moves it in
// without ever replacing an existing file. Path and file-system failures carry the page's code
// and message, which the command layer passes on unchanged; package findings come back in a
// report that says nothing was written.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "docx/package/edits.hpp"
#include "platform/file_replace.hpp"

namespace kevrano::docx {

struct DocxOutputError {
    std::string code;
    std::string message;

    friend bool operator==(const DocxOutputError&, const DocxOutputError&) = default;
};

template <class T>
using DocxOutputResult = std::expected<T, DocxOutputError>;

// The committed file's identity: a later clean-up removes the file only while the name still
// leads to it.
struct OutputFileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const OutputFileIdentity&, const OutputFileIdentity&) = default;
};

struct DocxOutputReport {
    std::optional<std::uint64_t> output_bytes;
    std::optional<OutputFileIdentity> output_identity;
    std::string source = "managed-template";
    std::string output_path;
    std::string package_kind;
    std::vector<std::string> rewritten_parts;
    std::vector<DocxDiagnostic> diagnostics;
    std::uint32_t source_part_count = 0;
    std::uint32_t copied_part_count = 0;
    bool written = false;
};

DocxOutputResult<DocxOutputReport> write_docx_output(Bytes template_package, std::string output_path,
                                                     Bytes document_xml, PartReplacements replacements,
                                                     PartReplacements additions,
                                                     platform::FileOps& ops = platform::system_file_ops());

// The path unchanged, or `code` with "{label}路径不能为空。" / "{label}必须使用完整绝对路径。".
DocxOutputResult<std::filesystem::path> require_absolute_path(std::string_view path, std::string_view code,
                                                              std::string_view label);
// What a ".docx" or ".dotx" extension promises (ASCII case ignored); nothing otherwise.
std::optional<DocxPackageKind> source_extension(const std::filesystem::path& path);
std::string display_path(const std::filesystem::path& path);
// Whether anything stands at the path, a dangling link included.
DocxOutputResult<bool> check_path_absent(const std::filesystem::path& path);
DocxOutputResult<std::filesystem::path> temp_output_path(const std::filesystem::path& target);
void remove_file_quietly(platform::FileOps& ops, const std::filesystem::path& path);
DocxOutputReport rejected_output_report(std::string output_path, std::string package_kind,
                                        std::uint32_t source_part_count, std::vector<DocxDiagnostic> diagnostics);

}  // namespace kevrano::docx
