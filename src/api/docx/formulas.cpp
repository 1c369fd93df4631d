/*
 * Builds one ordered list of a document's formulas as LaTeX and keeps paragraph texts, counts and
 * offsets in step with it. Office Math expressions are converted from the document model, while
 * locate_mathtype_equations gives each MathType equation a placeholder in the analysis and returns
 * its position. assemble_formulas merges both kinds, and skip_empty_formulas must come after it
 * because it depends on the merged order. Offsets count characters, not bytes, and the two kinds
 * start from different texts: an equation's offset includes the equations before it in its
 * paragraph, an Office Math offset does not.
 */
#include "api/docx/formulas.hpp"

#include <algorithm>
#include <limits>
#include <map>

#include "api/docx/analysis.hpp"
#include "api/docx/omml_latex.hpp"
#include "base/unicode_text.hpp"

namespace kevrano::api {
namespace {

// One character but three bytes in UTF-8, so taking it out erases three bytes while the offsets
// after it move by one.
constexpr std::string_view kPlaceholder = "\uFFFC";
constexpr std::string_view kMathTypeSourceKind = "mathtype_mtef5";

// Recognises the case by part name and exact message. If the converter's message and this constant
// drift apart, an empty formula becomes an error that stops the whole collection.
bool is_empty_formula(const docx::DocxPackageError& error) {
    const auto* xml = error.as<docx::DocxPackageError::Xml>();
    return xml && xml->part_name == kOmmlPartName && xml->message == kOmmlEmptyFormula;
}

// An equation inserted and left empty is as Word shows it: nothing.
DocxDiagnosticApi empty_formula_skipped(const DocxFormulaOccurrence& formula) {
    // Decides both the diagnostic code and the wording. The message counts paragraphs from 1, so
    // index 0 is reported as paragraph 1.
    const bool mathtype = formula.source_kind == kMathTypeSourceKind;
    return DocxDiagnosticApi{"warning", mathtype ? "DOCX_MATHTYPE_FORMULA_EMPTY" : "DOCX_OMML_FORMULA_EMPTY",
                             std::string(docx::kDocumentPart),
                             "第 " + std::to_string(formula.paragraph_index + 1) + " 段中有一个空的" +
                                 (mathtype ? " MathType " : " Word ") + "公式，已跳过。",
                             std::nullopt};
}

ApiError location_invalid(std::string message) {
    return api_error("DOCX_MATHTYPE_LOCATION_INVALID", std::move(message));
}

// Sorts indices and not equations, so callers can still write results at the equation's place in
// the original list. The stable sort keeps list order for equal offsets, and both callers use this
// function, so placing and merging agree on which equation comes first.
std::vector<std::size_t> by_offset(const std::vector<docx::MathTypeEquation>& equations,
                                   std::vector<std::size_t> members) {
    std::ranges::stable_sort(members, {}, [&](std::size_t i) { return equations[i].text_char_offset; });
    return members;
}

}  // namespace

docx::DocxResult<DocxFormulaOccurrence> convert_omml_occurrence(const docx::OmmlExpression& expression) {
    // Both position checks come before the conversion, which is why collect_omml_formulas can
    // dereference the two optionals after an empty-formula error.
    if (!expression.paragraph_index)
        return std::unexpected(omml_conversion_error("an OMML formula occurs outside a Word paragraph"));
    if (!expression.text_char_offset)
        return std::unexpected(omml_conversion_error("an OMML formula does not have a visible text position"));
    ASSIGN_OR_RETURN(std::string latex, omml_to_latex(expression.xml));
    return DocxFormulaOccurrence{std::move(latex), "word_omml", *expression.paragraph_index,
                                 *expression.text_char_offset, 0, 0};
}

docx::DocxResult<std::vector<DocxFormulaOccurrence>> collect_omml_formulas(const docx::DocxDocument& document) {
    std::vector<DocxFormulaOccurrence> formulas;
    formulas.reserve(document.formulas.size());
    for (const auto& expression : document.formulas) {
        auto formula = convert_omml_occurrence(expression);
        // An empty formula is kept with empty LaTeX because the paragraph text still has its
        // placeholder; dropping it here would leave that placeholder without an owner. Any other
        // error ends the collection.
        if (!formula && is_empty_formula(formula.error())) {
            formulas.push_back(DocxFormulaOccurrence{"", "word_omml", *expression.paragraph_index,
                                                     *expression.text_char_offset, 0, 0});
            continue;
        }
        if (!formula) return std::unexpected(std::move(formula.error()));
        formulas.push_back(std::move(*formula));
    }
    return formulas;
}

docx::DocxResult<std::vector<DocxFormulaOccurrence>> collect_omml_formulas(base::ByteView bytes,
                                                                            const docx::DocxLimits& limits) {
    ASSIGN_OR_RETURN(const auto document, docx::read_docx_document(bytes, limits));
    return collect_omml_formulas(document);
}

// Inserts in ascending offset within each paragraph, since an offset counts the placeholders
// inserted before it. With "ab" and offsets 1 and 3, the first insertion makes the text three
// characters long, and 3 is then its end. In the opposite order, 3 would exceed the length of 2
// and be refused.
ApiResult<std::vector<std::uint64_t>> locate_mathtype_equations(DocxAnalysisApi& analysis,
                                                                 const std::vector<docx::MathTypeEquation>& equations) {
    std::map<std::uint64_t, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < equations.size(); ++i) groups[equations[i].paragraph_index].push_back(i);
    std::vector<std::uint64_t> positions(equations.size(), 0);
    for (auto& [paragraph_index, members] : groups) {
        if (paragraph_index >= analysis.paragraphs.size())
            return std::unexpected(location_invalid("MathType 公式引用了不存在的 Word 段落，已停止导入。"));
        DocxParagraphApi& paragraph = analysis.paragraphs[paragraph_index];
        // Counted in characters once per paragraph and then raised by one per insertion, which
        // saves counting the text again.
        std::uint64_t length = base::code_point_count(paragraph.text);
        for (const std::size_t i : by_offset(equations, std::move(members))) {
            const std::uint64_t offset = equations[i].text_char_offset;
            // An offset equal to the length is allowed and appends, because byte_of_character
            // returns the end of the text there.
            if (offset > length)
                return std::unexpected(location_invalid("MathType 公式在段落中的位置无效，已停止导入。"));
            paragraph.text.insert(byte_of_character(paragraph.text, offset), kPlaceholder);
            ++length;
            positions[i] = offset;
            paragraph.formula_count = saturate_u32(std::uint64_t{paragraph.formula_count} + 1);
        }
    }
    // Reached only when every equation was placed, so the whole list can be added at once. The
    // joined text is rebuilt afterwards because the insertions changed the paragraphs alone.
    analysis.formula_count = saturate_u32(std::uint64_t{analysis.formula_count} + equations.size());
    analysis.visible_text = join_visible_text(analysis.paragraphs);
    return positions;
}

