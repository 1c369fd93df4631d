#include "docx/paper/latex_omml/parser.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "docx/paper/latex_omml/symbols.hpp"

namespace kevrano::docx::latex_omml {
namespace {

enum class End : std::uint8_t { Input, Brace, Bracket, Right, Middle, Cell, RowBreak, EnvEnd };

struct Context {
    bool brace = false;
    bool bracket = false;
    bool left = false;
    bool env = false;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t utf8_length(std::string_view s, std::size_t at) {
    const auto lead = static_cast<unsigned char>(s[at]);
    std::size_t n = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    n = std::min(n, s.size() - at);
    for (std::size_t i = 1; i < n; ++i)
        if ((static_cast<unsigned char>(s[at + i]) & 0xC0) != 0x80) return i;
    return n;
}

void set_style(Row& row, Sty sty) {
    for (Node& node : row) {
        if (node.kind == Kind::Run && node.sty == Sty::Normal) node.sty = sty;
        for (Row& arg : node.args) set_style(arg, sty);
        for (auto& grid_row : node.grid)
            for (Row& cell : grid_row) set_style(cell, sty);
    }
}

// A macro's nodes stand for the command that named it.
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

Node fenced(std::string open, std::string close, Row content, std::size_t begin, std::size_t end) {
    Node node = make(Kind::Delim, begin, end);
    node.text = std::move(open);
    node.close = std::move(close);
    node.args.push_back(std::move(content));
    return node;
}

// A dimension in em: 18 mu, about 10 pt or 2.3 ex to the em.
double em_of(double value, std::string_view unit) {
    if (unit == "mu") return value / 18;
    if (unit == "ex") return value * 0.43;
    if (unit == "pt" || unit == "bp" || unit == "px" || unit == "dd" || unit == "pc") return value / 10;
    if (unit == "mm") return value * 0.285;
    if (unit == "cm") return value * 2.85;
    if (unit == "in") return value * 7.2;
    return value;
}

// The space characters nearest to a width in em.
std::string spaces_for(double em) {
    if (!(em > 0.05)) return {};
    if (em < 0.2) return "\u2009";
    if (em < 0.25) return "\u205F";
    if (em < 0.4) return "\u2004";
    if (em < 0.75) return "\u2002";
    std::string out;
    for (long i = 0, n = std::min<long>(std::lround(em), 8); i < n; ++i) out += "\u2003";
    return out;
}

class Parser {
public:
    explicit Parser(std::string_view s, int depth = 0) : s_(s), base_depth_(depth) {}

    Row parse() {
        Row row;
        parse_row(row, Context{}, base_depth_);
        return row;
    }

private:
    std::string_view s_;
    int base_depth_;
    std::size_t pos_ = 0;
    std::optional<End> pending_;  // an enclosing terminator met inside a construct

    void skip_spaces() {
        while (pos_ < s_.size() && is_space(s_[pos_])) ++pos_;
    }

    bool at(char c) const { return pos_ < s_.size() && s_[pos_] == c; }

    // The command name just after a backslash at `at`, without consuming it.
    std::string_view peek_command(std::size_t at) const {
        if (at >= s_.size()) return {};
        std::size_t end = at;
        while (end < s_.size() && is_letter(s_[end])) ++end;
        if (end == at) end = at + utf8_length(s_, at);
        return s_.substr(at, end - at);
    }

    Node raw(std::size_t begin, std::size_t end) const {
        Node node = make(Kind::Raw, begin, end);
        node.text = std::string(s_.substr(begin, end - begin));
        return node;
    }

    Node run(std::string text, std::size_t begin, Sty sty = Sty::Normal, Fence fence = Fence::None) const {
        Node node = make(Kind::Run, begin, pos_);
        node.text = std::move(text);
        node.sty = sty;
        node.fence = fence;
        return node;
    }

    Node finish(Node node, std::size_t begin) const {
        node.begin = begin;
        node.end = pos_;
        return node;
    }

    // ---- rows ----

