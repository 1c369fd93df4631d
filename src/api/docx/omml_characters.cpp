/*
 * Translates single characters of Word formulas into the LaTeX that KaTeX can draw: styled
 * letters, delimiters, accents, braces, arrows and Symbol font codes. The functions are lookups in
 * constant tables or arithmetic on Unicode ranges, keep no state between calls and can be called
 * in any order. Those returning an optional give nullopt for a character they do not know and
 * leave the fallback to the caller. Some take a code point and others the character as a UTF-8
 * string; next_code_point and append_utf8 convert between the two.
 */
#include "api/docx/omml_characters.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace kevrano::api::omml {

// Requires at to be less than text.size() and moves it past the character read. The text is taken
// to be well-formed UTF-8, as continuation bytes are not checked.
char32_t next_code_point(std::string_view text, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The mask removes the length bits of the lead byte, and each further byte adds six bits: E2
    // 88 80 gives 0x2, then 0x88, then 0x2200.
    char32_t value = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (std::size_t i = 1; i < length && at + i < text.size(); ++i)
        value = (value << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    // A character cut off at the end of the text leaves at on text.size(), not beyond it. The
    // position grows with every call, so a loop over the text comes to an end.
    at = std::min(text.size(), at + length);
    return value;
}

// The inverse of next_code_point: the top bits go into the lead byte and six bits into each byte
// after it, so U+2200 is written as E2 88 80. The last branch expects a value of at most 0x10FFFF.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// A font may itself contain open braces, as a command nested in another does, so one closing brace
// is added for each of them besides the one opened here. "\mathbf" and "x" give "\mathbf{x}"; a
// font with one open brace ends in two closing ones.
std::string under_font(std::string_view font, std::string_view inner) {
    return std::string(font) + "{" + std::string(inner) + std::string(1 + std::ranges::count(font, '{'), '}');
}

namespace {

// The alphabets of U+1D400…U+1D6A3 in Unicode's order, 52 letters each. KaTeX's math mode has
// no bold script, fraktur or sans-serif: script and fraktur keep their family, bold sans-serif
// is drawn in text mode.
constexpr std::array<std::string_view, 13> kLatinFonts{
    "\\mathbf", "", "\\boldsymbol", "\\mathcal", "\\mathcal", "\\mathfrak", "\\mathbb",
    "\\mathfrak", "\\mathsf", kSansBold, "\\mathsfit", kSansBold, "\\mathtt"};
// U+1D6A8…U+1D7C9: bold, italic, bold italic, sans-serif bold, sans-serif bold italic, 58 each.
constexpr std::array<std::string_view, 5> kGreekFonts{"\\mathbf", "", "\\boldsymbol", "\\mathbf", "\\boldsymbol"};
// U+1D7CE…U+1D7FF: bold, double-struck, sans-serif, sans-serif bold, monospace, 10 each.
constexpr std::array<std::string_view, 5> kDigitFonts{"\\mathbf", "\\mathbb", "\\mathsf", kSansBold, "\\mathtt"};
// The mathematical Greek alphabets: 25 capitals, nabla, 25 small letters, then these.
constexpr std::array<char32_t, 7> kGreekTail{U'\u2202', U'\u03F5', U'\u03D1', U'\u03F0',
                                             U'\u03D5', U'\u03F1', U'\u03D6'};

// Letters that Unicode placed in Letterlike Symbols before the mathematical alphabets existed.
// The differential d and the constants e, i, j are upright letters: KaTeX has no small double-struck.
constexpr std::array<std::pair<char32_t, StyledCharacter>, 29> kLetterlike{{
    {U'\u2102', {U'C', "\\mathbb"}},   {U'\u210D', {U'H', "\\mathbb"}},   {U'\u2115', {U'N', "\\mathbb"}},
    {U'\u2119', {U'P', "\\mathbb"}},   {U'\u211A', {U'Q', "\\mathbb"}},   {U'\u211D', {U'R', "\\mathbb"}},
    {U'\u2124', {U'Z', "\\mathbb"}},   {U'\u2145', {U'D', "\\mathbb"}},   {U'\u2146', {U'd', "\\mathrm"}},
    {U'\u2147', {U'e', "\\mathrm"}},   {U'\u2148', {U'i', "\\mathrm"}},   {U'\u2149', {U'j', "\\mathrm"}},
    {U'\u210E', {U'h', ""}},           {U'\u212C', {U'B', "\\mathcal"}},  {U'\u2130', {U'E', "\\mathcal"}},
    {U'\u2131', {U'F', "\\mathcal"}},  {U'\u210B', {U'H', "\\mathcal"}},  {U'\u2110', {U'I', "\\mathcal"}},
    {U'\u2112', {U'L', "\\mathcal"}},  {U'\u2133', {U'M', "\\mathcal"}},  {U'\u211B', {U'R', "\\mathcal"}},
    {U'\u212F', {U'e', "\\mathcal"}},  {U'\u210A', {U'g', "\\mathcal"}},  {U'\u2134', {U'o', "\\mathcal"}},
    {U'\u212D', {U'C', "\\mathfrak"}}, {U'\u210C', {U'H', "\\mathfrak"}}, {U'\u2111', {U'I', "\\mathfrak"}},
    {U'\u211C', {U'R', "\\mathfrak"}}, {U'\u2128', {U'Z', "\\mathfrak"}},
}};

}  // namespace

// Splits a styled letter into its plain character and the font command to put around it. The
// single exceptions are tested before the range that contains them, because the arithmetic of the
// range would give them a different answer.
std::optional<StyledCharacter> math_alphanumeric(char32_t c) {
    // KaTeX's script fonts have capitals only: the script l is the one small letter it draws.
    if (c == 0x1D4C1 || c == 0x1D4F5) return StyledCharacter{U'\u2113', c == 0x1D4C1 ? "" : "\\boldsymbol"};
    if (c >= 0x1D400 && c <= 0x1D6A3) {
        // The remainder selects the letter and the quotient the alphabet. U+1D56C lies 364 after
        // the start, which is 7 times 52 with remainder 0: the letter A with kLatinFonts[7],
        // "\mathfrak".
        const char32_t k = (c - 0x1D400) % 52;
        return StyledCharacter{k < 26 ? U'A' + k : U'a' + (k - 26), kLatinFonts[(c - 0x1D400) / 52]};
    }
    if (c == 0x1D6A4) return StyledCharacter{U'\u0131', ""};  // dotless i, drawn as \imath
    if (c == 0x1D6A5) return StyledCharacter{U'\u0237', ""};  // dotless j, drawn as \jmath
    // Five alphabets of 58 characters fill this range exactly, so the index into kGreekFonts stays
    // between 0 and 4.
    if (c >= 0x1D6A8 && c <= 0x1D7C9) {
        // Math italic capitals: KaTeX draws plain Greek capitals upright, the character itself slanted.
        if (c >= 0x1D6E2 && c < 0x1D6E2 + 25) return StyledCharacter{c, ""};
        // U+1D6C2 lies 26 after the start, so it is the first small letter of the first alphabet:
        // alpha in "\mathbf". The italic nabla and small letters also get here, since the test
        // above takes only the 25 italic capitals.
        const char32_t k = (c - 0x1D6A8) % 58;
        // Position 17 is the capital theta symbol. Counting on from alpha would give U+03A2, which
        // Unicode leaves unassigned.
        const char32_t plain = k < 25 ? (k == 17 ? U'\u03F4' : U'\u0391' + k)
                               : k == 25 ? U'\u2207'
                               : k < 51  ? U'\u03B1' + (k - 26)
                                         : kGreekTail[k - 51];
        return StyledCharacter{plain, kGreekFonts[(c - 0x1D6A8) / 58]};
    }
    // The bold digammas lie between the Greek letters and the digits and fit neither calculation.
    if (c == 0x1D7CA || c == 0x1D7CB) return StyledCharacter{c == 0x1D7CA ? U'\u03DC' : U'\u03DD', "\\mathbf"};
    // Ten digits for each font: U+1D7DB lies 13 after the start, which gives the digit 3 with
    // kDigitFonts[1], "\mathbb".
    if (c >= 0x1D7CE && c <= 0x1D7FF)
        return StyledCharacter{U'0' + (c - 0x1D7CE) % 10, kDigitFonts[(c - 0x1D7CE) / 10]};
    // These letters lie outside the ranges above and follow no pattern, so they are searched one
    // by one: U+211D gives R with "\mathbb".
    for (const auto& [letter, styled] : kLetterlike)
        if (letter == c) return styled;
    return std::nullopt;
}

// Look-alikes share one command: "<", U+27E8, U+2329 and U+3008 all become "\langle". The whole
// string has to match, so two characters together give nullopt.
std::optional<std::string> delimiter_command(std::string_view c) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 36> kDelimiters{{
        {"", "."},        {"(", "("},        {")", ")"},        {"[", "["},        {"]", "]"},
        {"{", "\\{"},     {"}", "\\}"},      {"|", "|"},        {"/", "/"},        {"\\", "\\backslash"},
        {"<", "\\langle"}, {">", "\\rangle"}, {"\u2223", "|"},  {"\u2016", "\\|"}, {"\u2225", "\\|"},
        {"\u27E8", "\\langle"}, {"\u2329", "\\langle"}, {"\u3008", "\\langle"},
        {"\u27E9", "\\rangle"}, {"\u232A", "\\rangle"}, {"\u3009", "\\rangle"},
        {"\u230A", "\\lfloor"}, {"\u230B", "\\rfloor"}, {"\u2308", "\\lceil"}, {"\u2309", "\\rceil"},
        {"\u23B0", "\\lmoustache"}, {"\u23B1", "\\rmoustache"}, {"\u27EE", "\\lgroup"}, {"\u27EF", "\\rgroup"},
        {"\u2191", "\\uparrow"}, {"\u2193", "\\downarrow"}, {"\u2195", "\\updownarrow"},
        {"\u21D1", "\\Uparrow"}, {"\u21D3", "\\Downarrow"}, {"\u21D5", "\\Updownarrow"}, {"\u2502", "|"},
    }};
    for (const auto& [character, latex] : kDelimiters)
        if (character == c) return std::string(latex);
    return std::nullopt;
}

