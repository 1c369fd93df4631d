#include "docx/paper/latex_omml.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "docx/paper/runs.hpp"

namespace kevrano::docx {
namespace {

// Groups nested deeper than this are taken as text: each level of structure costs at least one
// Office Math element, so nothing deeper could be written as structure anyway.
constexpr int kMaxParseDepth = 120;

using Table = std::unordered_map<std::string_view, std::string_view>;

const Table& symbols() {
    static const Table table{
        // Greek
        {"alpha", "α"}, {"beta", "β"}, {"gamma", "γ"}, {"delta", "δ"}, {"epsilon", "ϵ"}, {"varepsilon", "ε"},
        {"zeta", "ζ"}, {"eta", "η"}, {"theta", "θ"}, {"vartheta", "ϑ"}, {"iota", "ι"}, {"kappa", "κ"},
        {"lambda", "λ"}, {"mu", "μ"}, {"nu", "ν"}, {"xi", "ξ"}, {"omicron", "ο"}, {"pi", "π"}, {"varpi", "ϖ"},
        {"rho", "ρ"}, {"varrho", "ϱ"}, {"sigma", "σ"}, {"varsigma", "ς"}, {"tau", "τ"}, {"upsilon", "υ"},
        {"phi", "ϕ"}, {"varphi", "φ"}, {"chi", "χ"}, {"psi", "ψ"}, {"omega", "ω"}, {"Gamma", "Γ"},
        {"Delta", "Δ"}, {"Theta", "Θ"}, {"Lambda", "Λ"}, {"Xi", "Ξ"}, {"Pi", "Π"}, {"Sigma", "Σ"},
        {"Upsilon", "Υ"}, {"Phi", "Φ"}, {"Psi", "Ψ"}, {"Omega", "Ω"},
        // relations
        {"le", "≤"}, {"leq", "≤"}, {"ge", "≥"}, {"geq", "≥"}, {"leqslant", "⩽"}, {"geqslant", "⩾"},
        {"ne", "≠"}, {"neq", "≠"}, {"approx", "≈"}, {"equiv", "≡"}, {"sim", "∼"}, {"simeq", "≃"},
        {"cong", "≅"}, {"propto", "∝"}, {"in", "∈"}, {"notin", "∉"}, {"ni", "∋"}, {"subset", "⊂"},
        {"subseteq", "⊆"}, {"supset", "⊃"}, {"supseteq", "⊇"}, {"subsetneq", "⊊"}, {"supsetneq", "⊋"},
        {"ll", "≪"}, {"gg", "≫"}, {"parallel", "∥"}, {"perp", "⊥"}, {"mid", "∣"}, {"nmid", "∤"},
        {"prec", "≺"}, {"succ", "≻"}, {"models", "⊨"}, {"vdash", "⊢"}, {"asymp", "≍"}, {"doteq", "≐"},
        {"lt", "<"}, {"gt", ">"},
        // binary operators
        {"pm", "±"}, {"mp", "∓"}, {"times", "×"}, {"div", "÷"}, {"cdot", "⋅"}, {"cdotp", "·"}, {"ast", "∗"},
        {"star", "⋆"}, {"circ", "∘"}, {"bullet", "∙"}, {"oplus", "⊕"}, {"ominus", "⊖"}, {"otimes", "⊗"},
        {"odot", "⊙"}, {"cap", "∩"}, {"cup", "∪"}, {"wedge", "∧"}, {"land", "∧"}, {"vee", "∨"}, {"lor", "∨"},
        {"setminus", "∖"}, {"backslash", "\\"}, {"uplus", "⊎"}, {"sqcap", "⊓"}, {"sqcup", "⊔"},
        {"diamond", "⋄"}, {"bmod", "mod"},
        // arrows
        {"to", "→"}, {"rightarrow", "→"}, {"leftarrow", "←"}, {"gets", "←"}, {"leftrightarrow", "↔"},
        {"Rightarrow", "⇒"}, {"Leftarrow", "⇐"}, {"Leftrightarrow", "⇔"}, {"iff", "⟺"}, {"implies", "⟹"},
        {"longrightarrow", "⟶"}, {"longleftarrow", "⟵"}, {"longleftrightarrow", "⟷"},
        {"Longrightarrow", "⟹"}, {"Longleftarrow", "⟸"}, {"Longleftrightarrow", "⟺"}, {"mapsto", "↦"},
        {"uparrow", "↑"}, {"downarrow", "↓"}, {"Uparrow", "⇑"}, {"Downarrow", "⇓"}, {"nearrow", "↗"},
        {"searrow", "↘"}, {"swarrow", "↙"}, {"nwarrow", "↖"}, {"rightleftharpoons", "⇌"},
        {"hookrightarrow", "↪"}, {"hookleftarrow", "↩"},
        // miscellaneous
        {"infty", "∞"}, {"partial", "∂"}, {"nabla", "∇"}, {"forall", "∀"}, {"exists", "∃"}, {"nexists", "∄"},
        {"emptyset", "∅"}, {"varnothing", "∅"}, {"angle", "∠"}, {"triangle", "△"}, {"square", "□"},
        {"Box", "□"}, {"therefore", "∴"}, {"because", "∵"}, {"prime", "′"}, {"degree", "°"}, {"ldots", "…"},
        {"dots", "…"}, {"dotsc", "…"}, {"dotsb", "⋯"}, {"cdots", "⋯"}, {"vdots", "⋮"}, {"ddots", "⋱"},
        {"aleph", "ℵ"}, {"hbar", "ℏ"}, {"ell", "ℓ"}, {"Re", "ℜ"}, {"Im", "ℑ"}, {"wp", "℘"}, {"neg", "¬"},
        {"lnot", "¬"}, {"top", "⊤"}, {"bot", "⊥"}, {"langle", "⟨"}, {"rangle", "⟩"}, {"lceil", "⌈"},
        {"rceil", "⌉"}, {"lfloor", "⌊"}, {"rfloor", "⌋"}, {"lvert", "|"}, {"rvert", "|"}, {"vert", "|"},
        {"Vert", "‖"}, {"lVert", "‖"}, {"rVert", "‖"}, {"llbracket", "⟦"}, {"rrbracket", "⟧"},
        {"frown", "⌢"}, {"smile", "⌣"}, {"colon", ":"}, {"bigstar", "★"}, {"dagger", "†"}, {"ddagger", "‡"},
        {"S", "§"}, {"P", "¶"}, {"copyright", "©"}, {"pounds", "£"}, {"surd", "√"}, {"complement", "∁"},
        {"imath", "ı"}, {"jmath", "ȷ"}, {"lozenge", "◊"}, {"blacksquare", "■"}, {"bigtriangleup", "△"},
        {"bigtriangledown", "▽"}, {"triangleleft", "◁"}, {"triangleright", "▷"}, {"circledcirc", "⊚"},
        {"checkmark", "✓"}, {"textdegree", "°"},
        // escaped characters and spaces
        {"#", "#"}, {"$", "$"}, {"%", "%"}, {"&", "&"}, {"_", "_"}, {"{", "{"}, {"}", "}"}, {"|", "‖"},
        {"quad", "\u2003"}, {"qquad", "\u2003\u2003"}, {",", "\u2009"}, {":", "\u2005"}, {">", "\u2005"},
        {";", "\u2004"}, {" ", "\u00A0"}, {"enspace", "\u2002"}, {"thinspace", "\u2009"},
        {"medspace", "\u2005"}, {"thickspace", "\u2004"},
    };
    return table;
}

// Big operators with their limit placement (true: under and over).
const std::unordered_map<std::string_view, std::pair<std::string_view, bool>>& big_operators() {
    static const std::unordered_map<std::string_view, std::pair<std::string_view, bool>> table{
        {"sum", {"∑", true}},         {"prod", {"∏", true}},      {"coprod", {"∐", true}},
        {"bigcup", {"⋃", true}},      {"bigcap", {"⋂", true}},    {"bigoplus", {"⨁", true}},
        {"bigotimes", {"⨂", true}},   {"bigodot", {"⨀", true}},   {"bigvee", {"⋁", true}},
        {"bigwedge", {"⋀", true}},    {"bigsqcup", {"⨆", true}},  {"biguplus", {"⨄", true}},
        {"int", {"∫", false}},        {"iint", {"∬", false}},     {"iiint", {"∭", false}},
        {"iiiint", {"⨌", false}},     {"oint", {"∮", false}},     {"oiint", {"∯", false}},
        {"oiiint", {"∰", false}},     {"ointctrclockwise", {"∳", false}}, {"varointclockwise", {"∲", false}},
    };
    return table;
}

// Function names written upright; true: limits go under the name.
const std::unordered_map<std::string_view, bool>& functions() {
    static const std::unordered_map<std::string_view, bool> table{
        {"sin", false}, {"cos", false}, {"tan", false}, {"cot", false}, {"sec", false}, {"csc", false},
        {"arcsin", false}, {"arccos", false}, {"arctan", false}, {"sinh", false}, {"cosh", false},
        {"tanh", false}, {"coth", false}, {"ln", false}, {"lg", false}, {"log", false}, {"exp", false},
        {"deg", false}, {"dim", false}, {"ker", false}, {"hom", false}, {"arg", false}, {"lim", true},
        {"limsup", true}, {"liminf", true}, {"max", true}, {"min", true}, {"sup", true}, {"inf", true},
        {"det", true}, {"gcd", true}, {"Pr", true},
    };
    return table;
}

const Table& accents() {
    static const Table table{
        {"hat", "\u0302"},   {"widehat", "\u0302"}, {"check", "\u030C"}, {"tilde", "\u0303"},
        {"widetilde", "\u0303"}, {"acute", "\u0301"}, {"grave", "\u0300"}, {"dot", "\u0307"},
        {"ddot", "\u0308"},  {"dddot", "\u20DB"},   {"breve", "\u0306"}, {"bar", "\u0305"},
        {"vec", "\u20D7"},   {"mathring", "\u030A"},
    };
    return table;
}

// Characters and arrows set above (true) or below a base.
const std::unordered_map<std::string_view, std::pair<std::string_view, bool>>& group_characters() {
    static const std::unordered_map<std::string_view, std::pair<std::string_view, bool>> table{
        {"overbrace", {"⏞", true}},          {"underbrace", {"⏟", false}},
        {"overrightarrow", {"→", true}},     {"overleftarrow", {"←", true}},
        {"overleftrightarrow", {"↔", true}}, {"underrightarrow", {"→", false}},
        {"underleftarrow", {"←", false}},    {"underleftrightarrow", {"↔", false}},
    };
    return table;
}

const Table& negations() {
    static const Table table{
        {"=", "≠"}, {"<", "≮"}, {">", "≯"}, {"∈", "∉"}, {"⊂", "⊄"}, {"⊃", "⊅"}, {"⊆", "⊈"}, {"⊇", "⊉"},
        {"≡", "≢"}, {"∼", "≁"}, {"≤", "≰"}, {"≥", "≱"}, {"≈", "≉"}, {"∃", "∄"}, {"∣", "∤"}, {"∥", "∦"},
    };
    return table;
}

enum class Sty : std::uint8_t { Normal, Upright, Bold, Italic, BoldItalic, DoubleStruck, Script, Fraktur, Sans, Mono };

const std::unordered_map<std::string_view, Sty>& math_fonts() {
    static const std::unordered_map<std::string_view, Sty> table{
        {"mathrm", Sty::Upright},  {"mathup", Sty::Upright},     {"mathbf", Sty::Bold},
        {"mathit", Sty::Italic},   {"boldsymbol", Sty::BoldItalic}, {"bm", Sty::BoldItalic},
        {"mathbb", Sty::DoubleStruck}, {"mathcal", Sty::Script}, {"mathscr", Sty::Script},
        {"mathfrak", Sty::Fraktur}, {"mathsf", Sty::Sans},       {"mathtt", Sty::Mono},
        {"mathop", Sty::Upright},
    };
    return table;
}

const std::unordered_map<std::string_view, Sty>& text_fonts() {
    static const std::unordered_map<std::string_view, Sty> table{
        {"text", Sty::Upright},   {"textrm", Sty::Upright}, {"textnormal", Sty::Upright},
        {"textup", Sty::Upright}, {"mbox", Sty::Upright},   {"hbox", Sty::Upright},
        {"textbf", Sty::Bold},    {"textit", Sty::Italic},  {"textsf", Sty::Sans},
        {"texttt", Sty::Mono},
    };
    return table;
}

// Commands that only set a size or a layout option: nothing to write.
bool is_silent(std::string_view name) {
    static constexpr std::string_view kSilent[] = {"displaystyle", "textstyle", "scriptstyle", "scriptscriptstyle",
                                                   "limits", "nolimits", "nonumber", "notag", "hline", "!",
                                                   "negthinspace"};
    return std::find(std::begin(kSilent), std::end(kSilent), name) != std::end(kSilent);
}

bool is_size_command(std::string_view name) {
    static constexpr std::string_view kSizes[] = {"big",  "Big",   "bigg",  "Bigg",  "bigl",  "bigr",
                                                  "Bigl", "Bigr",  "biggl", "biggr", "Biggl", "Biggr",
                                                  "bigm", "Bigm", "biggm", "Biggm"};
    return std::find(std::begin(kSizes), std::end(kSizes), name) != std::end(kSizes);
}

enum class Kind : std::uint8_t {
    Run, Group, Frac, Binom, Rad, Scripts, Nary, Delim, Matrix, EqArr, Acc, Bar, GroupChr, LimUpp, LimLow, Func,
    BorderBox, Raw,
};

struct Node;
using Row = std::vector<Node>;

struct Node {
    Kind kind = Kind::Run;
    std::size_t begin = 0;  // source span, written as text when the structure cannot be
    std::size_t end = 0;
    std::string text;   // Run: its characters; Acc, GroupChr, Nary: the character; fences: the opening one
    std::string close;  // closing fence
    std::string sep;    // Delim: separator; EqArr: between the cells of a row
    Sty sty = Sty::Normal;
    bool flag = false;  // Frac: no bar; Rad: has a degree; Bar, GroupChr: on top; Nary: limits under and over
    bool has_sub = false;
    bool has_sup = false;
    std::vector<Row> args;
    std::vector<std::vector<Row>> grid;
};

enum class End : std::uint8_t { Input, Brace, Bracket, Right, Middle, Cell, RowBreak, EnvEnd };

struct Context {
    bool brace = false;
    bool bracket = false;
    bool left = false;
    bool env = false;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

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

class Parser {
public:
    explicit Parser(std::string_view s) : s_(s) {}

