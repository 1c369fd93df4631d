#pragma once
// The package edits that take the MathType objects' relationships, content types and
// embedded parts out of a configured template once its document holds none of them.
#include <set>
#include <string>

#include "docx/package/part_reading.hpp"
#include "docx/package/records.hpp"

namespace kevrano::docx {

struct MathTypeCleanupPlan {
    PartReplacements replacements;  // "[Content_Types].xml" and "word/_rels/document.xml.rels"
    PartRemovals removals;          // every entry under word/embeddings/, as stored; never empty
};

DocxResult<MathTypeCleanupPlan> plan_mathtype_cleanup(ByteView template_bytes,
                                                      const std::set<std::string>& object_relationship_ids,
                                                      const DocxLimits& limits);

}  // namespace kevrano::docx
