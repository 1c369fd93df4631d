#pragma once
// Brackets typed as characters become fences: each row's matching pairs ((…), [0,1), |x|,
// \lvert…\rvert, \{…\}) are turned into Delim nodes, a script on the closing bracket taking
// the whole fence as its base. Unmatched openers fence the rest of their row.
#include "docx/paper/latex_omml/tree.hpp"

namespace kevrano::docx::latex_omml {

void pair_fences(Row& row);

}  // namespace kevrano::docx::latex_omml
