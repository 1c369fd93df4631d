/*
 * Exports a Word file by editing a template held in memory into a temporary file and renaming that
 * file to the target once it has passed validation. Path, size and file-system failures return an
 * error, while findings about the template or the edited package return a report whose `written`
 * is false. The order matters: data is flushed before the file is reopened, and the reopened file
 * is validated before the rename. From the moment the temporary file exists, each failing return
 * first tries to remove it.
 */
#include "docx/package/output.hpp"

#include <algorithm>
#include <limits>

#include "base/ids.hpp"
#include "base/unicode_text.hpp"
#include "base/zip/zip_writer.hpp"
#include "docx/package/validation.hpp"
#include "platform/path_checks.hpp"
#include "platform/positional_io.hpp"
#include "platform/safe_files.hpp"
#include "platform/stat_entry.hpp"

namespace kevrano::docx {
namespace {

namespace fs = std::filesystem;

DocxOutputError fail(std::string_view code, std::string message) {
    return DocxOutputError{std::string(code), std::move(message)};
}

// Clamps instead of wrapping: 4294967296 becomes 4294967295, not 0.
std::uint32_t saturate32(std::uint64_t n) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

// UTF-8 with every ill-formed sequence replaced by U+FFFD.
std::string lossy_text(std::string_view bytes) {
    if (base::is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        // A stray continuation byte (0x80 to 0xBF) keeps length 1, fails the validity test on its
        // own and is replaced.
        std::size_t length = 1;
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0xF0)
            length = 4;
        else if (c >= 0xE0)
            length = 3;
        else if (c >= 0xC0)
            length = 2;
        // The bounds test keeps a sequence cut off at the end from being accepted. After a failure
        // only one byte is skipped, so the next byte is tried as a new start: 41 E4 BD 42 gives
        // "A", two U+FFFD and "B".
        if (c < 0x80 || (i + length <= bytes.size() && base::is_valid_utf8(bytes.substr(i, length)))) {
            out.append(bytes.substr(i, c < 0x80 ? 1 : length));
            i += c < 0x80 ? 1 : length;
        } else {
            out.append("\xEF\xBF\xBD");
            ++i;
        }
    }
    return out;
}

DocxOutputReport rejected(const fs::path& target, std::string kind, std::uint32_t parts,
                          std::vector<DocxDiagnostic> list) {
    return rejected_output_report(display_path(target), std::move(kind), parts, std::move(list));
}

// `lead` and the system's text, or the sentence for a full or read-only disk.
std::string write_fault(std::string_view lead, std::error_code error) {
    const std::string text = platform::os_error_text(error);
    return platform::disk_fault_message(text).value_or(std::string(lead) + text);
}

// The template is read from memory: a failure to read or write here is the new file's.
std::vector<DocxDiagnostic> written_package_diagnostics(DocxPackageError error) {
    const auto* io = std::get_if<DocxPackageError::Io>(&error.detail);
    const auto* zip = std::get_if<DocxPackageError::Zip>(&error.detail);
    if (io == nullptr && zip == nullptr) return docx_error_diagnostics(std::move(error));
    const std::string& text = io ? io->error : zip->error;
    auto disk = platform::disk_fault_message(text);
    // An archive error that is no disk fault keeps its own diagnostics. `text` refers into
    // `error`, so `error` may be moved only on a branch that returns; the last return still reads
    // `text`.
    if (!disk && zip) return docx_error_diagnostics(std::move(error));
    return {DocxDiagnostic::error("DOCX_PACKAGE_IO_FAILED", std::nullopt,
                                  disk.value_or("写入导出文件时发生错误：" + text))};
}

}  // namespace

DocxOutputResult<fs::path> require_absolute_path(std::string_view path, std::string_view code, std::string_view label) {
    if (base::path_argument(path).empty()) return std::unexpected(fail(code, std::string(label) + "路径不能为空。"));
    if (!path.starts_with('/')) return std::unexpected(fail(code, std::string(label) + "必须使用完整绝对路径。"));
    return fs::path(path);
}

// The last dot decides: "Exam.DOCX" is a document, "a.docx.bak" is nothing, and a file named just
// ".docx" counts as a document.
std::optional<DocxPackageKind> source_extension(const fs::path& path) {
    const std::string name = path.filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return std::nullopt;
    std::string extension = name.substr(dot + 1);
    if (extension.size() != 4 || !base::is_valid_utf8(extension)) return std::nullopt;
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (extension == "docx") return DocxPackageKind::Document;
    if (extension == "dotx") return DocxPackageKind::Template;
    return std::nullopt;
}

std::string display_path(const fs::path& path) {
    std::string text = lossy_text(path.native());
    // The UNC form is tested first because the shorter prefix matches it too and would leave
    // "UNC\server\share" instead of "\\server\share". The result is for showing only: replaced
    // bytes mean it may no longer lead to the file.
    if (text.starts_with("\\\\?\\UNC\\")) return "\\\\" + text.substr(8);
    if (text.starts_with("\\\\?\\")) return text.substr(4);
    return text;
}

