#pragma once
// The parsed formula as one "<m:oMath>" element, in the shapes Word itself writes: one run per
// letter, number or operator, no empty visible slot, minus as U+2212.
#include <cstddef>
#include <string>
#include <string_view>

#include "docx/paper/latex_omml/tree.hpp"

namespace kevrano::docx::latex_omml {

// `source` is the LaTeX the nodes' spans point into; `max_depth` bounds the element nesting.
std::string write_omml(const Row& root, std::string_view source, std::size_t max_depth);

}  // namespace kevrano::docx::latex_omml
