// Region configuration: placements, span checks, floating title objects, the MathType
// clean-up and whole configurations of small templates.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <string>

#include "base/zip/zip_reader.hpp"
#include "docx/document.hpp"
#include "docx/package/part_reading.hpp"
#include "docx/template_config/body.hpp"
#include "docx/template_config/floating_objects.hpp"
#include "docx/template_config/mathtype_cleanup.hpp"
#include "docx/template_config/regions.hpp"
#include "support/docx_fixtures.hpp"
#include "support/interop.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::docx {
namespace {

using namespace test;
using P = RegionPlacement;

const std::string kNs(kTransitionalWordNamespace);
// The fixture stores the relationships under this name and configure() reads them back under it,
// so both must use the same spelling.
const std::string kRels = "word/_rels/document.xml.rels";

// The text goes in unescaped, so a caller must not pass characters that XML reserves.
std::string para(std::string_view text) { return "<w:p><w:r><w:t>" + std::string(text) + "</w:t></w:r></w:p>"; }

// Gives "CODE: message" of the first diagnostic for a rejection. Other errors, and a rejection
// without diagnostics, fall back to display().
std::string refusal(const DocxPackageError& error) {
    const auto* rejected = error.as<DocxPackageError::Rejected>();
    if (!rejected || rejected->diagnostics.empty()) return error.display();
    return rejected->diagnostics.front().code + ": " + rejected->diagnostics.front().message;
}

// Paragraphs 0..5, paragraph 3 the {{KX_ANSWERS}} marker.
struct Body {
    // Members are initialised in the order they are declared, and each of model, anchors and
    // body_end is computed from xml, so xml and limits must stay first. The dereferences rely on
    // this fixed document parsing without an error.
    std::string xml = document_xml(para("零") + para("一") + para("二") + para("{{KX_ANSWERS}}") + para("四") +
                                   para("五") + "<w:sectPr/>");
    DocxLimits limits = standard_docx_limits(true);
    DocxDocument model = *parse_document_xml(xml, limits);
    std::vector<TemplateAnchor> anchors = find_template_anchors(xml, {}, limits)->anchors;
    std::uint64_t body_end = *find_body_span(xml, 256);