// Spacing and combining forms of an accent give the same command: U+0301, U+00B4 and U+02CA are
// all "\acute". An arrow means an accent here, so U+2192 is "\vec", while group_command and
// extensible_arrow answer differently for the same character.
std::optional<std::string_view> accent_command(std::string_view c) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 40> kAccents{{
        {"", "\\hat"},        {"\u0302", "\\hat"},  {"^", "\\hat"},      {"\u02C6", "\\hat"},
        {"\u0300", "\\grave"}, {"`", "\\grave"},    {"\u0301", "\\acute"}, {"\u00B4", "\\acute"},
        {"\u02CA", "\\acute"}, {"\u02CB", "\\grave"}, {"\u0303", "\\tilde"}, {"~", "\\tilde"},
        {"\u02DC", "\\tilde"}, {"\u0304", "\\bar"},  {"\u0305", "\\bar"},  {"\u00AF", "\\bar"},
        {"\u203E", "\\bar"},  {"\u02C9", "\\bar"},  {"\u0306", "\\breve"}, {"\u02D8", "\\breve"},
        {"\u0307", "\\dot"},  {"\u02D9", "\\dot"},  {"\u0308", "\\ddot"}, {"\u00A8", "\\ddot"},
        {"\u20DB", "\\dddot"}, {"\u20DC", "\\ddddot"}, {"\u030A", "\\mathring"}, {"\u02DA", "\\mathring"},
        {"\u030C", "\\check"}, {"\u02C7", "\\check"}, {"\u20D7", "\\vec"}, {"\u2192", "\\vec"},
        {"\u20D6", "\\overleftarrow"}, {"\u2190", "\\overleftarrow"}, {"\u20E1", "\\overleftrightarrow"},
        {"\u2194", "\\overleftrightarrow"}, {"\u20D0", "\\overleftharpoon"}, {"\u21BC", "\\overleftharpoon"},
        {"\u20D1", "\\overrightharpoon"}, {"\u21C0", "\\overrightharpoon"},
    }};
    for (const auto& [character, command] : kAccents)
        if (character == c) return command;
    return std::nullopt;
}