    Row parse() {
        Row row;
        parse_row(row, Context{}, 0);
        return row;
    }

private:
    std::string_view s_;
    std::size_t pos_ = 0;
    std::optional<End> pending_;  // an enclosing terminator met inside a construct

    void skip_spaces() {
        while (pos_ < s_.size() && is_space(s_[pos_])) ++pos_;
    }

    // The command name at pos_ (just after a backslash), without consuming it.
    std::string_view peek_command(std::size_t at) const {
        if (at >= s_.size()) return {};
        std::size_t end = at;
        while (end < s_.size() && is_letter(s_[end])) ++end;
        if (end == at) end = at + utf8_length(s_, at);
        return s_.substr(at, end - at);
    }

    Node raw(std::size_t begin, std::size_t end) const {
        Node node;
        node.kind = Kind::Raw;
        node.begin = begin;
        node.end = end;
        node.text = std::string(s_.substr(begin, end - begin));
        return node;
    }

    Node run(std::string text, std::size_t begin, Sty sty = Sty::Normal) const {
        Node node;
        node.kind = Kind::Run;
        node.text = std::move(text);
        node.begin = begin;
        node.end = pos_;
        node.sty = sty;
        return node;
    }

    // Whether the next token ends a row of this context (nothing is consumed).
    std::optional<End> peek_end(const Context& ctx) const {
        if (pos_ >= s_.size()) return End::Input;
        const char c = s_[pos_];
        if (c == '}' && ctx.brace) return End::Brace;
        if (c == ']' && ctx.bracket) return End::Bracket;
        if (c == '&' && ctx.env) return End::Cell;
        if (c != '\\') return std::nullopt;
        const std::string_view name = peek_command(pos_ + 1);
        if (name == "\\" && ctx.env) return End::RowBreak;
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
            case End::RowBreak: pos_ += 2; return;
            case End::Right: pos_ += 6; return;
            case End::Middle: pos_ += 7; return;
            case End::EnvEnd:
                pos_ += 4;
                skip_spaces();
                if (pos_ < s_.size() && s_[pos_] == '{') skip_raw_group();
                return;
        }
    }

