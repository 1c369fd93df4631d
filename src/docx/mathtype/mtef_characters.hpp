#pragma once
// MTEF characters in the forms KaTeX draws: the table of named characters, the plain rule for
// the rest, and the letters MathType sets in its function and vector styles.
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

// MathType's "Function" and "Vector-Matrix" styles.
inline constexpr std::uint8_t kFunctionStyle = 130;
inline constexpr std::uint8_t kVectorStyle = 135;

// A plain letter in one of those styles: the style of the run it starts, or 0.
std::uint8_t letter_style(const MtefNode& n);

// Whether KaTeX has an operator command (\sin, \lim …) of that name.
bool operator_name(std::string_view letters);

// Letters MathType sets as a function name stand upright, as KaTeX's operator where it has one;
// vectors and matrices are bold.
std::string styled_letters(std::uint8_t style, std::string_view letters);

}  // namespace kevrano::docx::mtef_latex
