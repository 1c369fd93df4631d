#pragma once
// Copying a checked package into a new archive while replacing, removing and adding parts.
// Every check runs before the first byte is written; untouched entries are copied raw.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/zip/zip_writer.hpp"
#include "docx/package/part_reading.hpp"
#include "docx/package/records.hpp"

namespace kevrano::docx {

struct DocxPackageEdits {
    PartReplacements replacements;
    PartRemovals removals;
    PartReplacements additions;
};

struct EditedDocxPackage {
    std::vector<std::string> rewritten_parts;
    std::uint64_t source_entry_count = 0;
    std::uint64_t copied_entry_count = 0;
    std::uint64_t output_bytes = 0;
};

// `output` must be empty; it holds a partial archive after a write failure.
DocxResult<EditedDocxPackage> edit_docx_package(ByteView source, base::zip::ZipSink& output,
                                                const DocxPackageEdits& edits, const DocxLimits& limits);

struct RewrittenTemplate {
    EditedDocxPackage edit;
    Bytes bytes;
};
// Template configuration's way in: no additions, removals only when some were gathered.
DocxResult<RewrittenTemplate> rewrite_template_package(ByteView source, const PartReplacements& replacements,
                                                       const std::optional<PartRemovals>& removals,
                                                       const DocxLimits& limits);
// The output writer's way in: no removals.
DocxResult<EditedDocxPackage> rewrite_output_package(ByteView source, base::zip::ZipSink& output,
                                                     PartReplacements replacements, PartReplacements additions,
                                                     const DocxLimits& limits);

}  // namespace kevrano::docx
