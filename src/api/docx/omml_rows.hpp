#pragma once
// The rows of arrays and the lines of displayed equations, as LaTeX environments: the last step
// of the conversion of Office Math (omml_latex.cpp), on rows already converted.
#include <string>
#include <string_view>
#include <vector>

namespace kevrano::api::omml {

// Where a displayed equation breaks into lines; XML text cannot hold this character.
inline constexpr char kLineBreak = '\x1E';

// `\begin{environment}{columns}` and the rows joined by \\ (no column argument when empty).
std::string rows_of(std::string_view environment, const std::vector<std::string>& rows,
                    std::string_view columns = {});

// Word numbers a row of an equation array with "#" (kNumberMark in the row): what follows it is
// the number, which Word sets at the margin. The page draws formulas inline, where KaTeX refuses
// \tag, so the number is set beside the row.
std::string numbered_row(std::string row);

// The lines of a displayed equation (kLineBreak between them), gathered as Word centres them;
// empty lines are none, and one line stays as it is.
std::string as_lines(const std::string& latex);

}  // namespace kevrano::api::omml
