// Formulas, pictures and tables of ordinary exam papers through the Word bank export, each
// formula read back from the written file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/question_bank_export/bank_fixture.hpp"
#include "api/question_bank_export/word.hpp"
#include "base/base64.hpp"
#include "docx/document.hpp"
#include "docx/package/records.hpp"
#include "support/docx_fixtures.hpp"
#include "support/text.hpp"

namespace kevrano::api {
namespace {

using test::count;
using test::TempDir;

// The span has no text of its own, so the formula reaches the export through the attribute alone.
// Escaping keeps characters of the LaTeX from being read as HTML.
std::string formula_span(std::string_view latex) {
    return "<span data-latex=\"" + escape_html_text(latex) + "\"></span>";
}

// The numbers after each occurrence of `mark`, such as the heights of the pictures.
std::vector<std::uint64_t> numbers_after(std::string_view text, std::string_view mark) {
    // stoull stops at the first character that is no digit, so the closing quote ends the number.
    // Twenty characters are enough for the largest 64-bit value. A mark with no number after it
    // makes stoull throw.
    std::vector<std::uint64_t> out;
    for (std::size_t at = text.find(mark); at != std::string_view::npos; at = text.find(mark, at + 1))
        out.push_back(std::stoull(std::string(text.substr(at + mark.size(), 20))));
    return out;
}

// One list becomes one question, with `what` as its plain stem and the formulas side by side in
// its HTML.
struct FormulaList {
    const char* what;
    std::vector<std::string> formulas;
};

// The order matters twice: the formulas are read back in this order, and the test finds the colour
// list by its index 3. A new list belongs after the existing ones.
const std::vector<FormulaList>& lists() {
    static const std::vector<FormulaList> all{
        {"brackets",
         {"f(\\ln 2)=1", "f(-\\ln a)=0", "x\\in(0,\\ln 2a)", "(-\\infty,\\ln 2)", "(\\cos x)^{\\prime}=-\\sin x",
          "-(\\sin x-\\cos x)", "(\\cos\\theta-\\cos\\alpha)^{2}", "\\sin(\\alpha+\\beta)", "y=\\ln(x+1)",
          "\\left(\\ln\\frac12,\\frac12\\right)"}},
        {"arrows with scripts",
         {"\\overrightarrow{AB}^2", "\\overrightarrow{a}^{2}=|\\overrightarrow{a}|^{2}", "\\underrightarrow{x}_2^2"}},
        {"vectors",
         {"\\overrightarrow{AB}", "\\overrightarrow{AB}+\\overrightarrow{BC}=\\overrightarrow{AC}",
          "\\overleftarrow{AB}", "\\overleftrightarrow{AB}"}},
        {"colours",
         {"\\color{red}x=1", "\\textcolor{red}{2}+3", "\\colorbox{yellow}{a}", "\\fcolorbox{red}{yellow}{b}",
          "{\\color{blue}(x+1)}^2"}},
    };
    return all;
}

constexpr std::string_view kHyperbola = "\\frac{x^{2}}{a^{2}}-\\frac{y^{2}}{3}=1(a>0)";
// The bank's page: 16838 twips less two margins of 1134, in EMU.
constexpr std::uint64_t kBodyEmu = (16838 - 2 * 1134) * 635ull;

// The bank holds one question for each formula list, then one with a tall picture and one with a
// table. The exported document is parsed once, and the formulas, the picture size and the column
// widths are checked against it.
TEST(BankFormulas, ExamFormulasPicturesAndTablesReadBackWhole) {
    Bank bank;
    const std::string s = bank.subject("数学", 1), c = bank.chapter(s, "综合");
    // The counter is the creation time as well, so the questions get rising times in the order in
    // which they are read back.
    int n = 0;
    for (const FormulaList& list : lists()) {
        std::string html = "<p>";
        for (const std::string& latex : list.formulas) html += formula_span(latex) + "，";
        bank.question(s, c, html + "</p>", list.what, ++n);
    }
    // The picture is stored through its command first, because the stem refers to it by the
    // resource id that the answer returns. At 9525 EMU a pixel its 2200 pixels would be 20,955,000
    // EMU high, more than twice the page body of 9,251,950, so the export has to shrink it.
    const std::string stored = bank.db.call(
        "store_managed_images",
        {{"request",
          {{"images", base::codec::Json::array({{{"dataBase64", base::base64_encode(test::png(360, 2200))}}})}}}});
    const std::string resource = base::codec::Json::parse(stored)["ok"][0]["resourceId"].get<std::string>();
    bank.question(s, c, "<p>如图<img data-resource-id=\"" + resource + "\" width=\"360\" height=\"2200\"></p>", "如图",
                  ++n);
    // Two rows of six cells: a label, then five columns of which the first holds the long
    // hyperbola and the others a short formula. The uneven content is what makes the column widths
    // worth checking.
    std::string row1 = "<tr><td>曲线</td>", row2 = "<tr><td>方程</td>";
    for (int column = 0; column < 5; ++column) {
        row1 += "<td>" + std::string(column == 0 ? "双曲线" : "甲") + "</td>";
        row2 += "<td>" + (column == 0 ? formula_span(kHyperbola) : formula_span("y=x^2")) + "</td>";
    }
    bank.question(s, c, "<table>" + row1 + "</tr>" + row2 + "</tr></table>", "表格", ++n);

    TempDir out;
    const fs::path target = out.path() / "bank.docx";
    const std::string answer = bank.export_bank("DOCX", target);
    ASSERT_TRUE(answer.starts_with("{\"ok\":")) << answer;
    const std::string document = entry_text(target, "word/document.xml");
    const auto read = docx::parse_document_xml(document, docx::standard_docx_limits(false));
    ASSERT_TRUE(read) << read.error().display();

    // Runs on across the lists, since the parsed document holds its formulas in one flat sequence.
    // The lists use the first 22; the five from the table follow and are not looked at here.
    std::size_t at = 0;
    for (const FormulaList& list : lists()) {
        for (const std::string& latex : list.formulas) {
            ASSERT_LT(at, read->formulas.size());
            const std::string_view omml = read->formulas[at++].xml;
            // Every bracket of these formulas pairs with one of its own kind.
            EXPECT_EQ(count(omml, "<m:begChr m:val=\"\"/>") + count(omml, "<m:endChr m:val=\"\"/>"), 0u)
                << latex << "\n"
                << omml;
            // None has a limit: a script on an arrowed group is a script.
            EXPECT_EQ(count(omml, "<m:limUpp>") + count(omml, "<m:limLow>"), 0u) << latex << "\n" << omml;
            // The accent count must match the source: the sum of two vectors equal to a third has
            // three, while a left arrow or an arrow below has none of this character.
            EXPECT_EQ(count(omml, "<m:acc><m:accPr><m:chr m:val=\"\u20D7\"/>"), count(latex, "\\overrightarrow"))
                << latex << "\n"
                << omml;
            // Either mark will do, as the list mixes coloured text with coloured boxes. The w
            // prefix must be declared inside the formula's own XML, because that piece is handled
            // apart from the document that surrounds it.
            if (list.formulas == lists()[3].formulas) {
                EXPECT_TRUE(omml.find("<w:color w:val=\"") != std::string_view::npos ||
                            omml.find("<w:shd ") != std::string_view::npos)
                    << latex << "\n"
                    << omml;
                EXPECT_NE(omml.find("xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""),
                          std::string_view::npos);
            }
        }
    }
    const auto heights = numbers_after(document, "<wp:extent cx=\"");
    // One picture gives one extent. Its height may reach the body height but not pass it, and the
    // exact match below shows that the picture is shrunk no further than needed.
    ASSERT_EQ(heights.size(), 1u);
    for (const std::uint64_t cy : numbers_after(document, "\" cy=\"")) EXPECT_LE(cy, kBodyEmu);
    EXPECT_EQ(count(document, "cy=\"" + std::to_string(kBodyEmu) + "\""), 2u);  // the extent and the frame

    // The formula column is as wide as the formula is drawn; the label column is narrower.
    const auto columns = numbers_after(document, "<qvn:gridCol qvn:w=\"");
    ASSERT_EQ(columns.size(), 6u) << document;
    // The widths must add up to 11906 - 2268 = 9638 twips, so a wide formula column takes its room
    // from the others instead of widening the table.
    std::uint64_t total = 0;
    for (const std::uint64_t w : columns) total += w;
    EXPECT_EQ(total, 11906u - 2 * 1134);  // the page's text width
    EXPECT_GE(columns[1], 2136u);
    EXPECT_LT(columns[0], columns[1]);
}

}  // namespace
}  // namespace kevrano::api
