#pragma once
// Single characters of Office Math in the forms KaTeX draws: mathematical alphanumerics as a font
// command over the plain letter, delimiters and accents as commands, and what text mode refuses.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kevrano::api::omml {

// The code point at `at` (a lenient UTF-8 read: the reader has checked the text), moving past it.
char32_t next_code_point(std::string_view text, std::size_t& at);
void append_utf8(std::string& out, char32_t c);

// KaTeX draws bold sans-serif only in text mode (and has no bold italic one): this font opens
// two groups.
inline constexpr std::string_view kSansBold = "\\textsf{\\textbf";

// `inner` under a font command (kSansBold included), with every group it opens closed.
std::string under_font(std::string_view font, std::string_view inner);

// 𝐞, ℝ, 𝔤, 𝟙 … as the plain character under a font command ("" where math italic draws it).
struct StyledCharacter {
    char32_t plain;
    std::string_view font;
};
std::optional<StyledCharacter> math_alphanumeric(char32_t c);

// What follows \left, \middle or \right for an m:d character ("." for none); nullopt when KaTeX
// has no such delimiter.
std::optional<std::string> delimiter_command(std::string_view character);

// The accent command for an m:acc character; nullopt when KaTeX has none.
std::optional<std::string_view> accent_command(std::string_view character);

// The command for an m:groupChr character above (top) or below the base; nullopt when none.
std::optional<std::string_view> group_command(std::string_view character, bool top);

// The arrow with text (\xrightarrow …) drawn by an arrow character; nullopt for other characters.
std::optional<std::string_view> extensible_arrow(std::string_view character);

// The commands that draw a combining mark over (or under) a base, outermost last: the double
// overline is two bars; empty when KaTeX has none.
std::vector<std::string_view> mark_commands(char32_t mark);

// ① to ⑳, ⓪, Ⓐ to ⓩ as what \textcircled holds ("1", "A" …); nullopt for other characters.
std::optional<std::string> circled_label(char32_t c);

// The character of the Symbol font's code 0x20 to 0xFF (Word writes F020 to F0FF); nullopt
// where the font has a glyph piece (bracket parts) or nothing.
std::optional<char32_t> symbol_font_character(char32_t code);

// The combining marks KaTeX refuses on their own (and over most characters).
// The combining enclosing circle, which the export writes after one character of \textcircled.
inline constexpr char32_t kEnclosingCircle = U'\u20DD';
bool is_combining_mark(char32_t c);

// KaTeX knows these only in math mode (or not at all on their own), so text mode must leave them.
bool refused_in_text(char32_t c);

}  // namespace kevrano::api::omml
