#include "api/docx/omml_latex.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "api/docx/omml_characters.hpp"
#include "base/unicode_text.hpp"
#include "base/xml/xml_reader.hpp"

namespace kevrano::api {
namespace {

namespace xml = base::xml;
using docx::DocxPackageError;
using docx::DocxResult;

// Far deeper than any real formula; keeps the recursive conversion off the stack's end.
constexpr std::size_t kMaxNesting = 256;

// ---- phase 1: the expression as a tree of local names ------------------------------------------

struct Node {
    std::string_view name;           // local name
    std::optional<std::string> val;  // the m:val attribute
    std::string text;                // a "t" element's collected text
    std::vector<std::size_t> kids;
};

struct Tree {
    std::vector<Node> nodes;  // nodes[0] is the root that holds the expression
    bool has_text = false;    // some "t" holds a character other than white space
};

DocxPackageError xml_error(std::uint64_t position, std::string message) {
    return DocxPackageError::xml(std::string(kOmmlPartName), position, std::move(message));
}

DocxResult<std::optional<std::string>> read_val(const xml::XmlReader& reader, const xml::Event& tag) {
    auto cursor = reader.attributes(tag);
    while (true) {
        auto attribute = cursor.next();
        if (!attribute) return std::unexpected(xml_error(attribute.error().position, attribute.error().message));
        if (!*attribute) return std::optional<std::string>{};
        if (xml::local_name((*attribute)->key) != "val") continue;
        auto value = xml::normalize_attribute_value((*attribute)->raw_value, reader.offset());
        if (!value) return std::unexpected(xml_error(value.error().position, value.error().message));
        return std::optional<std::string>(std::move(*value));
    }
}

DocxResult<Tree> read_tree(std::string_view source) {
    Tree tree;
    tree.nodes.push_back(Node{"", {}, {}, {}});
    std::vector<std::size_t> open{0};
    std::vector<std::size_t> text_elements;  // open "t" elements; text goes to the outermost
    xml::XmlReader reader(source);
    auto add_text = [&](std::string piece) {
        if (text_elements.empty()) return;
        if (!base::trim_unicode_white_space(piece).empty()) tree.has_text = true;
        tree.nodes[text_elements.front()].text += piece;
    };
    while (true) {
        auto event = reader.next();
        if (!event) return std::unexpected(xml_error(event.error().position, event.error().message));
        switch (event->kind) {
            case xml::EventKind::End:
                return tree;
            case xml::EventKind::Doctype:
                return std::unexpected(xml_error(reader.offset(), "DOCTYPE declarations are not allowed"));
            case xml::EventKind::StartTag:
            case xml::EventKind::EmptyTag: {
                ASSIGN_OR_RETURN(auto val, read_val(reader, *event));
                const std::size_t index = tree.nodes.size();
                tree.nodes.push_back(Node{xml::local_name(event->name), std::move(val), {}, {}});
                tree.nodes[open.back()].kids.push_back(index);
                if (event->kind == xml::EventKind::EmptyTag) break;
                if (open.size() > kMaxNesting)
                    return std::unexpected(xml_error(event->start, "the OMML formula is nested too deeply"));
                open.push_back(index);
                if (tree.nodes[index].name == "t") text_elements.push_back(index);
                break;
            }
            case xml::EventKind::EndTag:
                if (open.size() > 1) {
                    if (!text_elements.empty() && text_elements.back() == open.back()) text_elements.pop_back();
                    open.pop_back();
                }
                break;
            case xml::EventKind::Text:
            case xml::EventKind::CData: {
                if (text_elements.empty()) break;
                auto text = xml::decode_text(event->content, reader.offset());
                if (!text) return std::unexpected(xml_error(text.error().position, text.error().message));
                add_text(std::move(*text));
                break;
            }
            case xml::EventKind::Reference: {
                if (text_elements.empty()) break;
                auto character = xml::decode_reference(event->name, reader.offset());
                if (!character) return std::unexpected(xml_error(character.error().position, character.error().message));
                add_text(std::move(*character));
                break;
            }
            default:
                break;
        }
    }
}

// ---- phase 2: a stretch of text, character by character ----------------------------------------

using omml::next_code_point;

constexpr std::array<std::pair<char32_t, std::string_view>, 46> kCharacterTable{{
    {U'#', "\\#"},           {U'$', "\\$"},         {U'%', "\\%"},          {U'&', "\\&"},
    {U'\\', "\\backslash "}, {U'^', "\\hat{}"},     {U'_', "\\_"},          {U'{', "\\{"},
    {U'}', "\\}"},           {U'~', "\\sim "},      {U'\u00B1', "\\pm "},   {U'\u00B7', "\\cdot "},
    {U'\u22C5', "\\cdot "},  {U'\u00D7', "\\times "}, {U'\u00F7', "\\div "}, {U'\u2013', "-"},
    {U'\u2212', "-"},        {U'\u2208', "\\in "},  {U'\u2209', "\\notin "}, {U'\u221E', "\\infty "},
    {U'\u2220', "\\angle "}, {U'\u22BF', "\\triangle "}, {U'\u25B3', "\\triangle "}, {U'\u0393', "\\Gamma "},
    {U'\u0394', "\\Delta "}, {U'\u0398', "\\Theta "}, {U'\u039B', "\\Lambda "}, {U'\u03A0', "\\Pi "},
    {U'\u03A3', "\\Sigma "}, {U'\u03A6', "\\Phi "}, {U'\u03A9', "\\Omega "}, {U'\u03B1', "\\alpha "},
    {U'\u03B2', "\\beta "},  {U'\u03B3', "\\gamma "}, {U'\u03B4', "\\delta "}, {U'\u03B8', "\\theta "},
    {U'\u03BB', "\\lambda "}, {U'\u03BC', "\\mu "}, {U'\u03C0', "\\pi "},   {U'\u03C1', "\\rho "},
    {U'\u03C3', "\\sigma "}, {U'\u03C6', "\\varphi "}, {U'\u03C9', "\\omega "}, {U'\u2260', "\\ne "},
    {U'\u2264', "\\le "},    {U'\u2265', "\\ge "},
}};

constexpr std::array<std::string_view, 8> kStretchFunctions{"arcsin", "arccos", "arctan", "sin",
                                                             "cos",    "tan",    "log",    "ln"};

bool starts_run(char32_t c) { return c == U'\t' || c == U'\n' || c == U'\r' || c == U' '; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// How the characters of a stretch are rewritten beyond the plain rules.
struct StretchRules {
    bool function_names = true;  // sin, cos … become commands
    bool alignment = false;      // & is an alignment point of an equation array
};

bool ends_with_control_word(std::string_view text) {
    std::size_t letters = text.size();
    while (letters > 0 && is_ascii_letter(text[letters - 1])) --letters;
    if (letters == text.size() || letters == 0 || text[letters - 1] != '\\') return false;
    std::size_t slashes = 0;
    for (std::size_t i = letters; i > 0 && text[i - 1] == '\\'; --i) ++slashes;
    return slashes % 2 == 1;
}

std::string trimmed(const std::string& text) { return std::string(base::trim_unicode_white_space(text)); }

// Where the last character or command written begins; npos when the output ends in nothing a
// mark can sit on (a brace, a script, an alignment point, white space).
std::size_t last_item(std::string_view out) {
    if (out.ends_with(' ')) {
        std::size_t letters = out.size() - 1;
        while (letters > 0 && is_ascii_letter(out[letters - 1])) --letters;
        const bool control_word = letters > 0 && letters < out.size() - 1 && out[letters - 1] == '\\';
        return control_word ? letters - 1 : std::string_view::npos;
    }
    std::size_t start = out.size();
    while (start > 0 && (static_cast<unsigned char>(out[start - 1]) & 0xC0) == 0x80) --start;
    if (start == 0) return std::string_view::npos;
    --start;
    if (std::string_view("{}^_&\\'").find(out[start]) != std::string_view::npos) return std::string_view::npos;
    if (start > 0 && out[start - 1] == '\\') return std::string_view::npos;  // an escaped character
    if (ends_with_control_word(out)) return std::string_view::npos;             // a command still open
    return start;
}

// A combining mark KaTeX would refuse: over (or under) what was just written it becomes that
// item's accent, a long solidus negates it; alone it is an accent over nothing; a mark KaTeX has
// no command for is dropped.
void add_combining_mark(char32_t mark, std::string& out) {
    std::string character;
    omml::append_utf8(character, mark);
    const bool below = mark == U'\u0331' || mark == U'\u0332';
    const auto command = below ? std::optional<std::string_view>("\\underline") : omml::accent_command(character);
    const std::size_t item = last_item(out);
    if (mark == U'\u0338') {
        if (item != std::string::npos) out.insert(item, "\\not ");
        return;
    }
    if (!command) return;
    if (item == std::string::npos) {
        out += std::string(*command) + "{}";
        return;
    }
    const std::string base = trimmed(out.substr(item));
    out.erase(item);
    out += std::string(*command) + "{" + base + "}";
}

void rewrite_stretch(std::string_view text, std::string& out, StretchRules rules = {}) {
    std::size_t at = 0;
    while (at < text.size()) {
        const std::string_view rest = text.substr(at);
        bool matched = false;
        for (const auto name : kStretchFunctions) {
            if (rules.function_names && rest.starts_with(name)) {
                out += '\\';
                out += name;
                out += ' ';
                at += name.size();
                matched = true;
                break;
            }
        }
        if (matched) continue;
        std::size_t next = at;
        const char32_t c = next_code_point(text, next);
        if (starts_run(c)) {
            std::size_t run = 1;
            std::size_t after = next;
            while (after < text.size()) {
                std::size_t probe = after;
                if (!base::is_unicode_white_space(next_code_point(text, probe))) break;
                after = probe;
                ++run;
            }
            if (run >= 2)
                out += "\\quad ";
            else if (!out.ends_with(' '))
                out += ' ';
            at = after;
            continue;
        }
        at = next;
        if (c == U'&' && rules.alignment) {
            out += '&';
            continue;
        }
        if (omml::is_combining_mark(c)) {
            add_combining_mark(c, out);
            continue;
        }
        if (c == U'\u2028' || c == U'\u2029') {  // line and paragraph separators: white space to KaTeX
            if (!out.ends_with(' ')) out += ' ';
            continue;
        }
        if (c == U'\u2032' || c == U'\u2033' || c == U'\u2034' || c == U'\u2057') {  // primes raise as TeX's do
            out.append(c == U'\u2032' ? 1 : c == U'\u2033' ? 2 : c == U'\u2034' ? 3 : 4, '\'');
            continue;
        }
        if (c == U'\u0131' || c == U'\u0237') {
            out += c == U'\u0131' ? "\\imath " : "\\jmath ";
            continue;
        }
        std::string_view replacement;
        for (const auto& [character, latex] : kCharacterTable)
            if (character == c) replacement = latex;
        if (!replacement.empty())
            out += replacement;
        else
            omml::append_utf8(out, c);
    }
}

// ---- the structures ----------------------------------------------------------------------------

constexpr std::array<std::string_view, 28> kNameFunctions{
    "arcsin", "arccos", "arctan", "sin", "cos", "tan", "cot", "sec", "csc", "sinh", "cosh", "tanh", "log", "ln",
    "lg",     "exp",    "lim",    "max", "min", "sup", "inf", "det", "gcd", "arg",  "deg",  "dim",  "ker", "Pr"};

// Operators whose limits KaTeX sets below and above, as Word does.
constexpr std::array<std::string_view, 8> kLimitOperators{"\\lim", "\\max", "\\min", "\\sup",
                                                          "\\inf", "\\det", "\\gcd", "\\Pr"};

bool is_name_function(std::string_view text) { return std::ranges::find(kNameFunctions, text) != kNameFunctions.end(); }

// How a run is drawn: m:nor (ordinary text), m:sty and m:scr.
struct RunStyle {
    bool normal_text = false;
    std::string sty = "i";
    std::string scr = "roman";
    bool operator==(const RunStyle&) const = default;
};

// The font command that draws a run's letters ("" for math italic).
std::string_view letter_font(const RunStyle& style) {
    const bool bold = style.sty == "b" || style.sty == "bi";
    if (style.scr == "double-struck") return "\\mathbb";
    if (style.scr == "fraktur") return "\\mathfrak";
    if (style.scr == "script") return "\\mathcal";
    if (style.scr == "monospace") return "\\mathtt";
    if (style.scr == "sans-serif")
        return bold ? omml::kSansBold : style.sty == "i" ? "\\mathsfit" : "\\mathsf";
    if (style.sty == "p") return "\\mathrm";
    if (style.sty == "b") return "\\mathbf";
    return bold ? "\\boldsymbol" : "";
}

// Latin letters beyond ASCII (ö, Ł …) take a run's font as KaTeX draws them.
bool is_latin_letter(char32_t c) {
    return (c < 0x80 && is_ascii_letter(static_cast<char>(c))) || (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7);
}

bool is_greek_letter(char32_t c) {
    return (c >= U'\u0391' && c <= U'\u03A9') || (c >= U'\u03B1' && c <= U'\u03C9') || c == U'\u03D1' ||
           c == U'\u03D5' || c == U'\u03D6' || c == U'\u03F5' || c == U'\u03F1';
}

// The font that draws one character of a run, and the character it draws.
omml::StyledCharacter styled(char32_t c, std::string_view run_font) {
    if (const auto alphanumeric = omml::math_alphanumeric(c)) return *alphanumeric;
    const bool letter = is_latin_letter(c) || is_greek_letter(c);
    const bool digit = c >= U'0' && c <= U'9';
    if (letter || (digit && run_font != "\\mathrm")) return {c, run_font};
    return {c, ""};
}

// The function name an upright word begins with, when nothing but a non-Latin letter (sinθ) or
// nothing at all follows it; empty otherwise.
std::string_view upright_function_name(std::string_view word) {
    for (const std::string_view name : kNameFunctions) {
        if (!word.starts_with(name)) continue;
        if (word.size() == name.size() || !is_ascii_letter(word[name.size()])) return name;
    }
    return {};
}

// A run's characters in math mode: each stretch under one font becomes that font's command; the
// rest keeps the plain rules. An upright function name is that function's command.
void rewrite_math_run(std::string_view text, const RunStyle& style, StretchRules rules, std::string& out) {
    const std::string_view run_font = letter_font(style);
    std::string plain;
    auto flush_plain = [&] {
        rewrite_stretch(plain, out, rules);
        plain.clear();
    };
    std::size_t at = 0;
    while (at < text.size()) {
        const char32_t c = next_code_point(text, at);
        const omml::StyledCharacter first = styled(c, run_font);
        if (first.font.empty()) {
            omml::append_utf8(plain, first.plain);
            continue;
        }
        std::string group;
        omml::append_utf8(group, first.plain);
        while (at < text.size()) {
            std::size_t probe = at;
            const omml::StyledCharacter more = styled(next_code_point(text, probe), run_font);
            if (more.font != first.font) break;
            omml::append_utf8(group, more.plain);
            at = probe;
        }
        flush_plain();
        if (first.font == "\\mathrm") {
            const std::string_view name = upright_function_name(group);
            if (!name.empty()) out += "\\" + std::string(name) + " ";
            group.erase(0, name.size());
            if (group.empty()) continue;
        }
        std::string inner;
        rewrite_stretch(group, inner, {.function_names = false});
        out += omml::under_font(first.font, trimmed(inner));
    }
    flush_plain();
}

// An m:nor run as text-mode LaTeX; what text mode refuses leaves the text for math mode.
void rewrite_text_run(std::string_view text, const RunStyle& style, std::string& out) {
    std::string font = style.scr == "monospace" ? "\\texttt" : style.scr == "sans-serif" ? "\\textsf" : "";
    const bool bold = style.sty == "b" || style.sty == "bi";
    const bool italic = (style.sty == "i" || style.sty == "bi") && !(bold && style.scr == "sans-serif");
    for (const auto& [wanted, command] : {std::pair{bold, "\\textbf"}, std::pair{italic, "\\textit"}}) {
        if (!wanted) continue;
        font += font.empty() ? command : std::string("{") + command;
    }
    if (font.empty()) font = "\\text";
    std::string body;
    auto flush = [&] {
        if (!body.empty()) out += omml::under_font(font, body);
        body.clear();
    };
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t next = at;
        const char32_t c = next_code_point(text, next);
        if (omml::refused_in_text(c)) {
            flush();
            rewrite_math_run(text.substr(at, next - at), RunStyle{}, {.function_names = false}, out);
        } else if (c == U'\\') {
            body += "\\textbackslash{}";
        } else if (c == U'^') {
            body += "\\textasciicircum{}";
        } else if (c == U'~') {
            body += "\\textasciitilde{}";
        } else if (c == U'#' || c == U'$' || c == U'%' || c == U'&' || c == U'_' || c == U'{' || c == U'}') {
            body += '\\';
            body += static_cast<char>(c);
        } else {
            body.append(text.substr(at, next - at));
        }
        at = next;
    }
    flush();
}

// Whether a script placed after `base` would clash with one of its own: a top-level mark of
// the given kinds, outside braces and \left…\right.
bool has_top_level_script(std::string_view base, std::string_view marks) {
    int depth = 0;
    for (std::size_t i = 0; i < base.size(); ++i) {
        const char c = base[i];
        if (c == '\\') {
            std::size_t end = i + 1;
            while (end < base.size() && is_ascii_letter(base[end])) ++end;
            const std::string_view word = base.substr(i + 1, end - i - 1);
            if (word == "left") ++depth;
            if (word == "right") --depth;
            i = word.empty() ? i + 1 : end - 1;
            continue;
        }
        if (c == '{') ++depth;
        if (c == '}') --depth;
        if (depth == 0 && marks.find(c) != std::string_view::npos) return true;
    }
    return false;
}

struct Flag {
    bool present = false;
    std::optional<std::string> val;
};

// What the surrounding structure asks of an argument.
struct Context {
    bool function_name = false;  // inside m:fName
    bool alignment = false;      // a row of an equation array
};

// The output of one argument or template: pieces joined with one space only where a control
// word would otherwise run into a following letter.
class Output {
public:
    Output& add(std::string_view piece) {
        if (piece.empty()) return *this;
        if (is_ascii_letter(piece.front()) && ends_with_control_word(text_)) text_ += ' ';
        text_ += piece;
        return *this;
    }
    // A stretch continues the output, so its white-space rule sees what came before.
    void add_stretch(std::string_view stretch, const RunStyle& style, Context context) {
        if (context.function_name && !style.normal_text && is_name_function(stretch)) {
            add("\\" + std::string(stretch));
            return;
        }
        const std::size_t mark = text_.size();
        const bool joins = ends_with_control_word(text_);
        if (style.normal_text)
            rewrite_text_run(stretch, style, text_);
        else
            rewrite_math_run(stretch, style, {.alignment = context.alignment}, text_);
        if (joins && text_.size() > mark && is_ascii_letter(text_[mark])) text_.insert(mark, 1, ' ');
    }
    std::string take() { return std::move(text_); }

private:
    std::string text_;
};

// Runs of one style joined, so that a name split over runs is still one name.
struct Stretch {
    std::string text;
    RunStyle style;
};

class Converter {
public:
    explicit Converter(const Tree& tree) : tree_(tree) {}