std::vector<DocxFormulaOccurrence> assemble_formulas(std::vector<DocxFormulaOccurrence> formulas,
                                                     const std::vector<docx::MathTypeEquation>& equations,
                                                     const std::vector<std::uint64_t>& positions) {
    // Per paragraph, each equation's offset in the text without equations.
    std::map<std::uint64_t, std::vector<std::uint64_t>> model_offsets;
    {
        std::map<std::uint64_t, std::vector<std::size_t>> groups;
        for (std::size_t i = 0; i < equations.size(); ++i) groups[equations[i].paragraph_index].push_back(i);
        for (auto& [paragraph, members] : groups) {
            auto& offsets = model_offsets[paragraph];
            std::uint64_t number = 0;
            for (const std::size_t i : by_offset(equations, std::move(members))) {
                const std::uint64_t offset = equations[i].text_char_offset;
                // Takes off the equations that come earlier in the paragraph: offsets 1 and 3
                // become 1 and 2. An offset smaller than that number gives 0 and does not wrap
                // around.
                offsets.push_back(offset > number ? offset - number : 0);
                ++number;
            }
        }
    }
    // The list holds just the Office Math formulas at this point, and each moves right by the
    // equations at or before it. With a formula at 1 and an equation at 1, the count is 1 and the
    // formula moves to 2, leaving 1 to the equation. A strict comparison would give both the same
    // place.
    for (auto& formula : formulas) {
        const auto found = model_offsets.find(formula.paragraph_index);
        if (found == model_offsets.end()) continue;
        const auto before = static_cast<std::uint64_t>(std::ranges::count_if(
            found->second, [&](std::uint64_t offset) { return offset <= formula.text_char_offset; }));
        formula.text_char_offset = formula.text_char_offset > std::numeric_limits<std::uint64_t>::max() - before
                                       ? std::numeric_limits<std::uint64_t>::max()
                                       : formula.text_char_offset + before;
    }
    // Appended after the shift because their positions already refer to the final text.
    // positions[i] belongs to equations[i], so both lists must have the same length and order.
    for (std::size_t i = 0; i < equations.size(); ++i) {
        const auto& equation = equations[i];
        formulas.push_back(DocxFormulaOccurrence{equation.latex, std::string(kMathTypeSourceKind),
                                                 equation.paragraph_index,
                                                 positions[i], equation.product_version,
                                                 equation.product_subversion});
    }
    std::ranges::stable_sort(formulas, {}, [](const DocxFormulaOccurrence& f) {
        return std::pair(f.paragraph_index, f.text_char_offset);
    });
    return formulas;
}

