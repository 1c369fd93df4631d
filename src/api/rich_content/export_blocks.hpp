#pragma once
// A slot's HTML turned into the paragraphs, runs and tables the Word exports write, with the
// issues (Chinese sentences) naming markup that cannot be carried over. The walk never fails.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "docx/paper/blocks.hpp"

namespace kevrano::api {

inline constexpr std::size_t kRichNodeLimit = 100'000;

using docx::FormulaRun;
using docx::ImageRun;
using docx::LineBreakRun;
using docx::RichBlock;
using docx::RichBlockList;
using docx::RichParagraph;
using docx::RichRun;
using docx::RichTable;
using docx::RichTableCell;
using docx::RunStyle;
using docx::TextRun;

RichBlockList rich_content_to_blocks(std::string_view html, std::string_view plain_text);
// One unformatted paragraph per line of the text (CR LF, CR and LF all end a line).
std::vector<RichBlock> plain_text_blocks(std::string_view plain_text);
std::optional<std::uint32_t> parse_image_dimension(std::optional<std::string_view> value);
std::uint32_t parse_cell_span(std::optional<std::string_view> value);

}  // namespace kevrano::api