    std::string argument(std::size_t index, Context context) const {
        Output out;
        Stretch stretch;
        content(index, context, out, stretch);
        flush(out, stretch, context);
        return trimmed(out.take());
    }

private:
    const Node& node(std::size_t index) const { return tree_.nodes[index]; }

    static bool is_argument(std::string_view name) {
        return name == "oMath" || name == "e" || name == "num" || name == "den" || name == "sub" || name == "sup" ||
               name == "deg" || name == "lim" || name == "fName";
    }

    static void flush(Output& out, Stretch& stretch, Context context) {
        if (!stretch.text.empty()) out.add_stretch(stretch.text, stretch.style, context);
        stretch.text.clear();
    }

    void content(std::size_t index, Context context, Output& out, Stretch& stretch) const {
        for (const std::size_t kid : node(index).kids) {
            const Node& child = node(kid);
            if (child.name == "t") {
                stretch.text += child.text;
                continue;
            }
            if (child.name == "r") {
                const RunStyle style = run_style(kid);
                if (style != stretch.style) {
                    flush(out, stretch, context);
                    stretch.style = style;
                }
                content(kid, context, out, stretch);
                continue;
            }
            if (child.name.ends_with("Pr")) continue;
            const bool argument_kid = is_argument(child.name);
            std::optional<std::string> structure;
            if (!argument_kid) structure = convert_structure(kid, {.function_name = context.function_name});
            if (!argument_kid && !structure) {
                content(kid, context, out, stretch);  // boxes and unknown elements
                continue;
            }
            flush(out, stretch, context);
            out.add(argument_kid ? argument(kid, {.function_name = context.function_name || child.name == "fName"})
                                 : *structure);
        }
    }