// The value is true when the path is taken, so callers stop on true and go on with false.
DocxOutputResult<bool> check_path_absent(const fs::path& path) {
    auto present = platform::entry_present(path);
    if (!present)
        return std::unexpected(
            fail("DOCX_PATH_CHECK_FAILED", "无法检查路径是否已经存在：" + platform::os_error_text(present.error())));
    return *present;
}

DocxOutputResult<fs::path> temp_output_path(const fs::path& target) {
    if (!target.has_parent_path()) return std::unexpected(fail("DOCX_OUTPUT_PATH_INVALID", "导出目录无效。"));
    if (!target.has_filename()) return std::unexpected(fail("DOCX_OUTPUT_PATH_INVALID", "导出文件名不能为空。"));
    // The file goes beside the target because a rename can't cross file systems. For "/out/a.docx"
    // the name is "/out/.a.docx.kevrano-", a new UUID and ".tmp", so two exports to one target
    // don't share a temporary file.
    return target.parent_path() /
           ("." + lossy_text(target.filename().native()) + ".kevrano-" + base::new_uuid_v7() + ".tmp");
}

// The result is dropped so that a failed clean-up doesn't hide the failure the caller is about to
// return.
void remove_file_quietly(platform::FileOps& ops, const fs::path& path) { (void)ops.remove(path); }

// Fields not set here keep their defaults: `written` stays false, the size and identity stay empty
// and the copied count stays 0.
DocxOutputReport rejected_output_report(std::string output_path, std::string package_kind,
                                        std::uint32_t source_part_count, std::vector<DocxDiagnostic> diagnostics) {
    DocxOutputReport report;
    report.output_path = std::move(output_path);
    report.package_kind = std::move(package_kind);
    report.source_part_count = source_part_count;
    report.diagnostics = std::move(diagnostics);
    return report;
}

