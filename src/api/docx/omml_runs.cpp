#include "api/docx/omml_runs.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "api/docx/omml_characters.hpp"
#include "base/unicode_text.hpp"

namespace kevrano::api::omml {

namespace {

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

// The names a plain run of letters stands for; a longer run that only begins with one is a word.
constexpr std::array<std::string_view, 11> kStretchFunctions{"arcsin", "arccos", "arctan", "sinh", "cosh", "tanh",
                                                             "sin",    "cos",    "tan",    "log",  "ln"};

// Word's space characters as the commands the export writes them for.
std::optional<std::string_view> space_command(char32_t c) {
    switch (c) {
        case U'\u2002':
            return "\\enspace ";
        case U'\u2003':
            return "\\quad ";
        case U'\u2004':
            return "\\;";
        case U'\u2009':
            return "\\,";
        case U'\u205F':
            return "\\:";
        default:
            return std::nullopt;
    }
}

bool starts_run(char32_t c) { return c == U'\t' || c == U'\n' || c == U'\r' || c == U' '; }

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
    const std::size_t item = last_item(out);
    if (mark == U'\u0338') {
        if (item != std::string::npos) out.insert(item, "\\not ");
        return;
    }
    const std::vector<std::string_view> commands = mark_commands(mark);
    if (commands.empty()) return;
    std::string marked = item == std::string::npos ? std::string() : trimmed(out.substr(item));
    if (item != std::string::npos) out.erase(item);
    for (const std::string_view command : commands) marked = std::string(command) + "{" + marked + "}";
    out += marked;
}

constexpr std::array<std::string_view, 28> kNameFunctions{
    "arcsin", "arccos", "arctan", "sin", "cos", "tan", "cot", "sec", "csc", "sinh", "cosh", "tanh", "log", "ln",
    "lg",     "exp",    "lim",    "max", "min", "sup", "inf", "det", "gcd", "arg",  "deg",  "dim",  "ker", "Pr"};

// The font command that draws a run's letters ("" for math italic).
std::string_view letter_font(const RunStyle& style) {
    const bool bold = style.sty == "b" || style.sty == "bi";
    if (style.scr == "double-struck") return "\\mathbb";
    if (style.scr == "fraktur") return "\\mathfrak";
    if (style.scr == "script") return "\\mathcal";
    if (style.scr == "monospace") return "\\mathtt";
    if (style.scr == "sans-serif")
        return bold ? kSansBold : style.sty == "i" ? "\\mathsfit" : "\\mathsf";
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
StyledCharacter styled(char32_t c, std::string_view run_font) {
    if (const auto alphanumeric = math_alphanumeric(c)) return *alphanumeric;
    if (c == U'l' && run_font == "\\mathcal") return {U'\u2113', ""};  // KaTeX's script has no small letters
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

}  // namespace

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool ends_with_control_word(std::string_view text) {
    std::size_t letters = text.size();
    while (letters > 0 && is_ascii_letter(text[letters - 1])) --letters;
    if (letters == text.size() || letters == 0 || text[letters - 1] != '\\') return false;
    std::size_t slashes = 0;
    for (std::size_t i = letters; i > 0 && text[i - 1] == '\\'; --i) ++slashes;
    return slashes % 2 == 1;
}

std::string trimmed(const std::string& text) { return std::string(base::trim_unicode_white_space(text)); }

void rewrite_stretch(std::string_view text, std::string& out, StretchRules rules) {
    std::size_t at = 0;
    while (at < text.size()) {
        if (is_ascii_letter(text[at])) {  // a whole word at a time: "single" holds no \sin
            std::size_t end = at;
            while (end < text.size() && is_ascii_letter(text[end])) ++end;
            const std::string_view word = text.substr(at, end - at);
            const bool name =
                rules.function_names && std::ranges::find(kStretchFunctions, word) != kStretchFunctions.end();
            if (name) out += '\\';
            out += word;
            if (name) out += ' ';
            at = end;
            continue;
        }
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
        if ((c == U'&' || c == U'#') && rules.alignment) {
            out += c == U'&' ? std::string_view("&") : kNumberMark;
            continue;
        }
        if (is_combining_mark(c)) {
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
        if (const auto command = space_command(c)) {  // kept where white space is trimmed
            out += *command;
            continue;
        }
        if (const auto label = circled_label(c)) {
            out += "\\textcircled{" + *label + "}";
            continue;
        }
        if (c == U'\u0131' || c == U'\u0237' || c == U'\u2113') {
            out += c == U'\u0131' ? "\\imath " : c == U'\u0237' ? "\\jmath " : "\\ell ";
            continue;
        }
        std::string_view replacement;
        for (const auto& [character, latex] : kCharacterTable)
            if (character == c) replacement = latex;
        if (!replacement.empty())
            out += replacement;
        else
            append_utf8(out, c);
    }
}

bool ends_with_stretch_function(std::string_view text) {
    std::size_t start = text.size();
    while (start > 0 && is_ascii_letter(text[start - 1])) --start;
    return std::ranges::find(kStretchFunctions, text.substr(start)) != kStretchFunctions.end();
}

bool is_name_function(std::string_view text) { return std::ranges::find(kNameFunctions, text) != kNameFunctions.end(); }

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
        const StyledCharacter first = styled(c, run_font);
        if (first.font.empty()) {
            append_utf8(plain, first.plain);
            continue;
        }
        std::string group;
        append_utf8(group, first.plain);
        while (at < text.size()) {
            std::size_t probe = at;
            const StyledCharacter more = styled(next_code_point(text, probe), run_font);
            if (more.font != first.font) break;
            append_utf8(group, more.plain);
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
        out += under_font(first.font, trimmed(inner));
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
        if (!body.empty()) out += under_font(font, body);
        body.clear();
    };
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t next = at;
        const char32_t c = next_code_point(text, next);
        if (c == kEnclosingCircle) {  // what the export writes for \textcircled of one character
            std::size_t last = body.size();
            while (last > 0 && (static_cast<unsigned char>(body[last - 1]) & 0xC0) == 0x80) --last;
            if (last > 0 && body[last - 1] != '}') {
                const std::string base = body.substr(last - 1);
                body.erase(last - 1);
                flush();
                out += "\\textcircled{" + base + "}";
            }
        } else if (refused_in_text(c)) {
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
            // TeX's text ligatures (-- and --- as dashes, `` and '' as quotes) would change the text.
            if ((c == U'-' || c == U'`' || c == U'\'') && body.ends_with(static_cast<char>(c))) body += "{}";
            body.append(text.substr(at, next - at));
        }
        at = next;
    }
    flush();
}

}  // namespace kevrano::api::omml
