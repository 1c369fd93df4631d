/*
 * Takes a picked Word file through checks and clean-up in memory and writes it to the templates
 * folder only when no error is left. The bytes are read once, and each step works on what the step
 * before it left, so what is inspected, hashed and stored is the same content. A package that
 * fails its checks comes back as a result with findings, while a source that cannot be used or a
 * copy that cannot be written comes back as an error. The write itself goes through a temporary
 * file and the shared commit of managed templates.
 */
#include "api/templates_core/import_file.hpp"

#include "api/docx_refusals.hpp"
#include "api/path_text.hpp"
#include "base/hex.hpp"
#include "base/ids.hpp"
#include "base/unicode_text.hpp"
#include "docx/mathtype/equations.hpp"
#include "docx/package/main_part.hpp"
#include "docx/template_config/attached_template.hpp"
#include "docx/template_config/layout_preview.hpp"
#include "platform/safe_files.hpp"

namespace kevrano::api {

namespace fs = std::filesystem;

namespace {

// Works on ASCII letters alone and does not depend on the locale; bytes of UTF-8 characters pass
// through unchanged.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// "docx" or "dotx" in lower case, or nothing.
std::optional<std::string> template_extension(const fs::path& path) {
    const std::string name = path.filename().native();
    const auto dot = name.rfind('.');
    // A leading dot marks a hidden file and not an extension: ".docx" gives nothing, while
    // "a.b.DOCX" gives "docx".
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    std::string extension = name.substr(dot + 1);
    if (extension.size() != 4) return std::nullopt;
    for (char& c : extension) c = ascii_lower(c);
    if (extension != "docx" && extension != "dotx") return std::nullopt;
    return extension;
}

TemplateFileError not_a_file() {
    return TemplateFileError::rule("TEMPLATE_SOURCE_NOT_FILE", "selected template path is not a regular file");
}

// A package refused before its parts could be inspected: not stored, the findings told in Chinese.
ImportedTemplateFile refused_before_inspection(std::string original_file_name, std::uint64_t size,
                                               std::vector<docx::DocxDiagnostic> findings) {
    // valid stays false and managed stays empty by their defaults, which is how a caller sees that
    // nothing was stored.
    ImportedTemplateFile result;
    result.original_file_name = std::move(original_file_name);
    result.archive_bytes = size;
    result.diagnostics = std::move(findings);
    explain_refusals(result.diagnostics, kTemplateSubject);
    return result;
}

ImportedTemplateFile too_large(std::string original_file_name, std::uint64_t size, std::uint64_t limit) {
    return refused_before_inspection(
        std::move(original_file_name), size,
        {docx::DocxDiagnostic::error("DOCX_ARCHIVE_TOO_LARGE", std::nullopt,
                                     "package is " + std::to_string(size) + " bytes; the configured limit is " +
                                         std::to_string(limit) + " bytes")});
}

std::string_view kind_word(docx::DocxPackageKind kind) {
    return kind == docx::DocxPackageKind::Document ? "Document" : "Template";
}

}  // namespace

TemplateFileResult<ImportedTemplateFile> import_template_file(platform::FileOps& ops, const fs::path& source_path,
                                                              const fs::path& templates_dir,
                                                              const std::vector<std::string>& required_names,
                                                              const docx::DocxLimits& limits) {
    // The extension is read from the path as picked, before links are resolved; the file name
    // recorded below comes from the resolved path.
    const auto extension = template_extension(source_path);
    if (!extension)
        return std::unexpected(TemplateFileError::rule("TEMPLATE_SOURCE_TYPE_UNSUPPORTED",
                                                       "template must use a .docx or .dotx extension"));
    auto canonical = platform::canonical_path(source_path);
    if (!canonical)
        return std::unexpected(TemplateFileError::filesystem("canonicalize source", source_path, canonical.error()));
    auto metadata = platform::inspect_target(*canonical);
    if (!metadata)
        return std::unexpected(TemplateFileError::filesystem("read source metadata", *canonical, metadata.error()));
    // Not only folders and links: a FIFO or device would block the job or never end.
    if (metadata->kind != platform::EntryKind::regular) return std::unexpected(not_a_file());
    auto original_file_name = path_text_strict(canonical->filename());
    if (!original_file_name)
        return std::unexpected(
            TemplateFileError::rule("TEMPLATE_SOURCE_NAME_INVALID", "template file name is not valid UTF-8"));
    // Refused on the reported size alone, before any byte is read. A file of exactly the limit
    // passes.
    if (metadata->size > limits.max_archive_bytes)
        return too_large(std::move(*original_file_name), metadata->size, limits.max_archive_bytes);

    // The file can grow after its size was taken, so the read has its own bound. Growth past the
    // limit is returned as an error here, not as a refused package.
    ASSIGN_OR_RETURN(std::string bytes,
                     read_template_bytes_bounded(*canonical, metadata->size, limits.max_archive_bytes));
    if (bytes.empty())
        return refused_before_inspection(
            std::move(*original_file_name), 0,
            {docx::DocxDiagnostic::error("DOCX_EMPTY_FILE", std::nullopt, "the file is empty")});
    // The stored copy keeps its main part where every reader looks for it.
    auto moved = docx::move_main_part_home(base::as_bytes(bytes), limits);
    if (!moved)
        return refused_before_inspection(std::move(*original_file_name), bytes.size(),
                                         docx::docx_error_diagnostics(std::move(moved.error())));
    // No value inside a successful result means the main part needed no move, and the bytes stay
    // as read.
    if (*moved) bytes.assign((*moved)->begin(), (*moved)->end());
    // The stored copy leaves out the template Word recorded; everything after reads that copy.
    std::vector<docx::DocxDiagnostic> removed;
    // This step does not refuse a package. When it fails or finds nothing to remove, the bytes
    // stay as they are and the inspection below judges them.
    if (auto removal = docx::remove_attached_templates(base::as_bytes(bytes), limits); removal && *removal) {
        bytes.assign((*removal)->package.begin(), (*removal)->package.end());
        removed = std::move((*removal)->findings);
    }
    // Runs after both rewrites, so anchors, counts and findings describe the copy to be stored and
    // not the picked file.
    auto inspection = docx::inspect_template_anchors(base::as_bytes(bytes), required_names, limits);
    if (!inspection)
        return refused_before_inspection(std::move(*original_file_name), bytes.size(),
                                         docx::docx_error_diagnostics(std::move(inspection.error())));
    // Only a package that passed its checks is searched for equations, so that a refusal of the
    // package is told as such and not as an embedded object.
    std::optional<std::size_t> equations;
    // equations stays empty when no search was made, which differs from a search that found zero.
    if (limits.allow_embedded_objects && !docx::has_error(inspection->diagnostics)) {
        auto extracted = docx::extract_mathtype_equations(base::as_bytes(bytes), limits);
        // Unlike the package refusals above, this ends in an error and not in a result with
        // findings; only the first finding is told.
        if (!extracted) {
            auto findings = docx::docx_error_diagnostics(std::move(extracted.error()));
            return std::unexpected(TemplateFileError::rule(
                "TEMPLATE_EMBEDDED_OBJECT_UNSUPPORTED",
                findings.empty() ? std::string("模板包含无法安全处理的嵌入对象。")
                                 : refusal_text(findings.front(), kTemplateSubject)));
        }
        equations = extracted->size();
    }

    ImportedTemplateFile result;
    result.original_file_name = std::move(*original_file_name);
    result.anchors = std::move(inspection->anchors);
    // The findings are moved out of the inspection here, so every later check must ask
    // result.diagnostics.
    result.diagnostics = std::move(inspection->diagnostics);
    result.archive_bytes = inspection->archive_bytes;
    result.part_count = inspection->part_count;
    result.total_uncompressed_bytes = inspection->total_uncompressed_bytes;
    result.package_kind = inspection->package_kind;
    for (auto& d : removed) result.diagnostics.push_back(std::move(d));
    // A warning does not stop the import: a file with 3 equations is still stored, and the user is
    // told to choose the question range so that it covers them.
    if (equations && *equations > 0)
        result.diagnostics.push_back(docx::DocxDiagnostic{
            docx::DocxSeverity::Warning, "TEMPLATE_MATHTYPE_REQUIRES_CONFIGURATION", "word/document.xml",
            "检测到 " + std::to_string(*equations) +
                " 个 MathType 公式。请在“调整区域”中完整选择试题范围；保存正式模板时会删除这些 OLE 对象。",
            std::nullopt});
    // A warning only: what the count cannot read, the checks above have already judged.
    if (inspection->document_xml && !docx::has_error(result.diagnostics))
        if (auto shapes = docx::count_undrawn_shapes(base::as_text(*inspection->document_xml), result.anchors, limits);
            shapes && *shapes > 0)
            result.diagnostics.push_back(docx::undrawn_shapes_warning(*shapes));
    // The extension must agree with what the package says it is: a document renamed to .dotx is an
    // error, as is a template renamed to .docx. A package of unknown kind is not compared.
    const auto wanted = *extension == "docx" ? docx::DocxPackageKind::Document : docx::DocxPackageKind::Template;
    if (result.package_kind && *result.package_kind != wanted)
        result.diagnostics.push_back(docx::DocxDiagnostic::error(
            "DOCX_TEMPLATE_EXTENSION_MISMATCH", std::nullopt,
            "file extension '." + *extension + "' does not match package kind " +
                std::string(kind_word(*result.package_kind))));
    // The last gate before the disk is touched: up to here the templates folder has been neither
    // created nor written. Warnings pass; a single error, or a missing main document, ends with an
    // unstored result.
    if (!inspection->document_xml || docx::has_error(result.diagnostics)) {
        explain_refusals(result.diagnostics, kTemplateSubject);
        return result;
    }

    ManagedTemplateFile managed;
    // Hash and size are those of the rewritten bytes, since later reads compare the stored file
    // with them. They can differ from those of the picked file.
    managed.sha256 = base::sha256_of_bytes(bytes);
    managed.sha256_hex = base::hex_encode(managed.sha256);
    managed.byte_size = bytes.size();
    ASSIGN_OR_RETURN(const fs::path dir, ensure_templates_directory(templates_dir));
    // The extension is already in lower case, which the check of managed names requires: a picked
    // "A.DOCX" is stored as an id followed by ".docx".
    managed.file_name = base::new_uuid_v7() + "." + *extension;
    managed.file_rel_path = managed.file_name;
    const fs::path managed_path = dir / managed.file_name;
    // The temporary file lies in the same folder as its destination, so the commit is a rename
    // within one folder and not a copy.
    const fs::path temporary = dir / temporary_template_name(managed.file_name, ".importing");
    // An early look that gives a clear error before anything is written. The commit looks again
    // and moves without replacing, so it does not rely on this answer.
    auto present = entry_exists(managed_path);
    if (!present)
        return std::unexpected(TemplateFileError::filesystem("check managed destination", managed_path, present.error()));
    if (*present)
        return std::unexpected(TemplateFileError::rule("TEMPLATE_MANAGED_NAME_COLLISION",
                                                       "generated managed template name already exists"));
    // The commit leaves its temporary file to the caller when it fails. The outcome of the removal
    // is ignored so that the commit's own error is the one returned.
    if (auto committed = commit_managed_template_file(ops, temporary, managed_path, bytes); !committed) {
        (void)ops.remove(temporary);
        return std::unexpected(std::move(committed.error()));
    }
    // Set only after the commit succeeded, so valid true implies that managed is filled and the
    // file stands under its name.
    result.managed = std::move(managed);
    result.valid = true;
    return result;
}

std::string default_template_name(const fs::path& source_path) {
    auto stem = path_text_strict(source_path.stem());
    // Trimming serves only the test for blankness; a stem with outer spaces is returned with them.
    if (!stem || base::trim_unicode_white_space(*stem).empty()) return "未命名模板";
    return *stem;
}

}  // namespace kevrano::api