    // Whether the next token ends a row of this context (nothing is consumed).
    std::optional<End> peek_end(const Context& ctx) const {
        if (pos_ >= s_.size()) return End::Input;
        const char c = s_[pos_];
        if (c == '}' && ctx.brace) return End::Brace;
        if (c == ']' && ctx.bracket) return End::Bracket;
        if (c == '&' && ctx.env) return End::Cell;
        if (c != '\\') return std::nullopt;
        const std::string_view name = peek_command(pos_ + 1);
        if ((name == "\\" || name == "cr" || name == "newline") && ctx.env) return End::RowBreak;
        if (name == "end" && ctx.env) return End::EnvEnd;
        if (name == "right" && ctx.left) return End::Right;
        if (name == "middle" && ctx.left) return End::Middle;
        return std::nullopt;
    }

    void consume_end(End end) {
        switch (end) {
            case End::Input: return;
            case End::Brace:
            case End::Bracket:
            case End::Cell: ++pos_; return;
            case End::RowBreak:
                pos_ += 1 + peek_command(pos_ + 1).size();
                skip_optional_argument();
                return;
            case End::Right: pos_ += 6; return;
            case End::Middle: pos_ += 7; return;
            case End::EnvEnd:
                pos_ += 4;
                skip_spaces();
                if (at('{')) skip_raw_group();
                return;
        }
    }