    // The run's m:rPr (Word's own w:rPr beside it holds none of these names).
    RunStyle run_style(std::size_t run) const {
        RunStyle style;
        bool sty_given = false;
        for (const std::size_t kid : node(run).kids) {
            if (node(kid).name != "rPr") continue;
            for (const std::size_t property : node(kid).kids) {
                const Node& p = node(property);
                if (p.name == "nor") style.normal_text = !p.val || (*p.val != "0" && *p.val != "off" && *p.val != "false");
                if (p.name == "sty" && p.val) {
                    style.sty = *p.val;
                    sty_given = true;
                }
                if (p.name == "scr" && p.val) style.scr = *p.val;
            }
        }
        if (style.normal_text && !sty_given) style.sty = "p";
        return style;
    }

    std::optional<std::size_t> child(std::size_t index, std::string_view name) const {
        for (const std::size_t kid : node(index).kids)
            if (node(kid).name == name) return kid;
        return std::nullopt;
    }

    std::string arg(std::size_t index, std::string_view name, Context context) const {
        const auto kid = child(index, name);
        return kid ? argument(*kid, {.function_name = context.function_name || name == "fName"}) : std::string();
    }

    // A property of the element's "*Pr" child: whether it is there, and its m:val.
    Flag property(std::size_t index, std::string_view properties, std::string_view name) const {
        const auto holder = child(index, properties);
        if (!holder) return {};
        const auto kid = child(*holder, name);
        if (!kid) return {};
        return {true, node(*kid).val};
    }

