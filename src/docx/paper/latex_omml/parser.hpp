#pragma once
// LaTeX mathematics as a tree of Office Math constructs. Never fails: unknown commands give
// their arguments, broken input gives what can be read, and nesting is bounded.
#include <string_view>

#include "docx/paper/latex_omml/tree.hpp"

namespace kevrano::docx::latex_omml {

// Groups nested deeper than this are taken as text: each level of structure costs at least one
// Office Math element, so nothing deeper could be written as structure anyway.
inline constexpr int kMaxParseDepth = 120;

Row parse_latex(std::string_view latex);

}  // namespace kevrano::docx::latex_omml
