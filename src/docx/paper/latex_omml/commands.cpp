// The commands: symbols, fonts, fractions, roots, accents, arrows with text, spaces, fences.
#include <cmath>

#include "docx/paper/latex_omml/parser_state.hpp"
#include "docx/paper/latex_omml/symbols.hpp"

namespace kevrano::docx::latex_omml {
namespace {

// A dimension in em: 18 mu, about 10 pt or 2.3 ex to the em.
double em_of(double value, std::string_view unit) {
    // 36 mu and 20 pt both come to 2 em. A unit not listed here, em itself and a missing unit fall
    // through to the end and keep the value as it stands.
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
    // Written as a negation so that zero, negative widths and NaN all give no space. A width of
    // 0.3 em passes on to U+2004, a third of an em.
    if (!(em > 0.05)) return {};
    if (em < 0.2) return "\u2009";
    if (em < 0.25) return "\u205F";
    if (em < 0.4) return "\u2004";
    if (em < 0.75) return "\u2002";
    std::string out;
    // Whole em spaces, rounded and capped at eight: 0.75 em gives one, 2.6 em three and 50 em
    // eight, so a long length cannot swell the output.
    for (long i = 0, n = std::min<long>(std::lround(em), 8); i < n; ++i) out += "\u2003";
    return out;
}

// A length such as "0.3em" or "-2 pt" in em; 0 when it holds no number.
double length_em(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_space(text[i])) ++i;
    const std::size_t number = i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    while (i < text.size() && (is_digit(text[i]) || text[i] == '.')) ++i;
    double value = 0;
    // The scan above accepts digits and points in any mix. A lone sign or point, or a number out
    // of range, makes stod throw and counts as 0; 1.2.3 is read as 1.2.
    try {
        value = i > number ? std::stod(std::string(text.substr(number, i - number))) : 0;
    } catch (...) {
        value = 0;
    }
    while (i < text.size() && is_space(text[i])) ++i;
    std::size_t unit_end = i;
    while (unit_end < text.size() && is_letter(text[unit_end])) ++unit_end;
    // Two letters decide the unit, so what runs on behind them does not matter: "ptplus" is still
    // pt.
    return em_of(value, text.substr(i, std::min<std::size_t>(unit_end - i, 2)));
}

}  // namespace

// Reads one delimiter and moves past it. An empty text means there is nothing to draw: the input
// has ended, the delimiter is TeX's empty one (a point), or the command is no known symbol.
Parser::Delimiter Parser::read_delimiter() {
    skip_spaces();
    if (pos_ >= s_.size()) return {};
    if (s_[pos_] == '.') {
        ++pos_;
        return {};
    }
    if (s_[pos_] != '\\') {
        const std::size_t begin = pos_;
        // Steps over a whole UTF-8 character, so a bracket of several bytes is not cut in two.
        pos_ += utf8_length(s_, pos_);
        const std::string_view ch = s_.substr(begin, pos_ - begin);
        // In delimiter position < and > are angle brackets, not relations.
        if (ch == "<") return {"⟨", Fence::Open};
        if (ch == ">") return {"⟩", Fence::Close};
        return {std::string(ch), fence_of_character(ch)};
    }
    const std::string_view name = peek_command(pos_ + 1);
    if (name.empty()) {
        ++pos_;
        return {};
    }
    // The name is consumed even if no symbol is found, so the row parser does not meet it again as
    // a command.
    pos_ += 1 + name.size();
    if (auto found = symbol(name)) return {std::string(*found), fence_of_command(name)};
    return {};
}

// The last letter of the size command overrides the delimiter's own role: \bigl| opens, \bigr|
// closes and \bigm| does neither. Without one of these endings, as in \big, the role found by
// read_delimiter stands.
Parser::Delimiter Parser::read_sized_delimiter(std::string_view size) {
    Delimiter d = read_delimiter();
    if (size.ends_with('l')) d.fence = Fence::Open;
    if (size.ends_with('r')) d.fence = Fence::Close;
    if (size.ends_with('m')) d.fence = Fence::None;
    return d;
}