    static bool on(const Flag& f) { return f.present && (!f.val || *f.val == "1" || *f.val == "on" || *f.val == "true"); }
    static bool off(const Flag& f) { return f.present && f.val && (*f.val == "0" || *f.val == "off" || *f.val == "false"); }

    bool flag_on(std::size_t index, std::string_view properties, std::string_view name) const {
        return on(property(index, properties, name));
    }

    std::string value_or(std::size_t index, std::string_view properties, std::string_view name,
                         std::string_view fallback) const {
        const Flag f = property(index, properties, name);
        return f.present && f.val ? *f.val : std::string(fallback);
    }

    static std::string braced(std::string_view command, std::string_view body) {
        return Output().add(command).add("{").add(body).add("}").take();
    }

    // One character of a property (an operator, a delimiter KaTeX lacks) as math.
    static std::string math_character(std::string_view character) {
        std::string out;
        rewrite_stretch(character, out, {.function_names = false});
        return trimmed(out);
    }

    std::optional<std::string> convert_structure(std::size_t index, Context context) const {
        const std::string_view name = node(index).name;
        if (name == "f") return fraction(index, context);
        if (name == "rad") return radical(index, context);
        if (name == "sSub" || name == "sSup" || name == "sSubSup") return scripts(index, context);
        if (name == "sPre")
            return Output().add("{}_{").add(arg(index, "sub", context)).add("}^{").add(arg(index, "sup", context))
                .add("}").add(arg(index, "e", context)).take();
        if (name == "nary") return nary(index, context);
        if (name == "d") return delimiters(index, context);
        if (name == "m") return matrix(index, context);
        if (name == "eqArr") return equation_array(index, context, "aligned");
        if (name == "acc") return accent(index, context);
        if (name == "bar")
            return braced(value_or(index, "barPr", "pos", "bot") == "top" ? "\\overline" : "\\underline",
                          arg(index, "e", context));
        if (name == "groupChr") return group_character(index, context);
        if (name == "limLow" || name == "limUpp") return limit(index, context, name == "limLow");
        if (name == "func") return Output().add(arg(index, "fName", context)).add(arg(index, "e", context)).take();
        if (name == "borderBox") return border_box(index, context);
        if (name == "phant") return phantom(index, context);
        return std::nullopt;
    }

