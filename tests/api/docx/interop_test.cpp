// Word documents written by other programs, started as imports: python-docx with raw Office Math,
// a picture and a table, and a LibreOffice document whose formula Writer saves as Office Math.
#include <gtest/gtest.h>

#include "api/docx/preparation.hpp"
#include "support/docx_fixtures.hpp"
#include "support/interop.hpp"

namespace kevrano::test {
namespace {

// Covers a formula, a picture and a table in one file, so that none of them disturbs the reading
// of the others. It is skipped, not failed, where python3-docx is missing.
TEST(WordImportInterop, PythonDocxWithOfficeMathPictureAndTable) {
    if (!available("/usr/bin/python3 -c 'import docx'")) GTEST_SKIP() << "python3-docx is not installed";
    TempDir dir;
    // Has to exist before the script runs, as add_picture opens it by its relative name.
    write_file(dir.path() / "pic.png", decodable_png(4, 3));
    // The formula is appended to the paragraph's XML element directly. A fraction and a power
    // stand side by side in a single m:oMath, hence one formula is expected, not two.
    ASSERT_EQ(python(dir.path(), R"(
import docx
from lxml import etree
M = 'http://schemas.openxmlformats.org/officeDocument/2006/math'
d = docx.Document()
p = d.add_paragraph('1. 化简 ')
math = etree.fromstring('<m:oMath xmlns:m="%s"><m:f><m:num><m:r><m:t>a</m:t></m:r></m:num>'
    '<m:den><m:r><m:t>b</m:t></m:r></m:den></m:f><m:sSup><m:e><m:r><m:t>x</m:t></m:r></m:e>'
    '<m:sup><m:r><m:t>2</m:t></m:r></m:sup></m:sSup></m:oMath>' % M)
p._p.append(math)
d.add_picture('pic.png')
t = d.add_table(rows=1, cols=2)
t.cell(0, 0).text = 'A'
t.cell(0, 1).text = 'B'
d.save('q.docx')
)"),
              0);
    const auto prepared = api::prepare_word_import(api::AnalyzeDocxRequestApi{(dir.path() / "q.docx").string()});
    ASSERT_TRUE(prepared.has_value()) << prepared.error().message;
    ASSERT_EQ(prepared->formulas.size(), 1u);
    EXPECT_EQ(prepared->formulas[0].latex, "\\frac{a}{b}x^{2}");
    // The trailing space survives and the formula adds a single mark. The picture adds none here,
    // since python-docx puts it in a new paragraph.
    EXPECT_EQ(prepared->analysis.paragraphs[0].text, "1. 化简 \uFFFC");
    EXPECT_EQ(prepared->images.size(), 1u);
    ASSERT_EQ(prepared->tables.size(), 1u);
    EXPECT_EQ(prepared->tables[0].rows[0].size(), 2u);
}

// The source is a flat OpenDocument file with the formula as MathML, so the Office Math that gets
// imported is LibreOffice's own output.
TEST(WordImportInterop, LibreOfficeFormulasComeOutStructured) {
    if (!available("command -v soffice")) GTEST_SKIP() << "LibreOffice is not installed";
    TempDir dir;
    write_file(dir.path() / "in.fodt", R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:math="http://www.w3.org/1998/Math/MathML"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:body><office:text>
<text:p>求 <draw:frame draw:name="f" svg:width="1cm" svg:height="1cm" text:anchor-type="as-char"><draw:object><math:math><math:semantics><math:mrow><math:mfrac><math:mi>a</math:mi><math:mi>b</math:mi></math:mfrac><math:mo>+</math:mo><math:msqrt><math:mi>x</math:mi></math:msqrt><math:mo>+</math:mo><math:msup><math:mi>y</math:mi><math:mn>2</math:mn></math:msup></math:mrow><math:annotation encoding="StarMath 5.0">{a} over {b} + sqrt{x} + y^2</math:annotation></math:semantics></math:math></draw:object></draw:frame></text:p>
</office:text></office:body></office:document>)");
    // The converted file keeps the base name, which is why in.docx is opened next.
    ASSERT_EQ(soffice(dir.path(), "--convert-to docx in.fodt"), 0);
    const auto prepared = api::prepare_word_import(api::AnalyzeDocxRequestApi{(dir.path() / "in.docx").string()});
    ASSERT_TRUE(prepared.has_value()) << prepared.error().message;
    ASSERT_EQ(prepared->formulas.size(), 1u);
    const std::string& latex = prepared->formulas[0].latex;
    // Looks for the three structures separately, leaving open how LibreOffice groups or spaces the
    // plus signs between them. A formula flattened to plain characters would fail here.
    EXPECT_NE(latex.find("\\frac{a}{b}"), std::string::npos) << latex;
    EXPECT_NE(latex.find("\\sqrt{x}"), std::string::npos) << latex;
    EXPECT_NE(latex.find("y^{2}"), std::string::npos) << latex;
}

}  // namespace
}  // namespace kevrano::test
