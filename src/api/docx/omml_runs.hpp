#pragma once
// The text of Office Math runs as LaTeX: the plain character rules of a stretch, run styles
// (m:sty, m:scr) as font commands, and ordinary text (m:nor) in text mode.
#include <string>
#include <string_view>

namespace kevrano::api::omml {

// What a "#" in a row of an equation array becomes: Word's mark before the row's number. XML
// text cannot hold this character.
inline constexpr std::string_view kNumberMark = "\x1F";

// How the characters of a stretch are rewritten beyond the plain rules.
struct StretchRules {
    bool function_names = true;  // sin, cos … become commands
    bool alignment = false;      // & is an alignment point of an equation array, # its row's number mark
};

// How a run is drawn: m:nor (ordinary text), m:sty and m:scr.
struct RunStyle {
    bool normal_text = false;
    std::string sty = "i";
    std::string scr = "roman";
    bool operator==(const RunStyle&) const = default;
};

// A stretch of math text by the plain rules: function names, white-space runs, the character
// table, and the characters KaTeX cannot draw as they stand.
void rewrite_stretch(std::string_view text, std::string& out, StretchRules rules = {});

// A run's math text under its style's fonts (math alphanumerics under theirs).
void rewrite_math_run(std::string_view text, const RunStyle& style, StretchRules rules, std::string& out);

// An m:nor run in text mode; what text mode refuses is written as math.
void rewrite_text_run(std::string_view text, const RunStyle& style, std::string& out);

bool is_ascii_letter(char c);
bool ends_with_control_word(std::string_view text);
bool is_name_function(std::string_view text);
// Whether `text` ends with a whole function name that a plain run may hold ("2sin", not "cosin").
bool ends_with_stretch_function(std::string_view text);
std::string trimmed(const std::string& text);

}  // namespace kevrano::api::omml