    std::string fraction(std::size_t index, Context context) const {
        const std::string type = value_or(index, "fPr", "type", "bar");
        const std::string n = arg(index, "num", context);
        const std::string d = arg(index, "den", context);
        if (type == "lin" || type == "skw") return Output().add("{").add(n).add("}/{").add(d).add("}").take();
        if (type == "noBar") return Output().add("\\genfrac{}{}{0pt}{}{").add(n).add("}{").add(d).add("}").take();
        return Output().add("\\frac{").add(n).add("}{").add(d).add("}").take();
    }

    std::string radical(std::size_t index, Context context) const {
        const std::string degree = flag_on(index, "radPr", "degHide") ? std::string() : arg(index, "deg", context);
        if (degree.empty()) return braced("\\sqrt", arg(index, "e", context));
        return Output().add("\\sqrt[").add(degree).add("]{").add(arg(index, "e", context)).add("}").take();
    }

    // Sub- and superscripts; the primes a superscript begins with join the base's primes, and a
    // base that already carries a script of the same kind is grouped so the two do not clash.
    std::string scripts(std::size_t index, Context context) const {
        const std::string_view name = node(index).name;
        std::string base = arg(index, "e", context);
        const std::string sub = name == "sSup" ? std::string() : arg(index, "sub", context);
        std::string sup = name == "sSub" ? std::string() : arg(index, "sup", context);
        const std::size_t primes = std::min(sup.find_first_not_of('\''), sup.size());  // runs write primes as '
        sup.erase(0, primes);
        std::string marks = name == "sSub" ? "_" : primes > 0 ? "^" : "^'";
        if (name == "sSubSup") marks += "_";
        if (base.empty() || has_top_level_script(base, marks)) base = "{" + base + "}";
        Output out;
        out.add(base).add(std::string(primes, '\''));
        // After primes KaTeX takes a further superscript only before the subscript.
        const bool sup_first = primes > 0;
        const bool has_sup = name != "sSub" && !(primes > 0 && sup.empty());
        if (sup_first && has_sup) out.add("^{").add(sup).add("}");
        if (name != "sSup") out.add("_{").add(sub).add("}");
        if (!sup_first && has_sup) out.add("^{").add(sup).add("}");
        return out.take();
    }