// Reads the length behind a spacing command, starred or not, in braces or bare, and turns it into
// space characters; an empty result means too narrow to draw.
std::string Parser::read_space() {
    skip_spaces();
    if (at('*')) ++pos_;
    skip_spaces();
    std::string_view text;
    if (at('{')) {
        const std::size_t start = pos_;
        skip_raw_group();
        // Just the opening brace is cut off by the offset; a closing brace at the end is harmless,
        // because length_em stops at the first character behind the unit.
        text = s_.substr(start + 1, pos_ - start - 1);
    } else {
        const std::size_t start = pos_;
        if (at('-') || at('+')) ++pos_;
        while (pos_ < s_.size() && (is_digit(s_[pos_]) || s_[pos_] == '.')) ++pos_;
        skip_spaces();
        // A bare unit takes two letters at most, so in 1cmx the x stays part of the formula.
        for (int i = 0; i < 2 && pos_ < s_.size() && is_letter(s_[pos_]); ++i) ++pos_;
        text = s_.substr(start, pos_ - start);
    }
    return spaces_for(length_em(text));
}

// Draws a rule as spaces of its width inside a bar or box. \rule{2cm}{0.4pt} is 5.7 em wide, so
// six em spaces, and 0.04 em high, so a bar. The width is read before the height, in the order of
// the arguments.
std::optional<Node> Parser::parse_rule(std::size_t begin) {
    skip_optional_argument();  // how far it is raised
    const double width = length_em(braced_text());
    const double height = length_em(braced_text());
    const std::string spaces = spaces_for(width);
    if (spaces.empty()) return std::nullopt;  // a strut: height only
    Row room;  // one run per space, as the import reads them back
    for (std::size_t at = 0; at < spaces.size(); at += utf8_length(spaces, at))
        room.push_back(run(spaces.substr(at, utf8_length(spaces, at)), begin));
    // Without a positive height there is no line to draw, but the width still takes its room.
    if (!(height > 0)) return group_of(std::move(room), begin);
    // A thin rule is the line of a blank to fill in; a thick one a box of its size.
    Node shape = make(height > 0.3 ? Kind::BorderBox : Kind::Bar, begin, pos_);
    shape.text = "boxed";
    shape.args.push_back(std::move(room));
    return shape;
}

// Lets a command that produced a whole row answer with the single node its callers expect. The
// span runs from begin to the current position, so call it after the arguments are read.
std::optional<Node> Parser::group_of(Row content, std::size_t begin) const {
    Node group = make(Kind::Group, begin, pos_);
    group.args.push_back(std::move(content));
    return group;
}

// Parses replacement text with a parser of its own that shares the definitions. The greater depth
// makes expansions that lead back to themselves run into the limit in parse_command. Positions in
// the new nodes refer to the replacement, so set_span points them back at the command in this
// source.
std::optional<Node> Parser::expand(std::string_view replacement, int depth, std::size_t begin) const {
    Row row = Parser(replacement, depth + 1, definitions_).parse();
    set_span(row, begin, pos_);
    return group_of(std::move(row), begin);
}

