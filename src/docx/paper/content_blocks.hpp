#pragma once
// A content slot's blocks as WordprocessingML: paragraphs through the question paragraph writer,
// tables with single black borders, the numbering prefix before the first block.
#include <string>
#include <string_view>
#include <vector>

#include "docx/paper/question_paragraph.hpp"

namespace kevrano::docx {

DocxResult<std::string> write_content_blocks(std::string_view namespace_uri, std::string_view prefix,
                                             const std::vector<RichBlock>& blocks, const ExportParagraphStyle* style,
                                             const ExportImageRelationships& images, DocumentCounters& counters);

}  // namespace kevrano::docx