    std::string nary(std::size_t index, Context context) const {
        static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kOperators{{
            {"\u2211", "\\sum"},    {"\u220F", "\\prod"},      {"\u2210", "\\coprod"},  {"\u222B", "\\int"},
            {"\u222C", "\\iint"},   {"\u222D", "\\iiint"},     {"\u222E", "\\oint"},    {"\u222F", "\\oiint"},
            {"\u2230", "\\oiiint"}, {"\u22C3", "\\bigcup"},    {"\u22C2", "\\bigcap"},  {"\u2A01", "\\bigoplus"},
            {"\u2A02", "\\bigotimes"}, {"\u2A00", "\\bigodot"}, {"\u2A04", "\\biguplus"}, {"\u22C1", "\\bigvee"},
            {"\u22C0", "\\bigwedge"},
        }};
        const Flag chr = property(index, "naryPr", "chr");
        const std::string character = chr.present && chr.val ? *chr.val : std::string("\u222B");
        std::string op;
        for (const auto& [c, latex] : kOperators)
            if (c == character) op = latex;
        const bool integral = op.ends_with("int") || character == "\u2232" || character == "\u2233";
        if (op.empty()) op = "\\mathop{" + math_character(character) + "}";
        const std::string location = value_or(index, "naryPr", "limLoc", integral ? "subSup" : "undOvr");
        const std::string sub = flag_on(index, "naryPr", "subHide") ? std::string() : arg(index, "sub", context);
        const std::string sup = flag_on(index, "naryPr", "supHide") ? std::string() : arg(index, "sup", context);
        Output out;
        out.add(op);
        if (location == "undOvr" && (!sub.empty() || !sup.empty())) out.add("\\limits");
        if (!sub.empty()) out.add("_{").add(sub).add("}");
        if (!sup.empty()) out.add("^{").add(sup).add("}");
        return out.add(arg(index, "e", context)).take();
    }

