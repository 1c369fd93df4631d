#pragma once
// The plain blocks of one content slot as the Word exports write them: paragraphs of text runs,
// formulas, images and line breaks, and tables whose cells hold blocks again.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kevrano::docx {

struct RunStyle {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    bool superscript = false;
    bool subscript = false;

    friend bool operator==(const RunStyle&, const RunStyle&) = default;
};

struct TextRun {
    std::string text;
    RunStyle style;
    friend bool operator==(const TextRun&, const TextRun&) = default;
};
struct FormulaRun {
    std::string latex;
    friend bool operator==(const FormulaRun&, const FormulaRun&) = default;
};
struct ImageRun {
    std::string resource_id;
    std::string alt;
    std::optional<std::uint32_t> width_px;
    std::optional<std::uint32_t> height_px;
    friend bool operator==(const ImageRun&, const ImageRun&) = default;
};
struct LineBreakRun {
    friend bool operator==(const LineBreakRun&, const LineBreakRun&) = default;
};
using RichRun = std::variant<TextRun, FormulaRun, ImageRun, LineBreakRun>;

struct RichTableCell;
struct RichParagraph {
    std::vector<RichRun> runs;
    friend bool operator==(const RichParagraph&, const RichParagraph&) = default;
};
struct RichTable {
    std::vector<std::vector<RichTableCell>> rows;  // every row holds at least one cell
    friend bool operator==(const RichTable&, const RichTable&);
};
using RichBlock = std::variant<RichParagraph, RichTable>;
struct RichTableCell {
    std::vector<RichBlock> blocks;  // never empty
    std::uint32_t colspan = 1;
    std::uint32_t rowspan = 1;
    friend bool operator==(const RichTableCell&, const RichTableCell&) = default;
};

// Tables may nest as deep as the input goes, so the list takes itself apart without recursion.
struct RichBlockList {
    std::vector<RichBlock> blocks;
    std::vector<std::string> issues;

    RichBlockList() = default;
    RichBlockList(RichBlockList&&) = default;
    RichBlockList& operator=(RichBlockList&&) = default;
    ~RichBlockList();
};

}  // namespace kevrano::docx