    // From an opening brace to its match (or the end), counting escaped braces as text.
    void skip_raw_group() {
        int open = 0;
        while (pos_ < s_.size()) {
            const char c = s_[pos_];
            if (c == '\\' && pos_ + 1 < s_.size()) {
                pos_ += 1 + utf8_length(s_, pos_ + 1);
                continue;
            }
            ++pos_;
            if (c == '{') ++open;
            if (c == '}' && --open == 0) return;
        }
    }

    End parse_row(Row& row, const Context& ctx, int depth) {
        while (true) {
            skip_spaces();
            if (auto end = peek_end(ctx)) {
                consume_end(*end);
                return *end;
            }
            if (pending_) return *std::exchange(pending_, std::nullopt);
            parse_item(row, ctx, depth);
            if (pending_) return *std::exchange(pending_, std::nullopt);
        }
    }

    // One atom with its scripts, and for an operator or a function the operand after it.
    void parse_item(Row& row, const Context& ctx, int depth) {
        std::optional<Node> atom;
        const char c = s_[pos_];
        if (c == '^' || c == '_') {
            Node empty;
            empty.kind = Kind::Group;
            empty.begin = empty.end = pos_;
            empty.args.emplace_back();
            atom = std::move(empty);
        } else {
            atom = parse_atom(ctx, depth);
        }
        if (!atom) return;
        Node node = attach_scripts(std::move(*atom), ctx, depth);
        if ((node.kind == Kind::Nary || node.kind == Kind::Func) && !pending_) parse_operand(node, ctx, depth);
        row.push_back(std::move(node));
    }

