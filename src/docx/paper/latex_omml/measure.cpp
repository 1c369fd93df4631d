/*
 * Estimates a formula's width by recursion over its tree, with no font data. row_width adds up
 * node_width over a row, node_width combines the widths of a node's arguments by its kind and
 * hands grids to grid_width, and both go back to row_width for the rows inside; the recursion ends
 * at text_width, which adds up characters. The source must be the LaTeX that the tree's spans
 * index, because Raw nodes are measured from it and not from their own text.
 */
#include "docx/paper/latex_omml/measure.hpp"

#include <algorithm>

namespace kevrano::docx::latex_omml {
namespace {

constexpr double kScript = 0.7;  // scripts and limits are drawn smaller

// A character's advance in em, from its UTF-8 lead byte and length: wide scripts a whole em,
// operators with the spaces around them about one, letters and digits about half.
double character_width(std::string_view ch) {
    if (ch.size() >= 3) {
        const auto lead = static_cast<unsigned char>(ch[0]);
        // Bytes E2 BC 80 encode U+2F00, so this test takes everything from there up, four-byte
        // characters included.
        if (lead >= 0xE3 || (lead == 0xE2 && static_cast<unsigned char>(ch[1]) >= 0xBC)) return 1.0;  // CJK, fullwidth
        if (ch == "\u200B") return 0;
        return 0.9;  // operators, arrows, spaces of their own width
    }
    if (ch.size() == 2) return 0.6;  // Greek, Latin with marks
    switch (ch[0]) {
        case '+':
        case '-':
        case '=':
        case '<':
        case '>':
            return 1.0;
        case ',':
        case '.':
        case ';':
        case ':':
        case '!':
        case '\'':
        case '|':
        case ' ':
            return 0.3;
        case '(':
        case ')':
        case '[':
        case ']':
            return 0.4;
        default:
            return 0.55;
    }
}

double text_width(std::string_view text) {
    double width = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // A stray continuation byte (below 0xC0) counts as one character, and the length is cut to
        // what is left, so a sequence broken off at the end neither reads past the text nor stalls
        // the loop.
        const std::size_t n = std::min<std::size_t>(lead < 0xC0   ? 1
                                                    : lead < 0xE0 ? 2
                                                    : lead < 0xF0 ? 3
                                                                  : 4,
                                                    text.size() - i);
        width += character_width(text.substr(i, n));
        i += n;
    }
    return width;
}

double row_width(const Row& row, std::string_view source);

double grid_width(const Node& n, std::string_view source) {
    std::vector<double> columns;
    double rows = 0;
    for (const auto& r : n.grid) {
        // Rows may differ in length, so the column list grows before it is indexed.
        if (columns.size() < r.size()) columns.resize(r.size(), 0);
        double joined = 0;
        for (std::size_t c = 0; c < r.size(); ++c) {
            const double cell = row_width(r[c], source);
            columns[c] = std::max(columns[c], cell);
            joined += cell;
        }
        rows = std::max(rows, joined);
    }
    // With cells 1, 3 over 2, 1 an EqArr is max(4, 3) = 4 wide, while a matrix takes each column's
    // widest cell plus a gap: (2 + 1) + (3 + 1) = 7.
    if (n.kind == Kind::EqArr) return rows;
    double width = 0;
    for (const double c : columns) width += c + 1.0;  // the gap between columns
    return width;
}

double node_width(const Node& n, std::string_view source) {
    const auto arg = [&](std::size_t i) { return i < n.args.size() ? row_width(n.args[i], source) : 0.0; };
    switch (n.kind) {
        case Kind::Run:
            return text_width(n.text);
        case Kind::Raw:
            return text_width(source.substr(n.begin, n.end - n.begin));
        case Kind::Group:
        case Kind::Acc:
        case Kind::Bar:
        case Kind::GroupChr:
        case Kind::Phantom:
            return arg(0);
        case Kind::BorderBox:
            return arg(0) + 0.3;
        case Kind::Frac:
            return std::max(arg(0), arg(1)) + 0.2;
        case Kind::Rad:
            return 1.0 + arg(0) + kScript * arg(1);
        case Kind::Scripts:
        case Kind::PreScripts:
            return arg(0) + kScript * std::max(arg(1), arg(2));
        case Kind::Nary:
            // With flag set the limits stand over and under the sign, so the widest part counts;
            // otherwise they stand beside it and add to it. A limit 3 em wide gives 2.1 in the
            // first case and 1 + 2.1 = 3.1 in the second, before the operand in arg(2).
            return (n.flag ? std::max(1.3, kScript * std::max(arg(0), arg(1)))
                           : 1.0 + kScript * std::max(arg(0), arg(1))) +
                   arg(2);
        case Kind::Delim: {
            double width = 0.8;
            for (const Row& item : n.args) width += row_width(item, source) + 0.3;
            return width;
        }
        case Kind::Matrix:
        case Kind::EqArr:
            return grid_width(n, source);
        case Kind::LimUpp:
        case Kind::LimLow:
            return std::max(arg(0), kScript * arg(1));
        case Kind::Func:
            return arg(0) + 0.2 + arg(1);
    }
    return 0;
}

double row_width(const Row& row, std::string_view source) {
    double width = 0;
    for (const Node& n : row) width += node_width(n, source);
    return width;
}

}  // namespace

double estimated_width_em(const Row& root, std::string_view source) { return row_width(root, source); }

}  // namespace kevrano::docx::latex_omml
