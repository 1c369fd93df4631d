/*
 * Checks the path from the bytes of an embedded equation object to LaTeX text, layer by layer:
 * records to LaTeX, compound file to stream, stream to equation, document XML to object positions,
 * and whole packages to equations. Fixture helpers build the input in memory, and small local
 * functions flatten each result or error into one string, so a table row compares everything at
 * once. Several tables also pass their LaTeX to a KaTeX check, which must report no problem. The
 * later layers reuse the byte builders of the earlier ones, so a change to how records are read
 * can show up in the package tests too. Rows are independent of each other and share no state.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/compound_file.hpp"
#include "docx/mathtype/equations.hpp"
#include "support/docx_fixtures.hpp"
#include "support/katex.hpp"

namespace kevrano::docx {
namespace {

using namespace kevrano::test;
using namespace kevrano::test::mtef;

// Flattens an outcome so that one string comparison covers it: the LaTeX, then each unsupported
// construct after " | ", or a text starting with "error: ". An equation that converts with a
// remark therefore differs from one that converts without, as in "ab | template selector 40"
// against "ab".
std::string convert(const std::string& bytes) {
    auto eq = convert_mtef_equation(view(bytes));
    // The Rejected kind has to be handled first, because the line after this block reads the error
    // as Xml. Only a rejection carries a diagnostic code, so only its text has the form "error:
    // CODE: message".
    if (!eq && eq.error().as<DocxPackageError::Rejected>()) {
        const auto& refused = eq.error().as<DocxPackageError::Rejected>()->diagnostics.at(0);
        return "error: " + refused.code + ": " + refused.message;
    }
    if (!eq) return "error: " + eq.error().as<DocxPackageError::Xml>()->message;
    std::string out = eq->latex;
    for (const auto& u : eq->unsupported_constructs) out += " | " + u;
    return out;
}

// Gives the two bytes of a 16-bit value, low byte first, which is how character codes and wide
// font positions stand in the records below.
std::string u16(std::uint32_t v) {
    std::string s;
    put_le16(s, v);
    return s;
}

TEST(MtefToLatex, Conversions) {
    // The text in why is printed when a row fails, which is the quickest way to find the row,
    // since the records themselves are unreadable bytes.
    struct Case {
        const char* why;
        std::string records;
        std::string expected;
    };
    // Literals that contain a zero byte are built with an explicit length, because std::string
    // would otherwise stop at the first \0. If such a literal is edited, its count must change
    // too. For example, the nudge row has 9 bytes: record type and options (2), the nudge (6) and
    // the typeface (1), with the character code appended by u16. In the error row, byte 12 is the
    // first byte after the header, so the header is 12 bytes long.
    const Case cases[] = {
        {"characters", line(chars("x+1")), "x+1"},
        {"greek trimmed", line(ch(0x03B1)), "\\alpha"},
        {"pile", pile(line(chars("a")) + line(chars("b"))), "\\begin{aligned}a \\\\ b\\end{aligned}"},
        {"pile of one", pile(line(chars("a"))), "\\begin{aligned}a\\end{aligned}"},
        {"matrix", matrix(2, 2, line(chars("a")) + line(chars("b")) + line(chars("c")) + line(chars("d"))),
         "\\begin{matrix}a & b \\\\ c & d\\end{matrix}"},
        {"matrix short a cell", matrix(2, 2, line(chars("a")) + line(chars("b")) + line(chars("c"))),
         "\\begin{matrix}a & b \\\\ c & \\end{matrix}"},
        {"fraction", tmpl(11, 0, line(chars("1")) + line(chars("2"))), "\\frac{1}{2}"},
        {"slash fraction", tmpl(11, 2, line(chars("1")) + line(chars("2"))), "{1}/{2}"},
        {"radical with index", tmpl(10, 1, line(chars("x")) + line(chars("3"))), "\\sqrt[3]{x}"},
        {"parentheses", tmpl(1, 3, line(chars("x"))), "\\left(x\\right)"},
        {"left only", tmpl(1, 1, line(chars("x"))), "\\left(x\\right."},
        {"angle brackets join with a blank", tmpl(0, 3, line(chars("x"))), "\\left\\langle x\\right\\rangle"},
        {"sum with limits", tmpl(16, 0x70, line(chars("i")) + line(chars("i=1")) + line(chars("n")) + ch(0x2211)),
         "\\sum\\limits_{i=1}^{n}i"},
        {"integral", tmpl(15, 1, line(chars("x"))), "\\int x"},
        {"subscript", chars("x") + tmpl(27, 0, line(chars("2"))), "x_{2}"},
        {"superscript keeps a nested script once",
         tmpl(28, 0, line("") + line(tmpl(28, 0, line("") + line(chars("2"))))), "^{2}"},
        {"prescript", tmpl(28, 1, line("") + line(chars("n"))), "{}^{n}"},
        {"empty subscript", tmpl(27, 0, line("")), "{}"},
        {"embellishments innermost first", line(ch('x', "\x02\x05")), "\\dot{x}'"},
        {"prime after a control word", line(ch(0x03C0, "\x05")), "\\pi '"},
        {"no MTCode", line(std::string("\x02\x30\x00", 3) + u16(65)), "A | character mt=None font=Some(65)"},
        {"control code", line(ch(7) + ch(7)), "\\square\\square | character mt=Some(7) font=None"},
        {"unknown embellishment", line(ch('x', "\x28")), "x | embellishment 40"},
        {"unknown selector", tmpl(40, 0, line(chars("a")) + line(chars("b"))), "ab | template selector 40"},
        {"escapes", line(chars("#\\~")), "\\#\\backslash \\sim"},
        {"space only: an empty formula", line(ch(0x20)), ""},
        {"template variation of two bytes",
         std::string("\x03\x00\x0b\x82\x01\x00", 6) + line(chars("1")) + line(chars("2")) + end(), "{1}/{2}"},
        {"null line", std::string("\x01\x01", 2) + line(chars("x")), "x"},
        {"nudge of six bytes", std::string("\x02\x08\x80\x80\x01\x02\x03\x04\x00", 9) + u16('y'), "y"},
        {"one-byte font wins", line(std::string("\x02\x34\x00\x42", 4)), "B | character mt=None font=Some(66)"},
        {"future record skipped", std::string("\x64\x03xyz", 5) + line(chars("z")), "z"},
        {"record 20", std::string("\x14", 1), "error: unsupported MTEF record type 20 at byte 12"},
        {"zero columns", std::string("\x05\x00\x00\x00\x00\x01\x00", 7),
         "error: MathType matrix has zero rows or columns"},
    };
    // EXPECT_EQ does not end the test, so one run reports every row that differs. equation()
    // supplies the header and the closing end, which is why the records of a row leave them out.
    for (const auto& c : cases) EXPECT_EQ(convert(equation(c.records)), c.expected) << c.why;
}

// Equations as MathType 7 wrote them (their records after the preamble), each with and without
// the record of its TeX, and with the colour records MathType's conversion adds.
TEST(MtefToLatex, MathType7Equations) {
    struct Case {
        const char* why;
        std::string records;
        std::string expected;
    };
    const Case cases[] = {
        {"a root, plus-minus and a text run of underscores",
         unhex("0200883100020486B100B103000A0000010002008834000200883900000B0101000A0200815F000200815F000200815F"
               "000200815F000200815F000200815F000200815F000200815F000200815F000000"),
         "1\\pm \\sqrt{49}\\_\\_\\_\\_\\_\\_\\_\\_\\_"},
        {"a dollar and a fraction", unhex("020082240003000B000001000200883500000100020088320000000000"), "\\$\\frac{5}{2}"},
        {"a letter of Euclid Math Two with its encoding, font and style",
         unhex("134575636C69644D617468320011064575636C6964204D6174682054776F0008050002047F15214E0000"), "ℕ"},
        {"bold italic beside Euclid Math Two",
         unhex("08010302007F78000204860822CE134575636C69644D617468320011064575636C6964204D6174682054776F000805"
               "0002047E1D21520000"),
         "\\boldsymbol{x}\\in ℝ"},
    };
    // At 300 bytes the text no longer fits a one-byte length, so this record takes the long length
    // form, while the one for "x" takes the short form.
    const std::string long_tex(300, 'x');
    // These records set colour only and must leave no trace in the LaTeX: the rows expect the same
    // text with them as with an empty prefix.
    const std::string colour = std::string("\x10\x00\x00\x00\x00\x00\x00\x00\x0F\x00", 10);
    std::vector<std::string> drawn;
    for (const auto& c : cases) {
        // Each of the four rows runs with four prefixes, 16 conversions in all, and the expected
        // text does not depend on the prefix. If a record that should be skipped were read with
        // the wrong length, the records after it would be read from the wrong byte and the text
        // would change.
        for (const std::string& before : {std::string(), tex_input_record("x"), tex_input_record(long_tex), colour}) {
            // The full preamble takes the place of equation(), so the records of these rows have
            // to bring their own closing end.
            const std::string got = convert(mathtype7_preamble() + before + c.records);
            // The size of the prefix is printed because it tells the four runs of a row apart: 0
            // is the run without a prefix and 10 the one with colour records.
            EXPECT_EQ(got, c.expected) << c.why << " / " << before.size();
            drawn.push_back(got);
        }
    }
    // The converted texts are collected first and checked in one call. An empty list of problems
    // means that KaTeX accepts all of them.
    EXPECT_EQ(katex_problems(drawn), std::vector<KatexProblem>{});
    // Past the short form, an index and a length are 255 and a 16-bit value.
    EXPECT_EQ(convert(equation(std::string("\x64\xFF\x03\x00xyz\x0F\xFF\x01\x01", 11) + line(chars("z")))), "z");
    // The index here is 00 01, which is 256. The literal is split before "F" because a hex escape
    // takes every hex digit that follows it, so \x00F would be one character instead of two.
    EXPECT_EQ(convert(equation(std::string("\x08\xFF\x00\x01\x03\x11\xFF\x07\x00" "F\x00", 11) + line(chars("z")))),
              "z");
    // Built from header() alone, without equation(), so that no closing end follows. One byte
    // remains after 0xFF where two are needed, and an appended end byte would have completed the
    // value.
    EXPECT_EQ(convert(header() + std::string("\x64\xFF\x03", 3)), "error: unexpected end of MTEF 16-bit value");
}

// Every selector with the slots a, b, c and variation 0, then a few variations.
TEST(MtefToLatex, TemplateSelectors) {
    // All three slots are given to every selector, whether it uses them or not, so the expected
    // texts also show which slot a selector reads: 27 takes the first ("_{a}"), 28 the second
    // ("^{b}"), and 29 both.
    const std::string slots = line(chars("a")) + line(chars("b")) + line(chars("c"));
    // The position in this array is the selector number, so an entry inserted or removed in the
    // middle shifts all those after it. With variation 0 the fences 0 to 8 draw neither side,
    // which LaTeX writes as \left. and \right. since the two must come in pairs.
    const char* expected[38] = {"\\left.a\\right.",
                                "\\left.a\\right.",
                                "\\left.a\\right.",
                                "\\left.a\\right.",
                                "\\left.a\\right.",
                                "\\left.a\\right.",
                                "\\left.a\\right.",
                                "\\left.a\\right.",
                                "\\left.a\\right.",
                                "\\left(a\\right(",
                                "\\sqrt{a}",
                                "\\frac{a}{b}",
                                "\\underline{a}",
                                "\\overline{a}",
                                "\\longrightarrow",
                                "\\int a",
                                "\\sum a",
                                "\\prod a",
                                "\\coprod a",
                                "\\bigcup a",
                                "\\bigcap a",
                                "\\int a",
                                "\\sum a",
                                "\\mathop{a}\\limits_{b}",
                                "\\underbrace{a}_{b}",
                                "\\underset{b}{\\underline{a}}",
                                "\\overline{a}\\mathbin{\\backslash}b | long division template",
                                "_{a}",
                                "^{b}",
                                "_{a}^{b}",
                                "\\left\\langle a\\middle|b\\right\\rangle",
                                "\\overrightarrow{a}",
                                "\\widetilde{a}",
                                "\\widehat{a}",
                                "\\overset{\\frown}{a}",
                                "\\widehat{a} | joint-status template",
                                "\\cancel{a} | strike template",
                                "\\boxed{a}"};
    // The bound has to match the size of the array, because expected is indexed by the selector.
    // Selector 40, tested in the first table, is past this range and is reported as unsupported.
    for (int selector = 0; selector < 38; ++selector)
        EXPECT_EQ(convert(equation(tmpl(static_cast<std::uint8_t>(selector), 0, slots))), expected[selector])
            << selector;
    // For fences, bit 1 of the variation draws the left side and bit 2 the right side, so 3 draws
    // both. Compare variation 1 of the parentheses in the first table, which ends in \right.
    // instead.
    EXPECT_EQ(convert(equation(tmpl(4, 3, slots))), "\\left|a\\right|");
    EXPECT_EQ(convert(equation(tmpl(5, 3, slots))), "\\left\\|a\\right\\|");
    // Selector 9 picks each side by a half-byte: the low one is the left sign and the high one the
    // right. In 0x12 the 2 gives "[" and the 1 gives ")". Variation 0 therefore gives "(" on both
    // sides, as in the array above.
    EXPECT_EQ(convert(equation(tmpl(9, 0x12, slots))), "\\left[a\\right)");
    // In an arrow's variation 0x04 means text above and 0x08 text below, so 0x0C has both. The
    // first slot goes above and the second below, but LaTeX puts the lower text first, in square
    // brackets.
    EXPECT_EQ(convert(equation(tmpl(14, 0x0C, slots))), "\\xrightarrow[b]{a}");
    // The variation 0x32 combines three things: the 2 makes it a double integral, 0x10 adds the
    // lower limit and 0x20 the upper one. The body is the first slot, yet it is written last.
    EXPECT_EQ(convert(equation(tmpl(15, 0x32, slots))), "\\iint_{b}^{c}a");
    // The variation decides which limits are drawn, not the slots that happen to be there: 0x10
    // asks for the lower limit only, so the filled slot c is dropped.
    EXPECT_EQ(convert(equation(tmpl(21, 0x10, slots))), "\\int_{b}a");
    EXPECT_EQ(convert(equation(tmpl(31, 4, slots))), "\\underset{\\longrightarrow}{a}");
    // A control word needs a blank before a following letter, or "\theta x" would be read as the
    // unknown command \thetax. At the very end of a formula the blank is cut, as the row for a
    // single alpha in the first table shows.
    EXPECT_EQ(convert(equation(line(ch(0x2260) + ch(0x00B0) + ch(0x03B8) + chars("x")))), "\\ne ^{\\circ}\\theta x");
}

// Laid out as MathType itself writes them: every limit slot present (a null line when the
// variation leaves it out), a big operator's body first and its own sign last.
TEST(MtefToLatex, MathTypeLayouts) {
    // A null line is just these two bytes, with no contents and no end of its own. It keeps the
    // place of an absent slot, so the slots after it keep their positions.
    const std::string null_line("\x01\x01", 2);
    // The null line fills the first slot because a superscript template takes its text from the
    // second one.
    auto sup = [&](const char* text) { return tmpl(28, 0, null_line + line(chars(text))); };
    // Writes one character record per letter, with the style in the typeface byte. The cast to
    // unsigned char matters where char is signed: a letter above 0x7F would otherwise be
    // sign-extended before its two low bytes are written.
    auto styled = [](char style, std::string_view letters) {
        std::string out;
        for (char c : letters) out += std::string("\x02\x00", 2) + style + u16(static_cast<unsigned char>(c));
        return out;
    };
    auto function_style = [&](std::string_view letters) { return styled('\x82', letters); };
    // An optional argument ends at the first "]" outside braces, so text with a bracket of its own
    // gets braces, as in \xrightarrow[{\left(j\right]}]{}. Among the private-use codes, the known
    // spaces turn into LaTeX spaces, and 0xEF01 turns into nothing. Another code such as 0xE123
    // becomes \square without a remark, whereas the control code in the first table adds one.
    struct Case {
        const char* why;
        std::string records;
        std::string expected;
    };
    // TeX refuses two superscripts on one base, and a prime counts as a superscript. Where a
    // second one follows, an empty group is written as its new base: x with 2 and then 3 gives
    // x^{2}{}^{3}, and a prime after the 2 gives x^{2}{}'. A subscript followed by a superscript
    // may share the base, so x_{a}^{b} needs no group. The same rule covers a body that starts
    // with a superscript right after an upper limit.
    const Case cases[] = {
        {"sum: body, lower limit, upper limit, sign",
         tmpl(16, 0x70, line(chars("x")) + line(chars("i=0")) + line(chars("n")) + ch(0x2211)),
         "\\sum\\limits_{i=0}^{n}x"},
        {"integral with a lower limit only",
         tmpl(15, 0x11, line(chars("f")) + line(chars("D")) + null_line + ch(0x222B)), "\\int_{D}f"},
        {"product with limits beside",
         tmpl(17, 0x30, line(chars("a")) + line(chars("k")) + line(chars("m")) + ch(0x220F)), "\\prod_{k}^{m}a"},
        {"sum-style operator draws its own sign",
         tmpl(22, 0x70, line(chars("A")) + line(chars("i")) + line(chars("n")) + ch(0x2A01)),
         "\\mathop{\\bigoplus}\\limits_{i}^{n}A"},
        {"integral-style operator without a sign",
         tmpl(21, 0x30, line(chars("f")) + line(chars("a")) + line(chars("b"))), "\\int_{a}^{b}f"},
        {"limit below", tmpl(23, 0x10, line(chars("lim")) + line(chars("x")) + null_line), "\\lim\\limits_{x}"},
        {"function names stand upright, vectors are bold",
         function_style("sin") + chars("x") + function_style("Rt") + styled('\x87', "F") + function_style("d"),
         "\\sin x\\mathrm{Rt}\\mathbf{F}\\mathrm{d}"},
        {"limit in the function style", tmpl(23, 0x10, line(function_style("lim")) + line(chars("n")) + null_line),
         "\\lim\\limits_{n}"},
        {"limit above", tmpl(23, 0x20, line(chars("a")) + null_line + line(chars("b"))), "\\mathop{a}\\limits^{b}"},
        {"arrow with text below only", tmpl(14, 0x28, null_line + line(chars("b")) + ch(0x2192)), "\\xrightarrow[b]{}"},
        {"left-right arrow with text above and below", tmpl(14, 0x3C, line(chars("b")) + line(chars("c")) + ch(0x2194)),
         "\\xleftrightarrow[c]{b}"},
        {"left arrow", tmpl(14, 0x14, line(chars("b")) + null_line + ch(0x2190)), "\\xleftarrow{b}"},
        {"arrow over arrow", tmpl(14, 0x05, line(chars("b")) + null_line + ch(0x2192) + ch(0x2190)),
         "\\xrightleftarrows{b}"},
        {"harpoons", tmpl(14, 0x1E, line(chars("a")) + line(chars("b")) + ch(0x21C0) + ch(0x21BD)),
         "\\xrightleftharpoons[b]{a}"},
        {"arrow without text", tmpl(14, 0x20, null_line + null_line + ch(0x2192)), "\\longrightarrow"},
        {"text below holding a bracket", tmpl(14, 0x28, null_line + line(tmpl(9, 0x30, line(chars("j"))))),
         "\\xrightarrow[{\\left(j\\right]}]{}"},
        {"radical index holding a matrix", tmpl(10, 1, line(chars("x")) + line(matrix(1, 1, line(chars("n"))))),
         "\\sqrt[{\\begin{matrix}n\\end{matrix}}]{x}"},
        {"contour integrals by the variation",
         tmpl(15, 0x05, line(chars("a"))) + tmpl(15, 0x06, line(chars("b"))) + tmpl(15, 0x07, line(chars("c"))) +
             tmpl(15, 0x0D, line(chars("d"))),
         "\\oint a\\oiint b\\oiiint c\\oint d"},
        {"contour integral characters", ch(0x222E) + ch(0x222F) + ch(0x2230) + ch(0x2232),
         "\\oint \\oiint \\oiiint \\oint"},
        {"MathType's spaces",
         chars("a") + ch(0xEF04) + chars("b") + ch(0xEF01) + chars("c") + ch(0xEF05) + chars("d") + ch(0xEF07) +
             chars("e") + ch(0xEB02) + chars("f"),
         "a\\;bc\\quad d\\,e\\ f"},
        {"other private-use character", chars("a") + ch(0xE123), "a\\square"},
        {"stray combining marks", ch(0x03B1) + ch(0x0301) + ch(0x0345), "\\alpha \\acute{}"},
        {"trailing no-break space", chars("x") + ch(0x00A0), "x"},
        {"white square brackets", tmpl(8, 3, line(chars("p"))), "\\left[p\\right]"},
        {"ket alone", tmpl(30, 2, null_line + line(chars("k"))), "\\left|k\\right\\rangle"},
        {"bra alone", tmpl(30, 1, line(chars("l")) + null_line), "\\left\\langle l\\right|"},
        {"bracket above", tmpl(25, 1, line(chars("a")) + line(chars("b"))), "\\overset{b}{\\overline{a}}"},
        {"two superscripts in a row", chars("x") + sup("2") + sup("3"), "x^{2}{}^{3}"},
        {"prime after a superscript", chars("x") + sup("2") + ch(0x2032), "x^{2}{}'"},
        {"subscript then superscript", chars("x") + tmpl(27, 0, line(chars("a")) + null_line) + sup("b"), "x_{a}^{b}"},
        {"body starting with a superscript", tmpl(15, 0x30, line(ch(0x00B0)) + line(chars("a")) + line(chars("b"))),
         "\\int_{a}^{b}{}^{\\circ}"},
        {"prime on a degree sign", line(ch(0x00B0, "\x05")), "^{\\circ}{}'"},
        {"strikes, dots, harpoons and arcs",
         line(ch('g', "\x15") + ch('h', "\x16") + ch('i', "\x17") + ch('f', "\x10") + ch('m', "\x18") +
              ch('p', "\x1b") + ch('e', "\x0e") + ch('z', "\x1f") + ch('d', "\x07")),
         "\\xcancel{g}\\cancel{h}\\bcancel{i}\\sout{f}\\ddddot{m}\\underset{...}{p}\\overrightharpoon{e}"
         "\\underset{\\frown}{z}{}^{\\backprime}{d}"},
    };
    std::vector<std::string> drawn;
    for (const auto& c : cases) {
        EXPECT_EQ(convert(equation(c.records)), c.expected) << c.why;
        // The expected text is collected, not the converted one, so the KaTeX check judges the
        // table itself even when a conversion differs.
        drawn.push_back(c.expected);
    }
    // Every one of these must be something the page's KaTeX draws.
    EXPECT_EQ(katex_problems(drawn), std::vector<KatexProblem>{});
}

// The typeface byte has two ranges. Styles count up from 128: 0x81 is text, 0x82 function, 0x83
// variable. Fonts of the equation's own count down from 128, so 0x7F is 128 - 1, font 1. The value
// 128 itself lies between the two and selects nothing, and letters that carry it come out plain.
std::string styled_chars(char typeface, std::string_view text) {
    std::string out;
    for (char c : text) out += std::string("\x02\x00", 2) + typeface + u16(static_cast<unsigned char>(c));
    return out;
}

// Shared by the three tests below that use expect_drawn, so it stands outside them, unlike the
// local Case types.
struct DrawnCase {
    const char* why;
    std::string records;
    std::string expected;
};

// Each equation converts as expected, and the page's KaTeX draws every result.
template <std::size_t N>
void expect_drawn(const DrawnCase (&cases)[N]) {
    std::vector<std::string> drawn;
    for (const auto& c : cases) {
        EXPECT_EQ(convert(equation(c.records)), c.expected) << c.why;
        drawn.push_back(c.expected);
    }
    EXPECT_EQ(katex_problems(drawn), std::vector<KatexProblem>{});
}

// Letters as Word shows MathType's styles: function names, text and units upright, whatever
// style they were typed in; variables italic unless the equation's preferences say otherwise.
TEST(MtefToLatex, LettersAsMathTypeSetsThem) {
    const std::string null_line("\x01\x01", 2);
    const std::string upright_font = std::string("\x08\x01\x00", 3);      // font 1, plain
    const std::string bold_italic_font = std::string("\x08\x01\x03", 3);  // font 1, bold italic
    // Preferences for the text, function and variable styles: all three plain.
    const std::string upright_variables = std::string("\x12\x00\x00\x00\x03\x01\x00\x01\x00\x01\x00", 11);
    // A function name is recognised only when it makes up the whole run of letters in one style:
    // "cos" becomes \cos, while "cost" and "sinx" stay as typed. In the text style, blanks between
    // words stay inside \text, but the one at the end moves out: "for all " gives \text{for all}
    // and then a blank. A font's own form counts as well, so a plain font gives \mathrm and a bold
    // italic one \boldsymbol.
    const DrawnCase cases[] = {
        {"a function name typed as variables", styled_chars('\x83', "cos") + ch(0x03B1), "\\cos \\alpha"},
        {"an inverse tangent", styled_chars('\x83', "tan") + tmpl(28, 0, null_line + line(chars("-1"))), "\\tan ^{-1}"},
        {"a function name in the text style", styled_chars('\x81', "cot") + chars("x"), "\\cot x"},
        {"a unit in the text style", chars("5") + styled_chars('\x81', "cm"), "5\\text{cm}"},
        {"words in the text style keep the spaces between them", styled_chars('\x81', "for all ") + chars("x"),
         "\\text{for all} x"},
        {"full-width text", chars("3") + styled_chars('\x8C', "km"), "3\\text{km}"},
        {"an upright font of its own", upright_font + chars("2") + styled_chars('\x7F', "mol"), "2\\mathrm{mol}"},
        {"a bold italic font of its own", bold_italic_font + styled_chars('\x7F', "F"), "\\boldsymbol{F}"},
        {"variables the preferences set upright", upright_variables + styled_chars('\x83', "v"), "\\mathrm{v}"},
        {"an italic word that is no function name", styled_chars('\x83', "cost"), "cost"},
        {"a function name beside other letters stays a word", styled_chars('\x83', "sinx"), "sinx"},
        {"typeface 128 names neither a style nor a font", styled_chars('\x80', "x") + styled_chars('\x00', "y"),
         "xy"},
    };
    expect_drawn(cases);
}

// A brace open on the left around a pile, with a condition typed after it: MathType sets that
// on the line of the pile's baseline, and so does the conversion.
TEST(MtefToLatex, ConditionsAfterCasesStayInTheirRow) {
    // Builds a pile whose fourth byte says which row lies on the baseline: 1 is the first row, 2
    // the last and 3 the middle one. That row receives what is typed after the brace.
    auto rows = [](char vertical, const std::string& lines) {
        return std::string("\x04\x00\x01", 3) + vertical + lines + end();
    };
    // Both brace characters are present whatever the variation. The variation alone decides what
    // is drawn: 1 is the left brace only, 3 is both.
    auto cases_of = [](std::uint8_t variation, const std::string& pile) {
        return tmpl(2, variation, line(pile) + ch('{') + ch('}'));
    };
    const std::string null_line("\x01\x01", 2);
    const std::string d_p = chars("d") + tmpl(27, 0, line(chars("p")));
    // The first row traced: the pile holds "k" and "0,d>" with d_p, and its baseline is the first
    // row. The ",d<" and d_p typed after the brace therefore join "k" to give "k,d<d_{p}", and the
    // closing \right. comes after the whole pile. A superscript moves in the same way and lands on
    // "a", not on the invisible right side. With a right brace drawn, nothing moves and ",x" stays
    // behind it.
    const DrawnCase cases[] = {
        {"two rows, as MathType aligns them",
         chars("F=") + cases_of(1, rows('\x01', line(chars("k")) + line(chars("0,d>") + d_p))) + chars(",d<") + d_p,
         "F=\\left\\{\\begin{aligned}k,d<d_{p} \\\\ 0,d>d_{p}\\end{aligned}\\right."},
        {"three rows: the middle one",
         cases_of(1, rows('\x03', line(chars("a")) + line(chars("b")) + line(chars("c")))) + chars(",x"),
         "\\left\\{\\begin{aligned}a \\\\ b,x \\\\ c\\end{aligned}\\right."},
        {"aligned at the bottom", cases_of(1, rows('\x02', line(chars("a")) + line(chars("b")))) + chars(",x"),
         "\\left\\{\\begin{aligned}a \\\\ b,x\\end{aligned}\\right."},
        {"a script after the brace goes on a row's last base",
         cases_of(1, rows('\x01', line(chars("a")) + line(chars("b")))) + tmpl(28, 0, null_line + line(chars("2"))),
         "\\left\\{\\begin{aligned}a^{2} \\\\ b\\end{aligned}\\right."},
        {"a brace closed on both sides keeps what follows outside",
         cases_of(3, rows('\x01', line(chars("a")) + line(chars("b")))) + chars(",x"),
         "\\left\\{\\begin{aligned}a \\\\ b\\end{aligned}\\right\\},x"},
    };
    expect_drawn(cases);
}

TEST(MtefToLatex, LettersKatexHasNoFontFor) {
    const std::string null_line("\x01\x01", 2);
    // These characters come out as ordinary letters inside a font command, for example \mathrm{d}
    // for the differential d, because the results must pass the KaTeX check. The script l is the
    // exception, having the command \ell, which then needs its blank.
    const DrawnCase cases[] = {
        {"script l", chars("2") + ch(0x2113) + chars("+1"), "2\\ell +1"},
        {"differential d", ch(0x222B) + chars("f") + ch(0x2146) + chars("x"), "\\int f\\mathrm{d}x"},
        {"exponential e", ch(0x2147) + tmpl(28, 0, null_line + line(chars("x"))), "\\mathrm{e}^{x}"},
        {"imaginary unit", chars("1+") + ch(0x2148), "1+\\mathrm{i}"},
        {"other small script letters", ch(0x212F) + ch(0x210A) + ch(0x2134), "\\mathcal{e}\\mathcal{g}\\mathcal{o}"},
    };
    expect_drawn(cases);
}

TEST(MtefReader, HeaderLimitsAndTrailingBytes) {
    EXPECT_EQ(convert(""), "error: unexpected end of MTEF data");
    // One byte is enough for this refusal, so the version is checked before the rest of the header
    // is read. A wrong version is a rejection with a code, unlike damaged data, which gives a
    // plain message.
    EXPECT_EQ(convert("\x04"),
              "error: MATHTYPE_MTEF_VERSION_UNSUPPORTED: unsupported MathType MTEF version 4; version 5 is required");
    EXPECT_EQ(convert(header() + end()), "");  // an empty formula
    // Zero bytes after the equation are accepted as padding. A single nonzero byte among them, as
    // in the next check, turns the whole rest into an error, and the count of 3 includes the zeros
    // before it.
    EXPECT_EQ(convert(equation(line(chars("x"))) + std::string(3, '\0')), "x");
    EXPECT_EQ(convert(equation(line(chars("x"))) + std::string("\0\0\x07", 3)),
              "error: 3 unexpected bytes follow the MTEF equation");
    // This starts with one line and the loop wraps it 127 more times, which gives exactly 128
    // levels, the deepest nesting still accepted. One further line makes 129 and is refused.
    std::string nested = line(chars("x"));
    for (int i = 1; i < 128; ++i) nested = line(nested);
    EXPECT_EQ(convert(equation(nested)), "x");
    EXPECT_EQ(convert(equation(line(nested))), "error: MathType structure exceeds the nesting limit of 128");
    // 16384 records: header list end included.
    std::string many;
    // Each of these records is a single byte and draws nothing, so the result is empty and only
    // the count matters: 16383 of them and the end make 16384. One more passes the limit.
    for (int i = 0; i < 16383; ++i) many += std::string("\x0a", 1);
    EXPECT_EQ(convert(equation(many)), "");
    EXPECT_EQ(convert(equation(many + "\x0a")), "error: MathType structure exceeds the record limit of 16384");
    // A name may have 4096 characters, not counting its closing zero byte. The second string is
    // closed as well, so it is the length of 4097 that makes it fail, not a missing end.
    const std::string font_def = std::string("\x11\x01", 2);
    EXPECT_EQ(convert(equation(font_def + std::string(4096, 'n') + std::string(1, '\0') + line(chars("q")))), "q");
    EXPECT_EQ(convert(equation(font_def + std::string(4097, 'n') + std::string(1, '\0'))),
              "error: unterminated or oversized MTEF string");
    // Preferences: one dimension of half-bytes 2, 1, 15 takes two bytes.
    EXPECT_EQ(convert(equation(std::string("\x12\x00\x01\x21\xF0\x00\x00", 7) + line(chars("d")))), "d");
}

TEST(MtefToLatex, AmplificationStops) {
    std::string cells(255 * 255, '\0');
    // Declares 255 * 255 = 65025 cells without giving one. Missing cells still get their
    // separators, as in the row "matrix short a cell", so each of these tiny records grows to
    // about 195,000 bytes of LaTeX.
    const std::string big = matrix(255, 255, "");
    std::string records;
    for (int i = 0; i < 8; ++i) records += big;
    // Five such matrices stay below 1048576 bytes and the sixth goes past it, so eight are enough
    // to reach the limit. A bound on the input size would not catch this, because the records
    // themselves are small.
    EXPECT_EQ(convert(equation(records)), "error: MathType LaTeX is larger than the 1048576 byte safety limit");
}

TEST(CompoundFile, StreamsStoragesAndFaults) {
    struct Case {
        const char* why;
        std::string bytes;
        std::string expected;
    };
    // Compound files keep streams below 4096 bytes in the mini stream and longer ones in regular
    // sectors, so 100 and 5000 take the two different ways of reading. The rows with looping
    // chains need both sizes for the same reason.
    const std::string small(100, 's'), large(5000, 'L');
    // A storage and a stream can have the same name, so a match of the name is not enough and the
    // kind of entry has to be checked. A chain that loops never reaches its end mark, which is why
    // following it is bounded by the number of sectors.
    const Case cases[] = {
        {"mini stream", compound_file(small), small},
        {"regular stream", compound_file(large), large},
        {"case of the name is ignored", compound_file(small, {.entry_name = "EQUATION NATIVE"}), small},
        {"storage of that name", compound_file(small, {.entry_is_storage = true}), "not a stream"},
        {"stream inside a sub-storage", compound_file(small, {.entry_name = "Sub", .entry_is_storage = true}),
         "not a stream"},
        {"regular chain loops", compound_file(large, {.chain_loops = true}),
         "sector chain loops or runs past the sector count"},
        {"mini chain loops", compound_file(small, {.chain_loops = true}),
         "sector chain loops or runs past the sector count"},
        {"bad start index", compound_file(large, {.bad_start = true}), "sector index 9999 is out of range"},
        {"not a compound file", "PK\x03\x04 and more", "not an OLE compound file"},
    };
    for (const auto& c : cases) {
        auto file = base::CompoundFile::open(view(c.bytes));
        // The chain below tells three failures apart: the file does not open, the path names no
        // stream, or reading fails. The variable s, declared in the last condition, is still in
        // scope in the final else, where its error is read. The read limit 1 << 20 is 1048576
        // bytes, far above the 5000 used here.
        std::string got;
        if (!file)
            got = file.error().message;
        else if (!file->is_stream("/Equation Native"))
            got = "not a stream";
        else if (auto s = file->read_stream("/Equation Native", 1 << 20))
            got = std::string(base::as_text(*s));
        else
            got = s.error().message;
        EXPECT_EQ(got, c.expected) << c.why;
    }
    // The counterpart of the sub-storage row above: the same file has the stream under its full
    // path, though not directly under the root.
    auto sub = base::CompoundFile::open(view(compound_file(small, {.entry_name = "Sub", .entry_is_storage = true})));
    // ASSERT_TRUE ends the test on failure, because the next line dereferences the result.
    ASSERT_TRUE(sub);
    EXPECT_TRUE(sub->is_stream("/Sub/Equation Native"));
}

TEST(ReadEquationNative, StreamLimits) {
    // Returns either the LaTeX or the message. The failures tested here are all of the Xml kind; a
    // wrong equation version would be a Rejected one and does not fit this helper.
    auto message = [](const std::string& part) {
        auto eq = read_equation_native(view(part));
        return eq ? eq->latex : eq.error().as<DocxPackageError::Xml>()->message;
    };
    EXPECT_EQ(message(compound_file(native(equation(line(chars("x+y")))))), "x+y");
    // The pair 27 and 28 marks the boundary. With 28 bytes the header is complete but nothing
    // follows it, so the equation reader gets empty input and gives the same message as
    // convert("") does.
    EXPECT_EQ(message(compound_file(std::string(27, 'h'))), "Equation Native is shorter than its 28-byte header");
    EXPECT_EQ(message(compound_file(std::string(28, 'h'))), "unexpected end of MTEF data");
    EXPECT_EQ(message("plain text"), "invalid OLE compound file: not an OLE compound file");
    // One byte over the limit. The bytes are no compound file either, yet the message is about the
    // size, so the size is checked before the format.
    EXPECT_EQ(message(std::string(1048577, 'x')), "MathType OLE object is larger than the 1048576 byte safety limit");
}

// ---- occurrences and extraction --------------------------------------------------------------

std::string ole(std::string_view id, std::string_view prog = "Equation.DSMT4", std::string_view type = "Embed") {
    return "<w:r><w:object><o:OLEObject Type=\"" + std::string(type) + "\" ProgID=\"" + std::string(prog) +
           "\" r:id=\"" + std::string(id) + "\"/></w:object></w:r>";
}
std::string run(std::string_view t) { return "<w:r><w:t>" + std::string(t) + "</w:t></w:r>"; }

// Writes each finding as id@paragraph:offset with a blank after it, so order and number are
// compared as well. Rejections are shown with code and message, other errors through display().
std::string occurrences(const std::string& body) {
    auto found = scan_mathtype_occurrences(document_xml(body), standard_docx_limits(true));
    // The condition keeps error() from being called on a successful result. The pointer is then
    // null both on success and for other kinds of error, and the following lines deal with those.
    if (const auto* refused = found ? nullptr : found.error().as<DocxPackageError::Rejected>())
        return refused->diagnostics.at(0).code + ": " + refused->diagnostics.at(0).message;
    if (!found) return found.error().display();
    std::string out;
    for (const auto& o : found.value())
        out += o.relationship_id + "@" + std::to_string(o.paragraph_index) + ":" + std::to_string(o.text_char_offset) +
               " ";
    return out;
}

TEST(ScanMathTypeOccurrences, PlacesAndRefusals) {
    // The scan reports these errors at byte 0 whatever the position of the object, so the prefix
    // is the same for all rows that use it.
    const std::string native_err = "invalid XML in MathType Equation Native at byte 0: ";
    struct Case {
        const char* why;
        std::string body;
        std::string expected;
    };
    // Paragraphs and offsets count from 0. An object, a formula, a tab in a run and an entity each
    // take one place: with a formula between two objects the second stands at 0 + 1 + 1 = 2. Tab
    // stops in paragraph properties take none. Objects in deletions, field codes and formulas are
    // passed over before their program is looked at, so even "No" and a spreadsheet raise no error
    // there.
    const Case cases[] = {
        {"third paragraph after ab", "<w:p/><w:p/><w:p>" + run("ab") + ole("r1") + "</w:p>", "r1@2:2 "},
        {"second object and a formula between", "<w:p>" + ole("a") + "<m:oMath/>" + ole("b") + "</w:p>",
         "a@0:0 b@0:2 "},
        {"tab stops and a run tab",
         "<w:p><w:pPr><w:tabs><w:tab/><w:tab/></w:tabs></w:pPr><w:r><w:tab/></w:r>" + ole("t") + "</w:p>", "t@0:1 "},
        {"entity counts one", "<w:p>" + run("&amp;") + ole("e") + "</w:p>", "e@0:1 "},
        {"hidden places",
         "<w:p><w:del>" + ole("x", "Excel.Sheet.12") + "</w:del><w:r><w:instrText>" + ole("y", "No") +
             "</w:instrText></w:r><m:oMath>" + ole("z", "No") + "</m:oMath></w:p>",
         ""},
        {"ProgID in any case", "<w:p>" + ole("c", "EQUATION.3") + "</w:p>", "c@0:0 "},
        {"other program", "<w:p>" + ole("c", "Excel.Sheet.12") + "</w:p>",
         "MATHTYPE_OBJECT_NOT_EQUATION: embedded OLE object Excel.Sheet.12 is not a MathType equation"},
        {"missing ProgID", "<w:p><o:OLEObject Type='Embed' r:id='q'/></w:p>",
         "MATHTYPE_OBJECT_NOT_EQUATION: embedded OLE object  is not a MathType equation"},
        {"linked", "<w:p>" + ole("c", "Equation.3", "Link") + "</w:p>",
         "MATHTYPE_OBJECT_LINKED: linked or non-embedded OLE objects are not allowed: Equation.3"},
        {"EMBED passes", "<w:p>" + ole("c", "Equation.3", "EMBED") + "</w:p>", "c@0:0 "},
        {"no r:id", "<w:p><o:OLEObject Type='Embed' ProgID='Equation.3'/></w:p>",
         native_err + "MathType OLEObject is missing r:id"},
        {"id with a tab", "<w:p>" + ole("a&#9;b") + "</w:p>", native_err + "MathType relationship Id is invalid"},
        {"id of 257 characters", "<w:p>" + ole(std::string(257, 'i')) + "</w:p>",
         native_err + "MathType relationship Id is invalid"},
        {"outside a paragraph", ole("c"), native_err + "MathType OLEObject occurs outside a Word paragraph"},
    };
    for (const auto& c : cases) EXPECT_EQ(occurrences(c.body), c.expected) << c.why;
    // The part's own check wins over an earlier finding of the scan, wherever it fails.
    const std::string late = ole("c") + "<!DOCTYPE x>";
    // The 12 is the length of "<!DOCTYPE x>", so the reported byte is the one just after the
    // declaration. The position is searched for and not written as a number, because document_xml
    // puts its own text in front of the body.
    EXPECT_EQ(occurrences(late), "invalid XML in word/document.xml at byte " +
                                     std::to_string(document_xml(late).find("<!DOCTYPE x>") + 12) +
                                     ": DOCTYPE declarations are not allowed");
    std::string many = "<w:p>";
    // One more than the limit of 512, all in one paragraph and with the same id, which shows that
    // occurrences are counted and not distinct ids.
    for (int i = 0; i < 513; ++i) many += ole("r");
    EXPECT_EQ(occurrences(many + "</w:p>"),
              "DOCX resource limit exceeded for DOCX MathType occurrences: limit 512, actual 513");
}

const std::string kRelsPart = "word/_rels/document.xml.rels";

// The allow flag is passed on to the limits and defaults to true; only the last check of the next
// test turns it off.
std::string extract(const std::string& body, std::map<std::string, std::string> parts, bool allow = true) {
    // Kept in a named variable because view() only refers to the bytes, which must outlive the
    // extraction.
    const std::string bytes = docx_bytes(body, parts);
    auto found = extract_mathtype_equations(view(bytes), standard_docx_limits(allow));
    const auto* refused = found ? nullptr : found.error().as<DocxPackageError::Rejected>();
    // Only MATHTYPE_ rejections are spelled out with code and message. Others come through
    // display(), which gives just the number of diagnostics, as in the row with the external
    // target.
    if (refused && refused->diagnostics.at(0).code.starts_with("MATHTYPE_"))
        return refused->diagnostics.at(0).code + ": " + refused->diagnostics.at(0).message;
    if (!found) return found.error().display();
    std::string out;
    for (const auto& e : *found)
        out += e.relationship_id + "@" + std::to_string(e.paragraph_index) + ":" + std::to_string(e.text_char_offset) +
               "=" + e.latex + " ";
    return out;
}

TEST(ExtractMathTypeEquations, PackageRules) {
    // One valid equation object serves the rows that need a readable part. Its LaTeX "x+1" in the
    // expected text shows that the part was opened and converted.
    const std::string object = compound_file(native(equation(line(chars("x+1")))));
    const std::string err = "invalid XML in MathType Equation Native at byte 0: ";
    auto rels = [](std::string body) { return relationships_xml(body); };
    const std::string ole1 = relationship("rId5", "oleObject", "embeddings/oleObject1.bin");
    // The map goes from a part's name in the package to its contents. An empty map leaves out the
    // relationships part too, which is not the same as giving one without entries.
    struct Case {
        const char* why;
        std::string body;
        std::map<std::string, std::string> parts;
        std::string expected;
    };
    // Results count paragraphs from 0, but messages for people count from 1: the second paragraph
    // is "@1:" in a result and "paragraph 2" in an error. Relationships and objects are checked
    // both ways, so an unused relationship and an embedded part without one are both refused. Part
    // names must match in case, unlike program names and compound file entries. The unknown record
    // is at byte 14 here because it lies inside a line: 12 header bytes and 2 for the start of the
    // line.
    const Case cases[] = {
        {"nothing embedded", "<w:p/>", {{kRelsPart, rels("")}}, ""},
        {"no relationships, nothing embedded", "<w:p/>", {}, ""},
        {"relationships required by an object",
         "<w:p>" + ole("rId5") + "</w:p>",
         {},
         err + "MathType objects require word/_rels/document.xml.rels"},
        {"relationships required by an embedded part",
         "<w:p/>",
         {{"word/embeddings/oleObject1.bin", object}},
         err + "MathType objects require word/_rels/document.xml.rels"},
        {"one object twice",
         "<w:p>" + ole("rId5") + ole("rId5") + "</w:p>",
         {{kRelsPart, rels(ole1)}, {"word/embeddings/oleObject1.bin", object}},
         "rId5@0:0=x+1 rId5@0:1=x+1 "},
        {"two ids, one part",
         "<w:p>" + ole("rId5") + "</w:p><w:p>" + ole("rId6") + "</w:p>",
         {{kRelsPart, rels(ole1 + relationship("rId6", "oleObject", "embeddings/oleObject1.bin"))},
          {"word/embeddings/oleObject1.bin", object}},
         "rId5@0:0=x+1 rId6@1:0=x+1 "},
        {"relationship of an object in a deletion",
         "<w:p/><w:p><w:del>" + ole("rId5") + "</w:del></w:p>",
         {{kRelsPart, rels(ole1)}, {"word/embeddings/oleObject1.bin", object}},
         "MATHTYPE_OBJECT_IN_REVISION: OLE object rId5 in paragraph 2 stands in a tracked deletion, move or field "
         "code"},
        {"relationship of an object in a formula",
         "<w:p><m:oMath><m:r>" + ole("rId5") + "</m:r></m:oMath></w:p>",
         {{kRelsPart, rels(ole1)}, {"word/embeddings/oleObject1.bin", object}},
         "MATHTYPE_OBJECT_IN_FORMULA: OLE object rId5 in paragraph 1 stands inside an Office Math formula"},
        {"relationship of an object in a text box",
         "<w:p><w:r><w:pict><v:shape><v:textbox><w:txbxContent><w:p>" + ole("rId5") +
             "</w:p></w:txbxContent></v:textbox></v:shape></w:pict></w:r></w:p>",
         {{kRelsPart, rels(ole1)}, {"word/embeddings/oleObject1.bin", object}},
         "MATHTYPE_OBJECT_IN_TEXT_BOX: OLE object rId5 in paragraph 1 stands in a text box"},
        {"relationship no object uses",
         "<w:p/>",
         {{kRelsPart, rels(ole1)}, {"word/embeddings/oleObject1.bin", object}},
         "MATHTYPE_RELATIONSHIP_UNUSED: OLE relationship rId5 is used by no object of the body"},
        {"part without relationship",
         "<w:p>" + ole("rId5") + "</w:p>",
         {{kRelsPart, rels(ole1)},
          {"word/embeddings/oleObject1.bin", object},
          {"word/embeddings/Microsoft_Excel.xlsx", "x"}},
         "MATHTYPE_EMBEDDED_PART_UNUSED: embedded part word/embeddings/Microsoft_Excel.xlsx belongs to no MathType "
         "equation"},
        {"absolute part name",
         "<w:p>" + ole("rId5") + "</w:p>",
         {{kRelsPart, rels(relationship("rId5", "oleObject", "/word/embeddings/oleObject1.bin"))},
          {"word/embeddings/oleObject1.bin", object}},
         "rId5@0:0=x+1 "},
        {"case of the part name counts",
         "<w:p>" + ole("rId5") + "</w:p>",
         {{kRelsPart, rels(ole1)}, {"word/embeddings/OLEObject1.bin", object}},
         err + "every embedded object part must be referenced by a MathType equation"},
        {"duplicate id of any type",
         "<w:p/>",
         {{kRelsPart, rels(relationship("a", "x", "y") + relationship("a", "z", "w"))}},
         err + "duplicate relationship Id a"},
        {"external target",
         "<w:p/>",
         {{kRelsPart, rels(relationship("o", "oleObject", "embeddings/x.bin", " TargetMode='External'"))}},
         "DOCX package rejected with 1 diagnostic error(s)"},
        {"climbing target",
         "<w:p/>",
         {{kRelsPart, rels(relationship("o", "oleObject", "../embeddings/x.bin"))}},
         err + "MathType relationship must stay under word/embeddings"},
        {"absolute target outside any embeddings folder",
         "<w:p/>",
         {{kRelsPart, rels(relationship("o", "oleObject", "/word/x.bin"))}},
         err + "MathType relationship must stay under word/embeddings"},
        {"absolute target with a scheme",
         "<w:p/>",
         {{kRelsPart, rels(relationship("o", "oleObject", "/c:/embeddings/x.bin"))}},
         err + "MathType relationship target is unsafe"},
        {"absolute target climbing out of word",
         "<w:p/>",
         {{kRelsPart, rels(relationship("o", "oleObject", "/word/../embeddings/x.bin"))}},
         err + "MathType relationship must stay under word/embeddings"},
        {"unsupported construct",
         "<w:p>" + ole("rId5") + "</w:p>",
         {{kRelsPart, rels(ole1)}, {"word/embeddings/oleObject1.bin", compound_file(native(equation(line(ch(7)))))}},
         "MATHTYPE_EQUATION_NEWER: MathType equation rId5 in paragraph 1: contains unsupported constructs: "
         "character mt=Some(7) font=None"},
        {"a record no MathType defines, in the second paragraph",
         "<w:p/><w:p>" + ole("rId5") + "</w:p>",
         {{kRelsPart, rels(ole1)},
          {"word/embeddings/oleObject1.bin", compound_file(native(equation(line(std::string("\x14", 1)))))}},
         "MATHTYPE_EQUATION_NEWER: MathType equation rId5 in paragraph 2: unsupported MTEF record type 20 at byte 14"},
        {"bytes cut short",
         "<w:p>" + ole("rId5") + "</w:p>",
         {{kRelsPart, rels(ole1)}, {"word/embeddings/oleObject1.bin", compound_file(native(header() + line("")))}},
         "MATHTYPE_EQUATION_UNREADABLE: MathType equation rId5 in paragraph 1: unexpected end of MTEF data"},
        {"Equation Editor 3.0 keeps its own refusal",
         "<w:p>" + ole("rId5") + "</w:p>",
         {{kRelsPart, rels(ole1)}, {"word/embeddings/oleObject1.bin", compound_file(native(header(3) + end()))}},
         "MATHTYPE_MTEF_VERSION_UNSUPPORTED: unsupported MathType MTEF version 3; version 5 is required"},
    };
    for (const auto& c : cases) EXPECT_EQ(extract(c.body, c.parts), c.expected) << c.why;
    // Without permission the call is refused even though this document has no object at all, so
    // the policy is checked independently of the contents.
    EXPECT_EQ(extract("<w:p/>", {{kRelsPart, rels("")}}, false),
              err + "MathType extraction was requested without the Word-import safety policy");
}

// Builds one text from the four parts of the import result: equations, objects left out, the
// number of equations in text boxes, and unused relationships. The "boxes:" part is written even
// when the number is 0, so it also separates the objects from the relationships.
std::string import_census(const std::string& body, const std::map<std::string, std::string>& parts) {
    const std::string bytes = docx_bytes(body, parts);
    auto limits = standard_docx_limits(true);
    // This is the setting in which the import differs from extract(), which leaves the field as
    // standard_docx_limits sets it.
    limits.external_targets = ExternalTargets::LeftOut;
    auto found = extract_word_import_equations(view(bytes), limits);
    if (!found) return found.error().display();
    std::string out;
    for (const auto& e : found->equations)
        out += e.relationship_id + "@" + std::to_string(e.paragraph_index) + ":" + std::to_string(e.text_char_offset) +
               "=" + e.latex + " ";
    for (const auto& o : found->left_out)
        out += "out:" + o.prog_id + "@" + std::to_string(o.paragraph_index) + ":" + std::to_string(o.text_char_offset) +
               " ";
    out += "boxes:" + std::to_string(found->equations_in_text_boxes);
    for (const auto& id : found->unused_relationships) out += " unused:" + id;
    return out;
}

// The import reads the equations of the body and refuses nothing for the objects it does not show
// as equations of their own; an embedded part no OLE relationship reaches is never opened.
TEST(WordImportEquations, WhatTheBodyDoesNotShowIsLeftOutOrIgnored) {
    const std::string object = compound_file(native(equation(line(chars("x+1")))));
    const auto ole_rel = [](const char* id, const char* n) {
        return relationship(id, "oleObject", std::string("embeddings/oleObject") + n + ".bin");
    };
    // Parts 3 and 4 and the two Office files hold plain words instead of real files. Opening one
    // as an equation object would fail, so a successful result shows that they were left alone.
    const std::map<std::string, std::string> four{
        {kRelsPart, relationships_xml(ole_rel("rId1", "1") + ole_rel("rId2", "2") + ole_rel("rId3", "3") +
                                      ole_rel("rId4", "4") +
                                      relationship("rId9", "package", "embeddings/Microsoft_Visio_Drawing.vsdx"))},
        {"word/embeddings/oleObject1.bin", object},
        {"word/embeddings/oleObject2.bin", object},
        {"word/embeddings/oleObject3.bin", "never read"},
        {"word/embeddings/oleObject4.bin", "never read"},
        {"word/embeddings/Microsoft_Visio_Drawing.vsdx", "never opened"},
        {"word/embeddings/Microsoft_Excel_Worksheet.xlsx", "a chart's workbook, never opened"}};
    // The same box goes into both branches of the alternate content below, as two forms of one
    // drawing. It must count once, hence "boxes:1" and not 2.
    const std::string box = "<w:txbxContent><w:p>" + ole("rId3") + "</w:p></w:txbxContent>";
    const std::string body =
        "<w:p>" + run("ab") + ole("rId1") + "<m:oMath><m:r>" + ole("rId2") + "</m:r></m:oMath>" +
        ole("rId9", "Visio.Drawing.15") + "</w:p>" +
        "<w:p><w:r><mc:AlternateContent xmlns:mc='http://schemas.openxmlformats.org/markup-compatibility/2006'>"
        "<mc:Choice Requires='wps'><w:drawing>" + box + "</w:drawing></mc:Choice><mc:Fallback><w:pict>" + box +
        "</w:pict></mc:Fallback></mc:AlternateContent></w:r><w:del>" + ole("rId4") + "</w:del>" + ole("rId1") +
        "</w:p>";
    // The offsets in the first paragraph: "ab" takes 2 places, so rId1 is at 2; it and the formula
    // take one each, so the object in the formula and the drawing after it are both at 4. In the
    // second paragraph neither the text box nor the deletion takes a place, which puts rId1 at 0.
    // The deleted rId4 is not listed as left out, nor is its relationship called unused.
    EXPECT_EQ(import_census(body, four),
              "rId1@0:2=x+1 rId1@1:0=x+1 out:Equation.DSMT4@0:4 out:Visio.Drawing.15@0:4 boxes:1");
    // An object deleted from the body leaves its relationship behind.
    EXPECT_EQ(import_census("<w:p>" + ole("rId1") + "</w:p>",
                            {{kRelsPart, relationships_xml(ole_rel("rId1", "1") + ole_rel("rId7", "7"))},
                             {"word/embeddings/oleObject1.bin", object}}),
              "rId1@0:0=x+1 boxes:0 unused:rId7");
    // A linked object and one of another program are left out where they stand.
    EXPECT_EQ(import_census("<w:p>" + run("a") + ole("rId5", "Excel.Sheet.12", "Link") + run("b") +
                                ole("rId6", "Excel.Sheet.12") + "</w:p>",
                            {{kRelsPart, relationships_xml(ole_rel("rId6", "6"))}}),
              "out:Excel.Sheet.12@0:1 out:Excel.Sheet.12@0:2 boxes:0");
}

// Without a declared count the record count still exposes a repeated name.
TEST(ExtractMathTypeEquations, RepeatedNamesAreRefused) {
    auto entries = docx_entries("<w:p/>", {{kRelsPart, relationships_xml("")}});
    // Adds a second entry with the name of the document part. The entry list allows this, while
    // the maps used by the other tests hold each name once.
    entries.push_back(entry("word/document.xml", "<x/>"));
    const std::string bytes = zip_bytes(entries);
    EXPECT_EQ(extract_mathtype_equations(view(bytes), standard_docx_limits(true)).error().display(),
              "DOCX package rejected with 1 diagnostic error(s)");
}

}  // namespace
}  // namespace kevrano::docx