    // A relation or sum sign next, which ends a big operator's operand (nothing is consumed).
    bool at_operand_stop() const {
        static constexpr std::string_view kStops[] = {"+", "-", "=", "<", ">", ",", ";", "≤", "≥", "≠", "±", "∓",
                                                      "≈", "≡", "→", "⇒", "⇔", "∈", "∼", "×", "÷"};
        std::string_view next;
        if (s_[pos_] == '\\') {
            const auto found = symbols().find(peek_command(pos_ + 1));
            if (found == symbols().end()) return false;
            next = found->second;
        } else {
            next = s_.substr(pos_, utf8_length(s_, pos_));
        }
        return std::find(std::begin(kStops), std::end(kStops), next) != std::end(kStops);
    }

    // A function takes the next atom (a bracketed group of atoms for "(" or "["); a big
    // operator everything up to the next relation or sum sign of the row.
    void parse_operand(Node& node, const Context& ctx, int depth) {
        Row body;
        const bool function = node.kind == Kind::Func;
        std::string close;
        int open = 0;
        while (depth < kMaxParseDepth) {
            skip_spaces();
            if (peek_end(ctx) || pending_) break;
            if (!function && open == 0 && at_operand_stop()) break;
            Row one;
            parse_item(one, ctx, depth + 1);
            if (one.empty()) {
                if (pending_) break;
                continue;
            }
            const Node& first = one.front();
            if (function && body.empty() && first.kind == Kind::Run && (first.text == "(" || first.text == "[")) {
                close = first.text == "(" ? ")" : "]";
            }
            if (!close.empty() && first.kind == Kind::Run) {
                if (first.text == (close == ")" ? "(" : "[")) ++open;
                if (first.text == close) --open;
            }
            for (Node& n : one) body.push_back(std::move(n));
            if (function && open <= 0) break;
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
        if (auto atom = parse_atom(ctx, depth + 1)) {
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
                if (name != "limits" && name != "nolimits") break;
                limits = name == "limits";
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
        Node node;
        node.begin = begin;
        node.end = end;
        if (!under) {
            node.kind = Kind::Scripts;
            node.has_sub = has_sub;
            node.has_sup = has_sup;
            node.args = {std::move(base), std::move(sub), std::move(sup)};
            return node;
        }
        Row current = std::move(base);
        if (has_sub) {
            Node low;
            low.kind = Kind::LimLow;
            low.begin = begin;
            low.end = end;
            low.args = {std::move(current), std::move(sub)};
            current.clear();
            current.push_back(std::move(low));
        }
        if (has_sup) {
            Node up;
            up.kind = Kind::LimUpp;
            up.begin = begin;
            up.end = end;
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
        if (auto atom = parse_atom(ctx, depth + 1)) {
            if (atom->kind == Kind::Group) return std::move(atom->args[0]);
            row.push_back(std::move(*atom));
        }
        return row;
    }

    std::optional<Node> parse_atom(const Context& ctx, int depth) {
        const std::size_t begin = pos_;
        const char c = s_[pos_];
        if (c == '{') {
            if (depth >= kMaxParseDepth) {
                skip_raw_group();
                return raw(begin, pos_);
            }
            ++pos_;
            Node group;
            group.kind = Kind::Group;
            group.args.emplace_back();
            Context inner;
            inner.brace = true;
            const End end = parse_row(group.args[0], inner, depth + 1);
            (void)end;
            group.begin = begin;
            group.end = pos_;
            return group;
        }
        if (c == '\\') return parse_command(ctx, depth);
        pos_ += utf8_length(s_, pos_);
        const std::string_view ch = s_.substr(begin, pos_ - begin);
        if (ch == "'") return run("′", begin);
        if (ch == "~") return run("\u00A0", begin);
        return run(std::string(ch), begin);
    }

    std::string read_delimiter() {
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
            if (ch == "<") return "⟨";
            if (ch == ">") return "⟩";
            return std::string(ch);
        }
        const std::string_view name = peek_command(pos_ + 1);
        if (name.empty()) {
            ++pos_;
            return "\\";
        }
        pos_ += 1 + name.size();
        if (auto found = symbols().find(name); found != symbols().end()) return std::string(found->second);
        return "\\" + std::string(name);
    }

    std::optional<Node> parse_command(const Context& ctx, int depth) {
        const std::size_t begin = pos_;
        const std::string_view name = peek_command(pos_ + 1);
        if (name.empty()) {
            ++pos_;
            return raw(begin, pos_);
        }
        pos_ += 1 + name.size();
        if (depth >= kMaxParseDepth) return raw(begin, pos_);
        if (is_silent(name)) return std::nullopt;
        if (auto found = symbols().find(name); found != symbols().end()) return run(std::string(found->second), begin);
        if (is_size_command(name)) return run(read_delimiter(), begin);
        if (auto found = big_operators().find(name); found != big_operators().end()) {
            Node node;
            node.kind = Kind::Nary;
            node.text = std::string(found->second.first);
            node.flag = found->second.second;
            node.args.resize(3);
            node.begin = begin;
            node.end = pos_;
            return node;
        }
        if (auto found = functions().find(name); found != functions().end())
            return function(Row{run(std::string(name), begin, Sty::Upright)}, found->second, begin);
        if (name == "operatorname") {
            bool star = false;
            if (pos_ < s_.size() && s_[pos_] == '*') {
                star = true;
                ++pos_;
            }
            Row label = parse_argument(ctx, depth);
            set_style(label, Sty::Upright);
            return function(std::move(label), star, begin);
        }
        if (auto found = text_fonts().find(name); found != text_fonts().end())
            return run(read_text_argument(), begin, found->second);
        if (auto found = math_fonts().find(name); found != math_fonts().end()) {
            Node group;
            group.kind = Kind::Group;
            group.args.push_back(parse_argument(ctx, depth));
            set_style(group.args[0], found->second);
            group.begin = begin;
            group.end = pos_;
            return group;
        }
        if (name == "frac" || name == "dfrac" || name == "tfrac" || name == "cfrac" || name == "binom" ||
            name == "dbinom" || name == "tbinom") {
            Node node;
            node.kind = name.ends_with("binom") ? Kind::Binom : Kind::Frac;
            node.args.push_back(parse_argument(ctx, depth));
            node.args.push_back(parse_argument(ctx, depth));
            return finish(std::move(node), begin);
        }
        if (name == "sqrt") {
            Node node;
            node.kind = Kind::Rad;
            node.args.resize(2);
            skip_spaces();
            if (pos_ < s_.size() && s_[pos_] == '[') {
                ++pos_;
                Context inner;
                inner.bracket = true;
                inner.brace = ctx.brace;
                const End end = parse_row(node.args[1], inner, depth + 1);
                if (end == End::Brace) pending_ = End::Brace;
                node.flag = true;
            }
            if (!pending_) node.args[0] = parse_argument(ctx, depth);
            return finish(std::move(node), begin);
        }
        if (auto found = accents().find(name); found != accents().end()) {
            Node node;
            node.kind = Kind::Acc;
            node.text = std::string(found->second);
            node.args.push_back(parse_argument(ctx, depth));
            return finish(std::move(node), begin);
        }
        if (name == "overline" || name == "underline") {
            Node node;
            node.kind = Kind::Bar;
            node.flag = name == "overline";
            node.args.push_back(parse_argument(ctx, depth));
            return finish(std::move(node), begin);
        }
        if (auto found = group_characters().find(name); found != group_characters().end()) {
            Node node;
            node.kind = Kind::GroupChr;
            node.text = std::string(found->second.first);
            node.flag = found->second.second;
            node.args.push_back(parse_argument(ctx, depth));
            return finish(std::move(node), begin);
        }
        if (name == "overset" || name == "underset" || name == "stackrel") {
            Node node;
            node.kind = name == "underset" ? Kind::LimLow : Kind::LimUpp;
            Row limit = parse_argument(ctx, depth);
            node.args.push_back(parse_argument(ctx, depth));
            node.args.push_back(std::move(limit));
            return finish(std::move(node), begin);
        }
        if (name == "boxed" || name == "cancel" || name == "bcancel" || name == "xcancel") {
            Node node;
            node.kind = Kind::BorderBox;
            node.flag = name != "boxed";
            node.text = std::string(name);
            node.args.push_back(parse_argument(ctx, depth));
            return finish(std::move(node), begin);
        }
        if (name == "not") return negate(ctx, depth, begin);
        if (name == "left") return parse_left(ctx, depth, begin);
        if (name == "begin") return parse_environment(ctx, depth, begin);
        if (name == "pmod") {
            Row inner = parse_argument(ctx, depth);
            Node node;
            node.kind = Kind::Delim;
            node.text = "(";
            node.close = ")";
            Row content{run("mod", begin, Sty::Upright), run("\u2005", begin)};
            for (Node& n : inner) content.push_back(std::move(n));
            node.args.push_back(std::move(content));
            return finish(std::move(node), begin);
        }
        return raw(begin, pos_);  // unknown: kept as its own text; its groups follow as groups
    }

    Node finish(Node node, std::size_t begin) const {
        node.begin = begin;
        node.end = pos_;
        return node;
    }

    Node function(Row label, bool limits_under, std::size_t begin) const {
        Node node;
        node.kind = Kind::Func;
        node.flag = limits_under;
        node.args.push_back(std::move(label));
        node.args.emplace_back();
        node.begin = begin;
        node.end = pos_;
        return node;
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
                const std::size_t length = utf8_length(s_, pos_ + 1);
                const std::string_view escaped = s_.substr(pos_ + 1, length);
                if (escaped == "{" || escaped == "}" || escaped == "%" || escaped == "$" || escaped == "&" ||
                    escaped == "#" || escaped == "_" || escaped == " ")
                    out.append(escaped);
                else
                    out.append(s_.substr(pos_, 1 + length));
                pos_ += 1 + length;
                continue;
            }
            ++pos_;
            if (c == '{') ++open;
            if (c == '}' && --open == 0) break;
            out += c;
        }
        return out;
    }

