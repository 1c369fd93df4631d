/*
 * Reads single parts out of an archive under a size limit and offers small helpers for recognising
 * relationship entries and gathering edits. Archive errors are translated here into package
 * errors, with I/O failures kept apart so that callers can report disk trouble differently.
 */
#include "docx/package/part_reading.hpp"

#include "docx/package/part_rules.hpp"

namespace kevrano::docx {

DocxPackageError from_zip_error(const base::zip::ZipError& error) {
    if (error.kind == base::zip::ZipError::Kind::Io) return DocxPackageError::io(error.message);
    return DocxPackageError::zip(error.message);
}

DocxResult<Bytes> read_docx_part(ZipReader& reader, std::string_view name, std::uint64_t limit) {
    const auto index = reader.find(name);
    if (!index) return std::unexpected(DocxPackageError::zip("specified file not found in archive"));
    const std::uint64_t declared = reader.entries()[*index].uncompressed_size;
    // The declared size is tested before anything is unpacked, and the real size again after
    // reading. The limit is inclusive: with 100, a part of 100 bytes passes and one of 101 is
    // refused.
    if (declared > limit) return std::unexpected(DocxPackageError::limit(std::string(name), limit, declared));
    auto bytes = base::zip::read_entry_capped(reader, *index, limit);
    if (!bytes) return std::unexpected(from_zip_error(bytes.error()));
    if (bytes->size() > limit) return std::unexpected(DocxPackageError::limit(std::string(name), limit, bytes->size()));
    return std::move(*bytes);
}

DocxResult<Bytes> read_part_with_limit(ZipReader& reader, std::string_view name, std::uint64_t limit) {
    return read_docx_part(reader, name, limit);
}

bool is_relationships_entry(const DocxPackageEntry& entry) {
    return !entry.is_directory && ends_with_ignoring_ascii_case(entry.name, ".rels");
}

bool has_document_relationships_entry(const std::vector<DocxPackageEntry>& entries) {
    // Unlike the suffix test above, this compares the exact name, case included.
    for (const auto& e : entries)
        if (!e.is_directory && e.name == "word/_rels/document.xml.rels") return true;
    return false;
}

Bytes zeroed_buffer(std::size_t length) { return Bytes(length, 0); }

void collect_part_replacements(PartReplacements& from, PartReplacements& into) {
    // On a duplicate name the bytes from `from` win.
    for (auto& [name, bytes] : from) into[name] = std::move(bytes);
    from.clear();
}

void collect_part_removals(PartRemovals& from, PartRemovals& into) {
    // Merging leaves names that `into` already holds behind in `from`, so clearing is what empties
    // it.
    into.merge(from);
    from.clear();
}

}  // namespace kevrano::docx
