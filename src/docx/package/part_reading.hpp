#pragma once
// Reading one part of a validated package under a byte limit, and small package helpers.
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/zip/zip_reader.hpp"
#include "docx/package/records.hpp"

namespace kevrano::docx {

using base::zip::ZipReader;

using PartReplacements = std::map<std::string, Bytes, std::less<>>;
using PartRemovals = std::set<std::string, std::less<>>;

DocxPackageError from_zip_error(const base::zip::ZipError& error);

// Never inflates more than limit + 1 bytes, whatever the directory declares.
DocxResult<Bytes> read_docx_part(ZipReader& reader, std::string_view name, std::uint64_t limit);
// The same bounded read for the layout preview's own archive.
DocxResult<Bytes> read_part_with_limit(ZipReader& reader, std::string_view name, std::uint64_t limit);

bool is_relationships_entry(const DocxPackageEntry& entry);
bool has_document_relationships_entry(const std::vector<DocxPackageEntry>& entries);
Bytes zeroed_buffer(std::size_t length);

void collect_part_replacements(PartReplacements& from, PartReplacements& into);
void collect_part_removals(PartRemovals& from, PartRemovals& into);

}  // namespace kevrano::docx
