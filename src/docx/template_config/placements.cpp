#include "docx/template_config/placements.hpp"

namespace kevrano::docx {

const DocxParagraph* find_paragraph(const std::vector<DocxParagraph>& paragraphs, std::uint64_t index) {
    for (const auto& paragraph : paragraphs)
        if (paragraph.index == index) return &paragraph;
    return nullptr;
}

DocxPackageError document_refusal(std::string_view code, std::string message) {
    return DocxPackageError::rejected({DocxDiagnostic::error(code, "word/document.xml", std::move(message))});
}

DocxResult<ParagraphRange> resolve_questions_range(std::uint64_t start, std::uint64_t end,
                                                   const std::vector<DocxParagraph>& paragraphs) {
    if (start > end)
        return std::unexpected(document_refusal("TEMPLATE_CONFIGURATION_RANGE_REVERSED",
                                                "the questions range start must not come after its end"));
    const DocxParagraph* first = find_paragraph(paragraphs, start);
    if (!first)
        return std::unexpected(document_refusal("TEMPLATE_CONFIGURATION_RANGE_START_NOT_FOUND",
                                                "questions range start paragraph " + std::to_string(start) +
                                                    " does not exist"));
    const DocxParagraph* last = find_paragraph(paragraphs, end);
    if (!last)
        return std::unexpected(document_refusal("TEMPLATE_CONFIGURATION_RANGE_END_NOT_FOUND",
                                                "questions range end paragraph " + std::to_string(end) +
                                                    " does not exist"));
    return ParagraphRange{first, last};
}

}  // namespace kevrano::docx
