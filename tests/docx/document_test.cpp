/*
 * Checks how document XML and whole packages are read, comparing results as text. model() runs
 * parse_document_xml and flattens paragraphs, formulas, tables and diagnostic codes into one
 * string, or returns the error's display text, so a case needs just a body and an expected string.
 * The later tests go through read_docx_document, which validates the package before the body is
 * used, and through read_package_file, which feeds it bytes from an open file. Limits are copied
 * and tightened inside a test, so the shared constant stays unchanged.
 */
#include "docx/document.hpp"

#include <gtest/gtest.h>

#include <string>

#include <fcntl.h>

#include "docx/package/validation.hpp"
#include "support/docx_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::docx {
namespace {

using namespace kevrano::test;

// The false argument gives limits without the Word-import safety policy, which parsing the body
// does not need.
const DocxLimits kLimits = standard_docx_limits(false);

std::string run(std::string_view t) { return "<w:r><w:t>" + std::string(t) + "</w:t></w:r>"; }
std::string para(std::string_view inner) { return "<w:p>" + std::string(inner) + "</w:p>"; }
const std::string kMath = "<m:oMath><m:r><m:t>x</m:t></m:r></m:oMath>";

// Paragraphs as "text{formula indices}", formulas as "p@offset(display)", tables as rows of
// cells; every span is checked by slicing the input.
std::string model(const std::string& xml) {
    // The limits go in with the text because depth and part size are enforced by the parser
    // itself, not just by package validation.
    auto doc = parse_document_xml(xml, kLimits);
    if (!doc) return "error: " + doc.error().display();
    std::string out;
    for (const auto& p : doc->paragraphs) {
        // start and end are byte offsets into the input with end exclusive, so their difference is
        // the length of the slice.
        const std::string span = xml.substr(p.start, p.end - p.start);
        // The slice must cover the whole element. "<p " admits the case that declares its own
        // default namespace, and "/>" admits a self-closed paragraph such as <w:p/>.
        EXPECT_TRUE((span.starts_with("<w:p") || span.starts_with("<p ")) &&
                    (span.ends_with("p>") || span.ends_with("/>")))
            << span;
        out += "P" + std::to_string(p.index) + "'" + p.text + "'";
        for (auto f : p.formula_indices) out += "{" + std::to_string(f) + "}";
        out += " ";
    }
    for (const auto& f : doc->formulas) {
        // The formula's stored xml has to be the exact source text at its offsets, so a parser
        // that rewrites or trims it fails here.
        EXPECT_EQ(xml.substr(f.start, f.end - f.start), f.xml);
        // Both positions are optional and print as "-" when unset, which is what a formula outside
        // a paragraph gives: "F-@-".
        out += "F" + (f.paragraph_index ? std::to_string(*f.paragraph_index) : "-") + "@" +
               (f.text_char_offset ? std::to_string(*f.text_char_offset) : "-") + (f.display ? "D" : "") + " ";
    }
    for (const auto& t : doc->tables) {
        out += "T" + std::to_string(t.index) + "[";
        for (const auto& row : t.rows) {
            out += "(";
            for (const auto& cell : row) {
                out += "<";
                // Indices are joined without a separator, so <01> means paragraphs 0 and 1. This
                // stays readable only while a case has fewer than eleven paragraphs.
                for (auto i : cell) out += std::to_string(i);
                out += ">";
            }
            out += ")";
        }
        out += "] ";
    }
    for (const auto& d : doc->diagnostics) out += "W:" + d.code + " ";
    return out;
}

TEST(ParseDocumentXml, ModelOfTheEdgeCases) {
    // Used alone and nested in another cell. When nested it yields no T entry of its own: x and c
    // become paragraphs 0 and 1 of the outer cell, giving "T0[(<01><2>)]".
    const std::string cell_table = "<w:tbl><w:tr><w:tc>" + para(run("c")) + "</w:tc></w:tr></w:tbl>";
    struct Case {
        const char* why;
        std::string body;
        std::string expected;
    };
    // A formula leaves one U+FFFC character (bytes EF BF BC) in the paragraph text, so the formula
    // in "a", formula, "b" sits at offset 1. A display group holding two m:oMath elements still
    // counts as one formula and one such character. A soft hyphen and a non-breaking hyphen become
    // their Unicode characters, while w:sym adds nothing.
    const Case cases[] = {
        {"table between paragraphs", para(run("a")) + cell_table + para(run("b")), "P0'a' P1'c' P2'b' T0[(<1>)] "},
        {"nested table lists its paragraphs in the outer cell",
         "<w:tbl><w:tr><w:tc>" + para(run("x")) + cell_table + "</w:tc><w:tc><w:p/></w:tc></w:tr></w:tbl>",
         "P0'x' P1'c' P2'' T0[(<01><2>)] "},
        {"text box is left out", para(run("out") + "<w:r><w:txbxContent>" + para(run("in")) + "</w:txbxContent></w:r>"),
         "P0'out' "},
        {"inline formula", para(run("a") + kMath + run("b")),
         "P0'a\xEF\xBF\xBC"
         "b'{0} F0@1 "},
        {"display formula holds two", para("<m:oMathPara>" + kMath + kMath + "</m:oMathPara>"),
         "P0'\xEF\xBF\xBC'{0} F0@0D "},
        {"formula outside a paragraph", kMath + "<m:oMath/>",
         "F-@- F-@- W:DOCX_MATH_OUTSIDE_PARAGRAPH W:DOCX_MATH_OUTSIDE_PARAGRAPH "},
        {"deleted and moved-from text",
         para("<w:del>" + run("gone") + "</w:del><w:ins>" + run("new") + "</w:ins><w:moveFrom>" + run("old") +
              "</w:moveFrom><w:r><w:delText>d</w:delText></w:r>"),
         "P0'new' "},
        {"tab stops versus run tabs", para("<w:pPr><w:tabs><w:tab w:val='left'/></w:tabs></w:pPr><w:r><w:tab/></w:r>"),
         "P0'\t' "},
        {"breaks and hyphens", para("<w:r><w:br/><w:cr/><w:softHyphen/><w:noBreakHyphen/><w:sym/></w:r>"),
         "P0'\n\n\xC2\xAD\xE2\x80\x91' "},
        {"spaces kept", para(run("  a  ")), "P0'  a  ' "},
        {"paragraph declaring its own default namespace",
         "<p xmlns='" + std::string(kW) + "'><r><t>a</t></r></p>" + para(run("b")), "P0'a' P1'b' "},
        {"field instructions hidden", para("<w:r><w:instrText>PAGE</w:instrText></w:r>" + run("1")), "P0'1' "},
        {"references in text", para(run("a&amp;&#x4E2D;")), "P0'a&\xE4\xB8\xAD' "},
        {"undeclared entity outside w:t is ignored", para("&nbsp;" + run("a")), "P0'a' "},
        {"undeclared entity inside w:t", para(run("&nbsp;")),
         "error: invalid XML in word/document.xml at byte {&nbsp}: custom entity '&nbsp;' is not allowed"},
        {"nested paragraphs", "<w:p>" + para("") + "</w:p>",
         "error: invalid XML in word/document.xml at byte {<w:p></w:p>}: nested w:p elements outside text boxes are "
         "not "
         "supported"},
        {"altChunk", "<w:altChunk/>",
         "error: invalid XML in word/document.xml at byte {<w:altChunk}: w:altChunk is not allowed"},
        {"cell directly in a table", "<w:tbl><w:tc></w:tc></w:tbl>",
         "error: invalid XML in word/document.xml at byte {</w:tc>}: w:tc occurs outside a table row"},
    };
    for (const auto& c : cases) {
        // "{needle}" in an expected error stands for the needle's offset in the part.
        const std::string xml = document_xml(c.body);
        // The cases are const, so the needle is replaced in a copy.
        std::string expected = c.expected;
        // Only expected errors are rewritten, because braces in an ordinary model string hold
        // formula indices such as "{0}".
        if (const auto open = expected.find('{'); expected.starts_with("error") && open != std::string::npos) {
            const auto close = expected.find('}', open);
            // The replaced span includes both braces and the search text excludes them. find()
            // takes the first occurrence, so a needle has to be unique or come first in the part.
            // A needle that is absent yields npos, a huge number that makes the comparison fail.
            expected.replace(open, close - open + 1,
                             std::to_string(xml.find(expected.substr(open + 1, close - open - 1))));
        }
        EXPECT_EQ(model(xml), expected) << c.why;
    }
}

TEST(ParseDocumentXml, RootsEndsAndLimits) {
    const std::string w = std::string(kW);
    // The document element may sit below another root and is still accepted.
    EXPECT_EQ(model("<x><w:document xmlns:w='" + w + "'><w:body/></w:document></x>"), "");
    // A body without a document element is refused even though it holds a valid paragraph.
    EXPECT_EQ(model("<w:body xmlns:w='" + w + "'><w:p/></w:body>"),
              "error: invalid XML in word/document.xml at byte 0: missing WordprocessingML document root");
    const std::string open = "<w:document xmlns:w='" + w + "'><w:p>";
    // The input stops inside an open paragraph, so the reported position is the input's full
    // length.
    EXPECT_EQ(model(open), "error: invalid XML in word/document.xml at byte " + std::to_string(open.size()) +
                               ": document ended inside a paragraph or OMML expression");
    EXPECT_EQ(model("<!DOCTYPE x><x/>"),
              "error: invalid XML in word/document.xml at byte 0: DOCTYPE declarations are not allowed");

    std::string deep = "<w:document xmlns:w='" + w + "'>";
    // The document element is level 1 and the loop adds 255 more, which reaches the limit of 256
    // exactly.
    for (int i = 1; i < 256; ++i) deep += "<x>";
    std::string deeper = deep + "<x>";
    // The self-closed <y/> opens no further level, so 256 open elements plus an empty one still
    // pass.
    EXPECT_EQ(model(deep + "<y/>"), "");  // open elements other than paragraphs and tables are not reported
    // One more open element makes 257, and the error reports that depth.
    EXPECT_EQ(parse_document_xml(deeper, kLimits).error().display(),
              "DOCX resource limit exceeded for XML depth in word/document.xml: limit 256, actual 257");
    DocxLimits small = kLimits;
    // The reported actual value is the size of the whole part, not the point at which ten bytes
    // were passed.
    small.max_xml_part_bytes = 10;
    EXPECT_EQ(parse_document_xml(deep, small).error().display(),
              "DOCX resource limit exceeded for word/document.xml: limit 10, actual " + std::to_string(deep.size()));
}

TEST(ReadDocxDocument, ValidatesFirstAndKeepsWarnings) {
    auto entries = docx_entries(kMath + para(run("a")));
    // A mebibyte of one repeated letter shrinks so far that the ratio check warns, yet a warning
    // does not stop the read.
    entries.push_back(entry("word/media/big.bin", std::string(1048576, 'a'), true));
    const std::string bytes = zip_bytes(entries);
    auto doc = read_docx_document(view(bytes), kLimits);
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->diagnostics.size(), 2u);
    // The order matters to callers that show the list: findings from the body come first, package
    // warnings after them.
    EXPECT_EQ(doc->diagnostics[0].code, "DOCX_MATH_OUTSIDE_PARAGRAPH");
    EXPECT_EQ(doc->diagnostics[1].code, "DOCX_SUSPICIOUS_COMPRESSION_RATIO");
    DocxLimits small = kLimits;
    // One byte below the real size is the smallest step that must be refused. The error gives only
    // the number of findings, not their text.
    small.max_archive_bytes = bytes.size() - 1;
    EXPECT_EQ(read_docx_document(view(bytes), small).error().display(),
              "DOCX package rejected with 1 diagnostic error(s)");
}

}  // namespace
}  // namespace kevrano::docx

namespace kevrano::docx {
namespace {

// Reading one byte more than allowed is enough to tell an oversized file from one that is exactly
// at the limit, without loading the rest.
TEST(ReadPackageFile, StopsOneBytePastTheLimit) {
    test::TempDir dir;
    test::write_file(dir.path() / "big.docx", std::string(5000, 'x'));
    DocxLimits limits = standard_docx_limits(false);
    limits.max_archive_bytes = 1000;
    platform::Descriptor file(::open((dir.path() / "big.docx").c_str(), O_RDONLY | O_CLOEXEC));
    auto bytes = read_package_file(file, limits);
    ASSERT_TRUE(bytes);
    // 5000 bytes are on disk and the limit is 1000, so 1001 come back. The read itself succeeds,
    // and refusing is left to validation.
    EXPECT_EQ(bytes->size(), 1001u);
    // The extra byte makes the buffer larger than max_archive_bytes. A reader that stopped at 1000
    // would hide the excess from this check.
    EXPECT_EQ(read_docx_document(*bytes, limits).error().display(), "DOCX package rejected with 1 diagnostic error(s)");
}

}  // namespace
}  // namespace kevrano::docx
