#pragma once
// The parser's state, shared by its units: parser.cpp (rows, atoms, scripts, operands),
// commands.cpp (the commands) and environments.cpp (matrices, arrays, aligned rows). Only
// parse_latex (parser.hpp) is meant for use outside this folder.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "docx/paper/latex_omml/parser.hpp"
#include "docx/paper/latex_omml/tree.hpp"

namespace kevrano::docx::latex_omml {

enum class End : std::uint8_t { Input, Brace, Bracket, Right, Middle, Cell, RowBreak, EnvEnd };

struct Context {
    bool brace = false;
    bool bracket = false;
    bool left = false;
    bool env = false;
    bool lines = false;  // the formula's own rows: \\ starts a new line outside any environment
};

// The commands a formula defines for itself (\def, \newcommand), shared with the parsers of their
// expansions. `budget` bounds the characters all expansions together may add, so that
// definitions built from definitions cannot grow the formula without end.
struct Definition {
    int parameters = 0;
    std::string body;
};
struct Definitions {
    std::map<std::string, Definition, std::less<>> commands;
    std::size_t budget = 0;
    bool exhausted = false;  // the budget ran out: the command that asked is shown once
};

inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

inline std::size_t utf8_length(std::string_view s, std::size_t at) {
    const auto lead = static_cast<unsigned char>(s[at]);
    std::size_t n = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    n = std::min(n, s.size() - at);
    for (std::size_t i = 1; i < n; ++i)
        if ((static_cast<unsigned char>(s[at + i]) & 0xC0) != 0x80) return i;
    return n;
}

// Every run of the row without a style of its own takes `sty`.
void set_style(Row& row, Sty sty);
// Every node of the row without a colour (or background) of its own takes the given one.
void set_paint(Row& row, const Paint& paint);
void set_paint(Node& node, const Paint& paint);
// A macro's nodes stand for the command that named it.
void set_span(Row& row, std::size_t begin, std::size_t end);
Node make(Kind kind, std::size_t begin, std::size_t end);
Node fenced(std::string open, std::string close, Row content, std::size_t begin, std::size_t end);

class Parser {
public:
    explicit Parser(std::string_view s, int depth = 0, Definitions* definitions = nullptr)
        : s_(s), base_depth_(depth), definitions_(definitions ? definitions : &own_) {
        if (!definitions) own_.budget = 8 * s.size();
    }
    // Rows broken by \\ outside an environment are the lines of an equation array.
    Row parse();

private:
    std::string_view s_;
    int base_depth_;
    Definitions own_;
    Definitions* definitions_;
    std::size_t pos_ = 0;
    std::optional<End> pending_;  // an enclosing terminator met inside a construct
    std::optional<Row> tag_;      // \tag{…} of the row being read, as the number Word sets after "#"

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
    std::optional<End> peek_end(const Context& ctx) const;
    void consume_end(End end);
    // From an opening brace to its match (or the end), counting escaped braces as text.
    void skip_raw_group();
    // "[…]" after a command: an option that changes nothing drawn here.
    void skip_optional_argument();
    std::string braced_text();
    // \color{red}, \textcolor{red}{…}, \colorbox{yellow}{…}, \fcolorbox{red}{yellow}{…}.
    std::optional<Node> parse_colour(std::string_view name, const Context& ctx, int depth, std::size_t begin);
    // Infix commands split their row into a numerator and a denominator.
    std::optional<Node> infix(std::string_view name) const;
    End parse_row(Row& row, const Context& ctx, int depth);
    static void apply_infix(Row& row, Node shape, std::size_t at);
    // One atom with its scripts; prescripts with what they stand before; for an operator or a
    // function the operand after it.
    void parse_item(Row& row, const Context& ctx, int depth);
    // The character a relation or operator stands for, when the next token is one.
    std::optional<std::string_view> peek_operator() const;
    // Whether the next command starts a term of its own after a function's argument.
    bool peek_new_term() const;
    struct Delimiter {
        std::string text;
        Fence fence = Fence::None;
    };
    // The bracket role of the next token, read without consuming it.
    Fence peek_fence();
    static std::pair<Fence, std::string> fence_role(const Node& node);
    // A big operator takes everything up to the next relation or sum sign outside brackets; a
    // function its whole next term: up to an operator, a space, another function or operator,
    // or the end of a bracketed group it starts with.
    void parse_operand(Node& node, const Context& ctx, int depth);
    Row parse_script_argument(const Context& ctx, int depth);
    Node attach_scripts(Node base, const Context& ctx, int depth);
    static Node wrap_scripts(Row base, Row sub, Row sup, bool has_sub, bool has_sup, bool under, std::size_t begin,
                             std::size_t end);
    // A braced group as a row (its content), any other single atom as a row of one.
    Row parse_argument(const Context& ctx, int depth);
    std::optional<Node> parse_atom(const Context& ctx, int depth, bool whole_number);
    Delimiter read_delimiter();
    // The bracket after \bigl, \Bigr, \bigm…: the size command's letter gives its role.
    Delimiter read_sized_delimiter(std::string_view size);
    // A width given to \hspace, \kern, \mspace and their kin, as space characters.
    std::string read_space();
    std::optional<Node> group_of(Row content, std::size_t begin) const;
    std::optional<Node> expand(std::string_view replacement, int depth, std::size_t begin) const;
    std::optional<Node> parse_command(const Context& ctx, int depth, std::size_t begin);
    // "[…]" parsed as mathematics (a root's degree, the text under an arrow); false when absent.
    bool parse_optional_row(Row& into, const Context& ctx, int depth);
    Node function(Row label, bool limits_under, std::size_t begin) const;
    std::optional<Node> parse_genfrac(const Context& ctx, int depth, std::size_t begin);
    // \xrightarrow[under]{over}: the arrow with its texts as limits over and under it, which
    // every reader draws (a group character under the text is drawn as text by some).
    std::optional<Node> parse_arrow(std::string_view arrow, const Context& ctx, int depth, std::size_t begin);
    // \overset, \underset, \stackrel; over a function name (\underset{n\to\infty}{\lim}) the
    // limit joins the name and the function still takes its argument.
    std::optional<Node> parse_stack(std::string_view name, const Context& ctx, int depth, std::size_t begin);
    std::optional<Node> parse_substack(const Context& ctx, int depth, std::size_t begin);
    // A text argument as runs of `sty`; a text font inside it gives its own runs.
    Row read_text(Sty sty, int depth);
    void read_text_group(Row& out, Sty sty, int depth);
    // \textcircled{4}: the circled character where Unicode has one, else the text in a box.
    std::optional<Node> circled(int depth, std::size_t begin);
    // \rule[raise]{width}{height}: a line of its width, or only its width when it has no height.
    std::optional<Node> parse_rule(std::size_t begin);
    // \tag{1} is "(1)", \tag*{1} is "1": kept in tag_ for the row it numbers.
    void parse_tag(const Context& ctx, int depth, std::size_t begin);
    // Word numbers a row of an equation array with "#" and the number after it.
    void number_row(Row& row);
    // \def\name#1{body}, \newcommand{\name}[1]{body}: remembered, nothing drawn.
    void define(std::string_view command);
    std::optional<Node> expand_definition(const Definition& definition, int depth, std::size_t begin);
    // A command nobody here knows: its LaTeX as it was typed, in the error colour, so that the
    // teacher sees it in Word.
    Node unknown(std::size_t begin);
    std::optional<Node> negate(const Context& ctx, int depth, std::size_t begin);
    std::optional<Node> parse_left(const Context& ctx, int depth, std::size_t begin);
    // Cells up to the end of the environment (or of the group for \substack); answers, for each
    // row and after the last, whether \hline or \hdashline stands there.
    std::vector<bool> read_grid(Node& node, const Context& inner, int depth, bool closes_with_brace);
    bool take_rules();
    // "lcr" from an array's column letters, *{n}{…} repeated; rules and spacing are not drawn.
    static std::string column_alignments(std::string_view columns);
    // What stands at each column boundary of an array (columns + 1 of them): ' ', '|', '‖' as
    // 'D', or ':' for a dashed rule.
    static std::string column_rules(std::string_view columns);
    std::optional<Node> parse_environment(const Context& ctx, int depth, std::size_t begin);
};

}  // namespace kevrano::docx::latex_omml
