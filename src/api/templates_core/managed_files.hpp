#pragma once
// The private copies of Word templates in the data root's `templates` folder: their names,
// how a new copy is committed, the verified read every user of a template goes through, and
// the staged deletion that can be undone until it is finalized.
//
// Every name that is not a managed file name begins with ".": temporary files end ".importing"
// or ".configuring", tombstones are ".kx-delete-{uuid7}.tombstone".
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "api/error.hpp"
#include "base/ids.hpp"
#include "docx/package/records.hpp"
#include "docx/template_config/anchors.hpp"
#include "platform/file_replace.hpp"

namespace kevrano::api {

struct TemplateFileError {
    struct Rule {
        std::string code;
        std::string message;
    };
    struct UnsafeName {
        std::string name;
    };
    struct Filesystem {
        std::string operation;
        std::filesystem::path path;
        std::error_code error;
    };
    struct Analysis {
        docx::DocxPackageError error;
    };
    std::variant<Rule, UnsafeName, Filesystem, Analysis> detail;

    static TemplateFileError rule(std::string_view code, std::string message) {
        return {Rule{std::string(code), std::move(message)}};
    }
    static TemplateFileError unsafe_name(std::string name) { return {UnsafeName{std::move(name)}}; }
    static TemplateFileError filesystem(std::string_view operation, std::filesystem::path path,
                                        std::error_code error) {
        return {Filesystem{std::string(operation), std::move(path), error}};
    }
    static TemplateFileError analysis(docx::DocxPackageError error) { return {Analysis{std::move(error)}}; }

    template <class Form>
    const Form* as() const {
        return std::get_if<Form>(&detail);
    }
};

template <class T>
using TemplateFileResult = std::expected<T, TemplateFileError>;

// The English display text of the error.
std::string render_template_error(const TemplateFileError& error);
// Its code, and "模板文件处理失败：" followed by the display text; a file-system failure by its
// cause in the teacher's words, the display text going to the log.
ApiError template_file_error_to_api(const TemplateFileError& error);

struct ManagedTemplateFile {
    std::string file_name;
    std::string file_rel_path;  // the same text as file_name
    std::string sha256_hex;
    base::Sha256Digest sha256{};
    std::uint64_t byte_size = 0;
};

struct ConfiguredTemplateFile {
    ManagedTemplateFile managed;
    std::vector<docx::TemplateAnchor> anchors;
    std::vector<docx::DocxDiagnostic> diagnostics;
    std::uint64_t archive_bytes = 0;
    std::uint64_t part_count = 0;
    std::uint64_t total_uncompressed_bytes = 0;
    std::string parser_version = "w1-opc-1";
    std::uint32_t analysis_schema_version = 1;
    docx::DocxPackageKind package_kind = docx::DocxPackageKind::Document;
};

struct StagedTemplateDeletion {
    std::string managed_file_name;
    std::string tombstone_file_name;
};

inline constexpr std::string_view kTemplateParserVersion = "w1-opc-1";

bool is_canonical_uuid_v7(std::string_view text);
// Exactly one "{uuid7}.docx" or "{uuid7}.dotx" name, lower case, nothing else.
bool is_managed_template_file_name(const std::filesystem::path& path);

TemplateFileResult<std::filesystem::path> canonical_templates_directory(const std::filesystem::path& dir);
TemplateFileResult<std::filesystem::path> ensure_templates_directory(const std::filesystem::path& dir);
// lstat: a link counts and is not followed.
std::expected<bool, std::error_code> entry_exists(const std::filesystem::path& path);

// Writes the bytes under the temporary name (created exclusively, flushed) and moves it to the
// managed name without ever replacing anything there; the folder is flushed after the move.
// On failure the temporary file is left for the caller to remove.
TemplateFileResult<void> commit_managed_template_file(platform::FileOps& ops, const std::filesystem::path& temporary_path,
                                                      const std::filesystem::path& managed_path,
                                                      std::string_view bytes);
// Reads at most limit + 1 bytes of a regular file (anything else, a FIFO or device included,
// is refused without blocking). A file longer than `limit` fails.
TemplateFileResult<std::string> read_template_bytes_bounded(const std::filesystem::path& path, std::uint64_t size_hint,
                                                            std::uint64_t limit);
// The verified read: the name, size and hash must match the catalogue row.
TemplateFileResult<std::string> read_managed_template(const std::filesystem::path& templates_dir,
                                                      std::string_view file_name, std::uint64_t expected_size,
                                                      const base::Sha256Digest& expected_sha256,
                                                      const docx::DocxLimits& limits);
TemplateFileResult<ConfiguredTemplateFile> store_configured_template(platform::FileOps& ops, std::string_view bytes,
                                                                     const std::filesystem::path& templates_dir,
                                                                     const docx::DocxLimits& limits);

// Nothing when no file has that name.
TemplateFileResult<std::optional<StagedTemplateDeletion>> stage_managed_template_deletion(
    platform::FileOps& ops, const std::filesystem::path& templates_dir, std::string_view file_name);
TemplateFileResult<void> restore_managed_template_deletion(platform::FileOps& ops,
                                                           const std::filesystem::path& templates_dir,
                                                           const StagedTemplateDeletion& staged);
TemplateFileResult<void> finalize_managed_template_deletion(platform::FileOps& ops,
                                                            const std::filesystem::path& templates_dir,
                                                            const StagedTemplateDeletion& staged);
// Stage and finalize at once; false when there was no file.
TemplateFileResult<bool> delete_managed_template_file(platform::FileOps& ops,
                                                      const std::filesystem::path& templates_dir,
                                                      std::string_view file_name);

// "." + managed name + "." + fresh uuid7 + suffix (".importing", ".configuring").
std::string temporary_template_name(std::string_view managed_file_name, std::string_view suffix);

}  // namespace kevrano::api
