// Formulas written into a Word paragraph by the export and read back by the Word import: the
// LaTeX that comes back gives the same Office Math as the LaTeX that went out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/docx/preparation.hpp"
#include "docx/paper/latex_omml.hpp"
#include "docx/paper/question_paragraph.hpp"
#include "support/docx_fixtures.hpp"
#include "support/katex.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::test {
namespace {

// Namespace of the main WordprocessingML vocabulary, given to the paragraph writer as its first
// argument.
constexpr std::string_view kWordNamespace = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// The LaTeX the import reads from one exported formula, or the import's error.
std::string round_trip(const TempDir& dir, const std::string& latex) {
    // New counters for each call, so what is written for one formula does not depend on how many
    // were written before it.
    docx::DocumentCounters counters;
    // The paragraph holds one formula run and no text, which is why the import must find exactly
    // one formula further down.
    const auto paragraph =
        docx::write_question_paragraph(kWordNamespace, "", {docx::FormulaRun{latex}}, nullptr, {}, counters);
    // Failures come back as ordinary text instead of an assertion. The caller compares that text
    // with the LaTeX it expects, so the mismatch is reported together with the formula that caused
    // it and the remaining formulas still run.
    if (!paragraph) return "export failed";
    // The file name is the same on every call, so formulas sharing a directory have to be taken
    // one after another: write, import, then the next.
    const auto path = dir.path() / "formula.docx";
    write_file(path, docx_bytes(*paragraph));
    const auto prepared = api::prepare_word_import(api::AnalyzeDocxRequestApi{path.string()});
    if (!prepared) return "import failed: " + prepared.error().message;
    // Guards the index below when nothing was imported, and also catches one formula coming back
    // in pieces. Two pieces would give "formulas: 2".
    if (prepared->formulas.size() != 1) return "formulas: " + std::to_string(prepared->formulas.size());
    return prepared->formulas[0].latex;
}

// Compares Office Math, not LaTeX text, because the import may choose another spelling for the
// same formula: x^2 goes out and x^{2} comes back, and both convert to the same markup. The
// spelling itself is pinned in the next test.
TEST(FormulaRoundTrip, ExportedFormulasComeBackWithTheirStructure) {
    // Backslashes are doubled for C++, so four in a row are a single LaTeX row break. Rows do not
    // depend on each other, and definitions such as \def\R are written out inside the row that
    // uses them.
    const char* const formulas[] = {
        "x^{2}-5x+6=0",
        "\\frac{1}{2}+\\frac{1}{3}=\\frac{5}{6}",
        "\\sqrt[3]{27}=3",
        "(x-a)^2+(y-b)^2=r^2",
        "[E(X)]^2\\le E(X^2)",
        "(-1)^{n+1}",
        "|x-1|+|x+2|\\ge 3",
        "\\lvert a\\rvert=\\lvert b\\rvert",
        "\\|\\vec{a}\\|=1",
        "\\langle \\vec a,\\vec b\\rangle",
        "\\lfloor x\\rfloor+\\lceil y\\rceil",
        "x\\in[0,1)\\cup(2,+\\infty)",
        "A=\\{x\\mid x^2-3x+2=0\\}",
        "P(A|B)=\\frac{P(AB)}{P(B)}",
        "\\lim_{x\\to 0}\\frac{\\sin x}{x}=1",
        "\\underset{n\\to\\infty}{\\lim}\\left(1+\\frac{1}{n}\\right)^n=e",
        "\\lg 100=2",
        "\\sin(\\alpha+\\beta)=\\sin\\alpha\\cos\\beta+\\cos\\alpha\\sin\\beta",
        "\\angle A=90^\\circ",
        "3.0\\times10^{8}",
        "\\triangle ABC\\cong\\triangle DEF",
        "\\sum_{i=1}^{n}i=\\frac{n(n+1)}{2}",
        "\\sum\\limits_{\\substack{0<i<m\\\\0<j<n}}P(i,j)",
        "\\int_{0}^{1}x^{2}dx=\\frac{1}{3}",
        "{n \\choose k}",
        "\\binom{n}{k}=\\frac{n!}{k!(n-k)!}",
        "\\genfrac{[}{]}{1pt}{}{a}{b}",
        "\\begin{pmatrix}1&2\\\\3&4\\end{pmatrix}",
        "\\begin{vmatrix}a&b\\\\c&d\\end{vmatrix}=ad-bc",
        "a\\succcurlyeq b",
        "x_{1,2}=\\frac{-b\\pm\\sqrt{b^2-4ac}}{2a}",
        "f'(x)=3x^2-2x",
        "\\overbrace{1+1+\\cdots+1}^{n}",
        "{}_{2}^{4}He",
        "\\sum",
        "\\mathrm{SO_4^{2-}}",
        "\\mathbf{F}=m\\mathbf{a}",
        "x\\in\\mathbb{R}",
        "\\text{速度 } v=\\frac{s}{t}",
        "\\begin{aligned}a&=1\\\\b&=2\\end{aligned}",
        "x\\phantom{=}y",
        "\\cancel{x}+y",
        "2\\mathrm{H_2}+\\mathrm{O_2}\\xrightarrow{\\text{点燃}}2\\mathrm{H_2O}",
        "a\\,b\\quad c",
        "\\overrightarrow{AB}+\\overleftarrow{BA}=\\overleftrightarrow{PQ}",
        "\\textcircled{4}f(x)",
        "\u2460\u2461\u2462",
        "\\textcircled{A}+\\textcircled{b}",
        "\\textcircled{21}",
        "\\text{\u6761\u4EF6\\textcircled{2}}",
        "a=1\\\\b=2",
        "x\\\\y\\\\",
        "\\left(a\\\\b\\right)\\\\c",
        "x=\\rule{2em}{0.4pt}",
        "x\\rule[0.3em]{1em}{1em}",
        "\\textrm{a~b}",
        "\\text{\\textsf{AB}}",
        "\\text{if \\textbf{all}}",
        "\\def\\R{\\mathbb{R}} x\\in\\R",
        "\\newcommand{\\pd}[2]{\\frac{\\partial #1}{\\partial #2}}\\pd{f}{x}",
        "\\def\\v#1{\\vec{#1}}\\v a+\\v{b}",
        "\\overline{\\overline{k}}",
    };
    TempDir dir;
    std::vector<std::string> imported;
    for (const char* latex : formulas) {
        const std::string back = round_trip(dir, latex);
        // An EXPECT, so one formula that changes does not hide the results of those after it. The
        // message shows both spellings, since the markup alone is hard to trace back to a row.
        EXPECT_EQ(docx::latex_to_omml(back), docx::latex_to_omml(latex)) << latex << "\ncame back as " << back;
        imported.push_back(back);
    }
    // KaTeX gets the whole list in one call after the loop. Equal Office Math does not prove that
    // the returned LaTeX can be displayed, so this is a separate condition.
    EXPECT_EQ(katex_problems(imported), std::vector<KatexProblem>{});
}

// Column alignments and arrows with text, whose Office Math other shapes share, come back as
// the commands that wrote them.
TEST(FormulaRoundTrip, EnvironmentsAndArrowsComeBackAsTheirCommands) {
    struct Case {
        const char* latex;
        const char* back;
    };
    // The expected text is the import's own spelling: braces around every script, spaces around &
    // and the row break, and \left( \right) for plain parentheses, as in f(x). Roman type ends up
    // on the letters alone, so \mathrm{H_2} returns as \mathrm{H}_{2}. An arrow with nothing above
    // it keeps its empty {}, because that argument is mandatory in LaTeX while the bracketed one
    // is optional.
    const Case cases[] = {
        {"f(x)=\\begin{cases}x^2, & x\\ge 0\\\\ -x, & x<0\\end{cases}",
         "f\\left(x\\right)=\\begin{cases}x^{2}, & x\\ge 0 \\\\ -x, & x<0\\end{cases}"},
        {"\\begin{rcases}a&b\\\\c&d\\end{rcases}", "\\begin{rcases}a & b \\\\ c & d\\end{rcases}"},
        {"\\begin{array}{lcr}a&b&c\\end{array}", "\\begin{array}{lcr}a & b & c\\end{array}"},
        {"\\left(\\begin{array}{rl}x&=1\\\\y&=2\\end{array}\\right)",
         "\\left(\\begin{array}{rl}x & =1 \\\\ y & =2\\end{array}\\right)"},
        {"2\\mathrm{H_2}+\\mathrm{O_2}\\xrightarrow{\\text{点燃}}2\\mathrm{H_2O}",
         "2\\mathrm{H}_{2}+\\mathrm{O}_{2}\\xrightarrow{\\text{点燃}}2\\mathrm{H}_{2}\\mathrm{O}"},
        {"2KClO_3\\xrightarrow[\\triangle]{MnO_2}2KCl+3O_2", "2KClO_{3}\\xrightarrow[\\triangle]{MnO_{2}}2KCl+3O_{2}"},
        {"N_2+3H_2\\xrightleftharpoons[高温高压]{催化剂}2NH_3",
         "N_{2}+3H_{2}\\xrightleftharpoons[高温高压]{催化剂}2NH_{3}"},
        {"A\\xleftarrow[x]{}B", "A\\xleftarrow[x]{}B"},
    };
    TempDir dir;
    std::vector<std::string> imported;
    for (const Case& c : cases) {
        const std::string back = round_trip(dir, c.latex);
        // Two conditions per case: the exact spelling, and that this spelling still converts to
        // the Office Math of the source. The second keeps an expected string from being adjusted
        // to something with another meaning.
        EXPECT_EQ(back, c.back) << c.latex;
        EXPECT_EQ(docx::latex_to_omml(back), docx::latex_to_omml(c.latex)) << c.latex << "\ncame back as " << back;
        imported.push_back(back);
    }
    EXPECT_EQ(katex_problems(imported), std::vector<KatexProblem>{});
}

// Shapes Office Math has no construct for come back as what Word drew, and KaTeX draws them.
TEST(FormulaRoundTrip, ShapesWithoutAnOfficeMathConstructComeBackAsDrawn) {
    // The same pair as above, but here the text is the sole comparison. These shapes are
    // approximated on the way out, so converting the result again need not give the source's
    // Office Math.
    struct Case {
        const char* latex;
        const char* back;
    };
    // Rules of an array become characters and bars. With c:c|c the three columns return as three
    // matrices, the dashed rule as U+22EE between the first two, the solid one as a \left| fence,
    // and a horizontal rule as an \overline on each cell of the row below it. The repeat *{2}{rc}
    // after l is written out as lrcrc. Hyphens in text are parted by {} because TeX joins adjacent
    // ones into a dash.
    const Case cases[] = {
        {"\\textcircled{\\mathrm{x}}+\\textcircled{\\alpha}+\\textcircled{\\small 3}",
         "\\textcircled{x}+\\textcircled{\u03B1}+\\textcircled{3}"},
        {"\\textcircled{\\frac{1}{2}}", "\\boxed{\\frac{1}{2}}"},
        {"\\begin{array}{c:c|c}a&b&c\\\\\\hline d&e&f\\\\\\hdashline g&h&i\\end{array}",
         "\\begin{matrix}a \\\\ \\overline{d} \\\\ \\overline{g}\\end{matrix}\u22EE\\begin{matrix}b \\\\ "
         "\\overline{e} \\\\ \\overline{h}\\end{matrix}\\left|\\begin{matrix}c \\\\ \\overline{f} \\\\ "
         "\\overline{i}\\end{matrix}\\right."},
        {"\\begin{array}{|c|}\\hline a\\\\\\hline\\end{array}",
         "\\left|\\begin{matrix}\\overline{\\underline{a}}\\end{matrix}\\right|"},
        {"\\begin{array}{l*{2}{rc}}a&b&c&d&e\\end{array}", "\\begin{array}{lrcrc}a & b & c & d & e\\end{array}"},
        {"a\\mathrel{\\text{or}}b\\mathbin{\\text{and}}c\\mathrel{=}d", "a\\;\\text{or}\\;b\\:\\text{and}\\:c=d"},
        {"\\text{----}", "\\text{-{}-{}-{}-}"},
        {"\\boldsymbol{\\lim}_{x\\to 0}f", "\\boldsymbol{\\lim}_{x\u21920}f"},
        {"x=1\\tag{3-1}", "\\begin{aligned}x=1\\qquad (3-1)\\end{aligned}"},
        {"\\begin{aligned}x&=1\\tag{1}\\\\y&=2\\tag*{b}\\end{aligned}",
         "\\begin{aligned}x&=1\\qquad (1) \\\\ y&=2\\qquad b\\end{aligned}"},
        {"a\\\\b", "\\begin{aligned}a \\\\ b\\end{aligned}"},
        {"\\def\\a{\\a}\\a x", "\\text{\\textbackslash{}a}x"},
    };
    TempDir dir;
    std::vector<std::string> imported;
    for (const Case& c : cases) {
        const std::string back = round_trip(dir, c.latex);
        EXPECT_EQ(back, c.back) << c.latex;
        imported.push_back(back);
    }
    EXPECT_EQ(katex_problems(imported), std::vector<KatexProblem>{});
    // The number is Word's: "#" in the equation array, not a character of the row.
    const std::string omml = docx::latex_to_omml("x=1\\tag{3-1}");
    // The searched text ends at the # run, so the markup of the number after it is left open. It
    // also fixes that x, = and 1 stand in runs of their own ahead of the mark.
    EXPECT_NE(omml.find("<m:eqArr><m:e><m:r><m:t>x</m:t></m:r><m:r><m:t>=</m:t></m:r><m:r><m:t>1</m:t></m:r><m:r><m:t>#</m:t>"),
              std::string::npos)
        << omml;
    // A definition that expands without end is shown once, in the error colour.
    EXPECT_NE(docx::latex_to_omml("\\newcommand{\\b}{\\b\\b}\\b y").find("<w:color w:val=\"B91C1C\"/></w:rPr><m:t>\\b</m:t></m:r><m:r><m:t>y"),
              std::string::npos);
}

}  // namespace
}  // namespace kevrano::test