    std::optional<Node> negate(const Context& ctx, int depth, std::size_t begin) {
        skip_spaces();
        if (pos_ >= s_.size() || peek_end(ctx)) return raw(begin, pos_);
        std::optional<Node> target = parse_atom(ctx, depth + 1);
        if (!target) return raw(begin, pos_);
        if (target->kind == Kind::Run) {
            if (auto found = negations().find(target->text); found != negations().end())
                target->text = std::string(found->second);
            else
                target->text += "\u0338";
            target->begin = begin;
            return target;
        }
        Node node;
        node.kind = Kind::BorderBox;
        node.flag = true;
        node.text = "cancel";
        if (target->kind == Kind::Group)
            node.args.push_back(std::move(target->args[0]));
        else
            node.args.push_back(Row{std::move(*target)});
        return finish(std::move(node), begin);
    }

    std::optional<Node> parse_left(const Context& ctx, int depth, std::size_t begin) {
        Node node;
        node.kind = Kind::Delim;
        node.text = read_delimiter();
        Context inner = ctx;
        inner.left = true;
        inner.bracket = false;
        while (true) {
            Row item;
            const End end = parse_row(item, inner, depth + 1);
            node.args.push_back(std::move(item));
            if (end == End::Middle) {
                std::string sep = read_delimiter();
                if (node.sep.empty()) node.sep = sep.empty() ? std::string("\u200B") : sep;
                continue;
            }
            if (end == End::Right) node.close = read_delimiter();
            else if (end != End::Input) pending_ = end;  // the enclosing group or cell ends the fence too
            break;
        }
        return finish(std::move(node), begin);
    }