// Returns a list because some marks need a command twice: the double low line U+0333 is two
// underlines. An empty list means that the mark has no equivalent.
std::vector<std::string_view> mark_commands(char32_t mark) {
    switch (mark) {
        // The marks below the letter are listed here because the accent table covers only marks
        // above it.
        case U'\u0320':
        case U'\u0331':
        case U'\u0332':
            return {"\\underline"};
        case U'\u0333':
            return {"\\underline", "\\underline"};
        case U'\u0330':
            return {"\\utilde"};
        case U'\u033F':
            return {"\\bar", "\\bar"};
        case kEnclosingCircle:
            return {"\\textcircled"};
        default:
            break;
    }
    // The accent table is keyed by UTF-8 strings, so the code point is encoded before the lookup;
    // U+0307, for example, comes back as "\dot".
    std::string character;
    append_utf8(character, mark);
    if (const auto command = accent_command(character)) return {*command};
    return {};
}

std::optional<char32_t> symbol_font_character(char32_t code) {
    // 0x20 to 0x7E, then 0xA0 to 0xFF; 0 where the font has only a piece of a larger glyph.
    using namespace std::string_view_literals;
    // The position in the string is the code minus 0x20, so an entry added or dropped would shift
    // all that follow. The sv suffix keeps the length: a view made from a plain pointer would end
    // at the zero that stands for code 0x60.
    static constexpr std::u32string_view kLow =
        U" !\u2200#\u2203%&\u220B()\u2217+,\u2212./0123456789:;<=>?\u2245\u0391\u0392\u03A7\u0394\u0395"
        U"\u03A6\u0393\u0397\u0399\u03D1\u039A\u039B\u039C\u039D\u039F\u03A0\u0398\u03A1\u03A3\u03A4"
        U"\u03A5\u03C2\u03A9\u039E\u03A8\u0396[\u2234]\u22A5_\0\u03B1\u03B2\u03C7\u03B4\u03B5\u03C6"
        U"\u03B3\u03B7\u03B9\u03D5\u03BA\u03BB\u03BC\u03BD\u03BF\u03C0\u03B8\u03C1\u03C3\u03C4\u03C5"
        U"\u03D6\u03C9\u03BE\u03C8\u03B6{|}\u223C"sv;
    // Counted from 0xA0 in the same way: code 0xA5 is entry 5, the infinity sign. The gaps have to
    // stay filled with zeros to keep later entries in place.
    static constexpr std::u32string_view kHigh =
        U"\u20AC\u03D2\u2032\u2264\u2044\u221E\u0192\u2663\u2666\u2665\u2660\u2194\u2190\u2191\u2192"
        U"\u2193\u00B0\u00B1\u2033\u2265\u00D7\u221D\u2202\u2022\u00F7\u2260\u2261\u2248\u2026\0\0"
        U"\u21B5\u2135\u2111\u211C\u2118\u2297\u2295\u2205\u2229\u222A\u2283\u2287\u2284\u2282\u2286"
        U"\u2208\u2209\u2220\u2207\u00AE\u00A9\u2122\u220F\u221A\u22C5\u00AC\u2227\u2228\u21D4\u21D0"
        U"\u21D1\u21D2\u21D3\u25CA\u2329\u00AE\u00A9\u2122\u2211\0\0\0\0\0\0\0\0\0\0\0\u232A\u222B"sv;
    char32_t c = 0;
    // The lower bound is tested first because the subtraction is unsigned. Codes outside both
    // tables, such as 0x7F, leave c at 0 and end as nullopt, just like the gaps.
    if (code >= 0x20 && code < 0x20 + kLow.size()) c = kLow[code - 0x20];
    if (code >= 0xA0 && code < 0xA0 + kHigh.size()) c = kHigh[code - 0xA0];
    if (c == 0) return std::nullopt;
    return c;
}

