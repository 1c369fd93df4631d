/*
 * Applies replacements, removals and additions to a Word package and writes the result to a sink.
 * edit_docx_package does the work, and the two functions after it only arrange its arguments for a
 * template kept in memory and for output to a caller's sink. The source is validated first, then
 * check_edits tests the whole set of edits against its names, and only then is a writer opened, so
 * refused edits write nothing. Source entries keep their order, and added parts follow them.
 */
#include "docx/package/edits.hpp"

#include <limits>
#include <map>

#include "docx/document.hpp"
#include "docx/package/part_rules.hpp"
#include "docx/package/validation.hpp"
#include "docx/safe_xml.hpp"

namespace kevrano::docx {
namespace {

using base::zip::ZipReader;

// index points into the reader's entry list. is_directory comes from a trailing slash in the name.
struct SourceEntry {
    std::size_t index;
    bool is_directory;
};
using NameTable = std::map<std::string, SourceEntry, std::less<>>;

DocxDiagnostic edit_finding(std::string_view code, std::optional<std::string> part, std::string message) {
    return DocxDiagnostic::error(code, std::move(part), std::move(message));
}

// A replaced main document must still parse as one; every other part is checked as an added one.
DocxResult<void> check_replacement_content(std::string_view name, std::string_view bytes, const DocxLimits& limits) {
    if (name == kDocumentPart) {
        auto document = parse_document_xml(bytes, limits);
        if (!document) return std::unexpected(document.error());
        return {};
    }
    return validate_added_part(name, bytes, limits);
}

// Gathers findings over all edits instead of stopping at the first, so the caller can report them
// together. Each removal, replacement or addition gives at most one finding, because its tests
// form one else-if chain. An empty result means the edits may be written.
std::vector<DocxDiagnostic> check_edits(const NameTable& source, std::uint64_t source_count,
                                        const DocxPackageEdits& edits, const DocxLimits& limits) {
    std::vector<DocxDiagnostic> found;
    for (const auto& name : edits.removals) {
        if (!source.contains(name))
            found.push_back(edit_finding("DOCX_EXPORT_REMOVAL_PART_NOT_FOUND", name,
                                         "removal refers to a part that is absent from the source package"));
        else if (edits.replacements.contains(name))
            found.push_back(edit_finding("DOCX_EXPORT_PART_EDIT_CONFLICT", name,
                                         "the same package part cannot be both replaced and removed"));
    }
    for (const auto& [name, bytes] : edits.replacements) {
        const auto it = source.find(name);
        // The limit depends on the part's name. It is tested before the content check in the chain
        // below, so an oversized replacement is never parsed.
        const std::uint64_t limit = part_size_limit(limits, name);
        if (it == source.end()) {
            found.push_back(edit_finding("DOCX_EXPORT_PART_NOT_FOUND", name,
                                         "replacement refers to a part that is absent from the source package"));
        } else if (it->second.is_directory) {
            found.push_back(edit_finding("DOCX_EXPORT_DIRECTORY_REPLACEMENT", name,
                                         "a ZIP directory entry cannot be replaced with file bytes"));
        } else if (bytes.size() > limit) {
            found.push_back(edit_finding("DOCX_EXPORT_REPLACEMENT_TOO_LARGE", name,
                                         "replacement is " + std::to_string(bytes.size()) +
                                             " bytes; this part is limited to " + std::to_string(limit) + " bytes"));
        } else if (auto checked = check_replacement_content(name, base::as_text(bytes), limits); !checked) {
            found.push_back(edit_finding("DOCX_EXPORT_REPLACEMENT_INVALID", name, checked.error().display()));
        }
    }
    const std::uint64_t additions = edits.additions.size();
    // The sum stops at the 64-bit maximum, as a wrapped total would look small and pass the limit.
    // Removals are not subtracted: 10 source entries with 2 removals and 1 addition count as 11.
    const std::uint64_t total = source_count > std::numeric_limits<std::uint64_t>::max() - additions
                                    ? std::numeric_limits<std::uint64_t>::max()
                                    : source_count + additions;
    if (total > limits.max_zip_entries)
        found.push_back(edit_finding("DOCX_EXPORT_TOO_MANY_PARTS", std::nullopt,
                                     "adding generated package parts would exceed the configured ZIP entry limit"));
    for (const auto& [name, bytes] : edits.additions) {
        // The lookup uses the source names, so an addition is refused even when the same name is
        // also being removed. New bytes for an existing part have to come in as a replacement.
        if (source.contains(name)) {
            found.push_back(edit_finding("DOCX_EXPORT_ADDITION_ALREADY_EXISTS", name,
                                         "an added package part must not shadow a source package member"));
        } else if (!is_safe_part_name(name)) {
            found.push_back(edit_finding("DOCX_EXPORT_ADDITION_NAME_INVALID", name,
                                         "added package part has an unsafe or invalid name"));
        } else if (bytes.size() > part_size_limit(limits, name)) {
            found.push_back(edit_finding("DOCX_EXPORT_ADDITION_TOO_LARGE", name,
                                         "added package part exceeds its configured size limit"));
        } else if (auto checked = validate_added_part(name, base::as_text(bytes), limits); !checked) {
            found.push_back(edit_finding("DOCX_EXPORT_ADDITION_INVALID", name, checked.error().display()));
        }
    }
    return found;
}

// A regular-file mode with the source's permission bits, 0644 when it records none.
std::uint32_t kept_mode(const base::zip::ZipEntry& entry) {
    const std::uint32_t mode = entry.unix_mode();
    // Only the nine permission bits survive, and the file type is set anew: a source mode of
    // 0104755 becomes 0100755, without its set-user-ID bit.
    return 0100000u | (mode == 0 ? 0644u : (mode & 0777u));
}

std::pair<std::uint16_t, std::uint16_t> kept_stamp(const base::zip::ZipEntry& entry) {
    // Date and time are judged and replaced as a pair, so a valid time is not kept beside an
    // invalid date.
    if (base::zip::is_valid_dos_stamp(entry.dos_date, entry.dos_time)) return {entry.dos_date, entry.dos_time};
    return {base::zip::kDosEpochDate, base::zip::kDosEpochTime};
}

DocxPackageError write_error(const base::zip::ZipError& error) {
    // Keeps an I/O failure apart from a ZIP failure, so the caller can tell the two kinds of error
    // from each other.
    return error.kind == base::zip::ZipError::Kind::Io ? DocxPackageError::io(error.message)
                                                       : DocxPackageError::zip(error.message);
}

// PNG and JPEG are compressed already: deflating them again costs time and saves nothing.
std::uint16_t method_for_added_part(std::string_view name) {
    // The name is lowered first, so "word/media/A.PNG" is stored as well. It must also be longer
    // than the extension: a part named just ".png" is deflated.
    const std::string lower = ascii_lowercase_copy(name);
    for (std::string_view extension : {".png", ".jpg", ".jpeg"})
        if (lower.size() > extension.size() && lower.ends_with(extension)) return base::zip::kMethodStored;
    return base::zip::kMethodDeflated;
}

}  // namespace

DocxResult<EditedDocxPackage> edit_docx_package(ByteView source, base::zip::ZipSink& output,
                                                const DocxPackageEdits& edits, const DocxLimits& limits) {
    // The size is tested before the archive is opened, so an oversized source costs no parsing.
    if (source.size() > limits.max_archive_bytes)
        return std::unexpected(
            DocxPackageError::rejected({archive_too_large(source.size(), limits.max_archive_bytes)}));
    // The entry count is taken from the tail of the raw bytes, apart from the reader, and handed
    // to validation. The minimum keeps last() within the view: a 300-byte source passes all its
    // 300 bytes.
    const auto declared = declared_entry_count(source.last(std::min<std::size_t>(source.size(), 65557)));
    auto opened = ZipReader::open(base::zip::span_source(source));
    if (!opened) return std::unexpected(DocxPackageError::zip(opened.error().message));
    ZipReader& reader = *opened;
    ASSIGN_OR_RETURN(DocxPackage package, validate_docx_package(reader, source.size(), declared, limits));
    // Validation can fail in two ways: as an error, returned by the line above, or as a package
    // that was read but not accepted, whose diagnostics become the rejection.
    if (!package.accepted()) return std::unexpected(DocxPackageError::rejected(std::move(package.diagnostics)));

    NameTable table;
    for (const auto& entry : package.entries)
        table.emplace(entry.name, SourceEntry{entry.index, entry.name.ends_with('/')});
    // The counts fit together: 12 source entries with 1 removed, 2 replaced and 3 added give 9
    // copied entries and 5 rewritten parts. Removed parts appear only as the difference.
    EditedDocxPackage result;
    result.source_entry_count = package.entries.size();
    if (auto found = check_edits(table, result.source_entry_count, edits, limits); !found.empty())
        return std::unexpected(DocxPackageError::rejected(std::move(found)));

    // Nothing touches the output before this point; from here on, errors come from copying or
    // writing and not from the edits.
    base::zip::ZipWriter writer(output);
    for (const auto& entry : package.entries) {
        // A removed entry is skipped before replacements are looked up. The two cannot compete,
        // since check_edits has refused any name found in both.
        if (edits.removals.contains(entry.name)) continue;
        const auto& zip_entry = reader.entries()[entry.index];
        const auto [date, time] = kept_stamp(zip_entry);
        if (const auto replaced = edits.replacements.find(entry.name); replaced != edits.replacements.end()) {
            // The new bytes take over the old entry's name, compression method, stamp and mode, so
            // a replaced part differs from its source in content only.
            const base::zip::NewEntry fresh{zip_entry.name, zip_entry.method, date, time, kept_mode(zip_entry)};
            if (auto added = writer.add(fresh, replaced->second); !added)
                return std::unexpected(write_error(added.error()));
            result.rewritten_parts.push_back(entry.name);
            continue;
        }
        // An untouched entry goes through without its content being handled here; its stamp and
        // mode are still normalised in the same way as for a replaced one.
        if (auto copied = writer.copy_raw(reader, entry.index, date, time, kept_mode(zip_entry)); !copied)
            return std::unexpected(DocxPackageError::zip(copied.error().message));
        ++result.copied_entry_count;
    }
    for (const auto& [name, bytes] : edits.additions) {
        // An added part has no source entry to take settings from, so only its name and method are
        // given and the other fields keep the defaults of NewEntry.
        if (auto added = writer.add(base::zip::NewEntry{.name = name, .method = method_for_added_part(name)}, bytes);
            !added)
            return std::unexpected(write_error(added.error()));
        result.rewritten_parts.push_back(name);
    }
    // finish must come after the last entry; the length it returns is reported as the output size.
    auto length = writer.finish();
    if (!length) return std::unexpected(DocxPackageError::zip(length.error().message));
    result.output_bytes = *length;
    return result;
}

DocxResult<RewrittenTemplate> rewrite_template_package(ByteView source, const PartReplacements& replacements,
                                                       const std::optional<PartRemovals>& removals,
                                                       const DocxLimits& limits) {
    // Absent removals mean the same as an empty set, and the additions stay empty: this path
    // cannot add parts.
    DocxPackageEdits edits{replacements, removals.value_or(PartRemovals{}), {}};
    base::zip::BufferSink sink;
    ASSIGN_OR_RETURN(EditedDocxPackage edit, edit_docx_package(source, sink, edits, limits));
    // The buffer is moved out only after the edit has returned successfully, when the archive in
    // it is finished.
    return RewrittenTemplate{std::move(edit), std::move(sink.bytes())};
}

DocxResult<EditedDocxPackage> rewrite_output_package(ByteView source, base::zip::ZipSink& output,
                                                     PartReplacements replacements, PartReplacements additions,
                                                     const DocxLimits& limits) {
    // Takes its maps by value and moves them on, so a caller that moves its own in avoids copying
    // the part bytes. Removals are left empty: this path only replaces and adds.
    const DocxPackageEdits edits{std::move(replacements), {}, std::move(additions)};
    return edit_docx_package(source, output, edits, limits);
}

}  // namespace kevrano::docx
