#pragma once
// Which container a body paragraph lies in: the body itself, a table cell or a text box. A
// replaced range must begin and end in the same one, else its splice would cut the container.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "docx/document.hpp"
#include "docx/package/records.hpp"

namespace kevrano::docx {

struct ParagraphContainer {
    enum class Kind : std::uint8_t { Body, TableCell, TextBox };
    Kind kind = Kind::Body;
    std::uint64_t start = 0;  // the container element's first byte; 0 for the body

    friend bool operator==(const ParagraphContainer&, const ParagraphContainer&) = default;
};

// One entry per paragraph of `paragraphs` (in document order), the innermost container of each.
DocxResult<std::vector<ParagraphContainer>> paragraph_containers(std::string_view document_xml,
                                                                 const std::vector<DocxParagraph>& paragraphs,
                                                                 std::uint64_t max_xml_depth);

// A text for the user: "body", "cell-N" or "textbox-N", N counting the cells or the text boxes
// in document order; equal texts are the same container.
std::string container_label(const ParagraphContainer& container, std::uint64_t ordinal);

}  // namespace kevrano::docx
