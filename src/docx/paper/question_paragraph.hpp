#pragma once
// One paragraph of question content: the role's paragraph properties, an optional prefix run,
// then text runs, Office Math, inline pictures and line breaks.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "docx/package/records.hpp"
#include "docx/paper/blocks.hpp"
#include "docx/paper/package_images.hpp"
#include "docx/paper/runs.hpp"

namespace kevrano::docx {

// The counters of one written document.
struct DocumentCounters {
    std::uint64_t replaced = 0;  // characters XML could not carry
    std::uint32_t drawing = 1;   // the next drawing id
};

DocxResult<std::string> write_question_paragraph(std::string_view namespace_uri, std::string_view prefix,
                                                 const std::vector<RichRun>& inlines, const ExportParagraphStyle* style,
                                                 const ExportImageRelationships& images, DocumentCounters& counters);

}  // namespace kevrano::docx