// Gives the text inside the circle, which can have two digits: U+2473 lies 19 after U+2460 and
// becomes "20". The circled zero stands apart from the other numbers in Unicode and needs its own
// line.
std::optional<std::string> circled_label(char32_t c) {
    if (c >= U'\u2460' && c <= U'\u2473') return std::to_string(c - U'\u2460' + 1);
    if (c == U'\u24EA') return "0";
    if (c >= U'\u24B6' && c <= U'\u24CF') return std::string(1, static_cast<char>('A' + (c - U'\u24B6')));
    if (c >= U'\u24D0' && c <= U'\u24E9') return std::string(1, static_cast<char>('a' + (c - U'\u24D0')));
    return std::nullopt;
}

std::optional<std::string_view> group_command(std::string_view c, bool top) {
    // The brace, bracket and parenthesis glyphs say their side themselves.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kFixed{{
        {"\u23DE", "\\overbrace"}, {"\uFE37", "\\overbrace"}, {"\u23DF", "\\underbrace"},
        {"\uFE38", "\\underbrace"}, {"\u23B4", "\\overbracket"}, {"\u23B5", "\\underbracket"},
        {"\u23DC", "\\overgroup"}, {"\u23DD", "\\undergroup"},
    }};
    for (const auto& [character, command] : kFixed)
        if (character == c) return command;
    if (c == "\u2192") return top ? "\\overrightarrow" : "\\underrightarrow";
    if (c == "\u2190") return top ? "\\overleftarrow" : "\\underleftarrow";
    if (c == "\u2194") return top ? "\\overleftrightarrow" : "\\underleftrightarrow";
    return std::nullopt;
}

