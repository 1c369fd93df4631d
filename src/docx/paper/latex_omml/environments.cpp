// Environments and other grids: matrices, arrays, cases, aligned rows, \substack.
#include "docx/paper/latex_omml/parser_state.hpp"

namespace kevrano::docx::latex_omml {

std::optional<Node> Parser::parse_substack(const Context& ctx, int depth, std::size_t begin) {
    skip_spaces();
    if (!at('{')) return group_of(parse_argument(ctx, depth), begin);
    ++pos_;
    Context inner;
    inner.env = true;
    inner.brace = true;
    Node node = make(Kind::EqArr, begin, begin);
    read_grid(node, inner, depth, true);
    return finish(std::move(node), begin);
}

void Parser::read_grid(Node& node, const Context& inner, int depth, bool closes_with_brace) {
    node.grid.emplace_back();
    while (true) {
        Row cell;
        const End end = parse_row(cell, inner, depth + 1);
        node.grid.back().push_back(std::move(cell));
        if (end == End::Cell) continue;
        if (end == End::RowBreak) {
            node.grid.emplace_back();
            continue;
        }
        if (end == End::Brace && !closes_with_brace) pending_ = End::Brace;
        break;
    }
    // A row break before the end leaves one empty row, which is no row.
    if (node.grid.size() > 1 && node.grid.back().size() == 1 && node.grid.back().front().empty()) node.grid.pop_back();
}

std::string Parser::column_alignments(std::string_view columns) {
    std::string out;
    int open = 0;
    for (char c : columns) {
        if (c == '{') ++open;
        if (c == '}') --open;
        if (open > 0) continue;
        if (c == 'l' || c == 'c' || c == 'r') out += c;
        if (c == 'p' || c == 'm' || c == 'b') out += 'l';
    }
    return out;
}

std::optional<Node> Parser::parse_environment(const Context& ctx, int depth, std::size_t begin) {
    skip_spaces();
    if (!at('{')) return std::nullopt;
    const std::string env = braced_text();
    struct Shape {
        std::string_view name;
        Kind kind;
        std::string_view open, close, columns;
    };
    static constexpr Shape kShapes[] = {
        {"matrix", Kind::Matrix, "", "", ""},    {"smallmatrix", Kind::Matrix, "", "", ""},
        {"array", Kind::Matrix, "", "", ""},     {"darray", Kind::Matrix, "", "", ""},
        {"subarray", Kind::EqArr, "", "", ""},   {"pmatrix", Kind::Matrix, "(", ")", ""},
        {"bmatrix", Kind::Matrix, "[", "]", ""}, {"Bmatrix", Kind::Matrix, "{", "}", ""},
        {"vmatrix", Kind::Matrix, "|", "|", ""}, {"Vmatrix", Kind::Matrix, "‖", "‖", ""},
        {"cases", Kind::Matrix, "{", "", "ll"},  {"dcases", Kind::Matrix, "{", "", "ll"},
        {"rcases", Kind::Matrix, "", "}", "ll"}, {"drcases", Kind::Matrix, "", "}", "ll"},
        {"gathered", Kind::EqArr, "", "", ""},   {"gather", Kind::EqArr, "", "", ""},
        {"gather*", Kind::EqArr, "", "", ""},    {"equation", Kind::EqArr, "", "", ""},
        {"equation*", Kind::EqArr, "", "", ""},  {"multline", Kind::EqArr, "", "", ""},
    };
    const Shape* shape = nullptr;
    for (const Shape& candidate : kShapes)
        if (candidate.name == env || (candidate.name.ends_with("matrix") && env == std::string(candidate.name) + "*"))
            shape = &candidate;
    Node node = make(shape ? shape->kind : Kind::EqArr, begin, begin);
    node.flag = shape == nullptr;  // aligned, align, split, alignat, eqnarray: & marks alignment points
    if (shape != nullptr) {
        node.text = std::string(shape->columns);
        if (!shape->open.empty() || !shape->close.empty()) {
            node.sep = std::string(shape->open);  // the fence, wrapped below
            node.close = std::string(shape->close);
        }
    } else if (env != "aligned" && env != "align" && env != "align*" && env != "split" && env != "alignat" &&
               env != "alignat*" && env != "alignedat" && env != "eqnarray" && env != "eqnarray*" && env != "flalign" &&
               env != "flalign*") {
        node.kind = Kind::Matrix;  // unknown: its cells as a matrix
        node.flag = false;
    }
    skip_spaces();
    if (env == "array" || env == "darray" || env == "subarray") node.text = column_alignments(braced_text());
    if (env.starts_with("alignat") || env == "alignedat") (void)braced_text();
    if (env.ends_with("matrix*")) skip_optional_argument();
    Context inner;
    inner.env = true;
    inner.brace = ctx.brace;
    read_grid(node, inner, depth, false);
    node = finish(std::move(node), begin);
    if (node.sep.empty() && node.close.empty()) return node;
    std::string open = std::exchange(node.sep, std::string());
    std::string close = std::exchange(node.close, std::string());
    return fenced(std::move(open), std::move(close), Row{std::move(node)}, begin, pos_);
}

}  // namespace kevrano::docx::latex_omml
