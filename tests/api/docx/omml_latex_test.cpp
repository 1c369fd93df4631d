#include "api/docx/omml_latex.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kevrano::api {
namespace {

// Small builders so each row reads like the formula it holds.
std::string r(const std::string& text) { return "<m:r><m:t>" + text + "</m:t></m:r>"; }
std::string el(const std::string& name, const std::string& inner) { return "<m:" + name + ">" + inner + "</m:" + name + ">"; }
std::string pr(const std::string& name, const std::string& props) { return el(name + "Pr", props); }
std::string val(const std::string& name, const std::string& value) { return "<m:" + name + " m:val=\"" + value + "\"/>"; }
std::string e(const std::string& inner) { return el("e", inner); }
std::string frac(const std::string& n, const std::string& d, const std::string& type = "") {
    return el("f", (type.empty() ? "" : pr("f", val("type", type))) + el("num", n) + el("den", d));
}
std::string sup(const std::string& base, const std::string& s) { return el("sSup", e(base) + el("sup", s)); }
std::string sub(const std::string& base, const std::string& s) { return el("sSub", e(base) + el("sub", s)); }
std::string delim(const std::string& props, const std::string& inner) { return el("d", pr("d", props) + inner); }
std::string math(const std::string& inner) {
    return "<m:oMath xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\">" + inner + "</m:oMath>";
}

struct Row {
    const char* reason;
    std::string omml;
    std::string latex;
};

TEST(OmmlToLatex, KeepsTheStructureOfEachFormula) {
    const std::string n_to_inf = r("n\u2192\u221E");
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
         "\\left\\{\\begin{aligned}x=1 \\\\ y=2\\end{aligned}\\right."},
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
        {"run properties are no structure", "<m:r><m:rPr><m:sty m:val=\"p\"/></m:rPr><m:t>a</m:t></m:r>" + r("b"), "ab"},
    };
    for (const Row& row : rows) {
        const auto latex = omml_to_latex(math(row.omml));
        ASSERT_TRUE(latex.has_value()) << row.reason << ": " << latex.error().display();
        EXPECT_EQ(*latex, row.latex) << row.reason;
    }
}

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
        {"login", r("login"), "\\log in"},
        {"upper-case Sin", r("Sin"), "Sin"},
        {"sinh outside a function name", r("sinh"), "\\sin h"},
        {"using", r("using"), "u\\sin g"},
        {"character reference", r("&#x3C0;r"), "\\pi r"},
        {"CDATA text", "<m:r><m:t><![CDATA[a<b]]></m:t></m:r>", "a<b"},
    };
    for (const Row& row : rows) {
        const auto latex = omml_to_latex(math(row.omml));
        ASSERT_TRUE(latex.has_value()) << row.reason << ": " << latex.error().display();
        EXPECT_EQ(*latex, row.latex) << row.reason;
    }
}

TEST(OmmlToLatex, FailsWithAnXmlErrorOfTheFormulaPart) {
    struct Failure {
        const char* reason;
        std::string xml;
        std::string message;  // empty: any reader message
        std::uint64_t position;
    };
    const std::string empty_text = "the OMML formula did not contain editable mathematical text";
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
        ASSERT_FALSE(latex.has_value()) << row.reason;
        const auto* error = latex.error().as<docx::DocxPackageError::Xml>();
        ASSERT_NE(error, nullptr) << row.reason;
        EXPECT_EQ(error->part_name, "word/document.xml OMML") << row.reason;
        if (!row.message.empty()) {
            EXPECT_EQ(error->message, row.message) << row.reason;
            if (row.message == empty_text) {
                EXPECT_EQ(error->position, row.position) << row.reason;
            }
        } else {
            EXPECT_FALSE(error->message.empty()) << row.reason;
            EXPECT_GT(error->position, 0u) << row.reason;
        }
    }
}

}  // namespace
}  // namespace kevrano::api