    std::optional<Node> parse_environment(const Context& ctx, int depth, std::size_t begin) {
        skip_spaces();
        if (pos_ >= s_.size() || s_[pos_] != '{') return raw(begin, pos_);
        const std::size_t name_start = pos_;
        skip_raw_group();
        std::string_view env = s_.substr(name_start + 1, pos_ - name_start - 1);
        if (env.ends_with('}')) env.remove_suffix(1);
        struct Shape {
            std::string_view name;
            Kind kind;
            std::string_view open, close, sep;
        };
        static constexpr Shape kShapes[] = {
            {"matrix", Kind::Matrix, "", "", ""},         {"smallmatrix", Kind::Matrix, "", "", ""},
            {"array", Kind::Matrix, "", "", ""},          {"pmatrix", Kind::Matrix, "(", ")", ""},
            {"bmatrix", Kind::Matrix, "[", "]", ""},      {"Bmatrix", Kind::Matrix, "{", "}", ""},
            {"vmatrix", Kind::Matrix, "|", "|", ""},      {"Vmatrix", Kind::Matrix, "‖", "‖", ""},
            {"cases", Kind::EqArr, "{", "", "\u2003"},    {"aligned", Kind::EqArr, "", "", ""},
            {"align", Kind::EqArr, "", "", ""},           {"align*", Kind::EqArr, "", "", ""},
            {"gathered", Kind::EqArr, "", "", ""},        {"split", Kind::EqArr, "", "", ""},
            {"alignat", Kind::EqArr, "", "", ""},         {"eqnarray", Kind::EqArr, "", "", ""},
            {"eqnarray*", Kind::EqArr, "", "", ""},
        };
        const Shape* shape = nullptr;
        for (const Shape& candidate : kShapes)
            if (candidate.name == env) shape = &candidate;
        if (shape == nullptr) return raw(begin, pos_);
        if (env == "array" || env == "alignat") {
            skip_spaces();
            if (pos_ < s_.size() && s_[pos_] == '{') skip_raw_group();
        }
        Node node;
        node.kind = shape->kind;
        node.text = std::string(shape->open);
        node.close = std::string(shape->close);
        node.sep = std::string(shape->sep);
        Context inner;
        inner.env = true;
        inner.brace = ctx.brace;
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
            if (end == End::Brace) pending_ = End::Brace;
            break;
        }
        // A row break before the end leaves one empty row, which is no row.
        if (node.grid.size() > 1 && node.grid.back().size() == 1 && node.grid.back().front().empty())
            node.grid.pop_back();
        return finish(std::move(node), begin);
    }
};

// ---- writing ----

std::string_view style_properties(Sty sty) {
    switch (sty) {
        case Sty::Normal: return {};
        case Sty::Upright: return "<m:sty m:val=\"p\"/>";
        case Sty::Bold: return "<m:sty m:val=\"b\"/>";
        case Sty::Italic: return "<m:sty m:val=\"i\"/>";
        case Sty::BoldItalic: return "<m:sty m:val=\"bi\"/>";
        case Sty::DoubleStruck: return "<m:scr m:val=\"double-struck\"/><m:sty m:val=\"p\"/>";
        case Sty::Script: return "<m:scr m:val=\"script\"/><m:sty m:val=\"p\"/>";
        case Sty::Fraktur: return "<m:scr m:val=\"fraktur\"/><m:sty m:val=\"p\"/>";
        case Sty::Sans: return "<m:scr m:val=\"sans-serif\"/><m:sty m:val=\"p\"/>";
        case Sty::Mono: return "<m:scr m:val=\"monospace\"/><m:sty m:val=\"p\"/>";
    }
    return {};
}

// Elements a construct puts around its arguments, plus the two of a text run inside them.
int structure_need(const Node& node) {
    switch (node.kind) {
        case Kind::Run:
        case Kind::Raw:
        case Kind::Group: return 0;
        case Kind::Binom: return 6;
        case Kind::Matrix: return node.text.empty() && node.close.empty() ? 6 : 8;
        case Kind::EqArr: return node.text.empty() && node.close.empty() ? 4 : 6;
        default: return 4;
    }
}

class Writer {
public:
    explicit Writer(std::string_view source) : source_(source) {}
    std::string& out() { return out_; }

