#include "docx/paper/latex_omml.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/katex.hpp"
#include "support/omml_shape.hpp"

namespace kevrano::docx {
namespace {

struct Shape {
    const char* latex;
    const char* expected;   // a fragment the output must hold
    const char* forbidden;  // one it must not
};

// Each row's output is well formed, holds its fragment and not the other, and leaves no command
// as text.
template <std::size_t N>
void expect_shapes(const Shape (&rows)[N]) {
    for (const Shape& c : rows) {
        const std::string omml = latex_to_omml(c.latex);
        EXPECT_EQ(test::omml_shape_fault(omml), std::nullopt) << c.latex << "\n" << omml;
        EXPECT_NE(omml.find(c.expected), std::string::npos) << c.latex << "\n" << omml;
        EXPECT_EQ(omml.find(c.forbidden), std::string::npos) << c.latex << "\n" << omml;
        EXPECT_EQ(omml.find('\\'), std::string::npos) << "command left as text: " << c.latex << "\n" << omml;
    }
}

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
        {"a\\pm b\\times c\\div d", "<m:r><m:t>±</m:t></m:r><m:r><m:t>b</m:t></m:r><m:r><m:t>×</m:t></m:r>"},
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
        {"\\overrightarrow{AB}", "<m:acc><m:accPr><m:chr m:val=\"\u20D7\"/></m:accPr>"},
        {"\\Overrightarrow{AB}", "<m:groupChr><m:groupChrPr><m:chr m:val=\"⇒\"/><m:pos m:val=\"top\"/>"},
        {"\\overset{\\frown}{AB}",
         "<m:limUpp><m:e><m:r><m:t>A</m:t></m:r><m:r><m:t>B</m:t></m:r></m:e><m:lim><m:r><m:t>⌢</m:t>"},
        {"\\underset{\\sim}{x}", "<m:limLow>"},
        {"\\mathop{}\\limits_{a}^{b}", "<m:limUpp><m:e><m:limLow>"},
        {"\\boxed{x}", "<m:borderBox><m:e>"},
        {"\\cancel{x}", "<m:strikeBLTR m:val=\"1\"/>"},
        {"a\\not= b", "<m:t>≠</m:t>"},
        {"\\not{x}", "<m:borderBox><m:borderBoxPr>"},
        {"\\mathit{f}(x)", "<m:oMath><m:r><m:t>f</m:t></m:r><m:d>"},
        {"\\hat{}",
         "<m:acc><m:accPr><m:chr m:val=\"\u0302\"/></m:accPr><m:e><m:r><m:t "
         "xml:space=\"preserve\">\u200B</m:t></m:r></m:e></m:acc>"},
        // the OMML reader's table
        {"\\sin x+\\cos x",
         "<m:func><m:fName><m:r><m:rPr><m:sty m:val=\"p\"/></m:rPr><m:t>sin</m:t></m:r></m:fName>"
         "<m:e><m:r><m:t>x</m:t></m:r></m:e></m:func><m:r><m:t>+</m:t></m:r><m:func>"},
        {"\\tan(x+1)",
         "<m:e><m:d><m:dPr><m:begChr m:val=\"(\"/><m:endChr m:val=\")\"/></m:dPr><m:e><m:r><m:t>x</m:t></m:r>"
         "<m:r><m:t>+</m:t></m:r><m:r><m:t>1</m:t></m:r></m:e></m:d></m:e></m:func>"},
        {"a\\quad b", "<m:r><m:t xml:space=\"preserve\">\u2003</m:t></m:r>"},
        {"\\triangle ABC", "<m:r><m:t>△</m:t></m:r><m:r><m:t>A</m:t></m:r><m:r><m:t>B</m:t></m:r>"},
        {"\\#\\$\\%\\&\\_", "<m:r><m:t>%</m:t></m:r><m:r><m:t>&amp;</m:t></m:r><m:r><m:t>_</m:t></m:r>"},
        // the usual school subset
        {"\\dfrac{1}{2}", "<m:f>"},
        {"\\binom{n}{k}",
         "<m:d><m:dPr><m:begChr m:val=\"(\"/><m:endChr m:val=\")\"/></m:dPr><m:e><m:f><m:fPr>"
         "<m:type m:val=\"noBar\"/></m:fPr>"},
        {"\\text{if } x", "<m:r><m:rPr><m:nor/></m:rPr><m:t xml:space=\"preserve\">if </m:t></m:r>"},
        {"\\mathrm{d}x", "<m:rPr><m:sty m:val=\"p\"/></m:rPr><m:t>d</m:t>"},
        {"\\mathbf{v}", "<m:sty m:val=\"b\"/>"},
        {"\\mathbb{R}", "<m:scr m:val=\"double-struck\"/>"},
        {"\\operatorname{sgn} x", "<m:func><m:fName><m:r><m:rPr><m:sty m:val=\"p\"/></m:rPr><m:t>sgn</m:t>"},
        {"\\lim_{x\\to 0}\\frac{\\sin x}{x}",
         "<m:fName><m:limLow><m:e><m:r><m:rPr><m:sty m:val=\"p\"/></m:rPr>"
         "<m:t>lim</m:t></m:r></m:e><m:lim><m:r><m:t>x</m:t></m:r><m:r><m:t>→</m:t></m:r>"},
        {"\\begin{pmatrix}1&0\\\\0&1\\end{pmatrix}",
         "<m:d><m:dPr><m:begChr m:val=\"(\"/><m:endChr m:val=\")\"/>"
         "</m:dPr><m:e><m:m><m:mPr><m:mcs><m:mc><m:mcPr>"
         "<m:count m:val=\"2\"/>"},
        {"\\begin{bmatrix}a\\end{bmatrix}", "<m:begChr m:val=\"[\"/>"},
        {"\\begin{vmatrix}a\\end{vmatrix}", "<m:begChr m:val=\"|\"/>"},
        {"\\begin{cases}x, & x>0\\\\-x, & x\\le 0\\end{cases}",
         "<m:begChr m:val=\"{\"/><m:endChr m:val=\"\"/>"
         "</m:dPr><m:e><m:m>"},
        {"\\begin{array}{cc}1&2\\end{array}", "<m:m>"},
        {"a\\,b\\;c\\ d",
         "<m:t xml:space=\"preserve\">\u2009</m:t></m:r><m:r><m:t>b</m:t></m:r><m:r><m:t "
         "xml:space=\"preserve\">\u2004</m:t>"},
        {"\\cdots\\ldots\\vdots", "<m:t>⋯</m:t></m:r><m:r><m:t>…</m:t></m:r><m:r><m:t>⋮</m:t>"},
        {"a\\le b\\ge c\\ne d\\approx e\\in F\\subseteq G",
         "<m:t>≈</m:t></m:r><m:r><m:t>e</m:t></m:r><m:r><m:t>∈</m:t>"},
        {"A\\Rightarrow B\\leftrightarrow C", "<m:t>⇒</m:t></m:r><m:r><m:t>B</m:t></m:r><m:r><m:t>↔</m:t>"},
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

// Exam formulas in the shapes Word writes: no command as text, brackets as fences taking the
// scripts, minus as U+2212, alignment kept, no empty slot, styles on the runs.
TEST(LatexToOmml, ExamFormulasTakeWordsShapes) {
    struct Case {
        const char* latex;
        const char* expected;  // a fragment the output must hold
    };
    const Case cases[] = {
        // arrows with conditions, phantoms, stacked limits, generalised fractions, spacing
        {"\\xrightarrow{\\text{点燃}}", "<m:limUpp><m:e><m:r><m:t>→</m:t></m:r></m:e><m:lim><m:r><m:rPr><m:nor/>"
                                        "</m:rPr><m:t>点燃</m:t></m:r></m:lim></m:limUpp>"},
        {"\\xrightarrow[\\triangle]{\\mathrm{MnO_2}}", "<m:limUpp><m:e><m:limLow><m:e><m:r><m:t>→</m:t></m:r></m:e>"
                                                     "<m:lim><m:r><m:t>△</m:t></m:r></m:lim></m:limLow></m:e><m:lim>"},
        {"A\\xleftarrow{k}B", "<m:limUpp><m:e><m:r><m:t>←</m:t>"},
        {"\\xlongequal{\\text{高温}}", "<m:limUpp><m:e><m:r><m:rPr><m:lit/></m:rPr><m:t>=</m:t>"},
        {"\\phantom{0}1", "<m:phant><m:phantPr><m:show m:val=\"0\"/></m:phantPr><m:e><m:r><m:t>0</m:t></m:r></m:e></m:phant>"},
        {"\\hphantom{x}", "<m:phantPr><m:show m:val=\"0\"/><m:zeroAsc m:val=\"1\"/><m:zeroDesc m:val=\"1\"/></m:phantPr>"},
        {"\\sum\\limits_{\\substack{0<i<m\\\\0<j<n}}P", "<m:sub><m:eqArr><m:e><m:r><m:t>0</m:t></m:r>"},
        {"{n \\choose k}", "<m:d><m:dPr><m:begChr m:val=\"(\"/><m:endChr m:val=\")\"/></m:dPr><m:e><m:f><m:fPr>"
                           "<m:type m:val=\"noBar\"/></m:fPr><m:num><m:r><m:t>n</m:t></m:r></m:num>"},
        {"{n \\brace k}", "<m:begChr m:val=\"{\"/><m:endChr m:val=\"}\"/></m:dPr><m:e><m:f><m:fPr>"},
        {"{a \\over b}", "<m:f><m:num><m:r><m:t>a</m:t></m:r></m:num><m:den><m:r><m:t>b</m:t></m:r></m:den></m:f>"},
        {"\\genfrac{[}{]}{0pt}{}{a}{b}", "<m:begChr m:val=\"[\"/><m:endChr m:val=\"]\"/></m:dPr><m:e><m:f><m:fPr>"
                                        "<m:type m:val=\"noBar\"/>"},
        {"\\genfrac{}{}{1pt}{}{a}{b}", "<m:oMath><m:f><m:num>"},
        {"a\\mathrel{\\#}b", "<m:r><m:t>a</m:t></m:r><m:r><m:t>#</m:t></m:r><m:r><m:t>b</m:t></m:r>"},
        {"x\\mspace{18mu}y", "<m:t xml:space=\"preserve\">\u2003</m:t>"},
        {"x\\hspace{1em}y\\kern3mu z", "<m:t xml:space=\"preserve\">\u2009</m:t>"},
        {"\\overbracket{a+b}^{n}", "<m:limUpp><m:e><m:groupChr><m:groupChrPr><m:chr m:val=\"⎴\"/>"},
        {"\\underbracket{a}_{n}", "<m:chr m:val=\"⎵\"/><m:pos m:val=\"bot\"/>"},
        {"a\\succcurlyeq b\\lesssim c", "<m:t>≽</m:t></m:r><m:r><m:t>b</m:t></m:r><m:r><m:t>≲</m:t>"},
        {"\\R\\N^*", "<m:rPr><m:scr m:val=\"double-struck\"/><m:sty m:val=\"p\"/></m:rPr><m:t>R</m:t>"},
        {"a\\iff b", "<m:t>⟺</m:t>"},
        // a script on a closing bracket takes the whole bracket
        {"(x-a)^2", "<m:sSup><m:e><m:d><m:dPr><m:begChr m:val=\"(\"/><m:endChr m:val=\")\"/></m:dPr><m:e><m:r><m:t>x"
                    "</m:t></m:r><m:r><m:t>−</m:t></m:r><m:r><m:t>a</m:t></m:r></m:e></m:d></m:e><m:sup><m:r><m:t>2"},
        {"[E(X)]^2", "<m:sSup><m:e><m:d><m:dPr><m:begChr m:val=\"[\"/><m:endChr m:val=\"]\"/></m:dPr><m:e><m:r><m:t>E"},
        {"\\mathrm{Cu(OH)_2}", "<m:sSub><m:e><m:d><m:dPr><m:begChr m:val=\"(\"/>"},
        {"(-1)^{n+1}", "<m:sSup><m:e><m:d><m:dPr><m:begChr m:val=\"(\"/><m:endChr m:val=\")\"/></m:dPr><m:e><m:r>"
                       "<m:t>−</m:t></m:r><m:r><m:t>1</m:t></m:r></m:e></m:d></m:e>"},
        {"|x|^2", "<m:sSup><m:e><m:d><m:dPr><m:begChr m:val=\"|\"/><m:endChr m:val=\"|\"/>"},
        // fences
        {"|x|<2", "<m:d><m:dPr><m:begChr m:val=\"|\"/><m:endChr m:val=\"|\"/></m:dPr><m:e><m:r><m:t>x</m:t>"},
        {"\\lvert a\\rvert=\\lvert b\\rvert", "<m:begChr m:val=\"|\"/><m:endChr m:val=\"|\"/></m:dPr><m:e><m:r><m:t>b"},
        {"\\|\\vec a\\|", "<m:begChr m:val=\"‖\"/><m:endChr m:val=\"‖\"/>"},
        {"\\langle a,b\\rangle", "<m:begChr m:val=\"⟨\"/><m:endChr m:val=\"⟩\"/>"},
        {"\\lfloor x\\rfloor+\\lceil y\\rceil", "<m:begChr m:val=\"⌈\"/><m:endChr m:val=\"⌉\"/>"},
        {"\\left.\\frac{dy}{dx}\\right|_{x=1}", "<m:sSub><m:e><m:d><m:dPr><m:begChr m:val=\"\"/><m:endChr m:val=\"|\"/>"},
        {"x\\in[0,1)", "<m:begChr m:val=\"[\"/><m:endChr m:val=\")\"/></m:dPr><m:e><m:r><m:t>0</m:t>"},
        {"A=\\{x\\mid x>0\\}", "<m:begChr m:val=\"{\"/><m:endChr m:val=\"}\"/>"},
        {"P(A|B)", "<m:r><m:t>A</m:t></m:r><m:r><m:t>∣</m:t></m:r><m:r><m:t>B</m:t></m:r>"},
        {"\\bigl(x\\bigr)", "<m:begChr m:val=\"(\"/><m:endChr m:val=\")\"/>"},
        // minus
        {"\\mathrm{SO_4^{2-}}", "<m:sup><m:r><m:t>2</m:t></m:r><m:r><m:rPr><m:lit/></m:rPr><m:t>−</m:t></m:r></m:sup>"},
        {"\\operatorname{a-b}", "<m:t>a−b</m:t>"},
        {"a\\bmod b", "<m:r><m:rPr><m:sty m:val=\"p\"/></m:rPr><m:t>mod</m:t></m:r>"},
        {"\\mathopen{(}x\\mathclose{)}^2", "<m:sSup><m:e><m:d><m:dPr><m:begChr m:val=\"(\"/>"},
        {"\\quad", "<m:oMath><m:r><m:t xml:space=\"preserve\">\u2003</m:t></m:r><m:r><m:t xml:space=\"preserve\">\u200B"},
        {"\\text{x-y}", "<m:t>x-y</m:t>"},
        // alignment
        {"\\begin{cases}x^2, & x\\ge 0\\\\ -x, & x<0\\end{cases}",
         "<m:mcs><m:mc><m:mcPr><m:count m:val=\"2\"/><m:mcJc m:val=\"left\"/></m:mcPr></m:mc></m:mcs></m:mPr><m:mr><m:e>"},
        {"\\begin{aligned}a&=1\\\\[1ex]b&=2\\end{aligned}",
         "<m:eqArr><m:e><m:r><m:t>a</m:t></m:r><m:r><m:t>&amp;</m:t></m:r><m:r><m:t>=</m:t></m:r><m:r><m:t>1</m:t>"
         "</m:r></m:e><m:e><m:r><m:t>b</m:t></m:r>"},
        {"\\begin{align*}y&=1\\end{align*}", "<m:eqArr><m:e><m:r><m:t>y</m:t></m:r><m:r><m:t>&amp;</m:t>"},
        {"\\begin{split}S&=1\\end{split}", "<m:r><m:t>S</m:t></m:r><m:r><m:t>&amp;</m:t>"},
        {"\\begin{array}{lcr}a&b&c\\end{array}", "<m:mcJc m:val=\"left\"/></m:mcPr></m:mc><m:mc><m:mcPr><m:count "
                                                "m:val=\"1\"/><m:mcJc m:val=\"center\"/></m:mcPr></m:mc><m:mc><m:mcPr>"
                                                "<m:count m:val=\"1\"/><m:mcJc m:val=\"right\"/>"},
        // no empty slots
        {"\\underset{n\\to\\infty}{\\lim}a_n", "<m:func><m:fName><m:limLow><m:e><m:r><m:rPr><m:sty m:val=\"p\"/></m:rPr>"
                                             "<m:t>lim</m:t></m:r></m:e><m:lim><m:r><m:t>n</m:t></m:r>"},
        {"\\lim_{n\\to\\infty}a_n", "</m:limLow></m:fName><m:e><m:sSub><m:e><m:r><m:t>a</m:t>"},
        {"\\mathop{\\lim}\\limits_{x\\to1}x", "<m:func><m:fName><m:limLow><m:e><m:r><m:rPr><m:sty m:val=\"p\"/></m:rPr>"},
        {"\\underset{0}{{\\lim}}x", "<m:func><m:fName><m:limLow>"},
        {"\\lim_{x\\to 0}", "<m:oMath><m:limLow><m:e><m:r><m:rPr><m:sty m:val=\"p\"/></m:rPr><m:t>lim</m:t>"},
        {"{}_{92}^{238}\\mathrm{U}", "<m:sPre><m:sub><m:r><m:t>92</m:t></m:r></m:sub><m:sup><m:r><m:t>238</m:t></m:r>"
                                    "</m:sup><m:e><m:r><m:rPr><m:sty m:val=\"p\"/></m:rPr><m:t>U</m:t>"},
        {"\\lg 100=2", "<m:e><m:r><m:t>100</m:t></m:r></m:e></m:func><m:r><m:t>=</m:t>"},
        {"\\sin 100\\pi t", "<m:e><m:r><m:t>100</m:t></m:r><m:r><m:t>π</m:t></m:r><m:r><m:t>t</m:t></m:r></m:e></m:func>"},
        {"\\sin x\\cos x", "<m:e><m:r><m:t>x</m:t></m:r></m:e></m:func><m:func>"},
        {"\\int\\frac{1}{x}dx=\\ln|x|+C", "<m:e><m:d><m:dPr><m:begChr m:val=\"|\"/><m:endChr m:val=\"|\"/></m:dPr><m:e>"
                                         "<m:r><m:t>x</m:t></m:r></m:e></m:d></m:e></m:func><m:r><m:t>+</m:t>"},
        {"90^\\circ", "<m:sSup><m:e><m:r><m:t>90</m:t></m:r></m:e><m:sup><m:r><m:t>∘</m:t>"},
        {"3.0\\times10^{8}", "<m:sSup><m:e><m:r><m:t>10</m:t></m:r></m:e>"},
        {"x^23", "<m:sup><m:r><m:t>2</m:t></m:r></m:sup></m:sSup><m:r><m:t>3</m:t>"},
        {"\\triangle ABC\\cong\\triangle DEF", "<m:r><m:t>D</m:t></m:r><m:r><m:t>E</m:t></m:r><m:r><m:t>F</m:t></m:r>"},
        {"\\sum_{i=1}^{n}", "<m:e><m:r><m:t xml:space=\"preserve\">\u200B</m:t></m:r></m:e></m:nary>"},
        {"\\underline{\\quad}", "<m:e><m:r><m:t xml:space=\"preserve\">\u2003</m:t></m:r><m:r><m:t xml:space=\"preserve\">"
                                "\u200B</m:t></m:r></m:e>"},
        // styles
        {"\\mathbf{F}=m\\mathbf{a}", "<m:r><m:rPr><m:sty m:val=\"b\"/></m:rPr><m:t>F</m:t></m:r>"},
        {"\\boldsymbol{\\alpha}", "<m:r><m:rPr><m:sty m:val=\"bi\"/></m:rPr><m:t>α</m:t></m:r>"},
        {"\\mathcal{L}", "<m:rPr><m:scr m:val=\"script\"/><m:sty m:val=\"p\"/></m:rPr>"},
        {"\\mathfrak{g}", "<m:rPr><m:scr m:val=\"fraktur\"/><m:sty m:val=\"p\"/></m:rPr>"},
        {"\\mathsf{T}", "<m:rPr><m:scr m:val=\"sans-serif\"/><m:sty m:val=\"p\"/></m:rPr>"},
        {"{\\rm d}x", "<m:r><m:rPr><m:sty m:val=\"p\"/></m:rPr><m:t>d</m:t></m:r><m:r><m:t>x</m:t></m:r>"},
        {"\\text{速度 } v", "<m:r><m:rPr><m:nor/></m:rPr><m:t xml:space=\"preserve\">速度 </m:t></m:r><m:r><m:t>v</m:t>"},
        {"\\cancel{x}", "<m:borderBox><m:borderBoxPr><m:hideTop m:val=\"1\"/><m:hideBot m:val=\"1\"/><m:hideLeft "
                        "m:val=\"1\"/><m:hideRight m:val=\"1\"/><m:strikeBLTR m:val=\"1\"/></m:borderBoxPr>"},
    };
    for (const Case& c : cases) {
        const std::string omml = latex_to_omml(c.latex);
        EXPECT_EQ(test::omml_shape_fault(omml), std::nullopt) << c.latex << "\n" << omml;
        EXPECT_NE(omml.find(c.expected), std::string::npos) << c.latex << "\n" << omml;
        EXPECT_EQ(omml.find('\\'), std::string::npos) << "command left as text: " << c.latex << "\n" << omml;
        for (const char* empty : {"<m:e/>", "<m:num/>", "<m:den/>", "<m:lim/>", "<m:fName/>", "<m:t></m:t>"})
            EXPECT_EQ(omml.find(empty), std::string::npos) << "empty slot: " << c.latex << "\n" << omml;
    }
}

// Faults teachers met on ordinary exam papers: a function inside brackets keeps the bracket
// pair whole, a script on an arrowed group is a script, vectors are Word's stretching accent,
// and colours stay on the runs.
TEST(LatexToOmml, ExamPapersKeepBracketsVectorsAndColours) {
    const char* const half_open = "<m:endChr m:val=\"\"/>";
    const char* const limit = "<m:limUpp>";
    const Shape cases[] = {
        // the function's argument ends before the bracket it did not open
        {"f(\\ln 2)=1", "<m:e><m:r><m:t>2</m:t></m:r></m:e></m:func></m:e></m:d><m:r><m:t>=</m:t>", half_open},
        {"f(-\\ln a)=0", "<m:e><m:r><m:t>a</m:t></m:r></m:e></m:func></m:e></m:d><m:r><m:t>=</m:t>", half_open},
        {"x\\in(0,\\ln 2a)", "<m:r><m:t>a</m:t></m:r></m:e></m:func></m:e></m:d></m:oMath>", half_open},
        {"(-\\infty,\\ln 2)", "<m:e><m:r><m:t>2</m:t></m:r></m:e></m:func></m:e></m:d></m:oMath>", half_open},
        {"(\\cos x)^{\\prime}=-\\sin x", "<m:oMath><m:sSup><m:e><m:d><m:dPr><m:begChr m:val=\"(\"/>", half_open},
        {"-(\\sin x-\\cos x)", "<m:e><m:r><m:t>x</m:t></m:r></m:e></m:func></m:e></m:d></m:oMath>", half_open},
        {"(\\cos\\theta-\\cos\\alpha)^{2}", "<m:t>α</m:t></m:r></m:e></m:func></m:e></m:d></m:e><m:sup><m:r><m:t>2",
         half_open},
        {"(\\sum_{i=1}^{n}x_i)^2", "</m:nary></m:e></m:d></m:e><m:sup><m:r><m:t>2</m:t>", half_open},
        {"|\\ln x|", "<m:begChr m:val=\"|\"/><m:endChr m:val=\"|\"/></m:dPr><m:e><m:func>", "∣"},
        {"\\bigl(\\sin x\\bigr)^2", "</m:func></m:e></m:d></m:e><m:sup>", half_open},
        // scripts on arrowed groups
        {"\\overrightarrow{AB}^2", "<m:oMath><m:sSup><m:e><m:acc>", limit},
        {"\\overrightarrow{a}^{2}=|\\overrightarrow{a}|^{2}", "<m:oMath><m:sSup><m:e><m:acc>", limit},
        {"\\underrightarrow{x}_2^2", "<m:oMath><m:sSubSup><m:e><m:groupChr>", "<m:limLow>"},
        // vectors
        {"\\overrightarrow{AB}",
         "<m:acc><m:accPr><m:chr m:val=\"\u20D7\"/></m:accPr><m:e><m:r><m:t>A</m:t></m:r><m:r>"
         "<m:t>B</m:t></m:r></m:e></m:acc>",
         "<m:groupChr>"},
        {"\\overleftarrow{AB}", "<m:acc><m:accPr><m:chr m:val=\"\u20D6\"/>", "<m:groupChr>"},
        {"\\overleftrightarrow{AB}", "<m:acc><m:accPr><m:chr m:val=\"\u20E1\"/>", "<m:groupChr>"},
        // colours: on the runs, and on the characters a construct draws itself
        {"\\color{red}x+1", "<m:r><w:rPr><w:color w:val=\"FF0000\"/></w:rPr><m:t>1</m:t></m:r>", "<m:r><m:t>"},
        {"a\\textcolor{#0000ff}{\\frac{1}{2}}",
         "<m:f><m:fPr><m:ctrlPr><w:rPr><w:color w:val=\"0000FF\"/></w:rPr>"
         "</m:ctrlPr></m:fPr>",
         "<m:r><m:t>1"},
        {"\\textcolor{#0a0}{(x+1)}", "<m:endChr m:val=\")\"/><m:ctrlPr><w:rPr><w:color w:val=\"00AA00\"/>",
         "<m:r><m:t>x"},
        {"{\\color{red}a}b", "<w:color w:val=\"FF0000\"/></w:rPr><m:t>a</m:t></m:r><m:r><m:t>b</m:t>",
         "<w:color w:val=\"FF0000\"/></w:rPr><m:t>b"},
        {"\\colorbox{yellow}{x}", "<w:rPr><w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"FFFF00\"/></w:rPr><m:t>x",
         "<m:r><m:t>x"},
        {"\\fcolorbox{red}{yellow}{x}",
         "<m:borderBox><m:borderBoxPr><m:ctrlPr><w:rPr><w:color w:val=\"FF0000\"/>"
         "</w:rPr></m:ctrlPr></m:borderBoxPr><m:e><m:r><w:rPr><w:shd",
         "<m:r><m:t>x"},
    };
    expect_shapes(cases);
    // Right before and still right: the bracket the function opens is its argument.
    for (const char* latex : {"\\sin(\\alpha+\\beta)", "y=\\ln(x+1)", "\\left(\\ln\\frac12,\\frac12\\right)"}) {
        const std::string omml = latex_to_omml(latex);
        EXPECT_EQ(omml.find(half_open), std::string::npos) << latex << "\n" << omml;
        EXPECT_NE(omml.find("<m:begChr m:val=\"(\"/><m:endChr m:val=\")\"/>"), std::string::npos) << latex << "\n" << omml;
    }
}

// What exam papers hold beyond the usual subset: circled numbers, lines of their own, rules,
// text in text, and commands the formula defines for itself. The page's KaTeX draws each input.
TEST(LatexToOmml, ExamPapersKeepCircledNumbersLinesAndDefinitions) {
    const Shape cases[] = {
        {"\\textcircled{4}f(x)", "<m:oMath><m:r><m:t>④</m:t></m:r><m:r><m:t>f</m:t>", "<m:t>4</m:t>"},
        {"\\textcircled{12}", "<m:t>⑫</m:t>", "<m:t>12</m:t>"},
        {"\\textcircled{A}+\\textcircled{b}", "<m:t>Ⓐ</m:t></m:r><m:r><m:t>+</m:t></m:r><m:r><m:t>ⓑ</m:t>",
         "<m:t>A</m:t>"},
        {"\\textcircled{21}", "<m:borderBox><m:e><m:r><m:rPr><m:nor/></m:rPr><m:t>21</m:t>", "<m:oMath><m:r>"},
        {"\\text{条件\\textcircled{2}}", "<m:t>条件</m:t></m:r><m:r><m:t>②</m:t>", "<m:t>条件2"},
        {"a=1\\\\b=2", "<m:oMath><m:eqArr><m:e><m:r><m:t>a</m:t></m:r><m:r><m:t>=</m:t></m:r><m:r><m:t>1</m:t></m:r>"
                       "</m:e><m:e><m:r><m:t>b</m:t>",
         "<m:t>1</m:t></m:r><m:r><m:t>b</m:t>"},
        {"x\\\\y\\\\", "<m:e><m:r><m:t>y</m:t></m:r></m:e></m:eqArr></m:oMath>", "​"},
        {"\\left(a\\\\b\\right)\\\\c", "<m:e><m:d><m:dPr><m:begChr m:val=\"(\"/><m:endChr m:val=\")\"/>",
         "<m:endChr m:val=\"\"/>"},
        {"x=\\rule{2em}{0.4pt}", "<m:bar><m:barPr><m:pos m:val=\"bot\"/></m:barPr><m:e><m:r><m:t xml:space=\"preserve\">"
                                " </m:t></m:r><m:r><m:t xml:space=\"preserve\"> </m:t>",
         "0.4pt"},
        {"x\\rule[0.3em]{1em}{1em}", "<m:borderBox><m:e><m:r><m:t xml:space=\"preserve\"> </m:t>", "0.3em"},
        {"\\textrm{a~b}", "<m:t xml:space=\"preserve\">a b</m:t>", "~"},
        {"\\text{\\textsf{AB}}", "<m:rPr><m:scr m:val=\"sans-serif\"/><m:sty m:val=\"p\"/></m:rPr><m:t>B</m:t>",
         "<m:nor/>"},
        {"\\text{if \\textbf{all}}", "<m:t xml:space=\"preserve\">if </m:t></m:r><m:r><m:rPr><m:sty m:val=\"b\"/>"
                                   "</m:rPr><m:t>a</m:t>",
         "if all"},
        {"\\def\\R{\\mathbb{R}} x\\in\\R", "<m:oMath><m:r><m:t>x</m:t></m:r><m:r><m:t>∈</m:t></m:r><m:r><m:rPr>"
                                          "<m:scr m:val=\"double-struck\"/><m:sty m:val=\"p\"/></m:rPr><m:t>R</m:t>"
                                          "</m:r></m:oMath>",
         "<m:oMath><m:r><m:rPr>"},
        {"\\newcommand{\\pd}[2]{\\frac{\\partial #1}{\\partial #2}}\\pd{f}{x}",
         "<m:oMath><m:f><m:num><m:r><m:t>∂</m:t></m:r><m:r><m:t>f</m:t></m:r></m:num><m:den><m:r><m:t>∂</m:t>"
         "</m:r><m:r><m:t>x</m:t></m:r></m:den></m:f></m:oMath>",
         "#"},
        {"\\def\\v#1{\\vec{#1}}\\v a+\\v{b}", "<m:acc><m:accPr><m:chr m:val=\"⃗\"/></m:accPr><m:e><m:r><m:t>b",
         "#"},
    };
    expect_shapes(cases);
    std::vector<std::string> inputs;
    for (const Shape& c : cases) inputs.push_back(c.latex);
    EXPECT_EQ(test::katex_problems(inputs), std::vector<test::KatexProblem>{});
}

// A command the converter does not know is shown as typed, in the colour the page draws errors
// in, never as its bare argument; the same inside text.
TEST(LatexToOmml, UnknownCommandsShowTheirLatex) {
    const std::string red = "<m:r><m:rPr><m:nor/></m:rPr><w:rPr><w:color w:val=\"B91C1C\"/></w:rPr><m:t>";
    const std::pair<const char*, std::string> shown[] = {
        {"\\foo{x}+1", "<m:oMath>" + red + "\\foo{x}</m:t></m:r><m:r><m:t>+</m:t>"},
        {"\\foo[2]{a}{b} c", red + "\\foo[2]{a}{b}</m:t></m:r><m:r><m:t>c</m:t>"},
        {"\\text{see \\foo{x}}", "see </m:t></m:r>" + red + "\\foo{x}</m:t>"},
        {"\\foo", "<m:oMath>" + red + "\\foo</m:t></m:r></m:oMath>"},
    };
    for (const auto& [latex, expected] : shown) {
        const std::string omml = latex_to_omml(latex);
        EXPECT_EQ(test::omml_shape_fault(omml), std::nullopt) << latex << "\n" << omml;
        EXPECT_NE(omml.find(expected), std::string::npos) << latex << "\n" << omml;
    }
}

// Every symbol of the page's formula renderer is its character.
TEST(LatexToOmml, RendererSymbolsAreCharacters) {
    for (const char* latex : {"\\succcurlyeq", "\\nsubseteq", "\\twoheadrightarrow", "\\circlearrowleft", "\\eth",
                              "\\beth", "\\maltese", "\\lessgtr", "\\Vvdash", "\\blacktriangle", "\\coloneqq",
                              "\\measuredangle", "\\backepsilon", "\\doteqdot", "\\nVDash", "\\yen"}) {
        const std::string omml = latex_to_omml(latex);
        EXPECT_EQ(omml.find('\\'), std::string::npos) << latex << "\n" << omml;
        EXPECT_EQ(omml.find("<m:t>"), omml.rfind("<m:t>")) << "one character: " << latex << "\n" << omml;
        EXPECT_NE(omml.find("<m:t>"), std::string::npos) << latex << "\n" << omml;
    }
}

// What it does not know is written as what it draws, never as its name; nothing breaks out of
// the text or the element.
TEST(LatexToOmml, UnknownAndBrokenInputDrawsWhatItMeans) {
    struct Case {
        const char* why;
        std::string latex;
        std::string expected;
    };
    const std::string empty_slot = "<m:r><m:t xml:space=\"preserve\">\u200B</m:t></m:r>";
    const Case cases[] = {
        {"markup in text is escaped", "\\text{</m:t><x/>}", "<m:t>&lt;/m:t&gt;&lt;x/&gt;</m:t>"},
        {"less-than", "a<b", "<m:t>&lt;</m:t>"},
        {"stray closing brace draws nothing", "a}b", "<m:r><m:t>a</m:t></m:r><m:r><m:t>b</m:t></m:r>"},
        {"unclosed group closes at the end", "\\frac{a",
         "<m:f><m:num><m:r><m:t>a</m:t></m:r></m:num><m:den>" + empty_slot + "</m:den></m:f>"},
        {"\\left without \\right closes with its group", "{\\left(a}b",
         "<m:endChr m:val=\"\"/></m:dPr><m:e><m:r><m:t>a</m:t></m:r></m:e></m:d><m:r><m:t>b</m:t>"},
        {"stray \\right is its bracket", "a\\right)",
         "<m:begChr m:val=\"\"/><m:endChr m:val=\")\"/></m:dPr><m:e><m:r><m:t>a</m:t></m:r></m:e></m:d>"},
        {"stray \\end draws nothing", "\\end{matrix}", "<m:oMath>" + empty_slot + "</m:oMath>"},
        {"unknown environment is its cells", "\\begin{foo}x&y\\end{foo}",
         "<m:mr><m:e><m:r><m:t>x</m:t></m:r></m:e><m:e>"},
        {"unknown colour and label are options", "\\color{nosuch}x\\label{eq}\\textcolor{#12}{y}",
         "<m:oMath><m:r><m:t>x</m:t></m:r><m:r><m:t>y</m:t></m:r></m:oMath>"},
        {"control characters replaced", std::string("a\x01", 2), "<m:t>\xEF\xBF\xBD</m:t>"},
        {"lone backslash", "a\\", "<m:oMath><m:r><m:t>a</m:t></m:r></m:oMath>"},
        {"stray scripts draw nothing", "^_", "<m:oMath>" + empty_slot + "</m:oMath>"},
        {"parameters past any count are nine", "\\newcommand{\\p}[99999999999]{#1#9}\\p x", "<m:oMath><m:r><m:t>x</m:t>"},

    };
    for (const Case& c : cases) {
        const std::string omml = latex_to_omml(c.latex);
        EXPECT_EQ(test::omml_shape_fault(omml), std::nullopt) << c.why << "\n" << omml;
        EXPECT_NE(omml.find(c.expected), std::string::npos) << c.why << "\n" << omml;
        EXPECT_EQ(omml.find('\\'), std::string::npos) << c.why << "\n" << omml;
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
        {"prescripts before prescripts", repeat("^a", 50000)},
        {"closing brackets alone", repeat(")", 100000)},
        {"opening brackets alone", repeat("(", 100000)},
        {"bars and brackets", repeat("|(]|", 25000)},
        {"colour after colour", repeat("\\color{red}x", 20000)},
        {"a definition that doubles itself", "\\def\\a{\\a\\a}\\a"},
        {"many line breaks", repeat("\\\\", 20000)},
        {"text in text", repeat("\\text{\\textsf{", 3000) + "x"},
        {"columns repeated past all measure", "\\begin{array}{*{99999}{*{99999}{c|}}}a\\end{array}"},
        {"rules on every row", "\\begin{array}{c:c}" + repeat("\\hline a&b\\\\", 3000) + "\\end{array}"},
        {"tags on every line", repeat("x\\tag{1}\\\\", 5000)},
    };
    for (const Case& c : cases) {
        const std::string omml = latex_to_omml(c.latex);
        EXPECT_EQ(test::omml_shape_fault(omml), std::nullopt) << c.why;
        EXPECT_LT(omml.size(), 80 * c.latex.size() + 64) << c.why;
    }
    // Definitions built on definitions add at most eight times the formula's own characters.
    const std::string nested = "\\def\\a{xxxxxxxx}\\def\\b{" + repeat("\\a", 8) + "}" + repeat("\\b", 1000);
    EXPECT_LT(latex_to_omml(nested).size(), 250 * nested.size());
    // Structure is kept as far as the limit allows, and the rest of the formula is written as text.
    const std::string deep = latex_to_omml(repeat("\\frac{", 80) + "x" + repeat("}", 80));
    EXPECT_NE(deep.find("<m:f>"), std::string::npos);
    EXPECT_NE(deep.find("\\frac{"), std::string::npos);
}

}  // namespace
}  // namespace kevrano::docx