    std::string delimiters(std::size_t index, Context context) const {
        const std::string begin = value_or(index, "dPr", "begChr", "(");
        const std::string end = value_or(index, "dPr", "endChr", ")");
        if (begin == "{" && end.empty()) {
            if (const auto rows = only_equation_array(index)) return equation_array(*rows, context, "cases");
        }
        const std::string separator = value_or(index, "dPr", "sepChr", "|");
        const auto open = omml::delimiter_command(begin);
        const auto close = omml::delimiter_command(end);
        const auto middle = omml::delimiter_command(separator);
        Output out;
        out.add("\\left").add(open ? *open : ".");
        if (!open) out.add(math_character(begin));
        out.add(cells(index, context, separator.empty() ? "" : middle ? "\\middle" + *middle : math_character(separator)));
        if (!close) out.add(math_character(end));
        return out.add("\\right").add(close ? *close : ".").take();
    }

    // The m:eqArr that is all an m:d holds: Word's brace of cases.
    std::optional<std::size_t> only_equation_array(std::size_t index) const {
        std::optional<std::size_t> found;
        for (const std::size_t kid : node(index).kids) {
            if (node(kid).name.ends_with("Pr")) continue;
            if (node(kid).name != "e" || found) return std::nullopt;
            for (const std::size_t inner : node(kid).kids) {
                if (node(inner).name.ends_with("Pr")) continue;
                if (node(inner).name != "eqArr" || found) return std::nullopt;
                found = inner;
            }
        }
        return found;
    }

    // Each "e" of the array is a row whose & are its alignment points.
    std::string equation_array(std::size_t index, Context context, std::string_view environment) const {
        std::vector<std::string> rows;
        for (const std::size_t kid : node(index).kids)
            if (node(kid).name == "e") rows.push_back(argument(kid, {.function_name = context.function_name, .alignment = true}));
        return rows_of(environment, rows);
    }

    // The element's "e" children as arguments, joined.
    std::string cells(std::size_t index, Context context, std::string_view separator) const {
        Output out;
        bool first = true;
        for (const std::size_t kid : node(index).kids) {
            if (node(kid).name != "e") continue;
            if (!first) out.add(separator);
            first = false;
            out.add(argument(kid, {.function_name = context.function_name}));
        }
        return out.take();
    }

    static std::string rows_of(std::string_view environment, const std::vector<std::string>& rows) {
        Output out;
        out.add("\\begin{").add(environment).add("}");
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (i > 0) out.add(" \\\\ ");
            out.add(rows[i]);
        }
        return out.add("\\end{").add(environment).add("}").take();
    }

    std::string matrix(std::size_t index, Context context) const {
        std::vector<std::string> rows;
        for (const std::size_t kid : node(index).kids)
            if (node(kid).name == "mr") rows.push_back(cells(kid, context, " & "));
        return rows_of("matrix", rows);
    }

    std::string accent(std::size_t index, Context context) const {
        const Flag chr = property(index, "accPr", "chr");
        const std::string character = chr.present && chr.val ? *chr.val : std::string();
        const std::string body = arg(index, "e", context);
        if (const auto command = omml::accent_command(character)) return braced(wide_accent(*command, body), body);
        if (const auto command = omml::group_command(character, true)) return braced(*command, body);
        if (character == "\u0311") return Output().add("\\overset{\\frown}{").add(body).add("}").take();
        std::size_t at = 0;
        if (character.empty() || omml::is_combining_mark(next_code_point(character, at))) return body;
        return Output().add("\\overset{").add(math_character(character)).add("}{").add(body).add("}").take();
    }

