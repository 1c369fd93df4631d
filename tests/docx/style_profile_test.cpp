// Copying sample formatting and sampling roles.
#include <gtest/gtest.h>

#include <string>

#include "docx/document.hpp"
#include "docx/template_config/style_profile.hpp"
#include "support/docx_fixtures.hpp"

namespace kevrano::docx {
namespace {

using test::document_xml;

// Prints paragraph properties and run properties in brackets, so a missing copy shows as [] and
// stays apart from an error.
std::string prototype(std::string_view paragraph, std::uint64_t depth = 256) {
    auto copied = extract_style_prototype(paragraph, depth);
    if (!copied) return "error: " + copied.error().display();
    return "[" + copied->first + "][" + copied->second + "]";
}

TEST(StylePrototype, CopiesFirstPropertiesAndQualifyingRun) {
    // The run properties come from the first run that has them and holds no drawing. In the
    // drawing case the first run has its drawing after w:rPr and the second before it; both are
    // skipped, so a run must be read to its end before its properties count. The third run
    // supplies the underline.
    struct Case {
        const char* why;
        std::string paragraph;
        std::string expected;
    } cases[] = {
        {"pPr and rPr copied byte for byte",
         R"(<w:p><w:pPr><w:jc w:val="center"/></w:pPr><w:r><w:rPr><w:b/></w:rPr><w:t>x</w:t></w:r></w:p>)",
         R"([<w:pPr><w:jc w:val="center"/></w:pPr>][<w:rPr><w:b/></w:rPr>])"},
        {"empty-element pPr is the whole tag", R"(<w:p><w:pPr/><w:r><w:t>x</w:t></w:r></w:p>)", "[<w:pPr/>][]"},
        {"a run with a drawing is skipped",
         R"(<w:p><w:r><w:rPr><w:i/></w:rPr><w:drawing><wp:inline/></w:drawing></w:r><w:r><w:drawing></w:drawing><w:rPr><w:i/></w:rPr></w:r><w:r><w:rPr><w:u/></w:rPr></w:r></w:p>)",
         "[][<w:rPr><w:u/></w:rPr>]"},
        {"a run without rPr is passed over",
         R"(<w:p><w:r><w:t>a</w:t></w:r><w:r><w:rPr/><w:t>b</w:t></w:r></w:p>)", "[][<w:rPr/>]"},
        {"pPr's own rPr is not a run's", R"(<w:p><w:pPr><w:rPr><w:b/></w:rPr></w:pPr></w:p>)",
         "[<w:pPr><w:rPr><w:b/></w:rPr></w:pPr>][]"},
        {"neither", "<w:p/>", "[][]"},
        {"any prefix", R"(<x:p><x:pPr a="1"/><x:r><x:rPr>&amp;</x:rPr></x:r></x:p>)",
         R"([<x:pPr a="1"/>][<x:rPr>&amp;</x:rPr>])"},
    };
    for (const auto& c : cases) EXPECT_EQ(prototype(c.paragraph), c.expected) << c.why;
}

TEST(StylePrototype, RefusesDepthDoctypeAndBadXml) {
    std::string deep;
    // 256 nested elements are exactly at the default limit and pass. Since none of them is a
    // paragraph or run property, the result is two empty copies. One more element around them
    // gives depth 257 and the error.
    for (int i = 0; i < 256; ++i) deep += "<a>";
    for (int i = 0; i < 256; ++i) deep += "</a>";
    EXPECT_EQ(prototype(deep), "[][]");
    EXPECT_EQ(prototype("<b>" + deep + "</b>"),
              "error: DOCX resource limit exceeded for XML depth in template style sample: limit 256, actual 257");
    // Byte 5 is where the declaration begins, right after the five characters of the opening tag.
    EXPECT_EQ(prototype("<w:p><!DOCTYPE x></w:p>"),
              "error: invalid XML in word/document.xml at byte 5: DOCTYPE declarations are not allowed");
    EXPECT_TRUE(prototype("<w:p></w:q>").starts_with("error: invalid XML in word/document.xml at byte "));
}

// The paragraph offsets in model point into document, so the two have to be kept together and
// unchanged.
struct Sampled {
    std::string document;
    DocxDocument model;
};

// Paragraphs 0..5, each with its own jc value so copies are told apart.
Sampled six_paragraphs() {
    std::string body;
    for (int i = 0; i < 6; ++i)
        body += "<w:p><w:pPr><w:jc w:val=\"v" + std::to_string(i) + "\"/></w:pPr><w:r><w:t>p</w:t></w:r></w:p>";
    // The text is put in place first and then parsed from there, so the model describes exactly
    // the string that is returned with it.
    Sampled s{document_xml(body), {}};
    s.model = *parse_document_xml(s.document, standard_docx_limits(false));
    return s;
}

// Prints the source range, if there is one, and then each role as name=index followed by the
// copied jc value. "none" means sampling succeeded but found nothing to sample.
std::string sample(const RegionConfiguration& configuration) {
    const auto s = six_paragraphs();
    auto profile = collect_style_samples(s.document, s.model.paragraphs, configuration, 256);
    if (!profile) {
        const auto* rejected = profile.error().as<DocxPackageError::Rejected>();
        if (!rejected) return profile.error().display();
        return rejected->diagnostics.at(0).code + ": " + rejected->diagnostics.at(0).message;
    }
    if (!*profile) return "none";
    std::string out;
    if ((*profile)->source_range)
        out += "range " + std::to_string((*profile)->source_range->start_paragraph_index) + "-" +
               std::to_string((*profile)->source_range->end_paragraph_index) + ";";
    // The copied properties begin with 7 characters of w:pPr tag and 13 more up to the opening
    // quote, so the two characters at offset 20 are the jc value. "question=2v2" thus proves that
    // the text came from paragraph 2 and not merely that the index says so.
    for (const auto& [role, p] : (*profile)->roles)
        out += " " + role + "=" + std::to_string(p.source_paragraph_index) + p.paragraph_properties.substr(20, 2);
    return out;
}

TEST(StyleSamples, ChoosesRolesAndChecksTheRange) {
    using P = RegionPlacement;
    auto config = [](P questions, std::optional<P> title = std::nullopt) {
        RegionConfiguration c;
        c.questions = questions;
        c.title = title;
        return c;
    };
    // A placement at the document end names no paragraph, so there is nothing to copy from.
    EXPECT_EQ(sample(config(P::document_end(), P::document_end())), "none");
    // Without an explicit index the question sample is the first paragraph of the range.
    EXPECT_EQ(sample(config(P::replace_range(2, 4))), "range 2-4; question=2v2");
    auto full = config(P::replace_range(1, 4), P::replace_paragraph(0));
    // Explicit indexes replace that default: the question comes from 4 although the range starts
    // at 1. One paragraph may serve several roles, as 4 does here, and the title may lie outside
    // the questions range. The roles come out sorted by name, not in the order they are set.
    full.section_heading_paragraph_index = 1;
    full.question_paragraph_index = 4;
    full.option_paragraph_index = 4;
    full.answer_paragraph_index = 3;
    EXPECT_EQ(sample(full), "range 1-4; answer=3v3 option=4v4 question=4v4 sectionHeading=1v1 title=0v0");

    auto outside = config(P::replace_range(1, 3));
    // Paragraph 99 is outside the range and does not exist at all; with a range selected, being
    // outside it is what gets reported. The next case has no range, so there the same index is
    // reported as missing.
    outside.explanation_paragraph_index = 99;
    EXPECT_EQ(sample(outside),
              "TEMPLATE_STYLE_SAMPLE_OUTSIDE_QUESTIONS_RANGE: style sample 'explanation' uses paragraph 99, which is "
              "outside the selected questions range");
    auto missing = config(P::after_paragraph(1));
    missing.option_paragraph_index = 99;
    EXPECT_EQ(sample(missing), "TEMPLATE_STYLE_SAMPLE_NOT_FOUND: style sample 'option' refers to missing paragraph 99");
    EXPECT_EQ(sample(config(P::document_end(), P::replace_paragraph(7))),
              "TEMPLATE_STYLE_SAMPLE_NOT_FOUND: style sample 'title' refers to missing paragraph 7");
    EXPECT_EQ(sample(config(P::replace_range(5, 2))),
              "TEMPLATE_CONFIGURATION_RANGE_REVERSED: the questions range start must not come after its end");
    EXPECT_EQ(sample(config(P::replace_range(3, 999))),
              "TEMPLATE_CONFIGURATION_RANGE_END_NOT_FOUND: questions range end paragraph 999 does not exist");
    // A title inserted after a paragraph takes its sample from that paragraph. No range is
    // printed, because the questions placement has none.
    EXPECT_EQ(sample(config(P::document_end(), P::after_paragraph(5))), " title=5v5");
}

TEST(StyleProfileHex, ReadsEitherCaseAndWritesLowerCase) {
    using base::codec::Json;
    // Bytes travel as two hex digits each, so 0x0a keeps its leading zero.
    EXPECT_EQ(serialize_hex_bytes(std::string("\x0a\x0b\xff", 3)), Json("0a0bff"));
    EXPECT_EQ(*deserialize_hex_bytes(Json("0A0b")), std::string("\x0a\x0b", 2));
    EXPECT_EQ(*deserialize_hex_bytes(Json("")), "");
    // Three digits fail on length, while "zz" has an even length and fails on its characters. A
    // JSON number is refused by type and is not read as digits.
    EXPECT_EQ(deserialize_hex_bytes(Json("abc")).error(), "hex byte string has an odd length");
    EXPECT_EQ(deserialize_hex_bytes(Json("zz")).error(), "hex byte string contains invalid data");
    EXPECT_EQ(deserialize_hex_bytes(Json(12)).error(), "invalid type: integer `12`, expected a string");
}

}  // namespace
}  // namespace kevrano::docx