std::optional<std::string_view> extensible_arrow(std::string_view c) {
    // The array size has to equal the number of rows. A spare slot would hold two empty views, and
    // an empty argument would then match it and get an empty command instead of nullopt.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kArrows{{
        {"\u2192", "\\xrightarrow"},
        {"\u2190", "\\xleftarrow"},
        {"\u2194", "\\xleftrightarrow"},
        {"\u21D2", "\\xRightarrow"},
        {"\u21D0", "\\xLeftarrow"},
        {"\u21D4", "\\xLeftrightarrow"},
        {"\u21AA", "\\xhookrightarrow"},
        {"\u21A9", "\\xhookleftarrow"},
        {"\u21A6", "\\xmapsto"},
        {"\u21C0", "\\xrightharpoonup"},
        {"\u21C1", "\\xrightharpoondown"},
        {"\u21BC", "\\xleftharpoonup"},
        {"\u21BD", "\\xleftharpoondown"},
        {"\u21CC", "\\xrightleftharpoons"},
        {"\u21CB", "\\xleftrightharpoons"},
        {"\u21A0", "\\xtwoheadrightarrow"},
        {"\u219E", "\\xtwoheadleftarrow"},
        {"\u21C4", "\\xrightleftarrows"},
    }};
    for (const auto& [character, command] : kArrows)
        if (character == c) return command;
    return std::nullopt;
}

// The range is the block of combining diacritical marks and ends at U+036F, so U+20D7, which
// accent_command knows, lies outside it.
bool is_combining_mark(char32_t c) { return (c >= 0x0300 && c <= 0x036F) || c == kEnclosingCircle; }

// Combining marks are refused as a group and other characters by range. Both ends of a range
// belong to it: U+2211 is refused by the range from U+220F, while U+2212 is not. The whole list is
// searched, so its order does not affect the result.
bool refused_in_text(char32_t c) {
    static constexpr std::array<std::pair<char32_t, char32_t>, 31> kRanges{{
        {0x2028, 0x2029}, {0x203C, 0x203C}, {0x210B, 0x210C}, {0x2110, 0x2110}, {0x2112, 0x2112},
        {0x211B, 0x211B}, {0x2128, 0x2128}, {0x212C, 0x212D}, {0x2130, 0x2131}, {0x2133, 0x2133},
        {0x21A4, 0x21A4}, {0x2209, 0x2209}, {0x220C, 0x220C}, {0x220F, 0x2211}, {0x222B, 0x2230},
        {0x2237, 0x2237}, {0x2239, 0x2239}, {0x2254, 0x2255}, {0x2258, 0x225B}, {0x225D, 0x2260},
        {0x22C0, 0x22C3}, {0x231C, 0x231F}, {0x27C2, 0x27C2}, {0x27E6, 0x27E7}, {0x2983, 0x2984},
        {0x29B5, 0x29B5}, {0x2A00, 0x2A02}, {0x2A04, 0x2A04}, {0x2A06, 0x2A06}, {0x2A74, 0x2A74},
        {0x1D6A4, 0x1D6A5},
    }};
    if (is_combining_mark(c)) return true;
    return std::ranges::any_of(kRanges, [c](const auto& range) { return c >= range.first && c <= range.second; });
}

}  // namespace kevrano::api::omml
