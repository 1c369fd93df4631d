/*
 * Tests how placeholders in a Word template are found and how a whole template package is
 * inspected. Small XML builders make document bodies, which go either straight to the anchor
 * finder or, zipped with other parts, to the inspection. Problems in a template come back as
 * diagnostics within a successful result, while XML that does not parse makes the anchor finder
 * itself fail. A refused package is recognised by its missing document XML.
 */
#include "docx/template_config/anchors.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/docx_fixtures.hpp"

namespace kevrano::docx {
namespace {

using namespace kevrano::test;

const DocxLimits kLimits = standard_docx_limits(true);

// The text goes in unescaped, so callers must not pass markup characters unless they mean them as
// XML.
std::string para(std::string_view text) { return "<w:p><w:r><w:t>" + std::string(text) + "</w:t></w:r></w:p>"; }
// Builds a well-formed content control, with the tag in sdtPr and the content in sdtContent. Cases
// about misplaced or absent pieces spell out their XML by hand.
std::string sdt(std::string_view tag, std::string_view content) {
    return "<w:sdt><w:sdtPr><w:tag w:val=\"" + std::string(tag) + "\"/></w:sdtPr><w:sdtContent>" +
           std::string(content) + "</w:sdtContent></w:sdt>";
}

// Anchors as "name:kind[replacement]" with the replaced bytes sliced from the part, then the
// diagnostics' codes and messages.
std::string scan(const std::string& body, std::vector<std::string> required = {}) {
    // The finder receives the complete part and not just the body, so spans and error offsets
    // count from the start of the wrapped document.
    const std::string xml = document_xml(body);
    auto found = find_template_anchors(xml, required, kLimits);
    if (!found) return "error: " + found.error().display();
    std::string out;
    // A span is a half-open byte range, hence the length of end minus start. Each anchor is
    // followed by a blank, which is why the expected texts end in one.
    for (const auto& a : found->anchors) {
        out += a.name + ":" + std::string(anchor_kind_text(a.kind)) + "[" +
               xml.substr(a.replacement_span.start, a.replacement_span.end - a.replacement_span.start) + "] ";
        // Does not stop the helper, so a wrong part name is reported along with any difference in
        // the returned text.
        EXPECT_EQ(a.part_name, "word/document.xml");
    }
    for (const auto& d : found->diagnostics)
        out += "| " + d.code + " " + d.message + (d.suggested_action ? " / " + *d.suggested_action : "");
    return out;
}

TEST(FindTemplateAnchors, EdgeCases) {
    struct Case {
        const char* why;
        std::string body;
        // Names that must be present. They may be given with or without braces, and the
        // diagnostics show the bare name either way.
        std::vector<std::string> required;
        std::string expected;
    };
    // A marker's span covers its whole paragraph, a control's span only what is inside sdtContent,
    // so a marker within a control lies inside the outer span. A control without sdtContent yields
    // no anchor, and a required name is then reported both as malformed and as missing. The 453 in
    // the last case includes the markup document_xml puts before the body, so it moves if that
    // fixture changes.
    const Case cases[] = {
        {"marker with blanks",
         para(" {{ KX_TITLE }} "),
         {},
         "KX_TITLE:paragraph_marker[" + para(" {{ KX_TITLE }} ") + "] "},
        {"double double braces",
         para("{{{{KX_TITLE}}}}"),
         {},
         "KX_TITLE:paragraph_marker[" + para("{{{{KX_TITLE}}}}") + "] "},
        {"other text around the marker is no anchor", para("x {{KX_TITLE}}"), {}, ""},
        {"control holding its own marker counts once, inner marker after it",
         sdt("KX_TITLE", para("{{KX_TITLE}}") + para("{{KX_QUESTIONS}}")),
         {},
         "KX_TITLE:content_control[" + para("{{KX_TITLE}}") + para("{{KX_QUESTIONS}}") +
             "] KX_QUESTIONS:paragraph_marker[" + para("{{KX_QUESTIONS}}") + "] "},
        {"tag in braces with blanks", sdt(" {{KX_ANSWERS}} ", "<w:p/>"), {}, "KX_ANSWERS:content_control[<w:p/>] "},
        {"lower-case prefix, bare prefix, inner blank",
         sdt("kx_TITLE", "") + sdt("KX_", "") + sdt("KX_A B", ""),
         {},
         ""},
        {"unprefixed val is ignored",
         "<w:sdt><w:sdtPr><w:tag val='KX_TITLE'/></w:sdtPr><w:sdtContent/></w:sdt>",
         {},
         ""},
        {"tag outside sdtPr is ignored", "<w:sdt><w:tag w:val='KX_TITLE'/><w:sdtContent/></w:sdt>", {}, ""},
        {"two markers",
         para("{{KX_TITLE}}") + para("{{KX_TITLE}}"),
         {},
         "KX_TITLE:paragraph_marker[" + para("{{KX_TITLE}}") + "] KX_TITLE:paragraph_marker[" + para("{{KX_TITLE}}") +
             "] | DOCX_TEMPLATE_ANCHOR_DUPLICATE template anchor 'KX_TITLE' occurs 2 times"},
        {"no content then missing",
         "<w:sdt><w:sdtPr><w:tag w:val='KX_QUESTIONS'/></w:sdtPr></w:sdt>",
         {"{{KX_QUESTIONS}}", "nope"},
         "| DOCX_TEMPLATE_ANCHOR_MALFORMED content control tagged 'KX_QUESTIONS' has no usable w:sdtContent"
         "| DOCX_TEMPLATE_ANCHOR_MISSING required template anchor 'KX_QUESTIONS' is missing / Add a content control "
         "tagged "
         "'KX_QUESTIONS' or a whole paragraph containing '{{KX_QUESTIONS}}'."
         "| DOCX_TEMPLATE_ANCHOR_MISSING required template anchor 'nope' is missing / Add a content control tagged "
         "'nope' or a "
         "whole paragraph containing '{{nope}}'."},
        {"empty sdtContent",
         "<w:sdt><w:sdtPr><w:tag w:val='KX_X'/></w:sdtPr><w:sdtContent/></w:sdt>",
         {},
         "KX_X:content_control[] "},
        {"marker in a text box is no anchor, control in one is",
         "<w:p><w:r><w:txbxContent>" + para("{{KX_TITLE}}") + sdt("KX_ANSWERS", "") + "</w:txbxContent></w:r></w:p>",
         {},
         "KX_ANSWERS:content_control[] "},
        {"unmatched sdt end",
         "<w:p/></w:sdt>",
         {},
         "error: invalid XML in word/document.xml at byte 453: expected `</w:body>`, but `</w:sdt>` was found"},
    };
    for (const auto& c : cases) EXPECT_EQ(scan(c.body, c.required), c.expected) << c.why;
}

TEST(FindTemplateAnchors, UnknownNamesAndVisibleMarkers) {
    // KX_A and KX_B fill whole paragraphs and become anchors, the KX_TITLE marker has text before
    // it and does not, and the KX_NOTE marker sits inside the KX_QUESTIONS control.
    const std::string xml = document_xml(para("{{KX_B}}") + para("{{KX_A}}") + para("{{KX_B}}") +
                                         para("see {{KX_TITLE}}") + sdt("KX_QUESTIONS", para("q {{KX_NOTE}}")));
    auto found = find_template_anchors(xml, {}, kLimits);
    ASSERT_TRUE(found);
    // The result is a set, so the two KX_B anchors give one name; KX_QUESTIONS is a known name and
    // is left out.
    EXPECT_EQ(collect_unknown_anchor_names(found->anchors), (std::set<std::string>{"KX_A", "KX_B"}));
    auto doc = parse_document_xml(xml, kLimits);
    const auto markers = find_unregistered_visible_markers(doc->paragraphs, found->anchors);
    // Only the inline KX_TITLE marker is reported, as paragraph 4 counting from 1. The KX_NOTE
    // text is just as visible, but the control's anchor covers it.
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(markers[0].message,
              "template paragraph 4 contains a visible KX placeholder that is not a registered replaceable anchor");
    // Names are compared with case: KX_Title is not KX_TITLE.
    EXPECT_TRUE(is_unknown_anchor_name("KX_Title"));
    EXPECT_FALSE(is_unknown_anchor_name("KX_TITLE"));
    // The scan does not retry at offset 1, where "{{KX_A" would match, so three braces in a row
    // hide the marker.
    EXPECT_EQ(find_inline_anchor_marker("{{{KX_A"), std::nullopt);
    // The pair at offset 1 is followed by a blank and passed over; the one at offset 4 directly
    // precedes the name. No closing braces are needed for a match.
    EXPECT_EQ(find_inline_anchor_marker("a{{ {{KX_A"), 4u);
}

TEST(InspectTemplateAnchors, OnePass) {
    auto entries = docx_entries(para("{{KX_QUESTIONS}}") + para("{{KX_QUESTIONS}}"));
    // One mebibyte of a single letter shrinks to almost nothing, which triggers the ratio
    // diagnostic.
    entries.push_back(entry("word/media/big.bin", std::string(1048576, 'a'), true));
    const std::string bytes = zip_bytes(entries);
    auto inspection = inspect_template_anchors(view(bytes), {"KX_QUESTIONS"}, kLimits);
    ASSERT_TRUE(inspection);
    // The package finding comes before the anchor finding. The ratio alone does not end the
    // inspection, since the anchors are still examined and the document XML is returned.
    ASSERT_EQ(inspection->diagnostics.size(), 2u);
    EXPECT_EQ(inspection->diagnostics[0].code, "DOCX_SUSPICIOUS_COMPRESSION_RATIO");
    EXPECT_EQ(inspection->diagnostics[1].message, "template anchor 'KX_QUESTIONS' occurs 2 times");
    EXPECT_TRUE(inspection->document_xml);
    EXPECT_EQ(inspection->part_count, 4u);
    EXPECT_EQ(inspection->package_kind, DocxPackageKind::Document);

    auto active = docx_entries(para("x"));
    // A macro part makes the package unacceptable. The call still succeeds, but without anchors or
    // document XML, and the diagnostic tells why.
    active.push_back(entry("word/vbaProject.bin", "x"));
    const std::string refused = zip_bytes(active);
    auto rejected = inspect_template_anchors(view(refused), {"KX_QUESTIONS"}, kLimits);
    ASSERT_TRUE(rejected);
    EXPECT_TRUE(rejected->anchors.empty());
    EXPECT_FALSE(rejected->document_xml);
    EXPECT_EQ(rejected->diagnostics.back().code, "DOCX_ACTIVE_CONTENT_PART");

    DocxLimits small = kLimits;
    // One byte less than the archive has. The size check ends the inspection before the package is
    // looked into, hence no kind, no parts and just one diagnostic.
    small.max_archive_bytes = bytes.size() - 1;
    auto large = inspect_template_anchors(view(bytes), {}, small);
    ASSERT_TRUE(large);
    EXPECT_EQ(large->diagnostics.size(), 1u);
    EXPECT_EQ(large->package_kind, std::nullopt);
    EXPECT_EQ(large->part_count, 0u);
}

// Every part of a template travels into the exported papers, so each XML part is checked, and
// no relationship may point out of the package, however it is spelled.
TEST(InspectTemplateAnchors, EveryXmlPartAndRelationshipTargetIsChecked) {
    // The entity is declared but never used, so the document type declaration alone must be enough
    // for a refusal.
    const std::string laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">]><w:styles xmlns:w=\"" + std::string(kW) +
        "\"/>";
    // Declares the prefixes w and v only, so the cases below that use x fail on an undeclared
    // prefix.
    const auto header = [](std::string_view body) {
        return "<w:hdr xmlns:w=\"" + std::string(kW) + "\" xmlns:v=\"urn:schemas-microsoft-com:vml\">" +
               std::string(body) + "</w:hdr>";
    };
    const auto pict = [](std::string_view src) {
        return "<w:p><w:r><w:pict><v:shape><v:imagedata src=\"" + std::string(src) +
               "\"/></v:shape></w:pict></w:r></w:p>";
    };
    const auto rels = [](std::string_view target, std::string_view mode = "") {
        return relationships_xml(relationship("rId9", "header", target, mode));
    };
    struct Case {
        const char* part;
        std::string content;
        // Compared with the last diagnostic, together with the part it names.
        const char* code;  // nullptr: accepted
    };
    // Relative targets start from the word folder: "../customXml/item1.xml" climbs to the package
    // root and stays inside, while "media/../../../x.xml" climbs one level above it.
    // Percent-encoded dots and backslashes count like their plain forms. The header cases cover
    // input cut off after 80 bytes, broken UTF-8, empty content, a second root, trailing text,
    // undeclared entities and prefixes, and pictures fetched from elsewhere.
    const Case cases[] = {
        {"word/styles.xml", laughs, "DOCX_XML_PART_INVALID"},
        {"word/header1.xml", laughs, "DOCX_XML_PART_INVALID"},
        {"customXml/item1.xml", laughs, "DOCX_XML_PART_INVALID"},
        {"word/_rels/document.xml.rels", rels("../../../../etc/passwd"), "DOCX_RELATIONSHIP_TARGET_OUTSIDE"},
        {"word/_rels/document.xml.rels", rels("media/../../../x.xml"), "DOCX_RELATIONSHIP_TARGET_OUTSIDE"},
        {"word/_rels/document.xml.rels", rels("%2e%2e/%2E%2E/x.xml"), "DOCX_RELATIONSHIP_TARGET_OUTSIDE"},
        {"word/_rels/document.xml.rels", rels("..\\..\\x.xml"), "DOCX_RELATIONSHIP_TARGET_OUTSIDE"},
        {"word/_rels/document.xml.rels", rels("/../x.xml"), "DOCX_RELATIONSHIP_TARGET_OUTSIDE"},
        {"word/_rels/document.xml.rels", rels("../customXml/item1.xml"), nullptr},
        {"word/_rels/document.xml.rels", rels("/word/header1.xml"), nullptr},
        {"word/_rels/document.xml.rels", rels("header1.xml"), nullptr},
        {"word/styles.xml", "<w:styles xmlns:w=\"" + std::string(kW) + "\"/>", nullptr},
        // Parsed whole, as the exported paper's readers parse it.
        {"word/header1.xml", header("<w:p><w:r><w:t>页眉</w:t></w:r></w:p>"), nullptr},
        {"word/header1.xml", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- 页眉 -->" + header("") + "\n", nullptr},
        {"word/header1.xml", header("<w:p><w:r><w:t>页眉</w:t></w:r></w:p>").substr(0, 80), "DOCX_XML_PART_INVALID"},
        {"word/header1.xml", header("<w:p><w:r><w:t>\xFF\xFE</w:t></w:r></w:p>"), "DOCX_XML_PART_INVALID"},
        {"word/header1.xml", header("<w:p w:rsidR=\"\xC3\"/>"), "DOCX_XML_PART_INVALID"},
        {"word/header1.xml", "", "DOCX_XML_PART_INVALID"},
        {"word/header1.xml", header("") + header(""), "DOCX_XML_PART_INVALID"},
        {"word/header1.xml", header("") + "尾", "DOCX_XML_PART_INVALID"},
        {"word/header1.xml", header("<w:p><w:r><w:t>&nbsp;</w:t></w:r></w:p>"), "DOCX_XML_PART_INVALID"},
        {"word/header1.xml", header("<x:p/>"), "DOCX_XML_PART_INVALID"},
        {"word/header1.xml", header("<w:p x:a=\"1\"/>"), "DOCX_XML_PART_INVALID"},
        {"word/header1.xml", header("<w:p w:a=/>"), "DOCX_XML_PART_INVALID"},
        {"word/header1.xml", header("") + "<?xml version=\"1.0\"?>", "DOCX_XML_PART_INVALID"},
        {"word/header1.xml", header(pict("http://pictures.invalid/a.png")), "DOCX_XML_PART_INVALID"},
        {"word/header1.xml", header(pict("\\\\server\\share\\a.png")), "DOCX_XML_PART_INVALID"},
        {"word/header1.xml", header(pict("media/image1.png")), nullptr},
        {"word/header1.xml", "<?xml-stylesheet type=\"text/xsl\" href=\"s.xsl\"?>" + header(""),
         "DOCX_XML_PART_INVALID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.part) + " " + c.content);
        auto entries = docx_entries(para("{{KX_QUESTIONS}}"));
        // The rest of the package is valid, so whatever is reported comes from this one added
        // part.
        entries.push_back(entry(c.part, c.content, true));
        const std::string bytes = zip_bytes(entries);
        auto inspection = inspect_template_anchors(view(bytes), {"KX_QUESTIONS"}, kLimits);
        ASSERT_TRUE(inspection);
        if (c.code == nullptr) {
            // The streamed message is evaluated only when the expectation fails, so front() is not
            // called on an empty list.
            EXPECT_TRUE(inspection->diagnostics.empty()) << inspection->diagnostics.front().message;
            EXPECT_TRUE(inspection->document_xml);
        } else {
            ASSERT_FALSE(inspection->diagnostics.empty());
            EXPECT_EQ(inspection->diagnostics.back().code, c.code);
            EXPECT_EQ(inspection->diagnostics.back().part_name, c.part);
            // The main document itself is fine here; a fault in any other part is enough to
            // withhold it.
            EXPECT_FALSE(inspection->document_xml);
        }
    }
}

}  // namespace
}  // namespace kevrano::docx