    // Flattens an edit to "start-end replacement", or a refusal to its code and message, so that
    // one string comparison covers the offsets as well as the generated XML.
    std::string resolve(const RegionPlacement& placement, std::string_view name) const {
        const PlacementContext context{kNs, xml, model.paragraphs, anchors, limits, body_end};
        auto edit = resolve_region_placement(placement, name, context);
        if (!edit) return refusal(edit.error());
        return std::to_string(edit->start) + "-" + std::to_string(edit->end) + " " + edit->replacement;
    }
    // The same "start-end " prefix that resolve() prints, taken from the parsed paragraph; at()
    // throws if the index is outside the model.
    std::string span(std::uint64_t index) const {
        const auto& p = model.paragraphs.at(index);
        return std::to_string(p.start) + "-" + std::to_string(p.end) + " ";
    }
};

TEST(RegionPlacement, ResolvesEachModeWithItsChecks) {
    const Body b;
    const std::string questions = format_anchor_paragraph(kNs, "KX_QUESTIONS");
    // The cases below build their expected text with the same formatter, so they would not notice
    // a change in its output. This fixed length is a check that does not depend on it.
    EXPECT_EQ(questions.size(), 120u);
    const auto end = std::to_string(b.body_end);
    // The end of the body is the offset just before the closing section properties. Content added
    // at the document end has to go there, because w:sectPr must remain the last child of w:body.
    EXPECT_EQ(b.xml.substr(b.body_end, 9), "<w:sectPr");
    // Replacing covers the paragraph from start to end, and a range runs from the start of its
    // first paragraph to the end of its last. An insertion is an empty span: after paragraph 1,
    // both offsets are the end of paragraph 1. The range 5 to 2 also encloses the marker in
    // paragraph 3, yet the answer is the reversal, which shows that the order is checked before
    // the content.
    struct Case {
        const char* why;
        std::string got;
        std::string expected;
    } cases[] = {
        {"replace a paragraph", b.resolve(P::replace_paragraph(4), "KX_QUESTIONS"), b.span(4) + questions},
        {"after a paragraph", b.resolve(P::after_paragraph(1), "KX_TITLE"),
         std::to_string(b.model.paragraphs[1].end) + "-" + std::to_string(b.model.paragraphs[1].end) + " " +
             format_anchor_paragraph(kNs, "KX_TITLE")},
        {"a range becomes a content control", b.resolve(P::replace_range(4, 5), "KX_QUESTIONS"),
         std::to_string(b.model.paragraphs[4].start) + "-" + std::to_string(b.model.paragraphs[5].end) + " " +
             format_region_content_control(kNs, "KX_QUESTIONS")},
        {"document end", b.resolve(P::document_end(), "KX_TITLE"),
         end + "-" + end + " " + format_anchor_paragraph(kNs, "KX_TITLE")},
        {"title range", b.resolve(P::replace_range(0, 1), "KX_TITLE"),
         "TEMPLATE_CONFIGURATION_RANGE_KIND_UNSUPPORTED: only the questions region can replace a paragraph range"},
        {"range around a marker", b.resolve(P::replace_range(2, 4), "KX_QUESTIONS"),
         "TEMPLATE_CONFIGURATION_RANGE_CONTAINS_ANCHOR: the selected questions range contains an existing template "
         "region"},
        {"range reversed first", b.resolve(P::replace_range(5, 2), "KX_QUESTIONS"),
         "TEMPLATE_CONFIGURATION_RANGE_REVERSED: the questions range start must not come after its end"},
        {"missing paragraph", b.resolve(P::after_paragraph(999), "KX_QUESTIONS"),
         "TEMPLATE_CONFIGURATION_PARAGRAPH_NOT_FOUND: paragraph 999 no longer exists in the managed template"},
        {"paragraph of a marker", b.resolve(P::replace_paragraph(3), "KX_TITLE"),
         "TEMPLATE_CONFIGURATION_PARAGRAPH_IS_ANCHOR: paragraph 3 is already inside a template replacement region"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.why;
}

// A school paper's 得分|评阅人 box before the first section: a range may take the table whole or
// stay in one cell, never begin in a cell and end outside it; the refusal comes from the plan,
// before anything is spliced, and tells the teacher which paragraphs and what to choose.
TEST(RegionPlacement, RangeKeepsToOneContainer) {
    const auto cell = [](std::string_view inside) { return "<w:tc>" + std::string(inside) + "</w:tc>"; };
    const std::string box = "<w:tbl><w:tr>" + cell(para("得分")) + cell(para("评阅人")) + "</w:tr></w:tbl>";
    // A table inside a cell: paragraph 3 lies directly in the outer cell, while 4 and 5 lie in
    // cells of the inner table.
    const std::string nested = "<w:tbl><w:tr>" + cell(para("外") + box) + "</w:tr></w:tbl>";
    // Paragraphs: 0 title, 1 得分, 2 评阅人, 3 外, 4 得分, 5 评阅人 (nested), 6 section, 7 question.
    const std::string body = para("试卷") + box + nested + para("一、选择题") + para("1. 题干");
    const std::string package = docx_bytes(body);
    // Runs the whole configuration and returns the code with the suggested action, which is the
    // text under test here. The plain message is used only if no action was suggested.
    const auto refused = [&](std::uint64_t start, std::uint64_t end) -> std::string {
        RegionConfiguration c;
        c.questions = P::replace_range(start, end);
        auto configured = apply_template_regions(view(package), c, standard_docx_limits(true));
        if (configured) return "configured";
        const auto* rejected = configured.error().as<DocxPackageError::Rejected>();
        if (!rejected || rejected->diagnostics.empty()) return configured.error().display();
        const auto& d = rejected->diagnostics.front();
        return d.code + ": " + d.suggested_action.value_or(d.message);
    };
    const std::string code = "TEMPLATE_CONFIGURATION_RANGE_CROSSES_CONTAINER: ";
    const std::string advice = "，这样替换会截断表格。请把开始段落和结束段落都选在表格之外的正文中，或都选在同一个表格单元格内。";
    // Indexes count from 0 but the message counts from 1, so start 2 and end 7 are reported as
    // paragraphs 3 and 8. The pair 3 and 4 is refused although the outer cell encloses the inner
    // one: each paragraph belongs to its nearest cell, and those differ. The range 0 to 7 encloses
    // both tables completely and is accepted.
    struct Case {
        std::uint64_t start, end;
        std::string expected;
    } cases[] = {
        {2, 7, code + "起止段落不能跨越表格：开始段落（第 3 段）在表格单元格内，结束段落（第 8 段）在正文中" + advice},
        {0, 1, code + "起止段落不能跨越表格：开始段落（第 1 段）在正文中，结束段落（第 2 段）在表格单元格内" + advice},
        {1, 2, code + "起止段落不能跨越表格：开始段落（第 2 段）在表格单元格内，结束段落（第 3 段）在另一个表格单元格内" + advice},
        {3, 4, code + "起止段落不能跨越表格：开始段落（第 4 段）在表格单元格内，结束段落（第 5 段）在另一个表格单元格内" + advice},
        {0, 7, "configured"},  // both tables whole
        {6, 7, "configured"},
        {2, 2, "configured"},  // one cell
    };
    for (const auto& c : cases) EXPECT_EQ(refused(c.start, c.end), c.expected) << c.start << "-" << c.end;
}

// The check sorts the edits by position and refuses spans that are invalid or that collide; the
// bound passed in is 100.
TEST(RegionSpans, RefuseInvalidAndOverlappingEdits) {
    // The edits are taken by value because the check reorders the vector it is given. Joining the
    // labels afterwards shows the resulting order.
    auto check = [](std::vector<RegionEdit> edits) {
        auto checked = check_region_spans(edits, 100);
        if (!checked) return refusal(checked.error());
        std::string order;
        for (const auto& e : edits) order += std::string(e.label) + " ";
        return order;
    };
    EXPECT_EQ(check({{"", "KX_QUESTIONS", 50, 60}, {"", "KX_TITLE", 10, 10}}), "KX_TITLE KX_QUESTIONS ");
    // Touching is not overlapping: an insertion at 20 may follow a span that ends at 20.
    EXPECT_EQ(check({{"", "KX_QUESTIONS", 10, 20}, {"", "KX_TITLE", 20, 20}}), "KX_QUESTIONS KX_TITLE ");
    // Two insertions at the same offset are refused, since their positions alone would not say
    // which goes first.
    EXPECT_EQ(check({{"", "KX_QUESTIONS", 30, 30}, {"", "KX_TITLE", 30, 30}}),
              "TEMPLATE_CONFIGURATION_REGIONS_OVERLAP: configured regions 'KX_QUESTIONS' and 'KX_TITLE' overlap");
    EXPECT_EQ(check({{"", "remove existing questions region", 10, 40}, {"", "KX_QUESTIONS", 20, 30}}),
              "TEMPLATE_CONFIGURATION_REGIONS_OVERLAP: configured regions 'remove existing questions region' and "
              "'KX_QUESTIONS' overlap");
    // These spans overlap and the second also ends at 101, beyond the bound of 100. The invalid
    // span is the one reported, so each span is checked before they are compared with each other.
    EXPECT_EQ(check({{"", "KX_QUESTIONS", 10, 40}, {"", "KX_TITLE", 20, 101}}),
              "TEMPLATE_CONFIGURATION_SPAN_INVALID: KX_TITLE produced an invalid XML range");
    EXPECT_EQ(check({{"", "KX_TITLE", 5, 4}}), "TEMPLATE_CONFIGURATION_SPAN_INVALID: KX_TITLE produced an invalid XML range");
}

TEST(FloatingTitleObjects, KeepsOnlyChildrenThatFloat) {
    // The kept paragraph loses its own properties and gets this block instead, with spacing of its
    // own. The block declares its namespace itself, so it does not depend on the prefix used by
    // the surrounding document.
    const std::string fragment = "<qvn:pPr xmlns:qvn=\"" + kNs +
                                 "\"><qvn:spacing qvn:before=\"0\" qvn:after=\"0\" qvn:line=\"1\" "
                                 "qvn:lineRule=\"exact\"/></qvn:pPr>";
    // Returns "none" when the paragraph holds nothing that floats, which is a success and not an
    // error.
    auto kept = [](std::string_view p, std::uint64_t depth = 256) {
        auto result = extract_paragraph_xml(p, kNs, depth);
        if (!result) return result.error().display();
        return result->value_or("none");
    };
    // This run has text beside its drawing. A run that holds a floating object is kept as a whole,
    // so the "x" survives in the next case while the plain text run "a" is dropped.
    const std::string drawing = "<w:r><w:t>x</w:t><w:drawing><wp:anchor/></w:drawing></w:r>";
    EXPECT_EQ(kept("<w:p><w:r><w:t>标题</w:t></w:r></w:p>"), "none");
    // The attributes of the opening w:p are preserved, the old w:pPr is replaced, and a w:object
    // that sits directly in the paragraph is kept as well.
    EXPECT_EQ(kept("<w:p w:rsidR=\"1\"><w:pPr/><w:r><w:t>a</w:t></w:r>" + drawing + "<w:object/></w:p>"),
              "<w:p w:rsidR=\"1\">" + fragment + drawing + "<w:object/></w:p>");
    // The object may be nested deeper: the hyperlink is kept whole because of the w:pict inside
    // its run.
    EXPECT_EQ(kept("<w:p><w:hyperlink><w:r><w:pict/></w:r></w:hyperlink></w:p>"),
              "<w:p>" + fragment + "<w:hyperlink><w:r><w:pict/></w:r></w:hyperlink></w:p>");
    EXPECT_EQ(kept("<w:r><w:drawing/></w:r>"),
              "invalid XML in word/document.xml at byte 0: template title paragraph has no opening w:p element");
    // Byte 28 is the length of the input: 5 + 5 + 12 + 6 characters. The missing end tag is
    // noticed only when the text runs out.
    EXPECT_EQ(kept("<w:p><w:r><w:drawing/></w:r>"),
              "invalid XML in word/document.xml at byte 28: template title paragraph has no closing w:p element");
    // w:p is level 1, w:r level 2 and w:drawing level 3, so a limit of 2 fails at the drawing.
    EXPECT_EQ(kept("<w:p><w:r><w:drawing></w:drawing></w:r></w:p>", 2),
              "DOCX resource limit exceeded for XML depth in floating template object: limit 2, actual 3");
}

// ---- whole configurations ---------------------------------------------------------------

std::string ole(std::string_view id) {
    // One equation uses two relationships: its preview picture under "img" plus the id, and the
    // OLE object under the id itself. For "rId5" these are imgrId5 and rId5, and the fixture has
    // to declare both.
    return "<w:r><w:object><v:shape><v:imagedata r:id=\"img" + std::string(id) +
           "\"/></v:shape><o:OLEObject Type=\"Embed\" ProgID=\"Equation.DSMT4\" r:id=\"" + std::string(id) +
           "\"/></w:object></w:r>";
}

// Title paragraph 0 with a logo, paragraphs 1 and 2 each holding one equation, paragraph 3.
std::string mathtype_template() {
    // Both embedded parts hold the same equation bytes, and both preview relationships point to
    // the same picture. The equations therefore differ only in their relationship ids and part
    // names.
    const std::string object = compound_file(mtef::native(mtef::equation(mtef::line(mtef::chars("x+1")))));
    const std::string rels =
        relationships_xml(relationship("rId5", "oleObject", "embeddings/oleObject1.bin") +
                          relationship("rId6", "oleObject", "embeddings/oleObject2.bin") +
                          relationship("imgrId5", "image", "media/image1.png") +
                          relationship("imgrId6", "image", "media/image1.png"));
    const std::string body = "<w:p><w:r><w:t>期中</w:t></w:r><w:r><w:drawing><a:x/></w:drawing></w:r></w:p>"
                             "<w:p><w:pPr><w:jc w:val=\"left\"/></w:pPr>" + ole("rId5") + "</w:p>"
                             "<w:p>" + ole("rId6") + "</w:p>" + para("尾");
    return docx_bytes(body, {{kRels, rels},
                             {"word/embeddings/oleObject1.bin", object},
                             {"word/embeddings/oleObject2.bin", object},
                             {"word/media/image1.png", png(1, 1)}});
}

// Summarises the result as anchor names, then a "kept" word for each leftover of the old
// equations, then the number of style samples. After a complete clean-up no "kept" appears.
std::string configure(const std::string& package, const RegionConfiguration& configuration) {
    auto configured = apply_template_regions(view(package), configuration, standard_docx_limits(true));
    if (!configured) return refusal(configured.error());
    std::string out;
    for (const auto& anchor : configured->inspection.anchors) out += anchor.name + " ";
    // Reads the finished package again from its bytes, so the check covers what was written and
    // not just the plan.
    auto reader = base::zip::ZipReader::open(base::zip::span_source(configured->package_bytes));
    for (const auto& entry : reader->entries())
        if (entry.name.starts_with("word/embeddings")) out += "kept " + entry.name + " ";
    // The search is for a substring, so it also hits imgrId5: the preview relationship has to be
    // gone as well as the object's own.
    if (auto rels = read_docx_part(*reader, kRels, 1 << 20);
        rels && base::as_text(*rels).find("rId5") != std::string_view::npos)
        out += "kept rId5 ";
    if (configured->style_profile) out += "samples " + std::to_string(configured->style_profile->roles.size());
    return out;
}

TEST(ApplyTemplateRegions, ReplacedRangeTakesTheEquationsWithIt) {
    const std::string package = mathtype_template();
    RegionConfiguration c;
    // The range takes in both equation paragraphs, so both embedded parts and their relationships
    // disappear. The two samples are the title and the question.
    c.questions = P::replace_range(1, 2);
    c.title = P::replace_paragraph(0);
    EXPECT_EQ(configure(package, c), "KX_TITLE KX_QUESTIONS samples 2");

    // Paragraph 2 now stays outside the range with its equation, which gives the count of 1 in the
    // message.
    c.questions = P::replace_range(1, 1);
    EXPECT_EQ(configure(package, c),
              "TEMPLATE_CONFIGURATION_MATHTYPE_REMAINS: 选择的试题区域不完整：区域外仍有 1 个 MathType "
              "公式。请扩大试题删除范围后重试。");
    // Both regions are inserted at the end of paragraph 3. Both equations would remain too, but
    // the overlap is the refusal reported, so it is found first.
    c.questions = P::after_paragraph(3);
    c.title = P::after_paragraph(3);
    EXPECT_EQ(configure(package, c),
              "TEMPLATE_CONFIGURATION_REGIONS_OVERLAP: configured regions 'KX_QUESTIONS' and 'KX_TITLE' overlap");

    // Configuring again removes the old questions region and keeps the title without a new one.
    const std::string plain = docx_bytes(para("{{KX_TITLE}}") + para("a") + para("{{KX_QUESTIONS}}") + para("b"));
    RegionConfiguration again;
    // The index refers to the template as it stands before the old region is removed: paragraph 3
    // is "b", after the title marker, "a" and the questions marker.
    again.questions = P::replace_paragraph(3);
    EXPECT_EQ(configure(plain, again), "KX_TITLE KX_QUESTIONS ");
    // There is no paragraph 3 in this template either; the unsupported anchor is reported before
    // the placement is looked up.
    const std::string unknown = docx_bytes(para("{{KX_FOOTER}}") + para("a"));
    EXPECT_EQ(configure(unknown, again),
              "TEMPLATE_CONFIGURATION_UNKNOWN_ANCHOR: template contains unsupported anchor(s): KX_FOOTER");
}

// A configured template as other programs see it: LibreOffice converts it, python-docx reads
// its paragraphs with the anchors in place.
TEST(ApplyTemplateRegions, ConfiguredTemplatesOpenInOtherPrograms) {
    RegionConfiguration c;
    c.questions = P::replace_range(1, 2);
    c.title = P::replace_paragraph(0);
    auto configured = apply_template_regions(view(mathtype_template()), c, standard_docx_limits(true));
    ASSERT_TRUE(configured) << configured.error().display();
    TempDir dir;
    write_file(dir.path() / "configured.docx", std::string(base::as_text(configured->package_bytes)));
    // A missing LibreOffice only prints a note, so the python-docx half still runs. A missing
    // python-docx skips the rest of the test, which is why it is asked for second.
    if (available("soffice --version")) {
        ASSERT_EQ(soffice(dir.path(), "--convert-to pdf configured.docx"), 0);
        EXPECT_GT(std::filesystem::file_size(dir.path() / "configured.pdf"), 0u);
    } else {
        std::cout << "[ skipped  ] LibreOffice (soffice) is not installed\n";
    }
    if (!available("/usr/bin/python3 -c 'import docx'")) GTEST_SKIP() << "python3-docx is not installed";
    write_file(dir.path() / "read.py",
               "import docx\nprint('|'.join(p.text for p in docx.Document('configured.docx').paragraphs))\n");
    // The script opens the document by its bare name, so the command has to change into the
    // temporary directory first.
    const std::string command = "cd '" + dir.path().string() + "' && /usr/bin/python3 read.py > out.txt";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The empty first item is the paragraph that keeps the logo without its text. The questions
    // region is missing from the list because it is a content control, and python-docx lists only
    // paragraphs that are direct children of the body.
    EXPECT_EQ(read_file(dir.path() / "out.txt"), "|{{KX_TITLE}}|尾\n");
}

TEST(MathTypeCleanup, NamesMissingRelationshipsInByteOrder) {
    const std::string package = mathtype_template();
    // rId5 exists and is not named. Byte order puts rId12 before rId3, because '1' sorts before
    // '3'.
    auto plan = plan_mathtype_cleanup(view(package), {"rId12", "rId3", "rId5"}, standard_docx_limits(true));
    ASSERT_FALSE(plan);
    EXPECT_EQ(refusal(plan.error()), "TEMPLATE_MATHTYPE_RELATIONSHIP_MISSING: 无法找到需要清理的公式关系：rId12, rId3");
    plan = plan_mathtype_cleanup(view(package), {"rId5", "rId6", "imgrId5", "imgrId6"}, standard_docx_limits(true));
    ASSERT_TRUE(plan) << plan.error().display();
    // Only the embedded objects are removed as parts. The picture part is not on the list,
    // although both relationships to it are dropped and the relationships part ends up empty.
    EXPECT_EQ(plan->removals, (PartRemovals{"word/embeddings/oleObject1.bin", "word/embeddings/oleObject2.bin"}));
    EXPECT_EQ(base::as_text(plan->replacements.at(kRels)),
              relationships_xml(""));
}

TEST(ConfigurableBody, FindsNamespaceAndBodyEnd) {
    EXPECT_EQ(*locate_document_body(document_xml("<w:p/>"), 256), kTransitionalWordNamespace);
    // The namespace is compared exactly: one extra slash at its end makes it unsupported.
    EXPECT_EQ(refusal(locate_document_body("<w:document xmlns:w=\"" + kNs + "/\"/>", 256).error()),
              "TEMPLATE_CONFIGURATION_WORD_NAMESPACE_UNSUPPORTED: document root does not use a supported "
              "WordprocessingML namespace");
    // These section properties belong to a paragraph, not to the body. They must not be taken for
    // the body's last child, so the insertion point falls on the closing body tag.
    const std::string no_sect = document_xml("<w:p><w:pPr><w:sectPr/></w:pPr></w:p>");
    EXPECT_EQ(*find_body_span(no_sect, 256), no_sect.find("</w:body>"));
    EXPECT_EQ(refusal(find_body_span("<w:document xmlns:w=\"" + kNs + "\"><w:body/></w:document>", 256).error()),
              "TEMPLATE_CONFIGURATION_BODY_MISSING: word/document.xml has no configurable document body");
    // The first set holds only the ids of OLE objects; the second also has the preview picture's
    // id, so that a clean-up can drop both.
    const auto ids = collect_ole_relationship_ids(document_xml("<w:p>" + ole("rId7") + "</w:p>"), 1 << 20);
    EXPECT_EQ(ids->ole_object_ids, (std::set<std::string>{"rId7"}));
    EXPECT_EQ(ids->object_relationship_ids, (std::set<std::string>{"imgrId7", "rId7"}));
}

}  // namespace
}  // namespace kevrano::docx