    void row(const Row& items, std::size_t depth) {
        for (std::size_t i = 0; i < items.size();) {
            const Node& first = items[i];
            if (first.kind != Kind::Run) {
                node(first, depth);
                ++i;
                continue;
            }
            std::string text;
            std::size_t j = i;
            for (; j < items.size() && items[j].kind == Kind::Run && items[j].sty == first.sty; ++j)
                text += items[j].text;
            text_run(text, first.sty, depth);
            i = j;
        }
    }

private:
    std::string_view source_;
    std::string out_;
    std::uint64_t replaced_ = 0;

    void text_run(std::string_view text, Sty sty, std::size_t depth) {
        if (text.empty()) return;
        out_ += "<m:r>";
        const std::string_view properties = style_properties(sty);
        if (!properties.empty() && depth + 3 <= kMaxOmmlDepth) {
            out_ += "<m:rPr>";
            out_ += properties;
            out_ += "</m:rPr>";
        }
        out_ += text.find(' ') != std::string_view::npos ? "<m:t xml:space=\"preserve\">" : "<m:t>";
        out_ += escape_xml_text(text, replaced_);
        out_ += "</m:t></m:r>";
    }

    void value(std::string_view element, std::string_view val) {
        out_ += "<m:";
        out_ += element;
        out_ += " m:val=\"";
        out_ += escape_xml_attribute(val, replaced_);
        out_ += "\"/>";
    }

    void argument(std::string_view element, const Row& items, std::size_t depth) {
        if (items.empty()) {
            out_ += "<m:" + std::string(element) + "/>";
            return;
        }
        out_ += "<m:" + std::string(element) + ">";
        row(items, depth + 1);
        out_ += "</m:" + std::string(element) + ">";
    }

    void fence_open(const Node& node) {
        out_ += "<m:d><m:dPr>";
        value("begChr", node.text);
        value("endChr", node.close);
        out_ += "</m:dPr><m:e>";
    }

