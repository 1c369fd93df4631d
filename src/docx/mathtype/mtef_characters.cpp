/*
 * Chooses the LaTeX for single MTEF characters and for runs of letters. Converter::character asks
 * listed_character first and falls back on plain_character, which passes what it does not replace
 * to escape_latex_char. Letters take another path: Converter::line finds a run with plain_letter
 * and continues_letters, gathers it into one string and hands it to styled_letters with the run's
 * first node, whose typeface and style stand for the whole run. Nothing here keeps state between
 * calls.
 */
#include "docx/mathtype/mtef_characters.hpp"

#include <algorithm>
#include <utility>

#include "base/unicode_text.hpp"
#include "docx/mathtype/mtef_latex_text.hpp"

namespace kevrano::docx {

namespace mtef_latex {
namespace {

// Searched from the top, so with a repeated code the first row would win. The blank after a
// control word keeps the next letter out of the command name. An empty text is still a listed
// answer: 0xEB01 writes nothing and is not reported as unsupported.
constexpr std::pair<std::uint16_t, std::string_view> kCharacters[] = {
    {0x0009, "\\quad "},
    {0x0020, " "},
    {0x00A0, "\\ "},
    {0x00B0, "^{\\circ}"},
    {0x00B1, "\\pm "},
    {0x00B7, "\\cdot "},
    {0x00D7, "\\times "},
    {0x00F7, "\\div "},
    {0x0192, "\\mathit{f}"},
    {0x02C6, "\\hat{}"},
    {0x0302, "\\hat{}"},
    {0x0393, "\\Gamma "},
    {0x0394, "\\Delta "},
    {0x0398, "\\Theta "},
    {0x039B, "\\Lambda "},
    {0x03A0, "\\Pi "},
    {0x03A3, "\\Sigma "},
    {0x03A6, "\\Phi "},
    {0x03A9, "\\Omega "},
    {0x03B1, "\\alpha "},
    {0x03B2, "\\beta "},
    {0x03B3, "\\gamma "},
    {0x03B4, "\\delta "},
    {0x03B5, "\\varepsilon "},
    {0x03B6, "\\zeta "},
    {0x03B7, "\\eta "},
    {0x03B8, "\\theta "},
    {0x03BB, "\\lambda "},
    {0x03BC, "\\mu "},
    {0x03C0, "\\pi "},
    {0x03C1, "\\rho "},
    {0x03C3, "\\sigma "},
    {0x03C6, "\\varphi "},
    {0x03C9, "\\omega "},
    {0x2013, "-"},
    {0x2022, "\\bullet "},
    {0x2026, "\\ldots "},
    {0x2032, "'"},
    {0x2033, "''"},
    // Letterlike letters KaTeX has no font for: the script l it draws as \ell, the differential d
    // and the constants upright, the other small script letters as KaTeX's script draws them (plain).
    {0x210A, "\\mathcal{g}"},
    {0x2113, "\\ell "},
    {0x212F, "\\mathcal{e}"},
    {0x2134, "\\mathcal{o}"},
    {0x2146, "\\mathrm{d}"},
    {0x2147, "\\mathrm{e}"},
    {0x2148, "\\mathrm{i}"},
    {0x2149, "\\mathrm{j}"},
    {0x2190, "\\leftarrow "},
    {0x2192, "\\rightarrow "},
    {0x2194, "\\leftrightarrow "},
    {0x21D2, "\\Rightarrow "},
    {0x21D4, "\\Leftrightarrow "},
    {0x2200, "\\forall "},
    {0x2202, "\\partial "},
    {0x2203, "\\exists "},
    {0x2205, "\\varnothing "},
    {0x2206, "\\Delta "},
    {0x2207, "\\nabla "},
    {0x2208, "\\in "},
    {0x2209, "\\notin "},
    {0x220B, "\\ni "},
    {0x220F, "\\prod "},
    {0x2210, "\\coprod "},
    {0x2211, "\\sum "},
    {0x2212, "-"},
    {0x221A, "\\sqrt{}"},
    {0x221D, "\\propto "},
    {0x221E, "\\infty "},
    {0x2220, "\\angle "},
    {0x2223, "\\mid "},
    {0x2225, "\\parallel "},
    {0x222B, "\\int "},
    {0x222C, "\\iint "},
    {0x222D, "\\iiint "},
    {0x222E, "\\oint "},
    {0x222F, "\\oiint "},
    {0x2230, "\\oiiint "},
    {0x2232, "\\oint "},
    {0x2233, "\\oint "},
    {0x2234, "\\therefore "},
    {0x2235, "\\because "},
    {0x223C, "\\sim "},
    {0x2248, "\\approx "},
    {0x2260, "\\ne "},
    {0x2261, "\\equiv "},
    {0x2264, "\\le "},
    {0x2265, "\\ge "},
    {0x2282, "\\subset "},
    {0x2283, "\\supset "},
    {0x2286, "\\subseteq "},
    {0x2287, "\\supseteq "},
    {0x2295, "\\oplus "},
    {0x22A5, "\\perp "},
    {0x22C0, "\\bigwedge "},
    {0x22C1, "\\bigvee "},
    {0x22C2, "\\bigcap "},
    {0x22C3, "\\bigcup "},
    {0x22C5, "\\cdot "},
    {0x2A00, "\\bigodot "},
    {0x2A01, "\\bigoplus "},
    {0x2A02, "\\bigotimes "},
    {0x2A04, "\\biguplus "},
    {0x2A06, "\\bigsqcup "},
    // MathType's own code points (private use, which KaTeX cannot read): its bullet and its spaces.
    {0xE98F, "\\bullet "},
    {0xEB01, ""},
    {0xEB02, "\\ "},
    {0xEB04, "\\enspace "},
    {0xEB05, "\\quad "},
    {0xEB08, "\\,"},
    {0xEF01, ""},
    {0xEF02, "\\hspace{1pt}"},
    {0xEF03, "\\:"},
    {0xEF04, "\\;"},
    {0xEF05, "\\quad "},
    {0xEF06, "\\qquad "},
    {0xEF07, "\\,"},
};

// styled_letters puts a backslash before these, so a name may stand here only if KaTeX defines the
// command.
constexpr std::string_view kOperatorNames[] = {
    "arccos", "arcsin", "arctan", "arg", "cos", "cosh", "cot", "coth", "csc", "deg", "det",  "dim", "exp", "gcd", "hom",
    "inf",    "ker",    "lg",     "lim", "ln",  "log",  "max", "min",  "sec", "sin", "sinh", "sup", "tan", "tanh"};

}  // namespace

std::optional<std::string_view> listed_character(std::uint16_t mtcode) {
    const auto row =
        std::find_if(std::begin(kCharacters), std::end(kCharacters), [&](const auto& r) { return r.first == mtcode; });
    return row != std::end(kCharacters) ? std::optional(row->second) : std::nullopt;
}

std::string plain_character(std::uint32_t c) {
    // Has to come before the next test, whose range 0xE000 to 0xF8FF includes these codes: 0xEF08
    // would otherwise be drawn as a square.
    if (c >= 0xEF00 && c <= 0xEF0F) return "";  // the rest of MathType's spaces
    if (c >= 0xE000 && c <= 0xF8FF) return "\\square";
    // A mark with an accent command is set over an empty group, as it has no base here; the others
    // in the block are dropped.
    if (c >= 0x0300 && c <= 0x036F) {
        switch (c) {
            case 0x0300:
                return "\\grave{}";
            case 0x0301:
                return "\\acute{}";
            case 0x0303:
                return "\\tilde{}";
            case 0x0304:
                return "\\bar{}";
            case 0x0306:
                return "\\breve{}";
            case 0x0307:
                return "\\dot{}";
            case 0x0308:
                return "\\ddot{}";
            case 0x030C:
                return "\\check{}";
            default:
                return "";
        }
    }
    if (c == 0x2028 || c == 0x2029) return " ";
    return escape_latex_char(c);
}

bool plain_letter(const MtefNode& n) {
    // The range test comes before the cast: 0x0141 cut to a char is 0x41, an 'A', and would pass
    // as a letter.
    return n.kind == MtefNode::Kind::Character && n.embellishments.empty() && n.mtcode && *n.mtcode < 0x80 &&
           ascii_letter(static_cast<char>(*n.mtcode));
}

// `first` itself passes when it is a plain letter, so a scan may start on it and still end at
// least one node further.
bool continues_letters(const MtefNode& first, const MtefNode& n) {
    if (n.kind != MtefNode::Kind::Character || n.typeface != first.typeface || n.char_style != first.char_style)
        return false;
    // Spaces join the run just for the text styles, since \text keeps them while math mode ignores
    // them.
    const bool text = first.typeface == kTextStyle || first.typeface == kFullWidthTextStyle;
    return plain_letter(n) || (text && n.embellishments.empty() && n.mtcode == 0x20);
}

// The whole run has to match, case included: "sin" is found, "Sin" and "sinx" are not.
bool operator_name(std::string_view letters) {
    return std::find(std::begin(kOperatorNames), std::end(kOperatorNames), letters) != std::end(kOperatorNames);
}

std::string styled_letters(const MtefNode& first, std::string_view letters) {
    const std::string text(letters);
    const bool bold = first.char_style & kMtefBold, italic = first.char_style & kMtefItalic;
    // Comes before the bold test, so a bold function name is still an operator: "sin" gives \sin
    // and "foo" gives \mathrm{foo}.
    if (first.typeface == kFunctionStyle) return operator_name(letters) ? "\\" + text + " " : "\\mathrm{" + text + "}";
    if (bold) return (italic ? "\\boldsymbol{" : "\\mathbf{") + text + "}";
    // Reached after bold but before italic: "max" in italic variables still becomes \max, whereas
    // bold "max" has already become \mathbf{max}.
    if (operator_name(letters)) return "\\" + text + " ";
    if (italic) return text;
    if (first.typeface == kTextStyle || first.typeface == kFullWidthTextStyle) return "\\text{" + text + "}";
    return "\\mathrm{" + text + "}";
}

}  // namespace mtef_latex

std::string escape_latex_char(std::uint32_t c) {
    switch (c) {
        case '#':
        case '$':
        case '%':
        case '&':
        case '_':
        case '{':
        case '}':
            return std::string("\\") + static_cast<char>(c);
        case '\\':
            // Doubling the backslash would write a row break instead of the sign.
            return "\\backslash ";
        // Written raw, this sign would open a superscript, and the tilde below would be a no-break
        // space.
        case '^':
            return "\\hat{}";
        case '~':
            return "\\sim ";
        default:
            break;
    }
    std::string out;
    base::append_utf8(out, c);
    return out;
}

}  // namespace kevrano::docx
