#pragma once
// Every formula of a Word document as LaTeX at its place: Office Math expressions from the
// document model, MathType equations placed into the analysis's paragraphs (each gets its own
// U+FFFC), and one list ordered by paragraph and position.
#include <cstdint>
#include <string>
#include <vector>

#include "api/error.hpp"
#include "api/import_records.hpp"
#include "docx/document.hpp"
#include "docx/images.hpp"
#include "docx/mathtype/equations.hpp"

namespace kevrano::api {

struct DocxFormulaOccurrence {
    std::string latex;
    std::string source_kind;  // "word_omml" or "mathtype_mtef5"
    std::uint64_t paragraph_index = 0;
    std::uint64_t text_char_offset = 0;
    std::uint8_t product_version = 0;
    std::uint8_t product_subversion = 0;

    friend bool operator==(const DocxFormulaOccurrence&, const DocxFormulaOccurrence&) = default;
};

docx::DocxResult<DocxFormulaOccurrence> convert_omml_occurrence(const docx::OmmlExpression& expression);
// An Office Math formula with nothing in it comes back with empty LaTeX, keeping its place until
// skip_empty_formulas takes it out.
docx::DocxResult<std::vector<DocxFormulaOccurrence>> collect_omml_formulas(const docx::DocxDocument& document);
docx::DocxResult<std::vector<DocxFormulaOccurrence>> collect_omml_formulas(base::ByteView bytes,
                                                                            const docx::DocxLimits& limits);
// Inserts one U+FFFC per equation into its paragraph and counts it; one position per equation,
// in the order of the list. A failure leaves the analysis partly changed.
ApiResult<std::vector<std::uint64_t>> locate_mathtype_equations(DocxAnalysisApi& analysis,
                                                                 const std::vector<docx::MathTypeEquation>& equations);
// An equation standing directly before an Office Math formula counts as before it, so every
// formula names its own U+FFFC.
std::vector<DocxFormulaOccurrence> assemble_formulas(std::vector<DocxFormulaOccurrence> omml,
                                                     const std::vector<docx::MathTypeEquation>& equations,
                                                     const std::vector<std::uint64_t>& positions);
// On the assembled list: each empty formula leaves its paragraph with its U+FFFC, the formulas
// after it there move up one place, and so do the pictures, and a warning names the paragraph.
void skip_empty_formulas(DocxAnalysisApi& analysis, std::vector<DocxFormulaOccurrence>& formulas,
                         std::vector<docx::DocxImageOccurrence>& images);

}  // namespace kevrano::api
