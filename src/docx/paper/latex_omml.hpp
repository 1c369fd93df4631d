#pragma once
// LaTeX mathematics as Office Math: one "<m:oMath>" element of m: elements, with Word's run
// properties (w:rPr holding w:color and w:shd) where it is coloured; the caller declares both
// prefixes. Never fails: what it does not know is written as what it draws (its arguments),
// every text is escaped, the element nesting stays within kMaxOmmlDepth, and the output grows
// linearly. The parts live in latex_omml/: tables, parser, fences, writer, measure.
#include <cstddef>
#include <string>
#include <string_view>

namespace kevrano::docx {

inline constexpr std::size_t kMaxOmmlDepth = 200;

std::string latex_to_omml(std::string_view latex);

// The width the formula takes on one line, estimated in em of its font.
double latex_width_em(std::string_view latex);

}  // namespace kevrano::docx