    void node(const Node& n, std::size_t depth) {
        if (n.kind == Kind::Group) return row(n.args[0], depth);
        if (n.kind == Kind::Raw || depth + static_cast<std::size_t>(structure_need(n)) > kMaxOmmlDepth)
            return text_run(source_.substr(n.begin, n.end - n.begin), Sty::Normal, depth);
        const std::size_t inner = depth + 1;
        switch (n.kind) {
            case Kind::Frac:
                out_ += n.flag ? "<m:f><m:fPr><m:type m:val=\"noBar\"/></m:fPr>" : "<m:f>";
                argument("num", n.args[0], inner);
                argument("den", n.args[1], inner);
                out_ += "</m:f>";
                return;
            case Kind::Binom: {
                out_ += "<m:d><m:dPr>";
                value("begChr", "(");
                value("endChr", ")");
                out_ += "</m:dPr><m:e><m:f><m:fPr><m:type m:val=\"noBar\"/></m:fPr>";
                argument("num", n.args[0], inner + 2);
                argument("den", n.args[1], inner + 2);
                out_ += "</m:f></m:e></m:d>";
                return;
            }
            case Kind::Rad:
                out_ += n.flag ? "<m:rad>" : "<m:rad><m:radPr><m:degHide m:val=\"1\"/></m:radPr>";
                argument("deg", n.flag ? n.args[1] : Row{}, inner);
                argument("e", n.args[0], inner);
                out_ += "</m:rad>";
                return;
            case Kind::Scripts: {
                const std::string_view tag = n.has_sub && n.has_sup ? "sSubSup" : n.has_sub ? "sSub" : "sSup";
                out_ += "<m:" + std::string(tag) + ">";
                argument("e", n.args[0], inner);
                if (n.has_sub) argument("sub", n.args[1], inner);
                if (n.has_sup) argument("sup", n.args[2], inner);
                out_ += "</m:" + std::string(tag) + ">";
                return;
            }
            case Kind::Nary:
                out_ += "<m:nary><m:naryPr>";
                value("chr", n.text);
                value("limLoc", n.flag ? "undOvr" : "subSup");
                if (!n.has_sub) out_ += "<m:subHide m:val=\"1\"/>";
                if (!n.has_sup) out_ += "<m:supHide m:val=\"1\"/>";
                out_ += "</m:naryPr>";
                argument("sub", n.args[0], inner);
                argument("sup", n.args[1], inner);
                argument("e", n.args[2], inner);
                out_ += "</m:nary>";
                return;
            case Kind::Delim:
                out_ += "<m:d><m:dPr>";
                value("begChr", n.text);
                if (!n.sep.empty()) value("sepChr", n.sep);
                value("endChr", n.close);
                out_ += "</m:dPr>";
                for (const Row& item : n.args) argument("e", item, inner);
                out_ += "</m:d>";
                return;
            case Kind::Matrix: return matrix(n, depth);
            case Kind::EqArr: return equation_array(n, depth);
            case Kind::Acc:
                out_ += "<m:acc><m:accPr>";
                value("chr", n.text);
                out_ += "</m:accPr>";
                argument("e", n.args[0], inner);
                out_ += "</m:acc>";
                return;
            case Kind::Bar:
                out_ += n.flag ? "<m:bar><m:barPr><m:pos m:val=\"top\"/></m:barPr>"
                               : "<m:bar><m:barPr><m:pos m:val=\"bot\"/></m:barPr>";
                argument("e", n.args[0], inner);
                out_ += "</m:bar>";
                return;
            case Kind::GroupChr:
                out_ += "<m:groupChr><m:groupChrPr>";
                value("chr", n.text);
                value("pos", n.flag ? "top" : "bot");
                value("vertJc", n.flag ? "bot" : "top");
                out_ += "</m:groupChrPr>";
                argument("e", n.args[0], inner);
                out_ += "</m:groupChr>";
                return;
            case Kind::LimUpp:
            case Kind::LimLow: {
                const std::string_view tag = n.kind == Kind::LimUpp ? "limUpp" : "limLow";
                out_ += "<m:" + std::string(tag) + ">";
                argument("e", n.args[0], inner);
                argument("lim", n.args[1], inner);
                out_ += "</m:" + std::string(tag) + ">";
                return;
            }
            case Kind::Func:
                out_ += "<m:func>";
                argument("fName", n.args[0], inner);
                argument("e", n.args[1], inner);
                out_ += "</m:func>";
                return;
            case Kind::BorderBox:
                out_ += "<m:borderBox>";
                if (n.flag) {
                    out_ += "<m:borderBoxPr><m:hideTop m:val=\"1\"/><m:hideBot m:val=\"1\"/>"
                            "<m:hideLeft m:val=\"1\"/><m:hideRight m:val=\"1\"/>";
                    if (n.text != "bcancel") out_ += "<m:strikeBLTR m:val=\"1\"/>";
                    if (n.text != "cancel") out_ += "<m:strikeTLBR m:val=\"1\"/>";
                    out_ += "</m:borderBoxPr>";
                }
                argument("e", n.args[0], inner);
                out_ += "</m:borderBox>";
                return;
            default: return;
        }
    }

    void matrix(const Node& n, std::size_t depth) {
        std::size_t columns = 1, cells = 0;
        for (const auto& r : n.grid) {
            columns = std::max(columns, r.size());
            cells += r.size();
        }
        // Padding short rows must not multiply a few separators into a huge grid.
        if (n.grid.size() * columns > 2 * cells + 64)
            return text_run(source_.substr(n.begin, n.end - n.begin), Sty::Normal, depth);
        const bool fenced = !n.text.empty() || !n.close.empty();
        if (fenced) fence_open(n);
        const std::size_t base = depth + (fenced ? 2 : 0);
        out_ += "<m:m><m:mPr><m:mcs><m:mc><m:mcPr>";
        value("count", std::to_string(columns));
        out_ += "<m:mcJc m:val=\"center\"/></m:mcPr></m:mc></m:mcs></m:mPr>";
        for (const auto& r : n.grid) {
            out_ += "<m:mr>";
            for (std::size_t c = 0; c < columns; ++c) argument("e", c < r.size() ? r[c] : Row{}, base + 2);
            out_ += "</m:mr>";
        }
        out_ += "</m:m>";
        if (fenced) out_ += "</m:e></m:d>";
    }

    void equation_array(const Node& n, std::size_t depth) {
        const bool fenced = !n.text.empty() || !n.close.empty();
        if (fenced) fence_open(n);
        const std::size_t base = depth + (fenced ? 2 : 0);
        out_ += "<m:eqArr>";
        for (const auto& r : n.grid) {
            out_ += "<m:e>";
            for (std::size_t c = 0; c < r.size(); ++c) {
                if (c > 0 && !n.sep.empty()) text_run(n.sep, Sty::Normal, base + 2);
                row(r[c], base + 2);
            }
            out_ += "</m:e>";
        }
        out_ += "</m:eqArr>";
        if (fenced) out_ += "</m:e></m:d>";
    }
};

}  // namespace

std::string latex_to_omml(std::string_view latex) {
    const Row root = Parser(latex).parse();
    Writer writer(latex);
    writer.out() = "<m:oMath>";
    writer.row(root, 1);
    writer.out() += "</m:oMath>";
    return std::move(writer.out());
}

}  // namespace kevrano::docx
