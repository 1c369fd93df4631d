/*
 * Writes a list of blocks as WordprocessingML, handing paragraphs to the paragraph writer and
 * building tables here. The two functions call each other: a table writes each cell through the
 * block writer, which may meet a table again, so recursion goes as deep as the tables nest. They
 * share the counters, whose text width is narrowed to the cell while its content is written and
 * then set back. The first error from a paragraph or cell is returned and the text built so far is
 * dropped.
 */
#include "docx/paper/content_blocks.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "docx/paper/table_widths.hpp"

namespace kevrano::docx {
namespace {

constexpr std::uint32_t kMaxTableTwips = 100000;
constexpr std::string_view kBorder = "qvn:val=\"single\" qvn:sz=\"4\" qvn:color=\"000000\"/>";

// Without a known text width every column keeps an inch.
constexpr std::uint32_t kColumnWithoutWidth = 1440;

// Sums the grid columns a cell covers, stopping at the end of the grid. With a grid of 1000, 2000,
// 3000, first 1 and span 2 give 5000. The sum is 64-bit and capped before it is narrowed.
std::uint32_t spanned_width(const std::vector<std::uint32_t>& grid, std::uint64_t first, std::uint32_t span) {
    std::uint64_t width = 0;
    for (std::uint64_t c = first; c < grid.size() && c < first + span; ++c) width += grid[c];
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(width, kMaxTableTwips));
}

DocxResult<std::string> write_table(std::string_view namespace_uri, const RichTable& table,
                                    const ExportParagraphStyle* style, const ExportImageRelationships& images,
                                    DocumentCounters& counters) {
    // The widest row by its colspans sets the grid: cells spanning 2 and 1 make three columns.
    // Starting at 1 keeps a grid column even for a table without rows.
    std::uint64_t columns = 1;
    for (const auto& row : table.rows) {
        std::uint64_t spans = 0;
        for (const auto& cell : row) spans += cell.colspan;
        columns = std::max(columns, spans);
    }
    // Zero means the text width is unknown: widths are then written as auto and the fixed layout
    // is left out.
    const std::uint32_t room = counters.text_width_twips;
    const std::vector<std::uint32_t> grid = room == 0 ? std::vector<std::uint32_t>(columns, kColumnWithoutWidth)
                                                      : table_column_widths(table, columns, room, images);
    const std::string table_width = room == 0 ? "qvn:w=\"0\" qvn:type=\"auto\"" : "qvn:w=\"" + std::to_string(room) + "\" qvn:type=\"dxa\"";
    std::string out = "<qvn:tbl xmlns:qvn=\"" + std::string(namespace_uri) + "\"><qvn:tblPr><qvn:tblW " + table_width +
                      "/><qvn:tblBorders>";
    for (std::string_view side : {"top", "left", "bottom", "right", "insideH", "insideV"})
        out += "<qvn:" + std::string(side) + " " + std::string(kBorder);
    out += "</qvn:tblBorders>";
    if (room != 0) out += "<qvn:tblLayout qvn:type=\"fixed\"/>";
    out += "</qvn:tblPr><qvn:tblGrid>";
    for (const std::uint32_t width : grid) out += "<qvn:gridCol qvn:w=\"" + std::to_string(width) + "\"/>";
    out += "</qvn:tblGrid>";
    for (const auto& row : table.rows) {
        out += "<qvn:tr>";
        std::uint64_t column = 0;
        for (const auto& cell : row) {
            const std::uint32_t cell_width = spanned_width(grid, column, cell.colspan);
            column += cell.colspan;
            out += room == 0 ? "<qvn:tc><qvn:tcPr><qvn:tcW qvn:w=\"0\" qvn:type=\"auto\"/>"
                             : "<qvn:tc><qvn:tcPr><qvn:tcW qvn:w=\"" + std::to_string(cell_width) + "\" qvn:type=\"dxa\"/>";
            if (cell.colspan > 1) out += "<qvn:gridSpan qvn:val=\"" + std::to_string(cell.colspan) + "\"/>";
            out += "</qvn:tcPr>";
            // What the cell holds is fitted to the cell, then the room is the table's again.
            if (room != 0) counters.text_width_twips = std::max<std::uint32_t>(cell_width, kCellMargins + 1) - kCellMargins;
            // The width set for the cell is at least 1 twip, even when the cell is narrower than
            // its margins; 0 would tell a nested table that no width is known.
            auto blocks = write_content_blocks(namespace_uri, "", cell.blocks, style, images, counters);
            // Set back before the error check, so a failed cell also leaves the counters with the
            // table's width.
            counters.text_width_twips = room;
            if (!blocks) return blocks;
            out += *blocks;
            out += "</qvn:tc>";
        }
        out += "</qvn:tr>";
    }
    out += "</qvn:tbl>";
    return out;
}

}  // namespace

DocxResult<std::string> write_content_blocks(std::string_view namespace_uri, std::string_view prefix,
                                             const std::vector<RichBlock>& blocks, const ExportParagraphStyle* style,
                                             const ExportImageRelationships& images, DocumentCounters& counters) {
    // An empty list still gives one paragraph, which carries the prefix if there is one.
    if (blocks.empty()) return write_question_paragraph(namespace_uri, prefix, {}, style, images, counters);
    std::string out;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const std::string_view block_prefix = i == 0 ? prefix : std::string_view{};
        if (const auto* paragraph = std::get_if<RichParagraph>(&blocks[i])) {
            auto written = write_question_paragraph(namespace_uri, block_prefix, paragraph->runs, style, images, counters);
            if (!written) return written;
            out += *written;
            continue;
        }
        // A table has no place for the prefix, so a leading table gets a paragraph of its own
        // before it; without a prefix nothing is added.
        if (!block_prefix.empty()) {
            auto lead = write_question_paragraph(namespace_uri, block_prefix, {}, style, images, counters);
            if (!lead) return lead;
            out += *lead;
        }
        auto table = write_table(namespace_uri, std::get<RichTable>(blocks[i]), style, images, counters);
        if (!table) return table;
        out += *table;
    }
    return out;
}

}  // namespace kevrano::docx
