#pragma once
// One Office Math expression (its m:oMath XML text) as editable LaTeX that keeps fractions,
// scripts, roots, operators, delimiters and matrices.
#include <string>
#include <string_view>

#include "docx/package/records.hpp"

namespace kevrano::api {

inline constexpr std::string_view kOmmlPartName = "word/document.xml OMML";

// An XML error of the OMML part at byte 0.
docx::DocxPackageError omml_conversion_error(std::string message);
// The failure of a formula that holds no mathematical text: the import skips such a formula.
inline constexpr std::string_view kOmmlEmptyFormula = "the OMML formula did not contain editable mathematical text";

// Never empty and trimmed; fails on malformed XML, a DOCTYPE, an unknown reference, or an
// expression without a text element that holds something other than white space.
docx::DocxResult<std::string> omml_to_latex(std::string_view xml);

}  // namespace kevrano::api