    // Word stretches an accent over its whole base; KaTeX's narrow accents sit over one letter.
    static std::string_view wide_accent(std::string_view command, std::string_view body) {
        static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kWide{{
            {"\\hat", "\\widehat"}, {"\\tilde", "\\widetilde"}, {"\\bar", "\\overline"},
            {"\\check", "\\widecheck"}, {"\\vec", "\\overrightarrow"},
        }};
        std::size_t at = 0;
        if (!body.empty()) next_code_point(body, at);
        const bool one_character = at == body.size();
        const bool one_command = body.starts_with('\\') &&
                                 std::ranges::all_of(body.substr(1), [](char c) { return is_ascii_letter(c); });
        if (one_character || one_command) return command;
        for (const auto& [narrow, wide] : kWide)
            if (narrow == command) return wide;
        return command;
    }

    std::string group_character(std::size_t index, Context context) const {
        const std::string character = value_or(index, "groupChrPr", "chr", "\u23DF");
        const std::string body = arg(index, "e", context);
        const bool top = value_or(index, "groupChrPr", "pos", "bot") == "top";
        if (const auto command = omml::group_command(character, top)) return braced(*command, body);
        return Output().add(top ? "\\overset{" : "\\underset{").add(math_character(character)).add("}{").add(body)
            .add("}").take();
    }

    std::string limit(std::size_t index, Context context, bool lower) const {
        const std::string body = arg(index, "e", context);
        if (const auto command = limit_mark(index, lower, body)) return braced(*command, body);
        const std::string bound = arg(index, "lim", context);
        const bool scripted = std::ranges::find(kLimitOperators, body) != kLimitOperators.end() ||
                              body.starts_with("\\underbrace{") || body.starts_with("\\overbrace{");
        if (scripted) return Output().add(body).add(lower ? "_{" : "^{").add(bound).add("}").take();
        return Output().add(lower ? "\\underset{" : "\\overset{").add(bound).add("}{").add(body).add("}").take();
    }

    // A limit that is only an accent, a line or a brace character is that mark over or under the
    // base, as Word draws it.
    std::optional<std::string_view> limit_mark(std::size_t index, bool lower, std::string_view body) const {
        const auto bound = child(index, "lim");
        if (!bound) return std::nullopt;
        const std::string character = trimmed(plain_text(*bound));
        std::size_t at = 0;
        if (character.empty() || (next_code_point(character, at), at != character.size())) return std::nullopt;
        if (lower && (character == "\u0332" || character == "_")) return "\\underline";
        if (const auto command = omml::group_command(character, !lower)) return command;
        if (lower) return std::nullopt;
        if (const auto command = omml::accent_command(character)) return wide_accent(*command, body);
        return std::nullopt;
    }

    // The text of an argument that holds runs only; empty when it holds any structure.
    std::string plain_text(std::size_t index) const {
        std::string text;
        for (const std::size_t kid : node(index).kids) {
            const Node& child = node(kid);
            if (child.name == "t") text += child.text;
            else if (child.name == "r") text += plain_text(kid);
            else if (!child.name.ends_with("Pr")) return std::string();
        }
        return text;
    }

    // A box with every side hidden is only there for its strikes: Word's cancel marks.
    std::string border_box(std::size_t index, Context context) const {
        const std::string body = arg(index, "e", context);
        const auto has = [&](std::string_view name) { return flag_on(index, "borderBoxPr", name); };
        if (!(has("hideTop") && has("hideBot") && has("hideLeft") && has("hideRight"))) return braced("\\boxed", body);
        if (has("strikeBLTR") && has("strikeTLBR")) return braced("\\xcancel", body);
        if (has("strikeBLTR")) return braced("\\cancel", body);
        if (has("strikeTLBR")) return braced("\\bcancel", body);
        if (has("strikeH")) return braced("\\sout", body);
        return body;
    }

    // A hidden phantom keeps only the room it takes, in the directions it takes it.
    std::string phantom(std::size_t index, Context context) const {
        const std::string body = arg(index, "e", context);
        if (!off(property(index, "phantPr", "show"))) return body;
        const bool no_width = flag_on(index, "phantPr", "zeroWid");
        const bool no_height = flag_on(index, "phantPr", "zeroAsc") && flag_on(index, "phantPr", "zeroDesc");
        if (no_width && no_height) return std::string();
        return braced(no_width ? "\\vphantom" : no_height ? "\\hphantom" : "\\phantom", body);
    }

    const Tree& tree_;
};

}  // namespace

DocxPackageError omml_conversion_error(std::string message) { return xml_error(0, std::move(message)); }

DocxResult<std::string> omml_to_latex(std::string_view source) {
    ASSIGN_OR_RETURN(const Tree tree, read_tree(source));
    if (!tree.has_text) return std::unexpected(omml_conversion_error("the OMML formula did not contain editable mathematical text"));
    std::string latex = Converter(tree).argument(0, {});
    if (latex.empty()) return std::unexpected(omml_conversion_error("the OMML formula did not contain editable mathematical text"));
    return latex;
}

}  // namespace kevrano::api
