#pragma once
// The paper writer: a checked paper (or the whole bank) as WordprocessingML spliced into a
// template's word/document.xml at its KX anchors, and the result parsed again.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "docx/package/records.hpp"
#include "docx/paper/blocks.hpp"
#include "docx/paper/package_images.hpp"
#include "docx/paper/page_setup.hpp"
#include "docx/paper/runs.hpp"

namespace kevrano::docx {

enum class ExportContentMode : std::uint8_t { PaperOnly, AnswersOnly, PaperAndAnswers, PaperAnswersExplanations };

struct PaperExportQuestion {
    std::string type_code;
    std::string type_label;
    std::vector<RichBlock> stem_blocks;
    std::vector<std::vector<RichBlock>> option_blocks;
    std::vector<RichBlock> answer_blocks;
    std::vector<RichBlock> explanation_blocks;
};

struct PaperExportContent {
    std::string title;
    std::vector<PaperExportQuestion> questions;
    bool omit_empty_placeholder = false;
    ExportContentMode content_mode = ExportContentMode::PaperOnly;
};

// The template's sampled formatting by role ("title", "sectionHeading", "question", "option",
// "answer", "explanation").
using PaperStyleRoles = std::map<std::string, ExportParagraphStyle, std::less<>>;

struct PaperDocumentOutput {
    std::string document_xml;
    std::vector<std::string> replaced_anchors;
    std::vector<DocxDiagnostic> diagnostics;
};

// Pictures and tables are fitted to the sections' text area, on a page of the given size when the
// paper's page setup will replace the template's.
DocxResult<PaperDocumentOutput> write_paper_document(std::string_view document_xml, const PaperExportContent& content,
                                                     const ExportImageRelationships& images,
                                                     const PaperStyleRoles* style_profile, const DocxLimits& limits,
                                                     const PageSize& page = {});

// The namespace URI of the document root, Transitional or Strict WordprocessingML.
DocxResult<std::string> document_word_namespace(std::string_view document_xml, std::uint64_t depth_limit);

// 一 … 九, 十, 十一 … 九十九, then decimal digits.
std::string chinese_section_numeral(std::uint64_t n);
// Bijective base 26: 0 "A", 25 "Z", 26 "AA", 702 "AAA".
std::string option_letters(std::uint64_t index);

}  // namespace kevrano::docx
