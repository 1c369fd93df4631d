#include "docx/paper/content_blocks.hpp"

#include <algorithm>

namespace kevrano::docx {
namespace {

constexpr std::string_view kBorder = "qvn:val=\"single\" qvn:sz=\"4\" qvn:color=\"000000\"/>";

DocxResult<std::string> write_table(std::string_view namespace_uri, const RichTable& table,
                                    const ExportParagraphStyle* style, const ExportImageRelationships& images,
                                    DocumentCounters& counters) {
    std::uint64_t columns = 1;
    for (const auto& row : table.rows) {
        std::uint64_t spans = 0;
        for (const auto& cell : row) spans += cell.colspan;
        columns = std::max(columns, spans);
    }
    std::string out = "<qvn:tbl xmlns:qvn=\"" + std::string(namespace_uri) +
                      "\"><qvn:tblPr><qvn:tblW qvn:w=\"0\" qvn:type=\"auto\"/><qvn:tblBorders>";
    for (std::string_view side : {"top", "left", "bottom", "right", "insideH", "insideV"})
        out += "<qvn:" + std::string(side) + " " + std::string(kBorder);
    out += "</qvn:tblBorders></qvn:tblPr><qvn:tblGrid>";
    for (std::uint64_t c = 0; c < columns; ++c) out += "<qvn:gridCol qvn:w=\"1440\"/>";
    out += "</qvn:tblGrid>";
    for (const auto& row : table.rows) {
        out += "<qvn:tr>";
        for (const auto& cell : row) {
            out += "<qvn:tc><qvn:tcPr><qvn:tcW qvn:w=\"0\" qvn:type=\"auto\"/>";
            if (cell.colspan > 1) out += "<qvn:gridSpan qvn:val=\"" + std::to_string(cell.colspan) + "\"/>";
            out += "</qvn:tcPr>";
            auto blocks = write_content_blocks(namespace_uri, "", cell.blocks, style, images, counters);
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
