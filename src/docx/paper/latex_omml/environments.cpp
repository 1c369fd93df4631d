// Environments and other grids: matrices, arrays, cases, aligned rows, \substack.
#include "docx/paper/latex_omml/parser_state.hpp"

namespace kevrano::docx::latex_omml {

// Reads the rows between the braces as an equation array, with read_grid taking the closing brace
// as its own end. Without a brace the argument is a single ordinary one, so no grid is built.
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

// Skips spaces and consecutive rule commands, and tells whether there was a rule. Two \hline in a
// row count as one, and a dashed rule is not told apart from a solid one.
bool Parser::take_rules() {
    bool any = false;
    while (true) {
        skip_spaces();
        const std::string_view name = at('\\') ? peek_command(pos_ + 1) : std::string_view();
        if (name != "hline" && name != "hdashline") return any;
        pos_ += 1 + name.size();
        any = true;
    }
}

std::vector<bool> Parser::read_grid(Node& node, const Context& inner, int depth, bool closes_with_brace) {
    std::vector<bool> rules{take_rules()};
    node.grid.emplace_back();
    while (true) {
        Row cell;
        const End end = parse_row(cell, inner, depth + 1);
        // A row of an equation array takes its own number; any other grid leaves it to its line.
        if (node.kind == Kind::EqArr && end != End::Cell) number_row(cell);
        node.grid.back().push_back(std::move(cell));
        if (end == End::Cell) continue;
        if (end == End::RowBreak) {
            node.grid.emplace_back();
            rules.push_back(take_rules());
            continue;
        }
        // The brace belongs to a group around this grid, so it is recorded in pending_ and not
        // swallowed here.
        if (end == End::Brace && !closes_with_brace) pending_ = End::Brace;
        break;
    }
    // A row break before the end leaves one empty row, which is no row.
    if (node.grid.size() > 1 && node.grid.back().size() == 1 && node.grid.back().front().empty())
        node.grid.pop_back();
    else
        rules.push_back(false);
    return rules;
}

namespace {

constexpr std::size_t kMaxColumnList = 1024;

// "*{2}{rc}" stands for "rcrc", nested ones too; the text stops at kMaxColumnList so that a
// short column list cannot ask for a huge grid.
void expand_repeats(std::string_view column_list, std::string& out, int depth) {
    // Returns the text inside the next brace pair, nested braces included, and moves at past the
    // closing one. An unclosed brace yields the rest of the list; with no brace the result is
    // empty and at stays on the character it found.
    auto braced = [&](std::size_t& at) {
        while (at < column_list.size() && column_list[at] == ' ') ++at;
        if (at >= column_list.size() || column_list[at] != '{') return std::string_view();
        int open = 0;
        const std::size_t start = ++at;
        for (; at < column_list.size(); ++at) {
            if (column_list[at] == '{') ++open;
            if (column_list[at] == '}' && open-- == 0) return column_list.substr(start, at++ - start);
        }
        return column_list.substr(start);
    };
    for (std::size_t at = 0; at < column_list.size() && out.size() < kMaxColumnList;) {
        // Nested too deep, a star is copied as plain text. The callers ignore it and skip the
        // braces after it, so that repeat adds no columns.
        if (column_list[at] != '*' || depth > 8) {
            out += column_list[at++];
            continue;
        }
        ++at;
        std::size_t count = 0;
        // Clamping after each digit keeps a long number from overflowing: 99999 goes 9, 99, 999,
        // 1024, 1024. Characters other than digits are passed over.
        for (const char d : braced(at))
            if (d >= '0' && d <= '9') count = std::min<std::size_t>(count * 10 + (d - '0'), kMaxColumnList);
        const std::string_view body = braced(at);
        for (std::size_t i = 0; i < count && out.size() < kMaxColumnList && !body.empty(); ++i)
            expand_repeats(body, out, depth + 1);
    }
}

}  // namespace

// Gives one letter per column. Text in braces is an argument and not a column, so the c in
// "l|p{3cm}r" is not counted and the result is "llr". Paragraph columns (p, m, b) are aligned
// left.
std::string Parser::column_alignments(std::string_view column_list) {
    std::string columns;
    expand_repeats(column_list, columns, 0);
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

// Gives one character per column boundary, so the result is one longer than the number of columns:
// entry i stands before column i and the last one after the final column. "|c||r" becomes "|D ",
// where D is a double rule. The column letters must be the same ones that column_alignments
// accepts, or the two results no longer line up.
std::string Parser::column_rules(std::string_view column_list) {
    std::string columns;
    expand_repeats(column_list, columns, 0);
    std::string out(1, ' ');
    int open = 0;
    for (char c : columns) {
        if (c == '{') ++open;
        if (c == '}') --open;
        if (open > 0) continue;
        if (c == 'l' || c == 'c' || c == 'r' || c == 'p' || c == 'm' || c == 'b') out += ' ';
        if (c == '|') out.back() = out.back() == '|' ? 'D' : '|';
        if (c == ':') out.back() = ':';
    }
    return out;
}

namespace {

// Office Math has no rules in a matrix: a row after \hline has a bar over each cell (a dashed
// rule too), the last row one under each cell for a rule at the end; column rules split the
// matrix into matrices, each after its rule.
void rule_rows(Node& matrix, const std::vector<bool>& rules) {
    for (std::size_t r = 0; r < matrix.grid.size(); ++r) {
        const bool over = r < rules.size() && rules[r];
        // Only the last row looks at the rule below it; a rule between two rows is drawn by the
        // lower row as its upper bar.
        const bool under = r + 1 == matrix.grid.size() && r + 1 < rules.size() && rules[r + 1];
        for (Row& cell : matrix.grid[r]) {
            // The lower bar goes on first and the upper one wraps it, so a single row between two
            // rules has both bars nested around each cell.
            for (const bool top : {false, true}) {
                if (!(top ? over : under)) continue;
                Node bar = make(Kind::Bar, matrix.begin, matrix.end);
                bar.flag = top;
                bar.args.push_back(std::move(cell));
                cell = Row{std::move(bar)};
            }
        }
    }
}

// A solid rule is a stretched bar that opens the columns after it; Office Math has no dashed
// bar (and readers refuse other characters as brackets), so a dashed rule is the vertical dots.
std::string rule_fence(char c) { return c == '|' ? "|" : c == 'D' ? "\u2016" : ""; }

Node dashed_rule(const Node& matrix) {
    Node dots = make(Kind::Run, matrix.begin, matrix.end);
    dots.text = "\u22EE";
    return dots;
}

// Cuts the matrix before each column that has a rule on its left and returns the parts side by
// side in a group. "cc|c" has the boundaries "  | ", which gives one part with columns 0 and 1 and
// a second one with column 2 that opens with the bar. The boundaries must not be empty, since
// their size less one is the number of columns.
Node rule_columns(Node matrix, std::string boundaries) {
    std::size_t cells = 0;  // columns no row fills are none: a short column list cannot ask for more
    for (const auto& row : matrix.grid) cells = std::max(cells, row.size());
    if (boundaries.size() > cells + 1) boundaries.resize(cells + 1);
    const std::size_t columns = boundaries.size() - 1;
    if (columns < 1 || boundaries.find_first_not_of(' ') == std::string::npos) return matrix;
    Node group = make(Kind::Group, matrix.begin, matrix.end);
    Row& out = group.args.emplace_back();
    for (std::size_t first = 0; first < columns;) {
        std::size_t last = first + 1;
        while (last < columns && boundaries[last] == ' ') ++last;
        Node part = make(Kind::Matrix, matrix.begin, matrix.end);
        for (std::size_t c = first; c < last; ++c) part.text += c < matrix.text.size() ? matrix.text[c] : 'c';
        for (auto& row : matrix.grid) {
            auto& cells_of = part.grid.emplace_back();
            // Short rows are filled with empty cells so that every part keeps the same number of
            // rows and stays level with its neighbours. Each column falls into one part only, so
            // no cell is moved twice.
            for (std::size_t c = first; c < last; ++c) cells_of.push_back(c < row.size() ? std::move(row[c]) : Row{});
        }
        // Only the last part draws a rule on its right; any other rule there is drawn by the next
        // part as its left one.
        const char right = last == columns ? boundaries[columns] : ' ';
        if (boundaries[first] == ':') out.push_back(dashed_rule(matrix));
        std::string open = rule_fence(boundaries[first]);
        std::string close = rule_fence(right);
        if (open.empty() && close.empty())
            out.push_back(std::move(part));
        else
            out.push_back(fenced(std::move(open), std::move(close), Row{std::move(part)}, matrix.begin, matrix.end));
        if (right == ':') out.push_back(dashed_rule(matrix));
        first = last;
    }
    return group;
}

}  // namespace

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
    // Names must match exactly, except that those ending in "matrix" also match with a star added.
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
    std::string boundaries;
    // The column list stands before the first cell, so it has to be read before the grid.
    if (env == "array" || env == "darray" || env == "subarray") {
        const std::string column_list = braced_text();
        node.text = column_alignments(column_list);
        boundaries = column_rules(column_list);
    }
    // The number of columns is read and dropped; left in place it would become part of the first
    // cell.
    if (env.starts_with("alignat") || env == "alignedat") (void)braced_text();
    if (env.ends_with("matrix*")) skip_optional_argument();
    Context inner;
    inner.env = true;
    inner.brace = ctx.brace;
    const std::vector<bool> row_rules = read_grid(node, inner, depth, false);
    // The bars and column parts made below copy begin and end from this node, so it is finished
    // first.
    node = finish(std::move(node), begin);
    if (node.kind == Kind::Matrix) {
        // Row rules come before the column split, because afterwards the node is a group whose own
        // grid is empty. The bars then move into the parts with their cells. Equation arrays skip
        // both steps, so their \hline is read but not drawn.
        rule_rows(node, row_rules);
        if (!boundaries.empty()) node = rule_columns(std::move(node), boundaries);
    }
    if (node.sep.empty() && node.close.empty()) return node;
    // The fence was only parked in sep and close; it is taken out so that the grid inside the
    // delimiter does not carry it as well. One side may be empty, as in cases, which has just an
    // opening brace.
    std::string open = std::exchange(node.sep, std::string());
    std::string close = std::exchange(node.close, std::string());
    return fenced(std::move(open), std::move(close), Row{std::move(node)}, begin, pos_);
}

}  // namespace kevrano::docx::latex_omml