// Handles the command whose backslash is at pos_ and returns its node, or nothing when it draws
// nothing. The tests run from top to bottom and the first match wins, so a name known to two
// tables belongs to the earlier one. Branches that read arguments move pos_ behind them.
std::optional<Node> Parser::parse_command(const Context& ctx, int depth, std::size_t begin) {
    const std::string_view name = peek_command(pos_ + 1);
    if (name.empty()) {
        ++pos_;
        return std::nullopt;  // a lone backslash draws nothing
    }
    pos_ += 1 + name.size();
    // Past the depth limit the command is kept as its source text and its arguments are not read
    // here, which stops the recursion.
    if (depth >= kMaxParseDepth) return raw(begin, pos_);
    if (defines_command(name)) {
        define(name);
        return std::nullopt;
    }
    // Looked up before the built-in names, so a formula's own definition replaces a command of the
    // same name. A copy is passed on, so a change to the table during the expansion does not touch
    // the definition in use.
    if (const auto found = definitions_->commands.find(name); found != definitions_->commands.end())
        return expand_definition(Definition(found->second), depth, begin);
    // A line break that gets this far draws nothing, and its optional distance, as in \\[2pt],
    // goes with it.
    if (name == "\\") {
        skip_optional_argument();
        return std::nullopt;
    }
    if (auto found = space(name)) return found->empty() ? std::nullopt : std::optional(run(std::string(*found), begin));
    if (is_silent(name)) return std::nullopt;
    if (auto found = symbol(name)) {
        // Operator words (\bmod) are upright like function names.
        const Sty sty =
            found->size() > 1 && std::all_of(found->begin(), found->end(), is_letter) ? Sty::Upright : Sty::Normal;
        return run(std::string(*found), begin, sty, fence_of_command(name));
    }
    if (is_size_command(name)) {
        Delimiter d = read_sized_delimiter(name);
        if (d.text.empty()) return std::nullopt;
        return run(std::move(d.text), begin, Sty::Normal, d.fence);
    }
    if (auto found = big_operator(name)) {
        // Only the operator itself is made here: its three rows stay empty, as this branch reads
        // neither limits nor operand.
        Node node = make(Kind::Nary, begin, pos_);
        node.text = std::string(found->character);
        node.flag = found->limits_under;
        node.args.resize(3);
        return node;
    }
    if (auto found = function_limits_under(name))
        return function(Row{run(std::string(name), begin, Sty::Upright)}, *found, begin);
    if (name == "operatorname" || name == "operatornamewithlimits") {
        // The star and the longer name mean the same: \operatorname*{argmax} sets its limits
        // underneath.
        bool star = name != "operatorname";
        if (at('*')) {
            star = true;
            ++pos_;
        }
        Row label = parse_argument(ctx, depth);
        set_style(label, Sty::Upright);
        return function(std::move(label), star, begin);
    }
    if (auto found = text_font(name)) {
        Row text = read_text(*found, depth);
        // A single node needs no group around it; only its span is widened to take in the command.
        if (text.size() == 1) return finish(std::move(text.front()), begin);
        return group_of(std::move(text), begin);
    }
    if (name == "textcircled" || name == "circled") return circled(depth, begin);
    if (name == "rule") return parse_rule(begin);
    if (auto found = math_font(name)) {
        Row content = parse_argument(ctx, depth);
        set_style(content, *found);
        // \boldsymbol makes operator names bold too: \boldsymbol{\lim} is Word's bold limit.
        if (*found == Sty::BoldItalic)
            for (Node& node : content)
                if (node.kind == Kind::Func)
                    for (Node& label : node.args[0])
                        if (label.kind == Kind::Run && label.sty == Sty::Upright) label.sty = Sty::Bold;
        return group_of(std::move(content), begin);
    }
    if (is_class_command(name)) {
        Row content = parse_argument(ctx, depth);
        // Word spaces only operator characters as relations and operators: anything else (a
        // word, \mathrel{\text{or}}) gets TeX's thick or medium space on both sides.
        const bool spaced = name == "mathrel" || name == "mathbin";
        // True for one character that is no letter, digit or text run. \mathrel{+} passes and is
        // left to Word's own spacing, while \mathrel{R} fails and gets explicit spaces.
        const bool operator_character = content.size() == 1 && content[0].kind == Kind::Run &&
                                        content[0].sty != Sty::Text && content[0].text.size() ==
                                        utf8_length(content[0].text, 0) && !is_letter(content[0].text[0]) &&
                                        !is_digit(content[0].text[0]);
        if (spaced && !content.empty() && !operator_character) {
            const std::string_view space = name == "mathrel" ? "\u2004" : "\u205F";
            content.insert(content.begin(), run(std::string(space), begin));
            content.push_back(run(std::string(space), begin));
            return group_of(std::move(content), begin);
        }
        // One character keeps its bracket role, given or made by the class (\mathopen{(}).
        if (content.size() != 1 || content[0].kind != Kind::Run) return group_of(std::move(content), begin);
        Node character = std::move(content[0]);
        if (name == "mathopen") character.fence = Fence::Open;
        if (name == "mathclose") character.fence = Fence::Close;
        // Other classes take the bracket role away, so the bracket in \mathrel{(} counts as a
        // plain character; \mathinner leaves the role as it was.
        if (name != "mathopen" && name != "mathclose" && name != "mathinner") character.fence = Fence::None;
        return finish(std::move(character), begin);
    }
    if (auto found = macro(name)) return expand(*found, depth, begin);
    if (name == "frac" || name == "dfrac" || name == "tfrac" || name == "cfrac") {
        // The span is empty at first because its end is known only after the arguments; finish is
        // called once pos_ is behind them. The branches below follow the same order.
        Node node = make(Kind::Frac, begin, begin);
        skip_optional_argument();
        node.args.push_back(parse_argument(ctx, depth));
        node.args.push_back(parse_argument(ctx, depth));
        return finish(std::move(node), begin);
    }
    if (name == "binom" || name == "dbinom" || name == "tbinom") {
        Node frac = make(Kind::Frac, begin, begin);
        // The flag marks a fraction without a line, as \genfrac does for a zero thickness.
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
        // The second row holds the index and the first the radicand; the flag records whether an
        // index was given, as in \sqrt[3]{x}.
        node.flag = parse_optional_row(node.args[1], ctx, depth);
        // A pending end means the index ran into the end of an enclosing construct. Reading a
        // radicand then would take text that lies outside, so it stays empty.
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
        node.limits = found->limits;
        node.args.push_back(parse_argument(ctx, depth));
        return finish(std::move(node), begin);
    }
    if (auto found = arrow_with_text(name)) return parse_arrow(*found, ctx, depth, begin);
    if (name == "overset" || name == "underset" || name == "stackrel") return parse_stack(name, ctx, depth, begin);
    if (name == "substack") return parse_substack(ctx, depth, begin);
    if (name == "phantom" || name == "hphantom" || name == "vphantom" || name == "smash") {
        if (name == "smash") skip_optional_argument();
        Node node = make(Kind::Phantom, begin, begin);
        // One kind serves all four commands, so the name is kept to tell them apart later; the box
        // commands below do the same.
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
    if (takes_width(name)) {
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
        // \pmod{7} gives (mod 7); \pod{7} drops the word and its space and gives (7).
        Row content{run("mod", begin, Sty::Upright), run("\u2005", begin)};
        if (name == "pod") content.clear();
        for (Node& n : parse_argument(ctx, depth)) content.push_back(std::move(n));
        return fenced("(", ")", std::move(content), begin, pos_);
    }
    if (name == "color" || name == "textcolor" || name == "colorbox" || name == "fcolorbox")
        return parse_colour(name, ctx, depth, begin);
    if (drops_first_argument(name)) {
        (void)braced_text();
        return group_of(parse_argument(ctx, depth), begin);
    }
    if (name == "tag") {
        parse_tag(ctx, depth, begin);
        return std::nullopt;
    }
    if (const int dropped = dropped_arguments(name); dropped > 0) {
        // The arguments are read only to move past them; left in place they would be drawn as
        // formula text.
        for (int i = 0; i < dropped; ++i) (void)braced_text();
        return std::nullopt;
    }
    if (!is_letter(name[0])) return std::nullopt;  // \/ and its kin: spacing corrections
    // Last resort for a name that no test above has claimed.
    return unknown(begin);
}

// Reads the colour arguments first, in source order, and then the content they apply to. A colour
// that cannot be resolved becomes an empty string, and the content is still kept.
std::optional<Node> Parser::parse_colour(std::string_view name, const Context& ctx, int depth, std::size_t begin) {
    const std::optional<std::string> first = colour(braced_text());
    if (name == "color") return std::nullopt;  // met where no row follows: nothing to colour
    // \fcolorbox{red}{yellow}{x} names the frame first and the fill second; the other commands
    // have one colour, so no second group may be consumed for them.
    const std::optional<std::string> second = name == "fcolorbox" ? colour(braced_text()) : std::nullopt;
    Row content = parse_argument(ctx, depth);
    Paint paint;
    if (name == "textcolor") paint.color = first.value_or("");
    if (name == "colorbox") paint.fill = first.value_or("");
    if (name == "fcolorbox") paint.fill = second.value_or("");
    set_paint(content, paint);
    if (name != "fcolorbox") return group_of(std::move(content), begin);
    // Office Math draws a box's frame in the colour of the box itself.
    Node box = make(Kind::BorderBox, begin, begin);
    box.text = "boxed";
    box.paint.color = first.value_or("");
    box.args.push_back(std::move(content));
    return finish(std::move(box), begin);
}

// Makes a function node with its label and an empty row for the operand. parse_stack relies on
// that empty row to recognise a function that has not taken its operand yet.
Node Parser::function(Row label, bool limits_under, std::size_t begin) const {
    Node node = make(Kind::Func, begin, pos_);
    node.flag = limits_under;
    node.args.push_back(std::move(label));
    node.args.emplace_back();
    return node;
}

// Takes six arguments in fixed order: both delimiters, thickness, style, numerator, denominator.
// Changing the order of the reads would shift each later argument.
std::optional<Node> Parser::parse_genfrac(const Context& ctx, int depth, std::size_t begin) {
    auto delimiter_of = [](const std::string& text) {
        // A separate parser reads the delimiter from its own text, so commands such as \lbrace
        // work, and an empty argument or a point gives none.
        Parser inner(text);
        return inner.read_delimiter().text;
    };
    std::string open = delimiter_of(braced_text());
    std::string close = delimiter_of(braced_text());
    const std::string thickness = braced_text();
    (void)braced_text();  // the style
    Node frac = make(Kind::Frac, begin, begin);
    // The line goes only if the thickness holds nothing but zeros, points, blanks and letters: 0pt
    // removes it, 0.4pt fails on the 4, and an empty argument keeps the normal line.
    frac.flag = !thickness.empty() && std::all_of(thickness.begin(), thickness.end(), [](char c) {
        return c == '0' || c == '.' || is_space(c) || is_letter(c);
    });
    frac.args.push_back(parse_argument(ctx, depth));
    frac.args.push_back(parse_argument(ctx, depth));
    frac = finish(std::move(frac), begin);
    // One delimiter is enough for a fence; the other side then stays empty.
    if (open.empty() && close.empty()) return frac;
    return fenced(std::move(open), std::move(close), Row{std::move(frac)}, begin, pos_);
}

// Reads the optional text under the arrow, then the text over it. With both, the arrow and its
// lower text form the base of the upper limit; with neither, the bare arrow run is returned.
std::optional<Node> Parser::parse_arrow(std::string_view arrow, const Context& ctx, int depth, std::size_t begin) {
    Row under;
    (void)parse_optional_row(under, ctx, depth);
    // As with a root, a pending end from the optional part means there is no further argument to
    // read.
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

std::optional<Node> Parser::parse_stack(std::string_view name, const Context& ctx, int depth, std::size_t begin) {
    Node node = make(name == "underset" ? Kind::LimLow : Kind::LimUpp, begin, begin);
    Row limit = parse_argument(ctx, depth);
    Row base = parse_argument(ctx, depth);
    node = finish(std::move(node), begin);
    // A group around one node is opened, so that a function inside braces is recognised by the
    // next test.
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

// Negates the next atom. A run is changed in place, while any other node is put in a box marked as
// cancelled. At the end of the input or of the enclosing row there is nothing to strike, so
// nothing is drawn.
std::optional<Node> Parser::negate(const Context& ctx, int depth, std::size_t begin) {
    skip_spaces();
    if (pos_ >= s_.size() || peek_end(ctx)) return std::nullopt;
    std::optional<Node> target = parse_atom(ctx, depth + 1, false);
    if (!target) return std::nullopt;
    if (target->kind == Kind::Run) {
        // A ready-made negated character is preferred; otherwise the combining stroke U+0338 is
        // added behind the text.
        if (auto found = negation(target->text))
            target->text = std::string(*found);
        else
            target->text += "\u0338";
        // The span now starts at \not, and a struck bracket no longer opens or closes anything.
        target->begin = begin;
        target->fence = Fence::None;
        return target;
    }
    Node node = make(Kind::BorderBox, begin, begin);
    node.text = "cancel";
    // A group's row is moved in directly, which avoids a needless group inside the box.
    if (target->kind == Kind::Group)
        node.args.push_back(std::move(target->args[0]));
    else
        node.args.push_back(Row{std::move(*target)});
    return finish(std::move(node), begin);
}

// Reads a fence, one row for each stretch between \middle marks. \left( a \middle| b \right] gives
// two rows, the text "(", the separator "|" and the closing "]".
std::optional<Node> Parser::parse_left(const Context& ctx, int depth, std::size_t begin) {
    Node node = make(Kind::Delim, begin, begin);
    node.text = read_delimiter().text;
    Context inner = ctx;
    // The copied context lets the rows end at \right or \middle without changing the rules of the
    // row outside.
    inner.left = true;
    inner.bracket = false;
    inner.lines = false;  // a fence stays whole on its line
    while (true) {
        Row item;
        const End end = parse_row(item, inner, depth + 1);
        node.args.push_back(std::move(item));
        if (end == End::Middle) {
            std::string sep = read_delimiter().text;
            // The first separator stands for the whole fence, as Office Math has one per delimiter
            // element. An empty one, from \middle., becomes a zero-width space: it draws nothing,
            // yet counts as set, so a later \middle does not replace it.
            if (node.sep.empty()) node.sep = sep.empty() ? std::string("\u200B") : sep;
            continue;
        }
        // If the input ends without \right, the closing delimiter stays empty and the rows read so
        // far are kept.
        if (end == End::Right)
            node.close = read_delimiter().text;
        else if (end != End::Input)
            pending_ = end;  // the enclosing group or cell ends the fence too
        break;
    }
    return finish(std::move(node), begin);
}

}  // namespace kevrano::docx::latex_omml
