#include "docx/paper/latex_omml.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/omml_shape.hpp"

namespace kevrano::docx {
namespace {

// Everything the program itself writes must arrive as structure: no command left as text.
TEST(LatexToOmml, KnownConstructsBecomeStructure) {
    struct Case {
        const char* latex;
        const char* expected;  // a fragment the output must hold
    };
    const Case cases[] = {
        // the formula dialog's templates
        {"x^{2}", "<m:sSup><m:e><m:r><m:t>x</m:t></m:r></m:e><m:sup><m:r><m:t>2</m:t></m:r></m:sup></m:sSup>"},
        {"x_{1}", "<m:sSub>"},
        {"\\frac{a}{b}", "<m:f><m:num><m:r><m:t>a</m:t></m:r></m:num><m:den><m:r><m:t>b</m:t></m:r></m:den></m:f>"},
        {"\\sqrt{x}", "<m:rad><m:radPr><m:degHide m:val=\"1\"/></m:radPr><m:deg/><m:e>"},
        {"a\\pm b\\times c\\div d", "<m:r><m:t>a±b×c÷d</m:t></m:r>"},
        // what the MathType reader writes
        {"\\sqrt[3]{x}", "<m:rad><m:deg><m:r><m:t>3</m:t></m:r></m:deg>"},
        {"\\sum\\limits_{i=1}^{n}a_{i}", "<m:chr m:val=\"∑\"/><m:limLoc m:val=\"undOvr\"/>"},
        {"\\int_{0}^{1}x dx", "<m:chr m:val=\"∫\"/><m:limLoc m:val=\"subSup\"/>"},
        {"\\iint\\oint\\bigcup\\bigcap\\coprod\\prod", "<m:chr m:val=\"∐\"/>"},
        {"\\left(x\\middle|y\\right.", "<m:begChr m:val=\"(\"/><m:sepChr m:val=\"|\"/><m:endChr m:val=\"\"/>"},
        {"\\left\\langle a\\right\\rangle", "<m:begChr m:val=\"⟨\"/><m:endChr m:val=\"⟩\"/>"},
        {"\\begin{matrix}a & b \\\\ c & d\\end{matrix}", "<m:mr><m:e><m:r><m:t>a</m:t></m:r></m:e><m:e>"},
        {"\\begin{aligned}a \\\\ b\\end{aligned}", "<m:eqArr><m:e><m:r><m:t>a</m:t></m:r></m:e><m:e>"},
        {"\\overline{AB}", "<m:bar><m:barPr><m:pos m:val=\"top\"/>"},
        {"\\underline{x}", "<m:pos m:val=\"bot\"/>"},
        {"\\overbrace{a+b}^{n}", "<m:limUpp><m:e><m:groupChr><m:groupChrPr><m:chr m:val=\"⏞\"/>"},
        {"\\underbrace{a}_{k}", "<m:limLow><m:e><m:groupChr>"},
        {"\\hat{a}\\tilde{b}\\dot{c}\\ddot{d}\\vec{v}\\widehat{AB}", "<m:acc><m:accPr><m:chr m:val=\"\u20D7\"/>"},
        {"\\overrightarrow{AB}", "<m:groupChr><m:groupChrPr><m:chr m:val=\"→\"/><m:pos m:val=\"top\"/>"},
        {"\\overset{\\frown}{AB}", "<m:limUpp><m:e><m:r><m:t>AB</m:t></m:r></m:e><m:lim><m:r><m:t>⌢</m:t>"},
        {"\\underset{\\sim}{x}", "<m:limLow>"},
        {"\\mathop{}\\limits_{a}^{b}", "<m:limUpp><m:e><m:limLow>"},
        {"\\boxed{x}", "<m:borderBox><m:e>"},
        {"\\cancel{x}", "<m:strikeBLTR m:val=\"1\"/>"},
        {"a\\not= b", "<m:t>a≠b</m:t>"},
        {"\\not{x}", "<m:borderBox><m:borderBoxPr>"},
        {"\\mathit{f}(x)", "<m:sty m:val=\"i\"/>"},
        {"\\hat{}", "<m:acc><m:accPr><m:chr m:val=\"\u0302\"/></m:accPr><m:e/></m:acc>"},
        // the OMML reader's table
        {"\\sin x+\\cos x", "<m:func><m:fName><m:r><m:rPr><m:sty m:val=\"p\"/></m:rPr><m:t>sin</m:t></m:r></m:fName>"
                            "<m:e><m:r><m:t>x</m:t></m:r></m:e></m:func><m:r><m:t>+</m:t></m:r><m:func>"},
        {"\\tan(x+1)", "<m:e><m:r><m:t>(x+1)</m:t></m:r></m:e></m:func>"},
        {"a\\quad b", "<m:t>a\u2003b</m:t>"},
        {"\\triangle ABC", "<m:t>△ABC</m:t>"},
        {"\\#\\$\\%\\&\\_\\{\\}", "<m:t>#$%&amp;_{}</m:t>"},
        // the usual school subset
        {"\\dfrac{1}{2}", "<m:f>"},
        {"\\binom{n}{k}", "<m:d><m:dPr><m:begChr m:val=\"(\"/><m:endChr m:val=\")\"/></m:dPr><m:e><m:f><m:fPr>"
                          "<m:type m:val=\"noBar\"/></m:fPr>"},
        {"\\text{if } x", "<m:r><m:rPr><m:sty m:val=\"p\"/></m:rPr><m:t xml:space=\"preserve\">if </m:t></m:r>"},
        {"\\mathrm{d}x", "<m:rPr><m:sty m:val=\"p\"/></m:rPr><m:t>d</m:t>"},
        {"\\mathbf{v}", "<m:sty m:val=\"b\"/>"},
        {"\\mathbb{R}", "<m:scr m:val=\"double-struck\"/>"},
        {"\\operatorname{sgn} x", "<m:func><m:fName><m:r><m:rPr><m:sty m:val=\"p\"/></m:rPr><m:t>sgn</m:t>"},
        {"\\lim_{x\\to 0}\\frac{\\sin x}{x}", "<m:fName><m:limLow><m:e><m:r><m:rPr><m:sty m:val=\"p\"/></m:rPr>"
                                             "<m:t>lim</m:t></m:r></m:e><m:lim><m:r><m:t>x→0</m:t>"},
        {"\\begin{pmatrix}1&0\\\\0&1\\end{pmatrix}", "<m:d><m:dPr><m:begChr m:val=\"(\"/><m:endChr m:val=\")\"/>"
                                                   "</m:dPr><m:e><m:m><m:mPr><m:mcs><m:mc><m:mcPr>"
                                                   "<m:count m:val=\"2\"/>"},
        {"\\begin{bmatrix}a\\end{bmatrix}", "<m:begChr m:val=\"[\"/>"},
        {"\\begin{vmatrix}a\\end{vmatrix}", "<m:begChr m:val=\"|\"/>"},
        {"\\begin{cases}x, & x>0\\\\-x, & x\\le 0\\end{cases}", "<m:begChr m:val=\"{\"/><m:endChr m:val=\"\"/>"
                                                             "</m:dPr><m:e><m:eqArr>"},
        {"\\begin{array}{cc}1&2\\end{array}", "<m:m>"},
        {"a\\,b\\;c\\ d", "<m:t>a\u2009b\u2004c\u00A0d</m:t>"},
        {"\\cdots\\ldots\\vdots", "<m:t>⋯…⋮</m:t>"},
        {"a\\le b\\ge c\\ne d\\approx e\\in F\\subseteq G", "≤b≥c≠d≈e∈F⊆G"},
        {"A\\Rightarrow B\\leftrightarrow C", "⇒B↔C"},
        {"x^{2}_{i}", "<m:sSubSup><m:e><m:r><m:t>x</m:t></m:r></m:e><m:sub>"},
        {"f'(x)", "<m:sSup><m:e><m:r><m:t>f</m:t></m:r></m:e><m:sup><m:r><m:t>′</m:t></m:r></m:sup></m:sSup>"},
    };
    for (const Case& c : cases) {
        const std::string omml = latex_to_omml(c.latex);
        EXPECT_EQ(test::omml_shape_fault(omml), std::nullopt) << c.latex << "\n" << omml;
        EXPECT_NE(omml.find(c.expected), std::string::npos) << c.latex << "\n" << omml;
        EXPECT_EQ(omml.find('\\'), std::string::npos) << "command left as text: " << c.latex << "\n" << omml;
    }
}

// What it does not know is kept; nothing breaks out of the text or the element.
TEST(LatexToOmml, UnknownAndBrokenInputStaysAsText) {
    struct Case {
        const char* why;
        std::string latex;
        std::string expected;
    };
    const Case cases[] = {
        {"unknown command and its group", "\\foo{x}", "<m:r><m:t>\\foo</m:t></m:r><m:r><m:t>x</m:t></m:r>"},
        {"markup in text is escaped", "\\text{</m:t><x/>}", "<m:t>&lt;/m:t&gt;&lt;x/&gt;</m:t>"},
        {"less-than", "a<b", "<m:t>a&lt;b</m:t>"},
        {"stray closing brace", "a}b", "<m:t>a}b</m:t>"},
        {"unclosed group closes at the end", "\\frac{a", "<m:f><m:num><m:r><m:t>a</m:t></m:r></m:num><m:den/></m:f>"},
        {"\\left without \\right closes with its group", "{\\left(a}b",
         "<m:endChr m:val=\"\"/></m:dPr><m:e><m:r><m:t>a</m:t></m:r></m:e></m:d><m:r><m:t>b</m:t>"},
        {"stray \\right stays", "a\\right)", "<m:t>\\right</m:t>"},
        {"stray \\end stays", "\\end{matrix}", "<m:t>\\end</m:t>"},
        {"unknown environment stays", "\\begin{foo}x\\end{foo}", "\\begin{foo}"},
        {"control characters replaced", std::string("a\x01", 2), "<m:t>a\xEF\xBF\xBD</m:t>"},
        {"lone backslash", "a\\", "<m:t>\\</m:t>"},
    };
    for (const Case& c : cases) {
        const std::string omml = latex_to_omml(c.latex);
        EXPECT_EQ(test::omml_shape_fault(omml), std::nullopt) << c.why << "\n" << omml;
        EXPECT_NE(omml.find(c.expected), std::string::npos) << c.why << "\n" << omml;
    }
    EXPECT_EQ(latex_to_omml(""), "<m:oMath></m:oMath>");
}

TEST(LatexToOmml, DeepInputIsCappedAndSizeStaysLinear) {
    struct Case {
        const char* why;
        std::string latex;
    };
    auto repeat = [](std::string_view piece, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += piece;
        return out;
    };
    const Case cases[] = {
        {"nested fractions", repeat("\\frac{", 400) + "x" + repeat("}", 400)},
        {"nested scripts", repeat("x^{", 3000) + "y"},
        {"nested groups", repeat("{", 100000)},
        {"nested roots without braces", repeat("\\sqrt", 5000)},
        {"nested fences", repeat("\\left(", 2000)},
        {"nested matrices", repeat("\\begin{pmatrix}", 500)},
        {"operators in operators", repeat("\\sum", 5000) + "x"},
        {"sparse matrix rows", "\\begin{matrix}" + repeat("&", 2000) + repeat("\\\\", 2000) + "\\end{matrix}"},
        {"many scripts", repeat("^", 20000)},
    };
    for (const Case& c : cases) {
        const std::string omml = latex_to_omml(c.latex);
        EXPECT_EQ(test::omml_shape_fault(omml), std::nullopt) << c.why;
        EXPECT_LT(omml.size(), 80 * c.latex.size() + 64) << c.why;
    }
    // Structure is kept as far as the limit allows, and the rest of the formula is written as text.
    const std::string deep = latex_to_omml(repeat("\\frac{", 80) + "x" + repeat("}", 80));
    EXPECT_NE(deep.find("<m:f>"), std::string::npos);
    EXPECT_NE(deep.find("\\frac{"), std::string::npos);
}

}  // namespace
}  // namespace kevrano::docx
