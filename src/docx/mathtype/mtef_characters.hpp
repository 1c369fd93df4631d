#pragma once
// MTEF characters in the forms KaTeX draws: the table of named characters, the plain rule for
// the rest, and runs of letters in the styles MathType sets them in.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "docx/mathtype/mtef.hpp"

namespace kevrano::docx::mtef_latex {

// The LaTeX the table gives an MTCode; nullopt for a character it does not list.
std::optional<std::string_view> listed_character(std::uint16_t mtcode);

// KaTeX reads no private-use code point and no combining mark without a base before it.
std::string plain_character(std::uint32_t c);

// MathType's "Text", "Function" and full-width text styles.
inline constexpr std::uint8_t kTextStyle = 129;
inline constexpr std::uint8_t kFunctionStyle = 130;
inline constexpr std::uint8_t kFullWidthTextStyle = 140;

// Whether a node is a plain letter (an ASCII letter without embellishments), which the line
// converts a run at a time.
bool plain_letter(const MtefNode& n);

// Whether the node goes on a run of letters of `first`: a letter of the same typeface and
// character style, or a space inside a run of text.
bool continues_letters(const MtefNode& first, const MtefNode& n);

// Whether KaTeX has an operator command (\sin, \lim …) of that name.
bool operator_name(std::string_view letters);

// A run of letters as Word shows it: a function name upright as KaTeX's operator, upright text
// and units upright, bold as bold; math italic letters as they stand.
std::string styled_letters(const MtefNode& first, std::string_view letters);

}  // namespace kevrano::docx::mtef_latex
