#pragma once
// Where the two regions of a paper template go, relative to the paragraphs of its
// word/document.xml as the configuration preview lists them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "docx/document.hpp"
#include "docx/package/records.hpp"

namespace kevrano::docx {

struct RegionPlacement {
    enum class Mode : std::uint8_t { ReplaceParagraph = 0, ReplaceRange = 1, AfterParagraph = 2, DocumentEnd = 3 };
    Mode mode = Mode::DocumentEnd;
    std::uint64_t paragraph_index = 0;      // ReplaceParagraph, AfterParagraph; a range's start
    std::uint64_t end_paragraph_index = 0;  // ReplaceRange only

    static RegionPlacement replace_paragraph(std::uint64_t index) { return {Mode::ReplaceParagraph, index, 0}; }
    static RegionPlacement replace_range(std::uint64_t start, std::uint64_t end) {
        return {Mode::ReplaceRange, start, end};
    }
    static RegionPlacement after_paragraph(std::uint64_t index) { return {Mode::AfterParagraph, index, 0}; }
    static RegionPlacement document_end() { return {}; }

    friend bool operator==(const RegionPlacement&, const RegionPlacement&) = default;
};

struct RegionConfiguration {
    std::optional<std::uint64_t> section_heading_paragraph_index;
    std::optional<std::uint64_t> question_paragraph_index;
    std::optional<std::uint64_t> option_paragraph_index;
    std::optional<std::uint64_t> answer_paragraph_index;
    std::optional<std::uint64_t> explanation_paragraph_index;
    RegionPlacement questions;
    std::optional<RegionPlacement> title;
};

struct ParagraphRange {
    const DocxParagraph* first = nullptr;
    const DocxParagraph* last = nullptr;
};

DocxResult<ParagraphRange> resolve_questions_range(std::uint64_t start, std::uint64_t end,
                                                   const std::vector<DocxParagraph>& paragraphs);

// The first paragraph whose index is `index`, or null.
const DocxParagraph* find_paragraph(const std::vector<DocxParagraph>& paragraphs, std::uint64_t index);

// A configuration step's refusal: the rejected form holding one error finding about
// word/document.xml.
DocxPackageError document_refusal(std::string_view code, std::string message);

}  // namespace kevrano::docx
