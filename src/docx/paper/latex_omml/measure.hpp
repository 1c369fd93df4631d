#pragma once
// How wide a parsed formula is drawn, roughly, in em of its font: enough to share a table's
// width by what its columns hold.
#include <string_view>

#include "docx/paper/latex_omml/tree.hpp"

namespace kevrano::docx::latex_omml {

double estimated_width_em(const Row& root, std::string_view source);

}  // namespace kevrano::docx::latex_omml
