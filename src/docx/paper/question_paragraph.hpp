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

// What one written document carries from paragraph to paragraph.
struct DocumentCounters {
    std::uint64_t replaced = 0;  // characters XML could not carry
    std::uint32_t drawing = 1;   // the next drawing id
    // The width content may take where it is written (the section's text, or a table cell);
    // wider pictures are scaled down to it. 0: no limit.
    std::uint32_t text_width_twips = 0;
    // The height of the page's text, which no picture may pass. 0: no limit.
    std::uint32_t text_height_twips = 0;
};

DocxResult<std::string> write_question_paragraph(std::string_view namespace_uri, std::string_view prefix,
                                                 const std::vector<RichRun>& inlines, const ExportParagraphStyle* style,
                                                 const ExportImageRelationships& images, DocumentCounters& counters);

}  // namespace kevrano::docx