    // From an opening brace to its match (or the end), counting escaped braces as text.
    void skip_raw_group() {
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

    // "[…]" after a command: an option that changes nothing drawn here.
    void skip_optional_argument() {
        const std::size_t mark = pos_;
        skip_spaces();
        if (!at('[')) {
            pos_ = mark;
            return;
        }
        while (pos_ < s_.size() && s_[pos_] != ']') ++pos_;
        if (pos_ < s_.size()) ++pos_;
    }

    std::string braced_text() {
        skip_spaces();
        if (!at('{')) return {};
        const std::size_t start = pos_;
        skip_raw_group();
        std::string_view inside = s_.substr(start + 1, pos_ - start - 1);
        if (inside.ends_with('}')) inside.remove_suffix(1);
        return std::string(inside);
    }

    // Infix commands split their row into a numerator and a denominator.
    std::optional<Node> infix(std::string_view name) const {
        Node node = make(Kind::Frac, 0, 0);
        if (name == "over" || name == "above") return node;
        node.flag = true;
        if (name == "atop") return node;
        if (name == "choose") return fenced("(", ")", {}, 0, 0);
        if (name == "brace") return fenced("{", "}", {}, 0, 0);
        if (name == "brack") return fenced("[", "]", {}, 0, 0);
        return std::nullopt;
    }

    End parse_row(Row& row, const Context& ctx, int depth) {
        std::optional<Node> split;
        std::size_t split_at = 0;
        std::vector<std::pair<std::size_t, Sty>> switches;  // {\rm …}: style the rest of the row
        End end = End::Input;
        while (true) {
            skip_spaces();
            if (auto found = peek_end(ctx)) {
                consume_end(*found);
                end = *found;
                break;
            }
            if (pending_) {
                end = *std::exchange(pending_, std::nullopt);
                break;
            }
            if (s_[pos_] == '\\') {
                const std::string_view name = peek_command(pos_ + 1);
                if (auto shape = infix(name); shape && !split) {
                    pos_ += 1 + name.size();
                    if (name == "above") (void)braced_text();
                    split = std::move(shape);
                    split_at = row.size();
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
        for (std::size_t i = switches.size(); i-- > 0;) {
            const std::size_t stop = i + 1 < switches.size() ? switches[i + 1].first : row.size();
            Row part(std::make_move_iterator(row.begin() + static_cast<std::ptrdiff_t>(switches[i].first)),
                     std::make_move_iterator(row.begin() + static_cast<std::ptrdiff_t>(stop)));
            set_style(part, switches[i].second);
            std::move(part.begin(), part.end(), row.begin() + static_cast<std::ptrdiff_t>(switches[i].first));
        }
        if (split) apply_infix(row, std::move(*split), split_at);
        return end;
    }

    static void apply_infix(Row& row, Node shape, std::size_t at) {
        Row num(std::make_move_iterator(row.begin()), std::make_move_iterator(row.begin() + static_cast<std::ptrdiff_t>(at)));
        Row den(std::make_move_iterator(row.begin() + static_cast<std::ptrdiff_t>(at)), std::make_move_iterator(row.end()));
        Node frac = make(Kind::Frac, 0, 0);
        frac.flag = shape.kind == Kind::Delim || shape.flag;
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

    // One atom with its scripts; prescripts with what they stand before; for an operator or a
    // function the operand after it.
    void parse_item(Row& row, const Context& ctx, int depth) {
        std::optional<Node> atom;
        const char c = s_[pos_];
        if (c == '^' || c == '_') {
            Node empty = make(Kind::Group, pos_, pos_);
            empty.args.emplace_back();
            atom = std::move(empty);
        } else {
            atom = parse_atom(ctx, depth, true);
        }
        if (!atom) return;
        const bool empty_base = atom->kind == Kind::Group && atom->args[0].empty();
        Node node = attach_scripts(std::move(*atom), ctx, depth);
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

    // The character a relation or operator stands for, when the next token is one.
    std::optional<std::string_view> peek_operator() const {
        static constexpr std::string_view kStops[] = {"+", "-", "=", "<", ">", ",", ";", "≤", "≥", "≠", "±", "∓",
                                                      "≈", "≡", "→", "⇒", "⇔", "∈", "∼", "×", "÷", "⋅", "⩽",
                                                      "⩾", "⟶", "⟹", "⟺", "≅", "∝", "⊂", "⊆", "∪", "∩", ":",
                                                      "∵", "∴", "↔", "⇌", "←", "∉", "∥", "⊥", "≌"};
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

    // Whether the next command starts a term of its own after a function's argument.
    bool peek_new_term() const {
        if (s_[pos_] != '\\') return false;
        const std::string_view name = peek_command(pos_ + 1);
        return function_limits_under(name) || big_operator(name) || name == "operatorname" ||
               (space(name) && !space(name)->empty()) || text_font(name) || arrow_with_text(name);
    }

    static std::pair<Fence, std::string> fence_role(const Node& node) {
        const Node* n = &node;
        if (n->kind == Kind::Scripts && n->args[0].size() == 1) n = &n->args[0][0];
        if (n->kind != Kind::Run) return {Fence::None, {}};
        return {n->fence, n->text};
    }

    // A big operator takes everything up to the next relation or sum sign outside brackets; a
    // function its whole next term: up to an operator, a space, another function or operator,
    // or the end of a bracketed group it starts with.
    void parse_operand(Node& node, const Context& ctx, int depth) {
        Row body;
        const bool function = node.kind == Kind::Func;
        std::vector<std::string> open;  // copies: the nodes move into the body
        bool bracketed = false;
        while (depth < kMaxParseDepth) {
            skip_spaces();
            if (peek_end(ctx) || pending_) break;
            if (open.empty()) {
                const auto op = peek_operator();
                const bool sign = function && body.empty() && op && (*op == "-" || *op == "+" || *op == "±");
                if (op && !sign) break;
                if (function && !body.empty() && peek_new_term()) break;
            }
            Row one;
            parse_item(one, ctx, depth + 1);
            if (one.empty()) {
                if (pending_) break;
                continue;
            }
            const auto [fence, character] = fence_role(one.front());
            const bool closes = fence == Fence::Close || (fence == Fence::Either && !open.empty() && open.back() == character);
            if (closes) {
                if (!open.empty()) open.pop_back();
            } else if (fence == Fence::Open || fence == Fence::Either) {
                if (body.empty()) bracketed = true;
                open.push_back(character);
            }
            for (Node& n : one) body.push_back(std::move(n));
            if (function && open.empty() && (bracketed || body.back().kind == Kind::Func)) break;
        }
        if (!body.empty()) node.end = body.back().end;
        node.args.back() = std::move(body);
    }

    Row parse_script_argument(const Context& ctx, int depth) {
        Row row;
        skip_spaces();
        if (pos_ >= s_.size() || peek_end(ctx)) return row;
        const char c = s_[pos_];
        if (c == '}' || c == '^' || c == '_' || c == '&') return row;
        if (auto atom = parse_atom(ctx, depth + 1, false)) {
            if (atom->kind == Kind::Group) return std::move(atom->args[0]);
            row.push_back(std::move(*atom));
        }
        return row;
    }

    Node attach_scripts(Node base, const Context& ctx, int depth) {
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
                sup.push_back(run("′", pos_ - 1));
                has_sup = true;
            } else {
                break;
            }
        }
        if (!has_sub && !has_sup) return base;
        const std::size_t begin = base.begin, end = pos_;
        if (base.kind == Kind::Group && base.args[0].size() == 1 && base.args[0][0].kind == Kind::Func)
            base = Node(std::move(base.args[0][0]));  // out of the node before it is replaced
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
            Row name = std::move(base.args[0]);
            Node wrapped = wrap_scripts(std::move(name), std::move(sub), std::move(sup), has_sub, has_sup, under,
                                        begin, end);
            base.args[0].clear();
            base.args[0].push_back(std::move(wrapped));
            base.end = end;
            return base;
        }
        const bool under = limits.value_or(base.kind == Kind::GroupChr);
        Row base_row;
        if (base.kind == Kind::Group)
            base_row = std::move(base.args[0]);
        else
            base_row.push_back(std::move(base));
        return wrap_scripts(std::move(base_row), std::move(sub), std::move(sup), has_sub, has_sup, under, begin, end);
    }

    static Node wrap_scripts(Row base, Row sub, Row sup, bool has_sub, bool has_sup, bool under, std::size_t begin,
                             std::size_t end) {
        if (!under) {
            Node node = make(Kind::Scripts, begin, end);
            node.has_sub = has_sub;
            node.has_sup = has_sup;
            node.args = {std::move(base), std::move(sub), std::move(sup)};
            return node;
        }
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

    // A braced group as a row (its content), any other single atom as a row of one.
    Row parse_argument(const Context& ctx, int depth) {
        skip_spaces();
        Row row;
        if (pos_ >= s_.size() || s_[pos_] == '}' || peek_end(ctx)) return row;
        if (auto atom = parse_atom(ctx, depth + 1, false)) {
            if (atom->kind == Kind::Group) return std::move(atom->args[0]);
            row.push_back(std::move(*atom));
        }
        return row;
    }

    std::optional<Node> parse_atom(const Context& ctx, int depth, bool whole_number) {
        const std::size_t begin = pos_;
        const char c = s_[pos_];
        if (c == '{') {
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
            while (pos_ < s_.size() &&
                   (is_digit(s_[pos_]) || (s_[pos_] == '.' && pos_ + 1 < s_.size() && is_digit(s_[pos_ + 1]))))
                ++pos_;
            return run(std::string(s_.substr(begin, pos_ - begin)), begin);
        }
        pos_ += utf8_length(s_, pos_);
        const std::string_view ch = s_.substr(begin, pos_ - begin);
        if (ch == "'") return run("′", begin);
        if (ch == "~") return run("\u00A0", begin);
        if (ch == "}" || ch == "&" || ch == "#" || ch == "$") return std::nullopt;  // stray: nothing drawn
        return run(std::string(ch), begin, Sty::Normal, fence_of_character(ch));
    }

    struct Delimiter {
        std::string text;
        Fence fence = Fence::None;
    };

    Delimiter read_delimiter() {
        skip_spaces();
        if (pos_ >= s_.size()) return {};
        if (s_[pos_] == '.') {
            ++pos_;
            return {};
        }
        if (s_[pos_] != '\\') {
            const std::size_t begin = pos_;
            pos_ += utf8_length(s_, pos_);
            const std::string_view ch = s_.substr(begin, pos_ - begin);
            if (ch == "<") return {"⟨", Fence::Open};
            if (ch == ">") return {"⟩", Fence::Close};
            return {std::string(ch), fence_of_character(ch)};
        }
        const std::string_view name = peek_command(pos_ + 1);
        if (name.empty()) {
            ++pos_;
            return {};
        }
        pos_ += 1 + name.size();
        if (auto found = symbol(name)) return {std::string(*found), fence_of_command(name)};
        return {};
    }

    // A width given to \hspace, \kern, \mspace and their kin, as space characters.
    std::string read_space() {
        skip_spaces();
        if (at('*')) ++pos_;
        skip_spaces();
        std::string_view text;
        if (at('{')) {
            const std::size_t start = pos_;
            skip_raw_group();
            text = s_.substr(start + 1, pos_ - start - 1);
        } else {
            const std::size_t start = pos_;
            if (at('-') || at('+')) ++pos_;
            while (pos_ < s_.size() && (is_digit(s_[pos_]) || s_[pos_] == '.')) ++pos_;
            skip_spaces();
            for (int i = 0; i < 2 && pos_ < s_.size() && is_letter(s_[pos_]); ++i) ++pos_;
            text = s_.substr(start, pos_ - start);
        }
        std::size_t i = 0;
        while (i < text.size() && is_space(text[i])) ++i;
        const std::size_t number = i;
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
        while (i < text.size() && (is_digit(text[i]) || text[i] == '.')) ++i;
        double value = 0;
        try {
            value = i > number ? std::stod(std::string(text.substr(number, i - number))) : 0;
        } catch (...) {
            value = 0;
        }
        while (i < text.size() && is_space(text[i])) ++i;
        std::size_t unit_end = i;
        while (unit_end < text.size() && is_letter(text[unit_end])) ++unit_end;
        return spaces_for(em_of(value, text.substr(i, std::min<std::size_t>(unit_end - i, 2))));
    }

    std::optional<Node> group_of(Row content, std::size_t begin) const {
        Node group = make(Kind::Group, begin, pos_);
        group.args.push_back(std::move(content));
        return group;
    }

    std::optional<Node> expand(std::string_view replacement, int depth, std::size_t begin) const {
        Row row = Parser(replacement, depth + 1).parse();
        set_span(row, begin, pos_);
        return group_of(std::move(row), begin);
    }

    std::optional<Node> parse_command(const Context& ctx, int depth, std::size_t begin) {
        const std::string_view name = peek_command(pos_ + 1);
        if (name.empty()) {
            ++pos_;
            return std::nullopt;  // a lone backslash draws nothing
        }
        pos_ += 1 + name.size();
        if (depth >= kMaxParseDepth) return raw(begin, pos_);
        if (name == "\\") {
            skip_optional_argument();
            return std::nullopt;
        }
        if (auto found = space(name)) return found->empty() ? std::nullopt : std::optional(run(std::string(*found), begin));
        if (is_silent(name)) return std::nullopt;
        if (auto found = symbol(name)) {
            // Operator words (\bmod) are upright like function names.
            const Sty sty = found->size() > 1 && std::all_of(found->begin(), found->end(), is_letter) ? Sty::Upright
                                                                                                    : Sty::Normal;
            return run(std::string(*found), begin, sty, fence_of_command(name));
        }
        if (is_size_command(name)) {
            Delimiter d = read_delimiter();
            if (d.text.empty()) return std::nullopt;
            Fence fence = d.fence;
            if (name.ends_with('l')) fence = Fence::Open;
            if (name.ends_with('r')) fence = Fence::Close;
            if (name.ends_with('m')) fence = Fence::None;
            return run(std::move(d.text), begin, Sty::Normal, fence);
        }
        if (auto found = big_operator(name)) {
            Node node = make(Kind::Nary, begin, pos_);
            node.text = std::string(found->character);
            node.flag = found->limits_under;
            node.args.resize(3);
            return node;
        }
        if (auto found = function_limits_under(name))
            return function(Row{run(std::string(name), begin, Sty::Upright)}, *found, begin);
        if (name == "operatorname" || name == "operatornamewithlimits") {
            bool star = name != "operatorname";
            if (at('*')) {
                star = true;
                ++pos_;
            }
            Row label = parse_argument(ctx, depth);
            set_style(label, Sty::Upright);
            return function(std::move(label), star, begin);
        }
        if (auto found = text_font(name)) return run(read_text_argument(), begin, *found);
        if (auto found = math_font(name)) {
            Row content = parse_argument(ctx, depth);
            set_style(content, *found);
            return group_of(std::move(content), begin);
        }
        if (is_class_command(name)) {
            Row content = parse_argument(ctx, depth);
            // One character keeps its bracket role, given or made by the class (\mathopen{(}).
            if (content.size() != 1 || content[0].kind != Kind::Run) return group_of(std::move(content), begin);
            Node character = std::move(content[0]);
            if (name == "mathopen") character.fence = Fence::Open;
            if (name == "mathclose") character.fence = Fence::Close;
            if (name != "mathopen" && name != "mathclose" && name != "mathinner") character.fence = Fence::None;
            return finish(std::move(character), begin);
        }
        if (auto found = macro(name)) return expand(*found, depth, begin);
        if (name == "frac" || name == "dfrac" || name == "tfrac" || name == "cfrac") {
            Node node = make(Kind::Frac, begin, begin);
            skip_optional_argument();
            node.args.push_back(parse_argument(ctx, depth));
            node.args.push_back(parse_argument(ctx, depth));
            return finish(std::move(node), begin);
        }
        if (name == "binom" || name == "dbinom" || name == "tbinom") {
            Node frac = make(Kind::Frac, begin, begin);
            frac.flag = true;
            frac.args.push_back(parse_argument(ctx, depth));
            frac.args.push_back(parse_argument(ctx, depth));
            frac = finish(std::move(frac), begin);
            return fenced("(", ")", Row{std::move(frac)}, begin, pos_);
        }
        if (name == "genfrac") return parse_genfrac(ctx, depth, begin);
        if (name == "sqrt") {
            Node node = make(Kind::Rad, begin, begin);
            node.args.resize(2);
            node.flag = parse_optional_row(node.args[1], ctx, depth);
            if (!pending_) node.args[0] = parse_argument(ctx, depth);
            return finish(std::move(node), begin);
        }
        if (auto found = accent(name)) {
            Node node = make(Kind::Acc, begin, begin);
            node.text = std::string(*found);
            node.args.push_back(parse_argument(ctx, depth));
            return finish(std::move(node), begin);
        }
        if (name == "overline" || name == "underline") {
            Node node = make(Kind::Bar, begin, begin);
            node.flag = name == "overline";
            node.args.push_back(parse_argument(ctx, depth));
            return finish(std::move(node), begin);
        }
        if (auto found = group_character(name)) {
            Node node = make(Kind::GroupChr, begin, begin);
            node.text = std::string(found->character);
            node.flag = found->top;
            node.args.push_back(parse_argument(ctx, depth));
            return finish(std::move(node), begin);
        }
        if (auto found = arrow_with_text(name)) return parse_arrow(*found, ctx, depth, begin);
        if (name == "overset" || name == "underset" || name == "stackrel") return parse_stack(name, ctx, depth, begin);
        if (name == "substack") return parse_substack(ctx, depth, begin);
        if (name == "phantom" || name == "hphantom" || name == "vphantom" || name == "smash") {
            if (name == "smash") skip_optional_argument();
            Node node = make(Kind::Phantom, begin, begin);
            node.text = std::string(name);
            node.args.push_back(parse_argument(ctx, depth));
            return finish(std::move(node), begin);
        }
        if (name == "boxed" || name == "cancel" || name == "bcancel" || name == "xcancel" || name == "sout") {
            Node node = make(Kind::BorderBox, begin, begin);
            node.text = std::string(name);
            node.args.push_back(parse_argument(ctx, depth));
            return finish(std::move(node), begin);
        }
        if (name == "hspace" || name == "kern" || name == "mkern" || name == "hskip" || name == "mskip" ||
            name == "mspace" || name == "hspace*") {
            std::string spaces = read_space();
            if (spaces.empty()) return std::nullopt;
            return run(std::move(spaces), begin);
        }
        if (name == "not") return negate(ctx, depth, begin);
        if (name == "left") return parse_left(ctx, depth, begin);
        if (name == "right" || name == "middle") {  // without its \left: the bracket alone
            Delimiter d = read_delimiter();
            if (d.text.empty()) return std::nullopt;
            return run(std::move(d.text), begin, Sty::Normal, name == "right" ? Fence::Close : Fence::None);
        }
        if (name == "begin") return parse_environment(ctx, depth, begin);
        if (name == "end") {  // without its \begin
            (void)braced_text();
            return std::nullopt;
        }
        if (name == "pmod" || name == "pod") {
            Row content{run("mod", begin, Sty::Upright), run("\u2005", begin)};
            if (name == "pod") content.clear();
            for (Node& n : parse_argument(ctx, depth)) content.push_back(std::move(n));
            return fenced("(", ")", std::move(content), begin, pos_);
        }
        if (drops_first_argument(name)) {
            (void)braced_text();
            if (name == "color") return std::nullopt;  // colours the rest of its group
            return group_of(parse_argument(ctx, depth), begin);
        }
        if (const int dropped = dropped_arguments(name); dropped > 0) {
            if (name == "tag") skip_optional_argument();
            for (int i = 0; i < dropped; ++i) (void)braced_text();
            return std::nullopt;
        }
        return std::nullopt;  // unknown: its name draws nothing; its groups follow as groups
    }

    // "[…]" parsed as mathematics (a root's degree, the text under an arrow); false when absent.
    bool parse_optional_row(Row& into, const Context& ctx, int depth) {
        skip_spaces();
        if (!at('[')) return false;
        ++pos_;
        Context inner;
        inner.bracket = true;
        inner.brace = ctx.brace;
        if (parse_row(into, inner, depth + 1) == End::Brace) pending_ = End::Brace;
        return true;
    }

    Node function(Row label, bool limits_under, std::size_t begin) const {
        Node node = make(Kind::Func, begin, pos_);
        node.flag = limits_under;
        node.args.push_back(std::move(label));
        node.args.emplace_back();
        return node;
    }

    std::optional<Node> parse_genfrac(const Context& ctx, int depth, std::size_t begin) {
        auto delimiter_of = [](const std::string& text) {
            Parser inner(text);
            return inner.read_delimiter().text;
        };
        std::string open = delimiter_of(braced_text());
        std::string close = delimiter_of(braced_text());
        const std::string thickness = braced_text();
        (void)braced_text();  // the style
        Node frac = make(Kind::Frac, begin, begin);
        frac.flag = !thickness.empty() && std::all_of(thickness.begin(), thickness.end(), [](char c) {
            return c == '0' || c == '.' || is_space(c) || is_letter(c);
        });
        frac.args.push_back(parse_argument(ctx, depth));
        frac.args.push_back(parse_argument(ctx, depth));
        frac = finish(std::move(frac), begin);
        if (open.empty() && close.empty()) return frac;
        return fenced(std::move(open), std::move(close), Row{std::move(frac)}, begin, pos_);
    }

    // \xrightarrow[under]{over}: the arrow with its texts as limits over and under it, which
    // every reader draws (a group character under the text is drawn as text by some).
    std::optional<Node> parse_arrow(std::string_view arrow, const Context& ctx, int depth, std::size_t begin) {
        Row under;
        (void)parse_optional_row(under, ctx, depth);
        Row over = pending_ ? Row{} : parse_argument(ctx, depth);
        Node current = run(std::string(arrow), begin);
        if (!under.empty()) {
            Node low = make(Kind::LimLow, begin, pos_);
            low.args = {Row{std::move(current)}, std::move(under)};
            current = std::move(low);
        }
        if (!over.empty()) {
            Node up = make(Kind::LimUpp, begin, pos_);
            up.args = {Row{std::move(current)}, std::move(over)};
            current = std::move(up);
        }
        return current;
    }

    // \overset, \underset, \stackrel; over a function name (\underset{n\to\infty}{\lim}) the
    // limit joins the name and the function still takes its argument.
    std::optional<Node> parse_stack(std::string_view name, const Context& ctx, int depth, std::size_t begin) {
        Node node = make(name == "underset" ? Kind::LimLow : Kind::LimUpp, begin, begin);
        Row limit = parse_argument(ctx, depth);
        Row base = parse_argument(ctx, depth);
        node = finish(std::move(node), begin);
        if (base.size() == 1 && base[0].kind == Kind::Group && base[0].args[0].size() == 1)
            base = Row(std::move(base[0].args[0]));  // out of the row before it is replaced
        if (base.size() == 1 && base[0].kind == Kind::Func && base[0].args[1].empty()) {
            Node func = std::move(base[0]);
            node.args = {std::move(func.args[0]), std::move(limit)};
            func.args[0] = Row{std::move(node)};
            return finish(std::move(func), begin);
        }
        node.args = {std::move(base), std::move(limit)};
        return node;
    }

    std::optional<Node> parse_substack(const Context& ctx, int depth, std::size_t begin) {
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

    std::string read_text_argument() {
        skip_spaces();
        std::string out;
        if (pos_ >= s_.size()) return out;
        if (s_[pos_] != '{') {
            const std::size_t begin = pos_;
            pos_ += utf8_length(s_, pos_);
            return std::string(s_.substr(begin, pos_ - begin));
        }
        ++pos_;
        int open = 1;
        while (pos_ < s_.size()) {
            const char c = s_[pos_];
            if (c == '\\' && pos_ + 1 < s_.size()) {
                const std::string_view name = peek_command(pos_ + 1);
                pos_ += 1 + name.size();
                if (name.size() == 1 && !is_letter(name[0]) && name != "," && name != ";" && name != ":" &&
                    name != "!" && name != "\\")
                    out.append(name == " " ? " " : name);
                else if (auto found = space(name))
                    out.append(*found);
                else if (auto found = symbol(name))
                    out.append(*found);
                continue;  // other commands inside text draw their argument only
            }
            ++pos_;
            if (c == '{') {
                ++open;
                continue;
            }
            if (c == '}' && --open == 0) break;
            if (c == '}' || c == '$') continue;
            out += is_space(c) ? ' ' : c;
        }
        return out;
    }

    std::optional<Node> negate(const Context& ctx, int depth, std::size_t begin) {
        skip_spaces();
        if (pos_ >= s_.size() || peek_end(ctx)) return std::nullopt;
        std::optional<Node> target = parse_atom(ctx, depth + 1, false);
        if (!target) return std::nullopt;
        if (target->kind == Kind::Run) {
            if (auto found = negation(target->text))
                target->text = std::string(*found);
            else
                target->text += "\u0338";
            target->begin = begin;
            target->fence = Fence::None;
            return target;
        }
        Node node = make(Kind::BorderBox, begin, begin);
        node.text = "cancel";
        if (target->kind == Kind::Group)
            node.args.push_back(std::move(target->args[0]));
        else
            node.args.push_back(Row{std::move(*target)});
        return finish(std::move(node), begin);
    }

    std::optional<Node> parse_left(const Context& ctx, int depth, std::size_t begin) {
        Node node = make(Kind::Delim, begin, begin);
        node.text = read_delimiter().text;
        Context inner = ctx;
        inner.left = true;
        inner.bracket = false;
        while (true) {
            Row item;
            const End end = parse_row(item, inner, depth + 1);
            node.args.push_back(std::move(item));
            if (end == End::Middle) {
                std::string sep = read_delimiter().text;
                if (node.sep.empty()) node.sep = sep.empty() ? std::string("\u200B") : sep;
                continue;
            }
            if (end == End::Right)
                node.close = read_delimiter().text;
            else if (end != End::Input)
                pending_ = end;  // the enclosing group or cell ends the fence too
            break;
        }
        return finish(std::move(node), begin);
    }

    // Cells up to the end of the environment (or of the group for \substack).
    void read_grid(Node& node, const Context& inner, int depth, bool closes_with_brace) {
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
        if (node.grid.size() > 1 && node.grid.back().size() == 1 && node.grid.back().front().empty())
            node.grid.pop_back();
    }

    // "lcr" from an array's column specification; rules and spacing are not drawn.
    static std::string column_alignments(std::string_view spec) {
        std::string out;
        int open = 0;
        for (char c : spec) {
            if (c == '{') ++open;
            if (c == '}') --open;
            if (open > 0) continue;
            if (c == 'l' || c == 'c' || c == 'r') out += c;
            if (c == 'p' || c == 'm' || c == 'b') out += 'l';
        }
        return out;
    }

    std::optional<Node> parse_environment(const Context& ctx, int depth, std::size_t begin) {
        skip_spaces();
        if (!at('{')) return std::nullopt;
        const std::string env = braced_text();
        struct Shape {
            std::string_view name;
            Kind kind;
            std::string_view open, close, columns;
        };
        static constexpr Shape kShapes[] = {
            {"matrix", Kind::Matrix, "", "", ""},          {"smallmatrix", Kind::Matrix, "", "", ""},
            {"array", Kind::Matrix, "", "", ""},           {"darray", Kind::Matrix, "", "", ""},
            {"subarray", Kind::EqArr, "", "", ""},         {"pmatrix", Kind::Matrix, "(", ")", ""},
            {"bmatrix", Kind::Matrix, "[", "]", ""},       {"Bmatrix", Kind::Matrix, "{", "}", ""},
            {"vmatrix", Kind::Matrix, "|", "|", ""},       {"Vmatrix", Kind::Matrix, "‖", "‖", ""},
            {"cases", Kind::Matrix, "{", "", "ll"},        {"dcases", Kind::Matrix, "{", "", "ll"},
            {"rcases", Kind::Matrix, "", "}", "ll"},       {"drcases", Kind::Matrix, "", "}", "ll"},
            {"gathered", Kind::EqArr, "", "", ""},         {"gather", Kind::EqArr, "", "", ""},
            {"gather*", Kind::EqArr, "", "", ""},          {"equation", Kind::EqArr, "", "", ""},
            {"equation*", Kind::EqArr, "", "", ""},        {"multline", Kind::EqArr, "", "", ""},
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
                   env != "alignat*" && env != "alignedat" && env != "eqnarray" && env != "eqnarray*" &&
                   env != "flalign" && env != "flalign*") {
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
};

}  // namespace

Row parse_latex(std::string_view latex) { return Parser(latex).parse(); }

}  // namespace kevrano::docx::latex_omml