DocxOutputResult<DocxOutputReport> write_docx_output(Bytes template_package, std::string output_path,
                                                     Bytes document_xml, PartReplacements replacements,
                                                     PartReplacements additions, platform::FileOps& ops) {
    ASSIGN_OR_RETURN(const fs::path given, require_absolute_path(output_path, "DOCX_OUTPUT_PATH_INVALID", "导出文件"));
    const auto extension = source_extension(given);
    if (!extension)
        return std::unexpected(fail("DOCX_OUTPUT_TYPE_UNSUPPORTED", "导出文件名必须以 .docx 或 .dotx 结尾。"));
    // This early test spares the work when the name is taken. It is repeated just before the
    // rename, since a file may appear while the export runs.
    ASSIGN_OR_RETURN(const bool exists, check_path_absent(given));
    if (exists)
        return std::unexpected(
            fail("DOCX_OUTPUT_ALREADY_EXISTS", "导出目标已经存在。首期为避免误覆盖，请选择新的文件名。"));
    if (!given.has_filename()) return std::unexpected(fail("DOCX_OUTPUT_PATH_INVALID", "导出文件名不能为空。"));
    if (!given.has_parent_path()) return std::unexpected(fail("DOCX_OUTPUT_PATH_INVALID", "导出目录无效。"));
    // The user picked this folder: links in it are followed, the target itself never is.
    auto folder = platform::canonical_path(given.parent_path());
    if (!folder)
        return std::unexpected(fail("DOCX_OUTPUT_DIRECTORY_UNAVAILABLE",
                                    "导出目录不存在或无法访问：" +
                                        platform::explain_file_fault(given.parent_path().string(), folder.error())));
    if (!platform::is_folder(*folder))
        return std::unexpected(fail("DOCX_OUTPUT_DIRECTORY_INVALID", "导出文件的上级路径不是文件夹。"));
    // Everything from here on uses the resolved folder, so the temporary file, the rename and the
    // folder flush all act in the same place.
    const fs::path target = *folder / given.filename();
    // ".dotx" passes the extension test above because `source_extension` knows it, and is refused
    // here with the same code but another message.
    if (*extension == DocxPackageKind::Template)
        return std::unexpected(fail("DOCX_OUTPUT_TYPE_UNSUPPORTED", "受管试卷模板只能导出为 .docx 文件。"));

    const DocxLimits limits = template_docx_limits(false);
    if (template_package.size() > limits.max_archive_bytes)
        return std::unexpected(fail("DOCX_ARCHIVE_TOO_LARGE", "受管模板超过 DOCX 安全大小上限。"));
    if (document_xml.size() > limits.max_xml_part_bytes)
        return std::unexpected(
            fail("DOCX_REPLACEMENT_TOO_LARGE",
                 "document.xml 内容超过 " + std::to_string(limits.max_xml_part_bytes) + " 字节的安全上限。"));

    auto source = open_docx_package(template_package, limits);
    // Nothing is known about a template that can't be opened, hence kind "unknown" and 0 parts;
    // later rejections carry the counted parts.
    if (!source) return rejected(target, "unknown", 0, docx_error_diagnostics(std::move(source.error())));
    const std::uint32_t source_parts = saturate32(source->entries.size());
    const std::string source_kind(package_kind_text(source->kind));
    if (!source->accepted()) return rejected(target, source_kind, source_parts, std::move(source->diagnostics));
    if (source->kind != DocxPackageKind::Document)
        return rejected(target, source_kind, source_parts,
                        {DocxDiagnostic::error("PAPER_EXPORT_TEMPLATE_KIND_UNSUPPORTED", "[Content_Types].xml",
                                               "试卷导出只支持 DOCX 文档模板，不支持 DOTX 或未知包类型。")});

    // `document_xml` wins over an entry the caller already put under this name. Its size has to be
    // tested before this move empties it.
    replacements.insert_or_assign("word/document.xml", std::move(document_xml));
    ASSIGN_OR_RETURN(const fs::path temporary, temp_output_path(target));
    auto created = ops.create_new_file(temporary);
    if (!created)
        return std::unexpected(
            fail("DOCX_TEMP_FILE_CREATE_FAILED", write_fault("无法在导出目录创建临时文件：", created.error())));
    platform::Descriptor file = std::move(*created);
    // The sink is given the bare descriptor while `file` keeps ownership, so `file` must stay open
    // until the rewrite has ended.
    base::zip::DescriptorSink sink(file.get());
    auto edited = rewrite_output_package(template_package, sink, std::move(replacements), std::move(additions), limits);
    if (!edited) {
        file.reset();
        remove_file_quietly(ops, temporary);
        return rejected(target, "document", source_parts, written_package_diagnostics(std::move(edited.error())));
    }
    // A set error code means failure. Flushing before the rename keeps the final name from leading
    // to data that never reached the disk.
    if (const auto flushed = ops.sync_descriptor(file.get())) {
        file.reset();
        remove_file_quietly(ops, temporary);
        return std::unexpected(
            fail("DOCX_EXPORT_FLUSH_FAILED", write_fault("导出文件写入磁盘失败：", flushed)));
    }
    std::optional<OutputFileIdentity> identity;
    // This has to happen while the descriptor is open. A rename within one file system keeps
    // device and inode, so the values still hold for the target. If the inspection fails, the
    // export goes on without an identity.
    if (const auto info = platform::inspect_entry_at(file.get(), "")) identity = OutputFileIdentity{info->device, info->inode};
    file.reset();

    auto reopened = ops.open_for_reading(temporary);
    if (!reopened) {
        remove_file_quietly(ops, temporary);
        return std::unexpected(fail("DOCX_EXPORT_VERIFY_OPEN_FAILED", "无法重新打开导出临时文件进行安全校验：" +
                                                                          platform::os_error_text(reopened.error())));
    }
    // The file is judged by what can be read back from disk, under the same limits as the
    // template.
    auto written = open_docx_package_file(std::move(*reopened), limits);
    if (!written) {
        remove_file_quietly(ops, temporary);
        return rejected(target, "document", source_parts, docx_error_diagnostics(std::move(written.error())));
    }
    if (!written->accepted() || written->kind != DocxPackageKind::Document) {
        // A changed kind is one more finding of the report, not a command error.
        if (written->kind != DocxPackageKind::Document)
            written->diagnostics.push_back(DocxDiagnostic::error(
                "DOCX_EXPORT_PACKAGE_KIND_CHANGED", "[Content_Types].xml", "导出文件不再是有效的 DOCX 文档包。"));
        remove_file_quietly(ops, temporary);
        return rejected(target, "document", source_parts, std::move(written->diagnostics));
    }

    auto present = check_path_absent(target);
    // A failed check and a taken name both end the export, but each returns its own error.
    if (!present || *present) {
        remove_file_quietly(ops, temporary);
        if (!present) return std::unexpected(present.error());
        return std::unexpected(
            fail("DOCX_OUTPUT_ALREADY_EXISTS", "导出目标已经存在。为避免误覆盖，请选择新的文件名。"));
    }
    if (const auto moved = ops.rename_no_replace(temporary, target)) {
        remove_file_quietly(ops, temporary);
        return std::unexpected(
            fail("DOCX_EXPORT_COMMIT_FAILED", "无法把临时文件保存到目标位置：" + platform::os_error_text(moved)));
    }
    // The file is in place; a folder that cannot be flushed loses nothing written so far.
    (void)ops.sync_directory(*folder);

    DocxOutputReport report;
    report.output_bytes = edited->output_bytes;
    report.output_identity = identity;
    report.output_path = display_path(target);
    report.package_kind = "document";
    report.rewritten_parts = std::move(edited->rewritten_parts);
    // These are the findings of the accepted template; those of the written file are reported only
    // when it is rejected.
    report.diagnostics = std::move(source->diagnostics);
    report.source_part_count = saturate32(edited->source_entry_count);
    report.copied_part_count = saturate32(edited->copied_entry_count);
    report.written = true;
    return report;
}

}  // namespace kevrano::docx
