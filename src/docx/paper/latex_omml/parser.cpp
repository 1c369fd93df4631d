/*
 * Reads LaTeX by recursive descent, moving one shared position, pos_, through the text. parse
 * takes line after line from parse_row, which reads items until its Context says that a token ends
 * the row; each item is an atom, then its scripts, then, for a big operator or function, its
 * operand. Braced groups and optional arguments go back into parse_row with a Context of their
 * own. A construct that consumes the terminator of a row around it leaves it in pending_, and the
 * loops stop on that until a parse_row takes it as its own end. Font switches, colours and infix
 * fractions are applied when a row is complete.
 */
#include "docx/paper/latex_omml/parser.hpp"

#include "docx/paper/latex_omml/parser_state.hpp"
#include "docx/paper/latex_omml/symbols.hpp"

namespace kevrano::docx::latex_omml {

// A run that already has a style keeps it, so when an inner row is styled first, its choice
// survives the outer one.
void set_style(Row& row, Sty sty) {
    for (Node& node : row) {
        if (node.kind == Kind::Run && node.sty == Sty::Normal) node.sty = sty;
        for (Row& arg : node.args) set_style(arg, sty);
        for (auto& grid_row : node.grid)
            for (Row& cell : grid_row) set_style(cell, sty);
    }
}

// Colour and fill are inherited separately: a node with its own colour can still take the
// background from outside.
void set_paint(Node& node, const Paint& paint) {
    if (node.paint.color.empty()) node.paint.color = paint.color;
    if (node.paint.fill.empty()) node.paint.fill = paint.fill;
    for (Row& arg : node.args) set_paint(arg, paint);
    for (auto& grid_row : node.grid)
        for (Row& cell : grid_row) set_paint(cell, paint);
}

void set_paint(Row& row, const Paint& paint) {
    for (Node& node : row) set_paint(node, paint);
}

// Unlike set_style and set_paint, this overwrites what is there, at every depth, so the nodes all
// end up with the same span.
void set_span(Row& row, std::size_t begin, std::size_t end) {
    for (Node& node : row) {
        node.begin = begin;
        node.end = end;
        for (Row& arg : node.args) set_span(arg, begin, end);
        for (auto& grid_row : node.grid)
            for (Row& cell : grid_row) set_span(cell, begin, end);
    }
}

Node make(Kind kind, std::size_t begin, std::size_t end) {
    Node node;
    node.kind = kind;
    node.begin = begin;
    node.end = end;
    return node;
}

// The content becomes one argument even when it is empty; apply_infix relies on args[0] being
// there to receive the fraction.
Node fenced(std::string open, std::string close, Row content, std::size_t begin, std::size_t end) {
    Node node = make(Kind::Delim, begin, end);
    node.text = std::move(open);
    node.close = std::move(close);
    node.args.push_back(std::move(content));
    return node;
}

Row Parser::parse() {
    Context top;
    top.lines = true;
    Node lines = make(Kind::EqArr, 0, s_.size());
    bool numbered = false;  // a numbered equation is Word's equation array, even of one line
    while (true) {
        Row line;
        const End end = parse_row(line, top, base_depth_);
        // The tag has to be looked at before number_row, which clears it.
        numbered = numbered || tag_.has_value();
        number_row(line);
        lines.grid.push_back({std::move(line)});
        if (end != End::RowBreak) break;
    }
    // A break at the end starts no line.
    if (lines.grid.size() > 1 && lines.grid.back().front().empty()) lines.grid.pop_back();
    // A single line without a number needs no array around it and is returned as a plain row.
    if (lines.grid.size() == 1 && !numbered) return std::move(lines.grid.front().front());
    return Row{std::move(lines)};
}

// Moves the pending tag to the end of the row and clears it, so it cannot number the next one. For
// x=1 with \tag{2} the row becomes x=1#(2).
void Parser::number_row(Row& row) {
    if (!tag_) return;
    row.push_back(run("#", pos_));
    for (Node& node : *tag_) row.push_back(std::move(node));
    tag_.reset();
}

void Parser::parse_tag(const Context& ctx, int depth, std::size_t begin) {
    const bool star = at('*');
    if (star) ++pos_;
    Row number = parse_argument(ctx, depth);
    if (!star) {
        number.insert(number.begin(), run("(", begin));
        number.push_back(run(")", begin));
    }
    tag_ = std::move(number);
}

// A character ends the row only where the context allows it: "&" ends a cell in an environment,
// but elsewhere it is left to parse_atom, which drops it. The end of input is tested first, so
// after an empty answer s_[pos_] can be read without another check.
std::optional<End> Parser::peek_end(const Context& ctx) const {
    if (pos_ >= s_.size()) return End::Input;
    const char c = s_[pos_];
    if (c == '}' && ctx.brace) return End::Brace;
    if (c == ']' && ctx.bracket) return End::Bracket;
    if (c == '&' && ctx.env) return End::Cell;
    if (c != '\\') return std::nullopt;
    const std::string_view name = peek_command(pos_ + 1);
    if ((name == "\\" || name == "cr" || name == "newline") && (ctx.env || ctx.lines)) return End::RowBreak;
    if (name == "end" && ctx.env) return End::EnvEnd;
    if (name == "right" && ctx.left) return End::Right;
    if (name == "middle" && ctx.left) return End::Middle;
    return std::nullopt;
}

void Parser::consume_end(End end) {
    switch (end) {
        case End::Input:
            return;
        case End::Brace:
        case End::Bracket:
        case End::Cell:
            ++pos_;
            return;
        case End::RowBreak:
            // The backslash and the name are passed, then a spacing option as in \\[2pt], which
            // would otherwise be read as the start of the next row.
            pos_ += 1 + peek_command(pos_ + 1).size();
            skip_optional_argument();
            return;
        case End::Right:
            // Six characters for \right, seven below for \middle; the delimiter that follows stays
            // unread for the caller.
            pos_ += 6;
            return;
        case End::Middle:
            pos_ += 7;
            return;
        case End::EnvEnd:
            // Past \end, the braced name is skipped without comparing it to the name that opened
            // the environment.
            pos_ += 4;
            skip_spaces();
            if (at('{')) skip_raw_group();
            return;
    }
}

void Parser::skip_raw_group() {
    int open = 0;
    while (pos_ < s_.size()) {
        const char c = s_[pos_];
        if (c == '\\' && pos_ + 1 < s_.size()) {
            pos_ += 2;
            continue;
        }
        ++pos_;
        if (c == '{') ++open;
        if (c == '}' && --open <= 0) return;
    }
}

void Parser::skip_optional_argument() {
    const std::size_t mark = pos_;
    skip_spaces();
    // Without an option the position goes back to before the spaces. With one that is not closed,
    // the loop below runs to the end of the input.
    if (!at('[')) {
        pos_ = mark;
        return;
    }
    while (pos_ < s_.size() && s_[pos_] != ']') ++pos_;
    if (pos_ < s_.size()) ++pos_;
}

std::string Parser::braced_text() {
    skip_spaces();
    if (!at('{')) return {};
    const std::size_t start = pos_;
    skip_raw_group();
    std::string_view inside = s_.substr(start + 1, pos_ - start - 1);
    // An unclosed group has no brace to remove: "{red" gives "red" just as "{red}" does.
    if (inside.ends_with('}')) inside.remove_suffix(1);
    return std::string(inside);
}

// Answers an empty shape for apply_infix to fill: a Frac with its flag clear for a fraction with a
// bar, a Frac with the flag set for one without, or a Delim to put around a fraction without a
// bar.
std::optional<Node> Parser::infix(std::string_view name) const {
    Node node = make(Kind::Frac, 0, 0);
    if (name == "over" || name == "above") return node;
    node.flag = true;
    if (name == "atop") return node;
    if (name == "choose") return fenced("(", ")", {}, 0, 0);
    if (name == "brace") return fenced("{", "}", {}, 0, 0);
    if (name == "brack") return fenced("[", "]", {}, 0, 0);
    return std::nullopt;
}

// Switches, colours and the split are noted as indices into the row while it grows. Nodes are only
// appended during the loop, so the indices hold until the passes after it.
End Parser::parse_row(Row& row, const Context& ctx, int depth) {
    std::optional<Node> split;
    std::size_t split_at = 0;
    std::vector<std::pair<std::size_t, Sty>> switches;  // {\rm …}: style the rest of the row
    std::vector<std::pair<std::size_t, Paint>> colours;  // \color{red}: colour the rest of the row
    End end = End::Input;
    while (true) {
        skip_spaces();
        if (auto found = peek_end(ctx)) {
            consume_end(*found);
            end = *found;
            break;
        }
        // This terminator was already consumed where it was met, so it is returned without
        // consume_end, which would step over a second token.
        if (pending_) {
            end = *std::exchange(pending_, std::nullopt);
            break;
        }
        if (s_[pos_] == '\\') {
            const std::string_view name = peek_command(pos_ + 1);
            // The first infix command splits the row; a later one in the same row goes on to
            // parse_item like any other command.
            if (auto shape = infix(name); shape && !split) {
                pos_ += 1 + name.size();
                if (name == "above") (void)braced_text();
                split = std::move(shape);
                split_at = row.size();
                continue;
            }
            if (name == "color") {
                pos_ += 1 + name.size();
                // A colour that is not recognised is consumed but adds no entry, so the one before
                // it stays in force.
                if (auto found = colour(braced_text())) colours.emplace_back(row.size(), Paint{*found, {}});
                continue;
            }
            if (auto sty = font_switch(name)) {
                pos_ += 1 + name.size();
                switches.emplace_back(row.size(), *sty);
                continue;
            }
        }
        parse_item(row, ctx, depth);
        if (pending_) {
            end = *std::exchange(pending_, std::nullopt);
            break;
        }
    }
    // Each switch covers the nodes up to the next. For a \rm b \bf c the marks are 1 and 2 in a
    // row of three, so c is styled first as [2, 3) and then b as [1, 2), while a is left alone.
    // The nodes are moved out and back because set_style works on a whole Row; the row keeps its
    // length.
    for (std::size_t i = switches.size(); i-- > 0;) {
        const std::size_t stop = i + 1 < switches.size() ? switches[i + 1].first : row.size();
        Row part(std::make_move_iterator(row.begin() + static_cast<std::ptrdiff_t>(switches[i].first)),
                 std::make_move_iterator(row.begin() + static_cast<std::ptrdiff_t>(stop)));
        set_style(part, switches[i].second);
        std::move(part.begin(), part.end(), row.begin() + static_cast<std::ptrdiff_t>(switches[i].first));
    }
    for (std::size_t i = 0; i < colours.size(); ++i) {  // each up to the next one
        const std::size_t stop = i + 1 < colours.size() ? colours[i + 1].first : row.size();
        for (std::size_t k = colours[i].first; k < stop; ++k) set_paint(row[k], colours[i].second);
    }
    // This comes last because it folds the row into one node, after which the indices above would
    // point nowhere. It also lets a switch reach across the split: in {\rm a \over b} both a and b
    // are styled.
    if (split) apply_infix(row, std::move(*split), split_at);
    return end;
}

// Nodes before `at` become the numerator and the rest the denominator; either may be empty. For n
// \choose k the row [n, k] with at = 1 becomes a Delim "(" ")" holding a fraction without a bar, n
// over k.
void Parser::apply_infix(Row& row, Node shape, std::size_t at) {
    Row num(std::make_move_iterator(row.begin()),
            std::make_move_iterator(row.begin() + static_cast<std::ptrdiff_t>(at)));
    Row den(std::make_move_iterator(row.begin() + static_cast<std::ptrdiff_t>(at)), std::make_move_iterator(row.end()));
    Node frac = make(Kind::Frac, 0, 0);
    frac.flag = shape.kind == Kind::Delim || shape.flag;
    // The span is taken from the outermost nodes and has to be read before num and den are moved
    // into the fraction. An empty side borrows from the other, and two empty sides give 0 to 0.
    const std::size_t begin = num.empty() ? (den.empty() ? 0 : den.front().begin) : num.front().begin;
    const std::size_t end = den.empty() ? (num.empty() ? begin : num.back().end) : den.back().end;
    frac.begin = begin;
    frac.end = end;
    frac.args = {std::move(num), std::move(den)};
    row.clear();
    if (shape.kind == Kind::Delim) {
        shape.begin = begin;
        shape.end = end;
        shape.args[0].push_back(std::move(frac));
        row.push_back(std::move(shape));
    } else {
        row.push_back(std::move(frac));
    }
}

void Parser::parse_item(Row& row, const Context& ctx, int depth) {
    std::optional<Node> atom;
    const char c = s_[pos_];
    if (c == '^' || c == '_') {
        // A script with nothing before it gets an empty group as its base, just as if {} had been
        // typed.
        Node empty = make(Kind::Group, pos_, pos_);
        empty.args.emplace_back();
        atom = std::move(empty);
    } else {
        atom = parse_atom(ctx, depth, true);
    }
    // An atom can consume input and draw nothing, as a stray "&" does.
    if (!atom) return;
    const bool empty_base = atom->kind == Kind::Group && atom->args[0].empty();
    Node node = attach_scripts(std::move(*atom), ctx, depth);
    // Scripts on an empty base belong to what follows. In {}_6^{14}C the node first holds an empty
    // base, 6 and 14; then C is read with any scripts of its own and becomes args[0] of a
    // PreScripts node. A further script sign is no base and is left for the next item. The depth
    // test bounds the recursion on a chain of such scripts.
    if (empty_base && node.kind == Kind::Scripts && !pending_ && depth < kMaxParseDepth) {
        skip_spaces();
        if (!peek_end(ctx) && s_[pos_] != '^' && s_[pos_] != '_' && s_[pos_] != '&') {
            Row base;
            parse_item(base, ctx, depth + 1);
            if (!base.empty()) {
                node.kind = Kind::PreScripts;
                node.args[0] = std::move(base);
                node.end = node.args[0].back().end;
            }
        }
    }
    if ((node.kind == Kind::Nary || node.kind == Kind::Func) && !pending_) parse_operand(node, ctx, depth);
    row.push_back(std::move(node));
}

// A command is first turned into its symbol, so a relation typed as a command and one typed as a
// character are matched against the same list.
std::optional<std::string_view> Parser::peek_operator() const {
    static constexpr std::string_view kStops[] = {
        "+", "-", "=", "<", ">", ",", ";", "≤", "≥", "≠", "±", "∓", "≈", "≡", "→", "⇒", "⇔", "∈", "∼", "×", "÷", "⋅",
        "⩽", "⩾", "⟶", "⟹", "⟺", "≅", "∝", "⊂", "⊆", "∪", "∩", ":", "∵", "∴", "↔", "⇌", "←", "∉", "∥", "⊥", "≌"};
    std::string_view next;
    if (s_[pos_] == '\\') {
        const auto found = symbol(peek_command(pos_ + 1));
        if (!found) return std::nullopt;
        next = *found;
    } else {
        next = s_.substr(pos_, utf8_length(s_, pos_));
    }
    if (std::find(std::begin(kStops), std::end(kStops), next) == std::end(kStops)) return std::nullopt;
    return next;
}

bool Parser::peek_new_term() const {
    if (s_[pos_] != '\\') return false;
    const std::string_view name = peek_command(pos_ + 1);
    // A spacing command whose text is empty does not end the argument; one that yields a space
    // does.
    return function_limits_under(name) || big_operator(name) || name == "operatorname" ||
           (space(name) && !space(name)->empty()) || text_font(name) || arrow_with_text(name);
}

Fence Parser::peek_fence() {
    if (s_[pos_] != '\\') return fence_of_character(s_.substr(pos_, utf8_length(s_, pos_)));
    const std::string_view name = peek_command(pos_ + 1);
    if (!is_size_command(name)) return fence_of_command(name);
    // A size command hides the bracket behind it, so the delimiter is really read and the position
    // then put back; this is why the method is not const.
    const std::size_t mark = pos_;
    pos_ += 1 + name.size();
    const Fence fence = read_sized_delimiter(name).fence;
    pos_ = mark;
    return fence;
}

std::pair<Fence, std::string> Parser::fence_role(const Node& node) {
    const Node* n = &node;
    // In (x)^2 the closing bracket is the base of a Scripts node. Without looking inside, it would
    // not count as closing and the operand would run on.
    if (n->kind == Kind::Scripts && n->args[0].size() == 1) n = &n->args[0][0];
    if (n->kind != Kind::Run) return {Fence::None, {}};
    return {n->fence, n->text};
}

// Collects the operand into a row and puts it in the node's last argument, which must already
// exist. At the depth limit the operand stays empty and what follows is left to the row around it.
void Parser::parse_operand(Node& node, const Context& ctx, int depth) {
    Row body;
    const bool function = node.kind == Kind::Func;
    std::vector<std::string> open;  // copies: the nodes move into the body
    bool bracketed = false;
    while (depth < kMaxParseDepth) {
        skip_spaces();
        if (peek_end(ctx) || pending_) break;
        if (open.empty()) {
            // A bracket that closes what the operand did not open ends it: f(\ln 2)=1.
            const Fence next_fence = peek_fence();
            // A "|" can open or close. As the first token it opens the operand, but after some
            // content, with nothing open, it belongs to a pair outside: in |\sin x| the second bar
            // ends the argument.
            if (next_fence == Fence::Close || (next_fence == Fence::Either && !body.empty())) break;
            const auto op = peek_operator();
            // A sign directly after a function is part of its argument, as in \sin -x; later on,
            // the same sign ends it.
            const bool sign = function && body.empty() && op && (*op == "-" || *op == "+" || *op == "±");
            if (op && !sign) break;
            if (function && !body.empty() && peek_new_term()) break;
        }
        Row one;
        parse_item(one, ctx, depth + 1);
        // A stray character was consumed without giving a node, so the loop still moves forward.
        if (one.empty()) {
            if (pending_) break;
            continue;
        }
        const auto [fence, character] = fence_role(one.front());
        // A closing bracket pops the innermost opener whatever its shape, so [0,1) balances; a "|"
        // closes only when the innermost opener is the same character.
        const bool closes =
            fence == Fence::Close || (fence == Fence::Either && !open.empty() && open.back() == character);
        if (closes) {
            if (!open.empty()) open.pop_back();
        } else if (fence == Fence::Open || fence == Fence::Either) {
            if (body.empty()) bracketed = true;
            open.push_back(character);
        }
        for (Node& n : one) body.push_back(std::move(n));
        // In \sin(x)y the "(" comes first and sets bracketed, ")" empties the list, and the
        // argument ends there with y left outside. In \ln\sin x the inner function has already
        // taken x, so the outer one ends with it.
        if (function && open.empty() && (bracketed || body.back().kind == Kind::Func)) break;
    }
    if (!body.empty()) node.end = body.back().end;
    node.args.back() = std::move(body);
}

Row Parser::parse_script_argument(const Context& ctx, int depth) {
    Row row;
    skip_spaces();
    if (pos_ >= s_.size() || peek_end(ctx)) return row;
    const char c = s_[pos_];
    if (c == '}' || c == '^' || c == '_' || c == '&') return row;
    // Digits are read singly here, so x^12 raises only the 1 and the 2 follows as an item of its
    // own.
    if (auto atom = parse_atom(ctx, depth + 1, false)) {
        if (atom->kind == Kind::Group) return std::move(atom->args[0]);
        row.push_back(std::move(*atom));
    }
    return row;
}

// Takes subscript and superscript in either order, one of each; a second one ends the loop and
// becomes an item with an empty base. Where they go depends on the base: into an operator's own
// slots, around a function's name, or around the base itself.
Node Parser::attach_scripts(Node base, const Context& ctx, int depth) {
    Row sub, sup;
    bool has_sub = false, has_sup = false;
    std::optional<bool> limits;
    while (!pending_) {
        skip_spaces();
        if (pos_ >= s_.size()) break;
        const char c = s_[pos_];
        if (c == '\\') {
            const std::string_view name = peek_command(pos_ + 1);
            if (name != "limits" && name != "nolimits" && name != "displaylimits") break;
            // \displaylimits is consumed but leaves the choice to the base's default.
            if (name != "displaylimits") limits = name == "limits";
            pos_ += 1 + name.size();
        } else if (c == '^' && !has_sup) {
            ++pos_;
            sup = parse_script_argument(ctx, depth);
            has_sup = true;
        } else if (c == '_' && !has_sub) {
            ++pos_;
            sub = parse_script_argument(ctx, depth);
            has_sub = true;
        } else if (c == '\'') {
            ++pos_;
            // Primes gather in the superscript, so f'' holds two of them; the position has already
            // moved on, hence the start one back.
            sup.push_back(run("′", pos_ - 1));
            has_sup = true;
        } else {
            break;
        }
    }
    if (!has_sub && !has_sup) return base;
    const std::size_t begin = base.begin, end = pos_;
    // A function alone in braces is taken out, so that it is still a Func when parse_item looks
    // for an operand.
    if (base.kind == Kind::Group && base.args[0].size() == 1 && base.args[0][0].kind == Kind::Func)
        base = Node(std::move(base.args[0][0]));  // out of the node before it is replaced
    // Arguments 0 and 1 are the limits and argument 2 is left for the operand. An operator that
    // already has scripts is treated as an ordinary base further down.
    if (base.kind == Kind::Nary && !base.has_sub && !base.has_sup) {
        if (limits) base.flag = *limits;
        base.args[0] = std::move(sub);
        base.args[1] = std::move(sup);
        base.has_sub = has_sub;
        base.has_sup = has_sup;
        base.end = end;
        return base;
    }
    if (base.kind == Kind::Func) {
        const bool under = limits.value_or(base.flag);
        // The scripts go on the name alone, not on the whole function, so the operand can still be
        // filled in afterwards: \lim_{a} x keeps x outside the limit.
        Row name = std::move(base.args[0]);
        Node wrapped =
            wrap_scripts(std::move(name), std::move(sub), std::move(sup), has_sub, has_sup, under, begin, end);
        base.args[0].clear();
        base.args[0].push_back(std::move(wrapped));
        base.end = end;
        return base;
    }
    const bool under = limits.value_or(base.kind == Kind::GroupChr && base.limits);
    Row base_row;
    if (base.kind == Kind::Group)
        base_row = std::move(base.args[0]);
    else
        base_row.push_back(std::move(base));
    return wrap_scripts(std::move(base_row), std::move(sub), std::move(sup), has_sub, has_sup, under, begin, end);
}

Node Parser::wrap_scripts(Row base, Row sub, Row sup, bool has_sub, bool has_sup, bool under, std::size_t begin,
                          std::size_t end) {
    // A Scripts node gets three arguments even when one script is absent; has_sub and has_sup tell
    // an absent script from an empty one.
    if (!under) {
        Node node = make(Kind::Scripts, begin, end);
        node.has_sub = has_sub;
        node.has_sup = has_sup;
        node.args = {std::move(base), std::move(sub), std::move(sup)};
        return node;
    }
    // The lower limit is wrapped first and the upper one around it, giving LimUpp(LimLow(base,
    // sub), sup). At least one of the two flags must be set, since otherwise front() would return
    // a bare node of the base; attach_scripts returns early in that case.
    Row current = std::move(base);
    if (has_sub) {
        Node low = make(Kind::LimLow, begin, end);
        low.args = {std::move(current), std::move(sub)};
        current.clear();
        current.push_back(std::move(low));
    }
    if (has_sup) {
        Node up = make(Kind::LimUpp, begin, end);
        up.args = {std::move(current), std::move(sup)};
        current.clear();
        current.push_back(std::move(up));
    }
    return std::move(current.front());
}

// A missing argument gives an empty row and leaves the terminator unread for the row it ends. A
// single digit is a whole argument, so \frac12 can be read as 1 over 2.
Row Parser::parse_argument(const Context& ctx, int depth) {
    skip_spaces();
    Row row;
    if (pos_ >= s_.size() || s_[pos_] == '}' || peek_end(ctx)) return row;
    if (auto atom = parse_atom(ctx, depth + 1, false)) {
        if (atom->kind == Kind::Group) return std::move(atom->args[0]);
        row.push_back(std::move(*atom));
    }
    return row;
}

std::optional<Node> Parser::parse_atom(const Context& ctx, int depth, bool whole_number) {
    const std::size_t begin = pos_;
    const char c = s_[pos_];
    if (c == '{') {
        // At the limit the whole group is kept as raw text, which stops the recursion and still
        // moves the position past it.
        if (depth >= kMaxParseDepth) {
            skip_raw_group();
            return raw(begin, pos_);
        }
        ++pos_;
        Node group = make(Kind::Group, begin, begin);
        group.args.emplace_back();
        Context inner;
        inner.brace = true;
        (void)parse_row(group.args[0], inner, depth + 1);
        group.end = pos_;
        return group;
    }
    if (c == '\\') return parse_command(ctx, depth, begin);
    if (whole_number && is_digit(c)) {
        // A point is part of the number only before a digit: 3.14 is one run, while in "3." the
        // point is left as an item of its own.
        while (pos_ < s_.size() &&
               (is_digit(s_[pos_]) || (s_[pos_] == '.' && pos_ + 1 < s_.size() && is_digit(s_[pos_ + 1]))))
            ++pos_;
        return run(std::string(s_.substr(begin, pos_ - begin)), begin);
    }
    // The position moves before the character is judged, so even a dropped one cannot hold up the
    // caller's loop.
    pos_ += utf8_length(s_, pos_);
    const std::string_view ch = s_.substr(begin, pos_ - begin);
    if (ch == "'") return run("′", begin);
    if (ch == "~") return run("\u00A0", begin);
    if (ch == "}" || ch == "&" || ch == "#" || ch == "$") return std::nullopt;  // stray: nothing drawn
    return run(std::string(ch), begin, Sty::Normal, fence_of_character(ch));
}

bool Parser::parse_optional_row(Row& into, const Context& ctx, int depth) {
    skip_spaces();
    if (!at('[')) return false;
    ++pos_;
    Context inner;
    inner.bracket = true;
    // Inside braces an option that lacks its "]" ends at the enclosing "}" and does not run on
    // past it. That brace is then already consumed, so it is handed on through pending_ to end the
    // group's row too.
    inner.brace = ctx.brace;
    if (parse_row(into, inner, depth + 1) == End::Brace) pending_ = End::Brace;
    return true;
}

Row parse_latex(std::string_view latex) { return Parser(latex).parse(); }

}  // namespace kevrano::docx::latex_omml
