/*
 * Checks how formulas are tied to the text of an imported Word document, where each one is
 * represented by a placeholder character at a known offset. MathType equations are first located,
 * which inserts their placeholders and shifts the Office Math behind them, and then merged with
 * the Office Math into one list ordered by position. Skipping empty formulas is the reverse:
 * placeholders go, and later formulas and pictures move up. The tables therefore compare text,
 * offsets, counts and the joined visible text together, as these must stay in step. The last two
 * tests cover the conversion of a single Office Math formula and the import limits.
 */
#include "api/docx/formulas.hpp"

#include <gtest/gtest.h>

#include "api/docx/analysis.hpp"

namespace kevrano::api {
namespace {

// U+FFFC, the object replacement character. It takes three bytes in UTF-8 but counts as one in the
// offsets: in "a", mark, "b", mark the formulas are at 1 and 3.
const std::string kMark = "\uFFFC";

// Builds a valid analysis whose paragraph indexes equal the positions in the list. No formulas are
// counted yet, so tests whose texts already contain marks raise the counts themselves.
DocxAnalysisApi analysis_of(std::vector<std::string> texts) {
    DocxAnalysisApi analysis;
    analysis.is_valid = true;
    for (std::size_t i = 0; i < texts.size(); ++i)
        analysis.paragraphs.push_back(DocxParagraphApi{static_cast<std::uint32_t>(i), texts[i], 0});
    analysis.visible_text = join_visible_text(analysis.paragraphs);
    return analysis;
}

// The default LaTeX "m" sets these equations apart from the "o" of the Office Math helper when a
// merged list is described.
docx::MathTypeEquation equation(std::uint64_t paragraph, std::uint64_t offset, std::string latex = "m") {
    docx::MathTypeEquation e;
    e.paragraph_index = paragraph;
    e.text_char_offset = offset;
    e.latex = std::move(latex);
    e.product_version = 6;
    return e;
}

DocxFormulaOccurrence omml(std::uint64_t paragraph, std::uint64_t offset) {
    return DocxFormulaOccurrence{"o", "word_omml", paragraph, offset, 0, 0};
}

// The expected errors are about where a formula stands, not about a spot in its XML, so the byte
// is 0 in all of them.
std::string omml_error_text(const std::string& message) {
    return "invalid XML in word/document.xml OMML at byte 0: " + message;
}

// "kind@paragraph:offset" per formula.
std::string describe(const std::vector<DocxFormulaOccurrence>& formulas) {
    // The LaTeX doubles as the kind. Every entry ends in a space, so expected strings do too, and
    // an empty formula left in the list would show as "@0:1 ".
    std::string out;
    for (const auto& f : formulas)
        out += f.latex + "@" + std::to_string(f.paragraph_index) + ":" + std::to_string(f.text_char_offset) + " ";
    return out;
}

TEST(FormulaPositions, PlacesEquationsAndShiftsOfficeMath) {
    struct Row {
        const char* reason;
        std::vector<std::string> texts;
        std::vector<DocxFormulaOccurrence> omml;
        // An equation's offset is its place in the finished text, counting the marks of formulas
        // before it. In "ab" with equations at 1 and 3, offset 3 is valid because the first mark
        // has already made the text three characters long. The row lists them in reverse to show
        // that input order does not matter.
        std::vector<docx::MathTypeEquation> equations;
        std::string text;       // paragraph 0 afterwards
        std::string formulas;   // the assembled list
    };
    // Office Math at or after an equation's offset moves by one: with the formula and the equation
    // both at 1 in "x" and a mark, the equation takes 1 and the formula goes to 2. Formulas in
    // other paragraphs keep their offsets.
    const Row rows[] = {
        {"one equation inside", {"ab"}, {}, {equation(0, 1)}, "a" + kMark + "b", "m@0:1 "},
        {"two equations", {"ab"}, {}, {equation(0, 3), equation(0, 1)}, "a" + kMark + "b" + kMark, "m@0:1 m@0:3 "},
        {"appended at the end", {"ab"}, {}, {equation(0, 2)}, "ab" + kMark, "m@0:2 "},
        {"equation after an Office Math formula", {"a" + kMark + "b"}, {omml(0, 1)}, {equation(0, 2)},
         "a" + kMark + kMark + "b", "o@0:1 m@0:2 "},
        {"equation before the x", {"x" + kMark}, {omml(0, 1)}, {equation(0, 0)}, kMark + "x" + kMark, "m@0:0 o@0:2 "},
        {"equation directly before the formula", {"x" + kMark}, {omml(0, 1)}, {equation(0, 1)},
         "x" + kMark + kMark, "m@0:1 o@0:2 "},
        {"paragraph order first", {"", "a"}, {omml(1, 0)}, {equation(0, 0)}, kMark, "m@0:0 o@1:0 "},
        {"no formulas", {"plain"}, {}, {}, "plain", ""},
    };
    for (const Row& row : rows) {
        DocxAnalysisApi analysis = analysis_of(row.texts);
        // Raises the paragraph's count but not the document's total, which is why the total is
        // later expected to equal the number of equations alone.
        for (const auto& f : row.omml) ++analysis.paragraphs[f.paragraph_index].formula_count;
        const auto positions = locate_mathtype_equations(analysis, row.equations);
        ASSERT_TRUE(positions.has_value()) << row.reason;
        EXPECT_EQ(analysis.paragraphs[0].text, row.text) << row.reason;
        EXPECT_EQ(describe(assemble_formulas(row.omml, row.equations, *positions)), row.formulas) << row.reason;
        EXPECT_EQ(analysis.formula_count, row.equations.size()) << row.reason;
        EXPECT_EQ(analysis.visible_text, join_visible_text(analysis.paragraphs)) << row.reason;
    }
}

TEST(FormulaPositions, EmptyFormulasLeaveTheirParagraph) {
    struct Row {
        const char* reason;
        std::vector<std::string> texts;
        std::vector<DocxFormulaOccurrence> formulas;
        std::string text;      // the last paragraph afterwards
        std::string kept;      // the list afterwards
        std::string warnings;  // one message per skipped formula
    };
    // Differs from the Office Math helper in its empty LaTeX and nothing else, so that is what
    // makes a formula count as empty.
    auto blank = [](std::uint64_t paragraph, std::uint64_t offset) {
        return DocxFormulaOccurrence{"", "word_omml", paragraph, offset, 0, 0};
    };
    // In the second row the last paragraph is mark, x, mark, y, mark with blanks at 0 and 4.
    // Dropping them leaves x, mark, y, and the formula at 2 moves to 1. Warnings number paragraphs
    // from one, so index 1 is named as 2.
    const Row rows[] = {
        {"the formula after it moves up",
         {"a" + kMark + "b" + kMark},
         {blank(0, 1), omml(0, 3)},
         "ab" + kMark,
         "o@0:2 ",
         "第 1 段中有一个空的 Word 公式，已跳过。"},
        {"two in one paragraph, another paragraph untouched",
         {kMark, kMark + "x" + kMark + "y" + kMark},
         {omml(0, 0), blank(1, 0), omml(1, 2), blank(1, 4)},
         "x" + kMark + "y",
         "o@0:0 o@1:1 ",
         "第 2 段中有一个空的 Word 公式，已跳过。第 2 段中有一个空的 Word 公式，已跳过。"},
    };
    for (const Row& row : rows) {
        DocxAnalysisApi analysis = analysis_of(row.texts);
        for (const auto& f : row.formulas) ++analysis.paragraphs[f.paragraph_index].formula_count;
        analysis.formula_count = static_cast<std::uint32_t>(row.formulas.size());
        // A copy, because the rows are const and the call edits the list in place.
        auto formulas = row.formulas;
        std::vector<docx::DocxImageOccurrence> images;
        skip_empty_formulas(analysis, formulas, images);
        EXPECT_EQ(analysis.paragraphs.back().text, row.text) << row.reason;
        EXPECT_EQ(describe(formulas), row.kept) << row.reason;
        EXPECT_EQ(analysis.formula_count, formulas.size()) << row.reason;
        // Every paragraph before the last keeps exactly one formula in these rows, so subtracting
        // one for each leaves the last paragraph's share: 1 - 0 in the first row, 2 - 1 in the
        // second. A new row has to keep to this.
        EXPECT_EQ(analysis.paragraphs.back().formula_count, formulas.size() - (row.texts.size() - 1)) << row.reason;
        EXPECT_EQ(analysis.visible_text, join_visible_text(analysis.paragraphs)) << row.reason;
        std::string warnings;
        for (const auto& d : analysis.diagnostics) warnings += d.message;
        EXPECT_EQ(warnings, row.warnings) << row.reason;
    }
}

// A picture keeps its character: one standing after a skipped formula moves up with the text,
// one standing right before it stays.
TEST(FormulaPositions, PicturesMoveWithTheSkippedFormulas) {
    DocxAnalysisApi analysis = analysis_of({"a" + kMark + "b" + kMark});
    analysis.paragraphs[0].formula_count = 2;
    analysis.formula_count = 2;
    // The empty formula's mark is at 1 and the kept one's at 3. Pictures at offsets 1 and 2 are on
    // either side of the removed character, so the first stays and the second drops to 1.
    std::vector<DocxFormulaOccurrence> formulas{{"", "word_omml", 0, 1, 0, 0}, {"x", "word_omml", 0, 3, 0, 0}};
    std::vector<docx::DocxImageOccurrence> images(3);
    images[0].text_char_offset = 1;
    images[1].text_char_offset = 2;
    images[2].paragraph_index = 1;
    images[2].text_char_offset = 2;
    skip_empty_formulas(analysis, formulas, images);
    EXPECT_EQ(analysis.paragraphs[0].text, "ab" + kMark);
    EXPECT_EQ(images[0].text_char_offset, 1u);
    EXPECT_EQ(images[1].text_char_offset, 1u);
    EXPECT_EQ(images[2].text_char_offset, 2u) << "another paragraph's picture stays";
}

TEST(FormulaPositions, RefusesEquationsOutsideTheirParagraph) {
    struct Row {
        const char* reason;
        std::vector<docx::MathTypeEquation> equations;
        std::string message;
    };
    // Both rows are just past a limit. An offset equal to the text length is still accepted, as
    // the row appending at the end of "ab" shows, whereas 3 is refused; index 1 is refused with a
    // single paragraph.
    const Row rows[] = {
        {"offset beyond the text", {equation(0, 3)}, "MathType 公式在段落中的位置无效，已停止导入。"},
        {"paragraph index equal to the count", {equation(1, 0)}, "MathType 公式引用了不存在的 Word 段落，已停止导入。"},
    };
    for (const Row& row : rows) {
        DocxAnalysisApi analysis = analysis_of({"ab"});
        const auto positions = locate_mathtype_equations(analysis, row.equations);
        ASSERT_FALSE(positions.has_value()) << row.reason;
        EXPECT_EQ(positions.error().code, "DOCX_MATHTYPE_LOCATION_INVALID") << row.reason;
        EXPECT_EQ(positions.error().message, row.message) << row.reason;
    }
}

// One expression is completed step by step. With both places unset the paragraph is reported
// first, and index 0 or offset 0 counts as given, so zero must stay distinct from unset.
TEST(FormulaPositions, OfficeMathNeedsAParagraphAndAPlace) {
    docx::OmmlExpression outside;
    outside.xml = "<m:oMath xmlns:m=\"u\"><m:r><m:t>x</m:t></m:r></m:oMath>";
    EXPECT_EQ(convert_omml_occurrence(outside).error().display(),
              omml_error_text("an OMML formula occurs outside a Word paragraph"));
    outside.paragraph_index = 0;
    EXPECT_EQ(convert_omml_occurrence(outside).error().display(),
              omml_error_text("an OMML formula does not have a visible text position"));
    outside.text_char_offset = 0;
    EXPECT_EQ(convert_omml_occurrence(outside)->latex, "x");
}

// The flag for embedded objects changes that one permission and none of the sizes. In MiB the
// archive may have 100, all parts unpacked 512, a single part 128, and an XML or media part 64.
TEST(WordImportLimits, AreTheFixedValues) {
    for (const bool embedded : {false, true}) {
        const docx::DocxLimits limits = docx::standard_docx_limits(embedded);
        EXPECT_EQ(limits.max_archive_bytes, 104857600u);
        EXPECT_EQ(limits.max_zip_entries, 4096u);
        EXPECT_EQ(limits.max_total_uncompressed_bytes, 536870912u);
        EXPECT_EQ(limits.max_part_bytes, 134217728u);
        EXPECT_EQ(limits.max_xml_part_bytes, 67108864u);
        EXPECT_EQ(limits.max_media_part_bytes, 67108864u);
        EXPECT_EQ(limits.max_xml_depth, 256u);
        EXPECT_EQ(limits.max_compression_ratio, 200u);
        EXPECT_EQ(limits.allow_embedded_objects, embedded);
    }
}

}  // namespace
}  // namespace kevrano::api