// Needs the formulas sorted by paragraph and offset, since each one is corrected by the removals
// before it. In a paragraph with placeholders at 1 and 3, where the first is empty, erasing it
// records one removal and the second formula becomes 2, which is where its placeholder now stands.
void skip_empty_formulas(DocxAnalysisApi& analysis, std::vector<DocxFormulaOccurrence>& formulas,
                         std::vector<docx::DocxImageOccurrence>& images) {
    std::vector<DocxFormulaOccurrence> kept;
    kept.reserve(formulas.size());
    std::map<std::uint64_t, std::uint64_t> removed;  // per paragraph, the places taken out so far
    for (auto& formula : formulas) {
        // A reference into the map, so raising it below carries over to the next formula of the
        // same paragraph.
        std::uint64_t& before = removed[formula.paragraph_index];
        formula.text_char_offset -= before;
        if (!formula.latex.empty()) {
            kept.push_back(std::move(formula));
            continue;
        }
        if (formula.paragraph_index < analysis.paragraphs.size()) {
            DocxParagraphApi& paragraph = analysis.paragraphs[formula.paragraph_index];
            const std::size_t at = byte_of_character(paragraph.text, formula.text_char_offset);
            // Erases only what really is a placeholder. If something else stands there, or the
            // paragraph does not exist, the text, counts and pictures stay as they are, but the
            // formula is still dropped with a warning.
            if (std::string_view(paragraph.text).substr(at).starts_with(kPlaceholder)) {
                paragraph.text.erase(at, kPlaceholder.size());
                // Pictures are moved at every removal, so their offsets refer to the same current
                // text as the formula's corrected offset. A picture at the very place of the
                // removed formula stays put, as nothing before it went away.
                for (auto& image : images)
                    if (image.paragraph_index == formula.paragraph_index &&
                        image.text_char_offset > formula.text_char_offset)
                        --image.text_char_offset;
                // The counts were saturated earlier and are unsigned, so they stop at zero instead
                // of wrapping.
                paragraph.formula_count -= paragraph.formula_count > 0 ? 1 : 0;
                analysis.formula_count -= analysis.formula_count > 0 ? 1 : 0;
                ++before;
            }
        }
        analysis.diagnostics.push_back(empty_formula_skipped(formula));
    }
    formulas = std::move(kept);
    analysis.visible_text = join_visible_text(analysis.paragraphs);
}

}  // namespace kevrano::api
