#include "docx/paper/table_widths.hpp"

#include <algorithm>
#include <numeric>

#include "docx/paper/latex_omml.hpp"

namespace kevrano::docx {
namespace {

// Sizes are estimated for a 12-point font, a little larger than exam papers use, so that an
// estimate errs on the side of room.
constexpr double kEm = 240;
constexpr double kTwipsPerPixel = 15;
constexpr double kMaxPictureTwips = 2000 * kTwipsPerPixel;
// An empty or nearly empty column still leaves room to write three characters.
constexpr double kColumnFloor = 3 * kEm + kCellMargins;

// What a cell's content needs, without margins: `least` for its widest piece no reader breaks
// (a word, a formula), `natural` for its longest line.
struct Need {
    double least = 0;
    double natural = 0;
};

class Measure {
public:
    explicit Measure(const ExportImageRelationships& images) : images_(images) {}

    Need blocks(const std::vector<RichBlock>& blocks) {
        Need need;
        for (const RichBlock& block : blocks) {
            const Need one = std::holds_alternative<RichParagraph>(block) ? paragraph(std::get<RichParagraph>(block))
                                                                          : table(std::get<RichTable>(block));
            need.least = std::max(need.least, one.least);
            need.natural = std::max(need.natural, one.natural);
        }
        return need;
    }

private:
    const ExportImageRelationships& images_;
    Need need_;
    double line_ = 0;
    double word_ = 0;

    Need paragraph(const RichParagraph& paragraph) {
        need_ = {};
        line_ = word_ = 0;
        for (const RichRun& run : paragraph.runs) {
            if (const auto* text = std::get_if<TextRun>(&run)) {
                add_text(text->text);
            } else if (const auto* formula = std::get_if<FormulaRun>(&run)) {
                add_piece(latex_width_em(formula->latex) * kEm);
            } else if (const auto* image = std::get_if<ImageRun>(&run)) {
                end_word();
                line_ += picture_width(*image);  // a picture shrinks to its cell: no least width
            } else {
                end_line();
            }
        }
        end_line();
        return need_;
    }

    // A nested table needs its cells side by side.
    Need table(const RichTable& table) {
        Need need;
        for (const auto& row : table.rows) {
            Need sum;
            for (const auto& cell : row) {
                const Need one = Measure(images_).blocks(cell.blocks);
                sum.least += one.least + kCellMargins;
                sum.natural += one.natural + kCellMargins;
            }
            need.least = std::max(need.least, sum.least);
            need.natural = std::max(need.natural, sum.natural);
        }
        return need;
    }

    double picture_width(const ImageRun& image) const {
        const auto found = images_.find(image.resource_id);
        const std::uint32_t pixels = image.width_px.value_or(found == images_.end() ? 0 : found->second.width_px);
        return std::min(pixels * kTwipsPerPixel, kMaxPictureTwips);
    }

    // Latin words break at spaces, Chinese between any two characters.
    void add_text(std::string_view text) {
        for (std::size_t i = 0; i < text.size();) {
            const auto lead = static_cast<unsigned char>(text[i]);
            const std::size_t n = std::min<std::size_t>(lead < 0xE0   ? (lead < 0xC0 ? 1 : 2)
                                                        : lead < 0xF0 ? 3
                                                                      : 4,
                                                        text.size() - i);
            if (text[i] == ' ' || text[i] == '\t') {
                end_word();
                line_ += 0.3 * kEm;
            } else if (n >= 3) {
                add_piece(kEm);
            } else {
                word_ += 0.55 * kEm;
                line_ += 0.55 * kEm;
            }
            i += n;
        }
    }

    void add_piece(double width) {
        end_word();
        need_.least = std::max(need_.least, width);
        line_ += width;
    }

    void end_word() {
        need_.least = std::max(need_.least, word_);
        word_ = 0;
    }

    void end_line() {
        end_word();
        need_.natural = std::max(need_.natural, line_);
        line_ = 0;
    }
};

// A spanning cell that needs more than its columns give spreads the rest over them evenly.
void spread(std::vector<Need>& columns, std::size_t first, std::size_t span, const Need& need) {
    const std::size_t last = std::min(columns.size(), first + span);
    if (first >= last) return;
    double least = 0, natural = 0;
    for (std::size_t c = first; c < last; ++c) {
        least += columns[c].least;
        natural += columns[c].natural;
    }
    const auto count = static_cast<double>(last - first);
    for (std::size_t c = first; c < last; ++c) {
        columns[c].least += std::max(0.0, need.least - least) / count;
        columns[c].natural += std::max(0.0, need.natural - natural) / count;
    }
}

}  // namespace

std::vector<std::uint32_t> table_column_widths(const RichTable& table, std::uint64_t columns, std::uint32_t room_twips,
                                               const ExportImageRelationships& images) {
    std::vector<Need> need(columns, Need{kColumnFloor, kColumnFloor});
    for (const bool spanning : {false, true}) {
        for (const auto& row : table.rows) {
            std::size_t column = 0;
            for (const auto& cell : row) {
                const std::size_t span = std::max<std::uint32_t>(cell.colspan, 1);
                if ((span > 1) == spanning && column < need.size()) {
                    Need cell_need = Measure(images).blocks(cell.blocks);
                    cell_need.least += kCellMargins;
                    cell_need.natural += kCellMargins;
                    if (spanning) {
                        spread(need, column, span, cell_need);
                    } else {
                        need[column].least = std::max(need[column].least, cell_need.least);
                        need[column].natural = std::max(need[column].natural, cell_need.natural);
                    }
                }
                column += span;
            }
        }
    }
    for (Need& n : need) n.natural = std::max(n.natural, n.least);
    const double room = room_twips;
    const auto total = [&](auto field) {
        return std::accumulate(need.begin(), need.end(), 0.0,
                               [&](double sum, const Need& n) { return sum + field(n); });
    };
    const double natural = total([](const Need& n) { return n.natural; });
    const double least = total([](const Need& n) { return n.least; });
    // Every line on one line when the room allows, the rest of the room shared in proportion;
    // else every column its least and the rest by what each still wants; else in proportion
    // to the least.
    std::vector<double> widths(columns);
    for (std::size_t c = 0; c < columns; ++c) {
        const Need& n = need[c];
        if (natural <= room)
            widths[c] = n.natural * room / natural;
        else if (least <= room)
            widths[c] = n.least + (room - least) * (n.natural - n.least) / (natural - least);
        else
            widths[c] = n.least * room / least;
    }
    // What rounding down leaves goes to the widest column, so that equal columns stay equal.
    std::vector<std::uint32_t> out(columns);
    std::int64_t given = 0;
    for (std::size_t c = 0; c < columns; ++c) {
        out[c] = static_cast<std::uint32_t>(std::max(widths[c], 1.0));
        given += out[c];
    }
    auto& widest = *std::max_element(out.begin(), out.end());
    widest = static_cast<std::uint32_t>(std::max<std::int64_t>(widest + (std::int64_t{room_twips} - given), 1));
    return out;
}

}  // namespace kevrano::docx
