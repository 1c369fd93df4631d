/*
 * Checks omml_to_latex by table: a row pairs a small Office Math fragment, put together from
 * string builders, with the exact LaTeX expected for it. The builders nest the way the XML does,
 * and expect_rows wraps each fragment in a root element, converts it, compares the text and then
 * hands the output of the whole table to the KaTeX checker in one call. Failing input has its own
 * table of complete documents, whose returned error is taken apart field by field. The tests share
 * only constants and pure functions, so they can run in any order.
 */
#include "api/docx/omml_latex.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/katex.hpp"

namespace kevrano::api {
namespace {

// Small builders so each row reads like the formula it holds.
std::string r(const std::string& text) { return "<m:r><m:t>" + text + "</m:t></m:r>"; }
// The inner text is pasted in as it is, so callers pass finished XML: an ampersand has to arrive
// as &amp;. Empty inner text still writes the element, so el("sup", "") gives a script that is
// present but empty, which is a different input from leaving the script out.
std::string el(const std::string& name, const std::string& inner) { return "<m:" + name + ">" + inner + "</m:" + name + ">"; }
// Property elements are named after their owner: pr("rad", x) writes radPr, and callers put it
// first inside rad.
std::string pr(const std::string& name, const std::string& props) { return el(name + "Pr", props); }
// The value lands between double quotes without escaping, so it must not hold a double quote, a
// bare ampersand or a less-than sign.
std::string val(const std::string& name, const std::string& value) { return "<m:" + name + " m:val=\"" + value + "\"/>"; }
std::string e(const std::string& inner) { return el("e", inner); }
// Without a type the property element is left out altogether, so those rows also cover the
// default, a fraction with a bar. With "lin" the fraction starts with an fPr that holds the type,
// then come num and den.
std::string frac(const std::string& n, const std::string& d, const std::string& type = "") {
    return el("f", (type.empty() ? "" : pr("f", val("type", type))) + el("num", n) + el("den", d));
}
// The base comes first and the script second, and either may itself be a built structure, which is
// how the rows get powers of powers.
std::string sup(const std::string& base, const std::string& s) { return el("sSup", e(base) + el("sup", s)); }
std::string sub(const std::string& base, const std::string& s) { return el("sSub", e(base) + el("sub", s)); }
// The property element is written even when empty, and delim("", ...) stands for plain
// parentheses. The caller supplies the e elements, because one pair of delimiters may hold several
// of them with a separator between.
std::string delim(const std::string& props, const std::string& inner) { return el("d", pr("d", props) + inner); }
// Binds the m prefix for everything inside. No other prefix is declared here, so fragments that
// use w elements have to declare that one themselves.
std::string math(const std::string& inner) {
    return "<m:oMath xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\">" + inner + "</m:oMath>";
}

// The omml field holds a fragment without its root, which expect_rows adds. The reason appears in
// the message of a failed check, the one way to tell which row of a table it was.
struct Row {
    const char* reason;
    std::string omml;
    std::string latex;
};

// Each row gives its LaTeX, and the page's KaTeX draws every one of them.
template <std::size_t N>
void expect_rows(const Row (&rows)[N]) {
    // Collected over the loop so that KaTeX is asked once for the table and not once for each row.
    std::vector<std::string> formulas;
    for (const Row& row : rows) {
        // Converts the fragment under the same root that a whole formula has, so even a row with a
        // single run takes the full path through the reader.
        const auto latex = omml_to_latex(math(row.omml));
        // Has to be an assertion that returns, since the next line dereferences the result. It
        // leaves only this function, but the remaining rows and the KaTeX check of the table are
        // then skipped.
        ASSERT_TRUE(latex.has_value()) << row.reason << ": " << latex.error().display();
        // A mismatch is recorded and the loop goes on, so one run shows all differing rows.
        EXPECT_EQ(*latex, row.latex) << row.reason;
        // What goes to KaTeX is the converter's own output, not the expected text, so a row that
        // differs is still checked for whether it can be drawn.
        formulas.push_back(*latex);
    }
    // Comparing with an empty list, instead of testing for emptiness, lets a failure show the
    // problems themselves.
    EXPECT_EQ(test::katex_problems(formulas), std::vector<test::KatexProblem>{});
}

// The run properties stand before the text, inside the same run. Several properties are passed as
// one joined string, for example a script followed by a style.
std::string styled(const std::string& properties, const std::string& text) {
    return "<m:r><m:rPr>" + properties + "</m:rPr><m:t>" + text + "</m:t></m:r>";
}
std::string sty(const std::string& style, const std::string& text) { return styled(val("sty", style), text); }
std::string scr(const std::string& script, const std::string& text) { return styled(val("scr", script), text); }
// The props decide what the phantom does: whether it shows its content, and which of its width,
// ascent and descent count as zero.
std::string phant(const std::string& props, const std::string& inner) { return el("phant", pr("phant", props) + e(inner)); }
// The accent character is always written out here; the rows about the default accent build the
// element by hand without it.
std::string acc(const std::string& chr, const std::string& inner) { return el("acc", pr("acc", val("chr", chr)) + e(inner)); }
// The props carry both the hidden sides and the strikes, and the result depends on the two
// together.
std::string box(const std::string& props, const std::string& inner) {
    return el("borderBox", pr("borderBox", props) + e(inner));
}
// With all four sides hidden no frame is left, so the strikes alone decide the result: one gives
// \cancel or \bcancel, both give \xcancel, none gives the bare content. With the sides showing,
// the frame wins and a strike is not written.
const std::string kHiddenSides =
    val("hideTop", "1") + val("hideBot", "1") + val("hideLeft", "1") + val("hideRight", "1");

// One row for each kind of structure, in its usual form and in the forms with a part empty, hidden
// or left to its default.
TEST(OmmlToLatex, KeepsTheStructureOfEachFormula) {
    // The two characters fare differently: the arrow stays as it is, while the infinity sign
    // becomes a command, giving n→\infty.
    const std::string n_to_inf = r("n\u2192\u221E");
    // An on/off property counts as set when it has no value at all, as in degHide, and also with
    // the value "on". An n-ary operator without chr is an integral, a bar without a position lies
    // below, and an accent without a character is a hat. A command is kept apart from a following
    // letter by a space, as in \int f(x)dx, while a script or a \left joins it directly, as in
    // \cos\left(x\right). A lone equation array behind an opening brace with an empty closing
    // character becomes cases.
    const Row rows[] = {
        {"bar fraction", frac(r("a"), r("b")), "\\frac{a}{b}"},
        {"linear fraction", frac(r("a"), r("b"), "lin"), "{a}/{b}"},
        {"fraction without bar", frac(r("n"), r("k"), "noBar"), "\\genfrac{}{}{0pt}{}{n}{k}"},
        {"nested fraction", frac(r("1"), r("1+") + frac(r("1"), r("x"))), "\\frac{1}{1+\\frac{1}{x}}"},
        {"hidden degree", el("rad", pr("rad", "<m:degHide/>") + el("deg", "") + e(r("x"))), "\\sqrt{x}"},
        {"cube root", el("rad", el("deg", r("3")) + e(r("x"))), "\\sqrt[3]{x}"},
        {"empty degree", el("rad", el("deg", "") + e(r("2"))), "\\sqrt{2}"},
        {"superscript", sup(r("x"), r("2")), "x^{2}"},
        {"subscript", sub(r("a"), r("n")), "a_{n}"},
        {"both scripts", el("sSubSup", e(r("x")) + el("sub", r("i")) + el("sup", r("2"))), "x_{i}^{2}"},
        {"pre-scripts", el("sPre", el("sub", r("1")) + el("sup", r("2")) + e(r("X"))), "{}_{1}^{2}X"},
        {"greek base", sup(r("\u03B1"), r("2")), "\\alpha^{2}"},
        {"bracketed base", sup(delim("", e(r("a+b"))), r("2")), "\\left(a+b\\right)^{2}"},
        {"fraction exponent", sup(r("e"), frac(r("1"), r("2"))), "e^{\\frac{1}{2}}"},
        {"sum with limits",
         el("nary", pr("nary", val("chr", "\u2211") + val("limLoc", "undOvr")) + el("sub", r("i=1")) +
                        el("sup", r("n")) + e(r("i"))),
         "\\sum\\limits_{i=1}^{n}i"},
        {"integral",
         el("nary", pr("nary", val("chr", "\u222B") + val("limLoc", "subSup")) + el("sub", r("0")) +
                        el("sup", r("1")) + e(r("x dx"))),
         "\\int_{0}^{1}x dx"},
        {"integral without chr, limits hidden",
         el("nary", pr("nary", "<m:subHide/><m:supHide m:val=\"on\"/>") + el("sub", "") + el("sup", "") +
                        e(r("f(x)dx"))),
         "\\int f(x)dx"},
        {"product with lower limit only",
         el("nary", pr("nary", val("chr", "\u220F") + val("limLoc", "undOvr") + "<m:supHide/>") +
                        el("sub", r("k")) + el("sup", "") + e(r("a"))),
         "\\prod\\limits_{k}a"},
        {"parentheses", delim("", e(r("x+1"))), "\\left(x+1\\right)"},
        {"brackets", delim(val("begChr", "[") + val("endChr", "]"), e(r("a"))), "\\left[a\\right]"},
        {"braces", delim(val("begChr", "{") + val("endChr", "}"), e(r("a"))), "\\left\\{a\\right\\}"},
        {"bars", delim(val("begChr", "|") + val("endChr", "|"), e(r("x"))), "\\left|x\\right|"},
        {"angles", delim(val("begChr", "\u27E8") + val("endChr", "\u27E9"), e(r("x"))),
         "\\left\\langle x\\right\\rangle"},
        {"separator", delim(val("sepChr", ","), e(r("a")) + e(r("b"))), "\\left(a,b\\right)"},
        {"cases",
         delim(val("begChr", "{") + val("endChr", ""), e(el("eqArr", e(r("x=1")) + e(r("y=2"))))),
         "\\begin{cases}x=1 \\\\ y=2\\end{cases}"},
        {"matrix", el("m", el("mr", e(r("a")) + e(r("b"))) + el("mr", e(r("c")) + e(r("d")))),
         "\\begin{matrix}a & b \\\\ c & d\\end{matrix}"},
        {"bracketed matrix",
         delim(val("begChr", "[") + val("endChr", "]"),
               e(el("m", el("mr", e(r("1")) + e(r("0"))) + el("mr", e(r("0")) + e(r("1")))))),
         "\\left[\\begin{matrix}1 & 0 \\\\ 0 & 1\\end{matrix}\\right]"},
        {"default accent", el("acc", e(r("x"))), "\\hat{x}"},
        {"overline accent", el("acc", pr("acc", val("chr", "\u0305")) + e(r("x"))), "\\bar{x}"},
        {"vector accent", el("acc", pr("acc", val("chr", "\u20D7")) + e(r("a"))), "\\vec{a}"},
        {"top bar", el("bar", pr("bar", val("pos", "top")) + e(r("AB"))), "\\overline{AB}"},
        {"bottom bar", el("bar", e(r("x"))), "\\underline{x}"},
        {"sine", el("func", el("fName", r("sin")) + e(r("x"))), "\\sin x"},
        {"cosine of a group", el("func", el("fName", r("cos")) + e(delim("", e(r("x"))))), "\\cos\\left(x\\right)"},
        {"hyperbolic sine", el("func", el("fName", r("sinh")) + e(r("x"))), "\\sinh x"},
        {"limit",
         el("func", el("fName", el("limLow", e(r("lim")) + el("lim", n_to_inf))) + e(sub(r("a"), r("n")))),
         "\\lim_{n\u2192\\infty}a_{n}"},
        {"underbrace", el("groupChr", e(r("a+b"))), "\\underbrace{a+b}"},
        {"underbrace with label", el("limLow", e(el("groupChr", e(r("a+b")))) + el("lim", r("n"))),
         "\\underbrace{a+b}_{n}"},
        {"defined as", el("limUpp", e(r("=")) + el("lim", r("def"))), "\\overset{def}{=}"},
        {"boxed", el("borderBox", e(r("E=m") + sup(r("c"), r("2")))), "\\boxed{E=mc^{2}}"},
        {"mixed number and split run", r("2") + frac(r("1"), r("2")) + r("+sin") + r(" y"), "2\\frac{1}{2}+\\sin y"},
        {"function name split over runs", r("si") + r("n x"), "\\sin x"},
        {"run properties are no structure", "<m:r><m:rPr><m:sty m:val=\"p\"/></m:rPr><m:t>a</m:t></m:r>" + r("b"),
         "\\mathrm{a}b"},
    };
    expect_rows(rows);
}

// Text typed into a run follows rules of its own: characters that LaTeX reserves are escaped, and
// known names and symbols become commands.
TEST(OmmlToLatex, KeepsTheCharacterRulesOfPlainText) {
    const Row rows[] = {
        {"a command keeps one space", r("sin x"), "\\sin x"},
        {"two spaces become a quad", r("a") + r("  ") + r("b"), "a\\quad b"},
        {"one space stays one", r("a") + r(" ") + r("b"), "a b"},
        {"trailing command space is trimmed", r("\u03B1+\u03B2"), "\\alpha +\\beta"},
        {"percent", r("50%"), "50\\%"},
        {"caret typed as text", r("x^2"), "x\\hat{}2"},
        {"escaped less-than", r("x&lt;y"), "x<y"},
        {"escaped ampersand", r("&amp;"), "\\&"},
        {"minus sign", r("\u22121"), "-1"},
        {"en dash", r("\u20131"), "-1"},
        {"login", r("login"), "login"},
        {"upper-case Sin", r("Sin"), "Sin"},
        {"sinh outside a function name", r("sinh"), "\\sinh"},
        {"using", r("using"), "using"},
        {"character reference", r("&#x3C0;r"), "\\pi r"},
        {"CDATA text", "<m:r><m:t><![CDATA[a<b]]></m:t></m:r>", "a<b"},
    };
    expect_rows(rows);
}

// A phantom that is not shown still takes up room, and its zero flags say which part of that room
// goes away.
TEST(OmmlToLatex, LeavesHiddenPartsOut) {
    // The same switch is spelled "0" here and "off" in the first row, and both have to hide the
    // content.
    const std::string hidden = val("show", "0");
    // Zero width leaves the height, hence \vphantom. Zero ascent and descent together leave the
    // width, hence \hphantom. With all three set nothing is left to reserve, so a, the phantom and
    // b come out as ab. When the phantom is shown, its zero width has no effect on the output.
    const Row rows[] = {
        {"hidden phantom keeps its room", delim("", e(phant(val("show", "off"), frac(r("1"), r("2"))))),
         "\\left(\\phantom{\\frac{1}{2}}\\right)"},
        {"no width: height only", r("a") + phant(hidden + val("zeroWid", "1"), r("X")), "a\\vphantom{X}"},
        {"no height: width only", r("a") + phant(hidden + "<m:zeroAsc/><m:zeroDesc/>", r("X")), "a\\hphantom{X}"},
        {"no room at all", r("a") + phant(hidden + "<m:zeroWid/><m:zeroAsc/><m:zeroDesc/>", r("X")) + r("b"), "ab"},
        {"a shown phantom is its content", r("a") + phant(val("show", "on") + "<m:zeroWid/>", r("X")), "aX"},
    };
    expect_rows(rows);
}

// Covers characters that have to be rewritten before KaTeX takes them: fences, accents, primes and
// combining marks.
TEST(OmmlToLatex, WritesCharactersAsTheCommandsKatexNeeds) {
    const Row rows[] = {
        {"divides sign as bars", delim(val("begChr", "\u2223") + val("endChr", "\u2223"), e(r("x"))),
         "\\left|x\\right|"},
        {"norm bars", delim(val("begChr", "\u2016") + val("endChr", "\u2016"), e(r("v"))), "\\left\\|v\\right\\|"},
        {"floor", delim(val("begChr", "\u230A") + val("endChr", "\u230B"), e(r("x"))), "\\left\\lfloor x\\right\\rfloor"},
        {"angle brackets of CJK", delim(val("begChr", "\u3008") + val("endChr", "\u3009"), e(r("x"))),
         "\\left\\langle x\\right\\rangle"},
        {"no delimiter KaTeX has", delim(val("begChr", "\u222B") + val("endChr", ""), e(r("x"))), "\\left.\u222Bx\\right."},
        {"separator grows with the fence", delim(val("sepChr", "|"), e(r("a")) + e(r("b"))),
         "\\left(a\\middle|b\\right)"},
        {"no separator", delim(val("sepChr", ""), e(r("a")) + e(r("b"))), "\\left(ab\\right)"},
        {"circumflex", acc("^", r("H")), "\\hat{H}"},
        {"macron", acc("\u00AF", r("x")), "\\bar{x}"},
        {"arrow", acc("\u2192", r("a")), "\\vec{a}"},
        {"dot above", acc("\u02D9", r("x")), "\\dot{x}"},
        {"accent over a longer base stretches", acc("\u00AF", r("AB")), "\\overline{AB}"},
        {"accent KaTeX lacks over its base", acc("\u2020", r("x")), "\\overset{\u2020}{x}"},
        {"prime superscript", sup(r("f"), r("\u2032")), "f'"},
        {"primes of primes join", sup(sup(r("x"), r("\u2032")), r("'")), "x''"},
        {"double prime beside a subscript", el("sSubSup", e(r("x")) + el("sub", r("i")) + el("sup", r("\u2033"))), "x''_{i}"},
        {"primes before the rest of a superscript",
         el("sSubSup", e(r("x")) + el("sub", r("i")) + el("sup", r("\u20323"))), "x'^{3}_{i}"},
        {"prime typed in the run", r("u\u2033+u\u2032"), "u''+u'"},
        {"power of a power", sup(sup(r("x"), r("2")), r("3")), "{x^{2}}^{3}"},
        {"subscript of a subscript", sub(sub(r("a"), r("i")), r("j")), "{a_{i}}_{j}"},
        {"lone combining mark", r("\u0302") + r("x\u0307"), "\\hat{}\\dot{x}"},
        {"line separator", r("a\u2028b"), "a b"},
        {"dotless i", r("\U0001D6A4"), "\\imath"},
        {"negated relation", r("a=\u0338b"), "a\\not =b"},
        {"mark below a symbol", r("\u223D\u0331"), "\\underline{\u223D}"},
        {"mark over a command", r("\u03B1\u0302"), "\\hat{\\alpha}"},
        {"low line as the lower limit", el("limLow", e(r("u")) + el("lim", r("\u0332"))), "\\underline{u}"},
        {"brace as the upper limit", el("limUpp", e(r("a+b")) + el("lim", r("\uFE37"))), "\\overbrace{a+b}"},
        {"tilde as the upper limit", el("limUpp", e(r("x")) + el("lim", r("\u02DC"))), "\\tilde{x}"},
        {"contour integrals", el("nary", pr("nary", val("chr", "\u222F")) + el("sub", r("S")) + el("sup", "") + e(r("F"))),
         "\\oiint_{S}F"},
    };
    expect_rows(rows);
}

// A style may come from the run's properties or from the character itself, as with the bold e at
// U+1D41E, and both routes have to end in the same command.
TEST(OmmlToLatex, KeepsTheStylesOfRuns) {
    // Upright style wraps letters only, so "2+x" becomes 2+\mathrm{x}. A known function name in
    // upright style becomes its command, but sinx stays one upright word. Neighbouring characters
    // of one style share a command, as in \mathfrak{gh}. Runs marked nor are ordinary text:
    // reserved characters are escaped there, a symbol such as the sum sign closes \text and opens
    // it again after itself, and an empty group between two hyphens or quotes stops TeX from
    // joining them into a dash or a curly quote.
    const Row rows[] = {
        {"upright chemistry", sub(sty("p", "H"), r("2")) + sub(sty("p", "SO"), r("4")),
         "\\mathrm{H}_{2}\\mathrm{SO}_{4}"},
        {"upright symbol stays as it is", sty("p", "2+x"), "2+\\mathrm{x}"},
        {"bold vector", sty("b", "e"), "\\mathbf{e}"},
        {"bold digits", sty("b", "12"), "\\mathbf{12}"},
        {"bold italic", sty("bi", "x"), "\\boldsymbol{x}"},
        {"double-struck", scr("double-struck", "R"), "\\mathbb{R}"},
        {"fraktur", scr("fraktur", "g"), "\\mathfrak{g}"},
        {"script", scr("script", "L"), "\\mathcal{L}"},
        {"sans-serif upright", styled(val("scr", "sans-serif") + val("sty", "p"), "A"), "\\mathsf{A}"},
        {"monospace", scr("monospace", "x"), "\\mathtt{x}"},
        {"upright function name", sty("p", "sin") + r("x"), "\\sin x"},
        {"upright function name before a Greek letter", sty("p", "sin\u03B8"), "\\sin \\mathrm{\\theta}"},
        {"upright word that only begins like one", sty("p", "sinx"), "\\mathrm{sinx}"},
        {"upright limit", el("limLow", e(sty("p", "lim")) + el("lim", r("n\u2192\u221E"))) + r("a"),
         "\\lim_{n\u2192\\infty}a"},
        {"number set", r("x\u2208\u211D"), "x\\in \\mathbb{R}"},
        {"bold vector character", r("\U0001D41E"), "\\mathbf{e}"},
        {"italic character is plain", r("\U0001D465"), "x"},
        {"fraktur run of characters", r("\U0001D524\U0001D525"), "\\mathfrak{gh}"},
        {"bold Greek", r("\U0001D6C2"), "\\mathbf{\\alpha}"},
        {"double-struck digit", r("\U0001D7D9"), "\\mathbb{1}"},
        {"Latin letters beyond ASCII", sty("p", "G\u00F6del"), "\\mathrm{G\u00F6del}"},
        {"bold sans-serif", styled(val("scr", "sans-serif") + val("sty", "b"), "A1"), "\\textsf{\\textbf{A1}}"},
        {"italic Greek capital keeps its slant", r("\U0001D6E4"), "\U0001D6E4"},
        {"monospace text", styled("<m:nor/>" + val("scr", "monospace"), "x=1"), "\\texttt{x=1}"},
        {"ordinary text", styled("<m:nor/>", "if ") + r("x>0"), "\\text{if }x>0"},
        {"text escapes", styled("<m:nor/>", "a&amp;b%_{}\\^~"),
         "\\text{a\\&b\\%\\_\\{\\}\\textbackslash{}\\textasciicircum{}\\textasciitilde{}}"},
        {"bold text", styled("<m:nor/>" + val("sty", "b"), "max"), "\\textbf{max}"},
        {"math-only symbol leaves the text", styled("<m:nor/>", "sum \u2211 of"), "\\text{sum }\u2211\\text{ of}"},
        {"cancel", box(kHiddenSides + val("strikeBLTR", "1"), r("x")), "\\cancel{x}"},
        {"back cancel", box(kHiddenSides + val("strikeTLBR", "1"), r("x")), "\\bcancel{x}"},
        {"cross cancel", box(kHiddenSides + val("strikeBLTR", "1") + val("strikeTLBR", "1"), r("x")), "\\xcancel{x}"},
        {"sides shown: a box", box(val("strikeBLTR", "1"), r("x")), "\\boxed{x}"},
        {"hidden sides, no strike", box(kHiddenSides, r("x")), "x"},
        {"bold limit keeps its bold and its limit",
         el("func", el("fName", el("limLow", e(sty("b", "lim")) + el("lim", r("x\u21920")))) + e(r("f"))),
         "\\boldsymbol{\\lim}_{x\u21920}f"},
        {"bold function name", el("func", el("fName", sty("b", "sin")) + e(r("x"))), "\\boldsymbol{\\sin}x"},
        {"text keeps its hyphens and quotes from TeX's ligatures", styled("<m:nor/>", "a----b ''c'' ``d``"),
         "\\text{a-{}-{}-{}-b '{}'c'{}' `{}`d`{}`}"},
        {"a circled character", styled("<m:nor/>", "\u03B1\u20DD"), "\\textcircled{\u03B1}"},
    };
    expect_rows(rows);
}

// An ampersand marks the alignment point only at the top level of an array's row. Deeper down, or
// outside an array, it is a character and is escaped.
TEST(OmmlToLatex, KeepsTheAlignmentOfEquationArrays) {
    // In the last row both meanings meet: the ampersand in the numerator becomes \&, while the one
    // after the fraction stays bare and aligns the row. The brace rows show when cases may be
    // used: the array has to be all there is inside the brace. With an a in front of it, the
    // output falls back to \left\{ with aligned and an empty right fence.
    const Row rows[] = {
        {"aligned at &", el("eqArr", e(r("x&amp;=1")) + e(r("y&amp;=2"))), "\\begin{aligned}x&=1 \\\\ y&=2\\end{aligned}"},
        {"cases with conditions", delim(val("begChr", "{") + val("endChr", ""), e(el("eqArr", e(r("1,&amp;x>0")) + e(r("0,&amp;x\u22640"))))),
         "\\begin{cases}1,&x>0 \\\\ 0,&x\\le 0\\end{cases}"},
        {"a brace with more than the array", delim(val("begChr", "{") + val("endChr", ""), e(r("a") + el("eqArr", e(r("b")) + e(r("c"))))),
         "\\left\\{a\\begin{aligned}b \\\\ c\\end{aligned}\\right."},
        {"& outside an array stays a character", r("a&amp;b"), "a\\&b"},
        {"& in a fraction of a row stays a character", el("eqArr", e(frac(r("a&amp;b"), r("c")) + r("&amp;=d"))),
         "\\begin{aligned}\\frac{a\\&b}{c}&=d\\end{aligned}"},
    };
    expect_rows(rows);
}

// A displayed equation of several lines, and Word's numbered equations: the number after "#"
// in a row of an equation array is set beside the row, never drawn as "#".
TEST(OmmlToLatex, ReadsTheLinesAndNumbersOfDisplayedEquations) {
    // Declares the w prefix on the element itself, since the root binds only m. The break sits in
    // a run of its own without any text element.
    const std::string br = "<m:r><w:br xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/></m:r>";
    // Fullwidth parentheses have no fence in KaTeX, so the numbered row expects them as plain
    // characters between \left. and \right. instead of as the delimiters themselves.
    const std::string fullwidth = val("begChr", "\uFF08") + val("endChr", "\uFF09");
    // Only breaks at the top level split the formula into lines, and one at the very end adds no
    // empty line. In a row of an array the first # starts the number and becomes \qquad; a later
    // one is a character again, so "z&amp;=3#(2)#" ends in \qquad (2)\#. With nothing before the
    // number, as in "#(4)", the gap is left out too. The oMathPara rows nest a paragraph inside
    // the root that expect_rows adds, so the reader has to look through that extra level.
    const Row rows[] = {
        {"a break between two lines", el("oMathPara", el("oMath", r("a=1") + br + r("b=2"))),
         "\\begin{gathered}a=1 \\\\ b=2\\end{gathered}"},
        {"a break inside a run, and one at the end", r("x") + br + r("y") + br, "\\begin{gathered}x \\\\ y\\end{gathered}"},
        {"two equations of one paragraph", el("oMathPara", el("oMath", r("a")) + el("oMath", frac(r("1"), r("2")))),
         "\\begin{gathered}a \\\\ \\frac{1}{2}\\end{gathered}"},
        {"a break inside a fraction is no line", frac(r("a") + br + r("b"), r("c")), "\\frac{ab}{c}"},
        {"Word's numbered equation", el("eqArr", e(r("F=ma#") + delim(fullwidth, e(r("3-1"))))),
         "\\begin{aligned}F=ma\\qquad \\left.\uFF083-1\uFF09\\right.\\end{aligned}"},
        {"numbered rows", el("eqArr", e(r("x&amp;=1#(1)")) + e(r("y&amp;=2")) + e(r("z&amp;=3#(2)#"))),
         "\\begin{aligned}x&=1\\qquad (1) \\\\ y&=2 \\\\ z&=3\\qquad (2)\\#\\end{aligned}"},
        {"a number alone", el("eqArr", e(r("#(4)"))), "\\begin{aligned}(4)\\end{aligned}"},
        {"# outside an array stays a character", r("a#b"), "a\\#b"},
    };
    expect_rows(rows);
}

// A field as Word writes it inside a formula: its instruction in runs between the begin and the
// separate character, its result between the separate and the end.
std::string field_char(const std::string& type) {
    // The type is begin, separate or end. These runs hold no text, so they can only be told from
    // an empty run by the w element inside them.
    return "<m:r><w:fldChar xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
           "w:fldCharType=\"" +
           type + "\"/></m:r>";
}
// Both arguments are complete runs, not bare text, so a field can be passed as part of another
// field's instruction.
std::string field(const std::string& instruction, const std::string& result) {
    return field_char("begin") + instruction + field_char("separate") + result + field_char("end");
}

// The result of a field belongs to the formula and its instruction does not, wherever the
// instruction is stored.
TEST(OmmlToLatex, ShowsTheResultsOfFields) {
    // Here the instruction sits in an ordinary math text run. Nothing but its place between the
    // begin and the separate character tells it from formula text.
    const std::string seq = sty("p", " SEQ Equation \\* ARABIC ");
    // The same instruction in the element meant for it, in a run without math text.
    const std::string instr_text =
        "<m:r><w:instrText xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
        " SEQ Equation </w:instrText></m:r>";
    // The short form has no field characters: the instruction is an attribute and the child runs
    // are the result.
    const std::string simple =
        "<w:fldSimple xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
        "w:instr=\" SEQ Equation \\* ARABIC \">" +
        r("2") + "</w:fldSimple>";
    // In the nested row the inner field, with its own result 1, lies inside the outer instruction.
    // Only the outer result may show, so one 1 is expected and not two. A field that ends without
    // a separate character has an instruction but no result, and the letters around it join up as
    // ab.
    const Row rows[] = {
        {"an equation number", r("x=1") + delim("", e(field(seq, r("1")))), "x=1\\left(1\\right)"},
        {"a number field around a sequence field, as Word nests them",
         delim("", e(field(r("= ") + field(seq, r("1")) + sty("p", " \\* Arabic"), r("1")))), "\\left(1\\right)"},
        {"an instruction in w:instrText", r("y") + field(instr_text, r("3")), "y3"},
        {"a simple field", r("z") + simple, "z2"},
        {"a field never separated shows nothing", r("a") + field_char("begin") + seq + field_char("end") + r("b"),
         "ab"},
    };
    expect_rows(rows);
}

// A tracked change as Word writes it inside a formula.
std::string tracked(const std::string& kind, const std::string& inner) {
    // The kind is the element's local name: del and moveFrom take their content out of the
    // formula, ins and moveTo leave it in.
    return "<w:" + kind + " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" w:id=\"1\" " +
           "w:author=\"T\" w:date=\"2024-05-01T08:00:00Z\">" + inner + "</w:" + kind + ">";
}
// A structure whose control character is deleted: Word's mark on a deleted fraction, radical ….
std::string deleted_control() {
    // This deletion wraps run properties and no run. It marks the structure itself as deleted, so
    // there is no text in it to leave out.
    return el("ctrlPr", tracked("del", "<w:rPr><w:rFonts w:ascii=\"Cambria Math\"/></w:rPr>"));
}

// The output is the formula as it reads with the changes accepted.
TEST(OmmlToLatex, LeavesTrackedDeletionsOut) {
    // The deleted fraction has its control character, numerator and denominator all marked, and
    // the whole structure goes, with no empty \frac left behind. In a script only the deleted run
    // goes: 3 deleted and 2 kept gives x^{2}. In the cases row the text on both sides of the
    // deletion closes up before the alignment mark.
    const Row rows[] = {
        {"deleted run", r("A=") + tracked("del", r("2")) + r("\u03C0") + sup(r("r"), r("2")), "A=\\pi r^{2}"},
        {"inserted run stays", r("A=") + tracked("ins", r("2")) + r("\u03C0r"), "A=2\\pi r"},
        {"moved away, moved here", tracked("moveFrom", r("a+")) + r("b") + tracked("moveTo", r("+a")), "b+a"},
        {"deletion in a script", sup(r("x"), tracked("del", r("3")) + r("2")), "x^{2}"},
        {"deleted fraction",
         r("x") + tracked("del", r("+")) +
             el("f",
                pr("f", deleted_control()) + el("num", tracked("del", r("1"))) + el("den", tracked("del", r("2")))),
         "x"},
        {"deleted row text in cases",
         delim(val("begChr", "{") + val("endChr", ""),
               e(el("eqArr", e(r("x") + tracked("del", r("-1")) + r(",&amp;x>0")) + e(r("0,&amp;x\u22640"))))),
         "\\begin{cases}x,&x>0 \\\\ 0,&x\\le 0\\end{cases}"},
    };
    expect_rows(rows);
}

// A name becomes a command only where the word ends, and the end of a word may depend on how the
// text is split into runs.
TEST(OmmlToLatex, ReadsFunctionNamesAsWholeWords) {
    // A digit or a Greek letter ends the word, so "2sin2x" yields \sin, while the x in "lnx"
    // continues it and the whole stays as letters. Runs of one style are read together, which
    // makes \cosh out of "co" and "sh x". A name that fills a run by itself also counts, even if
    // the next run begins with a letter: "sin" followed by "x" gives \sin x.
    const Row rows[] = {
        {"hyperbolic sine", r("sinh x"), "\\sinh x"},
        {"hyperbolic cosine", r("cosh t"), "\\cosh t"},
        {"hyperbolic tangent", r("y=tanh x"), "y=\\tanh x"},
        {"arcsine", r("arcsin x"), "\\arcsin x"},
        {"a name before a digit or a Greek letter", r("2sin2x+cos\u03B8"), "2\\sin 2x+\\cos \\theta"},
        {"a word that begins like sin", r("single"), "single"},
        {"a word that begins like cos", r("cost"), "cost"},
        {"ln before a letter is one italic word", r("lnx"), "lnx"},
        {"a name split over runs of one style", r("co") + r("sh x"), "\\cosh x"},
        {"a name that fills its run, as LibreOffice writes it", r("=") + r("sin") + r("x"), "=\\sin x"},
        {"upright hyperbolic name", sty("p", "tanh") + r("x"), "\\tanh x"},
    };
    expect_rows(rows);
}

// Some letters need a different command from their neighbours in the same alphabet.
TEST(OmmlToLatex, WritesLettersAsKatexDrawsThem) {
    // A script l becomes \ell by whichever route it arrives: U+1D4C1, U+2113, or script style on a
    // plain l. Inside a word it is split off, so "Ll" gives \mathcal{L} and then \ell, while a
    // script a keeps \mathcal. The bold form wraps the command in \boldsymbol.
    const Row rows[] = {
        {"script small l", r("\U0001D4C1"), "\\ell"},
        {"script small l in a product", r("2\U0001D4C1+1"), "2\\ell +1"},
        {"bold script small l", r("\U0001D4F5"), "\\boldsymbol{\\ell}"},
        {"letterlike script l", r("\u2113"), "\\ell"},
        {"script style on l", scr("script", "l"), "\\ell"},
        {"script style on a word with l", scr("script", "Ll"), "\\mathcal{L}\\ell"},
        {"differential d", r("f(x)\u2146x"), "f(x)\\mathrm{d}x"},
        {"exponential e", sup(r("\u2147"), r("x")), "\\mathrm{e}^{x}"},
        {"imaginary unit", r("1+\u2148"), "1+\\mathrm{i}"},
        {"double-struck k KaTeX draws", r("\U0001D55C"), "\\mathbb{k}"},
        {"other script letters stay plain", r("\U0001D4B6"), "\\mathcal{a}"},
    };
    expect_rows(rows);
}

// Covers matrices with column properties, arrows with text, and wide arrows over a base.
TEST(OmmlToLatex, ReadsTheShapesTheExportWrites) {
    // One column group with a count of 2 describes both columns. Its left justification is what
    // lets a matrix behind a brace be read as cases.
    const std::string left_columns = pr("m", el("mcs", el("mc", pr("mc", val("count", "2") + val("mcJc", "left")))));
    // The comma belongs to the first cell, so it stays in front of the column mark in the expected
    // text.
    const std::string two_rows = el("mr", e(r("1,")) + e(r("x>0"))) + el("mr", e(r("0,")) + e(r("x\u22640")));
    const std::string arrow = r("\u2192");
    // The same two rows without column properties stay a matrix inside \left\{. The huge count is
    // larger than a 64-bit integer can hold, and still has to give just the two columns present,
    // "rr". Text over and under an arrow may be nested either way round and ends in one command,
    // the lower text in square brackets and the upper in braces. A lower text that has brackets of
    // its own gets extra braces, since TeX would otherwise end the optional argument at the first
    // closing bracket.
    const Row rows[] = {
        {"cases as a matrix in a brace",
         delim(val("begChr", "{") + val("endChr", ""), e(el("m", left_columns + two_rows))),
         "\\begin{cases}1, & x>0 \\\\ 0, & x\\le 0\\end{cases}"},
        {"cases opening on the right",
         delim(val("begChr", "") + val("endChr", "}"), e(el("m", left_columns + two_rows))),
         "\\begin{rcases}1, & x>0 \\\\ 0, & x\\le 0\\end{rcases}"},
        {"centred columns in a brace stay a matrix",
         delim(val("begChr", "{") + val("endChr", ""), e(el("m", two_rows))),
         "\\left\\{\\begin{matrix}1, & x>0 \\\\ 0, & x\\le 0\\end{matrix}\\right."},
        {"column alignment as an array",
         el("m", pr("m", el("mcs", el("mc", pr("mc", val("count", "1") + val("mcJc", "left"))) +
                                       el("mc", pr("mc", val("count", "1") + val("mcJc", "center"))) +
                                       el("mc", pr("mc", val("count", "1") + val("mcJc", "right"))))) +
                     el("mr", e(r("a")) + e(r("b")) + e(r("c")))),
         "\\begin{array}{lcr}a & b & c\\end{array}"},
        {"columns beyond the groups are centred, a huge count is the columns there are",
         el("m", pr("m", el("mcs", el("mc", pr("mc", val("count", "99999999999999999999") + val("mcJc", "right"))))) +
                     el("mr", e(r("a")) + e(r("b")))),
         "\\begin{array}{rr}a & b\\end{array}"},
        {"arrow with text over", el("limUpp", e(arrow) + el("lim", styled("<m:nor/>", "\u70B9\u71C3"))),
         "\\xrightarrow{\\text{\u70B9\u71C3}}"},
        {"arrow with text under", el("limLow", e(arrow) + el("lim", r("\u0394"))), "\\xrightarrow[\\Delta]{}"},
        {"arrow with text over and under",
         el("limUpp", e(el("limLow", e(r("\u2190")) + el("lim", r("a")))) + el("lim", sub(sty("p", "MnO"), r("2")))),
         "\\xleftarrow[a]{\\mathrm{MnO}_{2}}"},
        {"text under holding text over",
         el("limLow", e(el("limUpp", e(arrow) + el("lim", r("b")))) + el("lim", r("a"))), "\\xrightarrow[a]{b}"},
        {"brackets in the text under", el("limLow", e(r("\u21CC")) + el("lim", r("[H]"))),
         "\\xrightleftharpoons[{[H]}]{}"},
        {"vector over a segment", acc("\u20D7", r("AB")), "\\overrightarrow{AB}"},
        {"left vector", acc("\u20D6", r("AB")), "\\overleftarrow{AB}"},
        {"both ways", acc("\u20E1", r("AB")), "\\overleftrightarrow{AB}"},
        {"arrow above as a group character",
         el("groupChr", pr("groupChr", val("chr", "\u2192") + val("pos", "top")) + e(r("AB"))), "\\overrightarrow{AB}"},
        {"squared vector", sup(acc("\u20D7", r("AB")), r("2")), "\\overrightarrow{AB}^{2}"},
    };
    expect_rows(rows);
}

// A character of the Symbol font inside a run, as Word writes one inserted from that font.
std::string sym(const std::string& code) {
    // The code is hexadecimal text in an attribute, and the run has no text element, so the
    // character reaches the formula only if the attribute is read.
    return "<m:r><w:sym xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" w:font=\"Symbol\" "
           "w:char=\"" + code + "\"/></m:r>";
}

// What exam papers hold: circled numbers, formulas of symbols only, marks over letters, and
// the shapes the export writes for rules and lines.
TEST(OmmlToLatex, ReadsWhatExamPapersHold) {
    // Both limits are hidden by flags without a value, and the row adds empty limit elements and
    // an empty body as well.
    const std::string nary_sum = pr("nary", val("chr", "\u2211") + "<m:subHide/><m:supHide/>");
    // Codes such as F0AE are positions in the Symbol font and have to be mapped to an arrow, while
    // 2212 is already the Unicode minus sign. Circled numbers carry their value into the command,
    // so U+2473 gives 20. A double overline is the single one applied twice, as \bar over one
    // letter and \overline over two. A sum or an accent with nothing in it is still a formula, and
    // the em spaces under a bar are kept as \quad because they give the rule its length.
    const Row rows[] = {
        {"circled number", r("\u2463f(x)"), "\\textcircled{4}f(x)"},
        {"circled numbers in a row", r("\u2460\u2461\u2473"), "\\textcircled{1}\\textcircled{2}\\textcircled{20}"},
        {"circled letters", r("\u24B6\u24D1"), "\\textcircled{A}\\textcircled{b}"},
        {"a formula of Symbol-font arrows", sym("F0AE") + sym("F0DE"), "\u2192\u21D2"},
        {"operators in the Symbol font", sym("F0B1") + sym("F0B4") + sym("2212"), "\\pm \\times -"},
        {"a bare sum", el("nary", nary_sum + el("sub", "") + el("sup", "") + e("")), "\\sum"},
        {"an arrow accent over nothing", acc("\u2192", ""), "\\vec{}"},
        {"an arrow over nothing", el("groupChr", pr("groupChr", val("chr", "\u2192") + val("pos", "top")) + e("")),
         "\\overrightarrow{}"},
        {"double overline over a letter", r("k\u033F"), "\\bar{\\bar{k}}"},
        {"double overline as an accent", acc("\u033F", r("k")), "\\bar{\\bar{k}}"},
        {"double overline over a segment", acc("\u033F", r("AB")), "\\overline{\\overline{AB}}"},
        {"double low line", r("x\u0333"), "\\underline{\\underline{x}}"},
        {"tilde below", r("a\u0330"), "\\utilde{a}"},
        {"the blank of a rule", r("x=") + el("bar", e(r("\u2003") + r("\u2003"))), "x=\\underline{\\quad \\quad}"},
        {"spaces the export writes", r("a\u2009b\u2004c\u205Fd\u2002e"), "a\\,b\\;c\\:d\\enspace e"},
    };
    expect_rows(rows);
}

TEST(OmmlToLatex, FailsWithAnXmlErrorOfTheFormulaPart) {
    // Holds the complete document and not a fragment as Row does, because a DOCTYPE has to stand
    // before the root element.
    struct Failure {
        const char* reason;
        std::string xml;
        std::string message;  // empty: any reader message
        // Compared only in the rows that expect the message about missing text. In the other rows
        // the 0 is a filler.
        std::uint64_t position;
    };
    // Used both as the expected message and, in the loop, to pick out the rows whose position is
    // compared.
    const std::string empty_text = "the OMML formula did not contain editable mathematical text";
    // A structure does not count as content: a fraction with an empty numerator and denominator
    // fails just like a root with nothing in it. The rows with an empty message leave the wording
    // to the XML reader.
    const Failure rows[] = {
        {"white space only", math(r(" \t ")), empty_text, 0},
        {"no text element", math(""), empty_text, 0},
        {"empty fraction", math(frac("", "")), empty_text, 0},
        {"doctype", "<!DOCTYPE m [<!ENTITY x \"y\">]>" + math(r("a")), "DOCTYPE declarations are not allowed", 0},
        {"unknown entity", math(r("&custom;")), "", 0},
        {"mismatched end tag", "<m:oMath xmlns:m=\"u\"><m:r><m:t>a</m:r></m:oMath>", "", 0},
    };
    for (const Failure& row : rows) {
        const auto latex = omml_to_latex(row.xml);
        // Asserted before error() is called, because an expected that holds a value has no error
        // to read.
        ASSERT_FALSE(latex.has_value()) << row.reason;
        // Gives a null pointer when the error is of another kind, so it is checked before the
        // fields are used.
        const auto* error = latex.error().as<docx::DocxPackageError::Xml>();
        ASSERT_NE(error, nullptr) << row.reason;
        // The part name says that the trouble lies in a formula of the main document part.
        EXPECT_EQ(error->part_name, "word/document.xml OMML") << row.reason;
        if (!row.message.empty()) {
            EXPECT_EQ(error->message, row.message) << row.reason;
            // Missing text is a property of the whole formula, so its position is the start, 0.
            if (row.message == empty_text) {
                EXPECT_EQ(error->position, row.position) << row.reason;
            }
        } else {
            EXPECT_FALSE(error->message.empty()) << row.reason;
            // A syntax error is met after at least some input was read, so a position of 0 would
            // mean that the place was lost.
            EXPECT_GT(error->position, 0u) << row.reason;
        }
    }
}

}  // namespace
}  // namespace kevrano::api
