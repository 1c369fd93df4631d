// The layout preview: page setup, blocks with the side seal, theme fonts and page numbers.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/codec/record.hpp"
#include "docx/template_config/layout_preview.hpp"
#include "docx/template_config/side_seal.hpp"
#include "support/docx_fixtures.hpp"

namespace kevrano::docx {
namespace {

using namespace test;

// Turns both outcomes of read_page_setup into one string, so a test can compare success and
// refusal alike. A success gives the record's JSON. A Rejected error gives "code: message" from
// its first diagnostic, so it must carry at least one, and any other error falls back to its
// display text.
std::string page_of(std::string_view sections) {
    auto page = read_page_setup(document_xml(std::string(sections)), 256);
    if (!page) {
        const auto* rejected = page.error().as<DocxPackageError::Rejected>();
        return rejected ? rejected->diagnostics[0].code + ": " + rejected->diagnostics[0].message
                        : page.error().display();
    }
    return base::codec::to_json_text(*page);
}

TEST(PageSetup, DefaultsOverridesAndRefusals) {
    // A document without w:sectPr still yields a full record: numeric fields take defaults, and
    // the two document grid fields are null. Since the JSON is compared as text, the order of the
    // keys is pinned as well as the values.
    EXPECT_EQ(page_of("<w:p/>"),
              R"({"widthTwips":11906,"heightTwips":16838,"marginTopTwips":1440,"marginRightTwips":1440,)"
              R"("marginBottomTwips":1440,"marginLeftTwips":1440,"headerTwips":720,"footerTwips":720,)"
              R"("columnCount":1,"columnGapTwips":720,"columnSeparator":false,"documentGridType":null,)"
              R"("documentGridLinePitchTwips":null})");
    // Two sections, one inside a paragraph and one at the end of the body, carry a different edge
    // case in nearly every attribute. The first gives a width with a leading plus and a height of
    // 100000, the largest value shown to pass, as 100001 is refused below. The second sets its
    // page width without the w: prefix, so that 5 is not read.
    const std::string two_sections =
        R"(<w:p><w:pPr><w:sectPr><w:pgSz w:w="+11906" w:h="100000"/><w:pgMar w:top="1" w:header="851"/>)"
        R"(<w:cols w:num="12" w:space="425" w:sep="False"><w:col w:space="300"/><w:col w:space="500"/></w:cols>)"
        R"(<w:docGrid w:type="lines" w:linePitch="312"/></w:sectPr></w:pPr></w:p>)"
        R"(<w:sectPr><w:pgMar w:top="2"/><w:cols w:num="0"/><w:docGrid w:type="default"/><w:pgSz w="5"/></w:sectPr>)";
    // Sections merge value by value, with the later one winning: the top margin goes from 1 to 2,
    // while the header keeps 851 because the second section does not set it. The gap is 300, from
    // the first w:col, and not the 425 on w:cols. A column count of 0 becomes 1, and the
    // capitalised "False" counts as true. The grid is the exception to merging: the second
    // w:docGrid has no pitch, so the earlier 312 is gone.
    EXPECT_EQ(page_of(two_sections),
              R"({"widthTwips":11906,"heightTwips":100000,"marginTopTwips":2,"marginRightTwips":1440,)"
              R"("marginBottomTwips":1440,"marginLeftTwips":1440,"headerTwips":851,"footerTwips":720,)"
              R"("columnCount":1,"columnGapTwips":300,"columnSeparator":true,"documentGridType":"default",)"
              R"("documentGridLinePitchTwips":null})");
    // Each of these fails as a number: a fraction, a minus sign, a leading blank, an empty value,
    // a plus without digits, and 4294967296, one more than 32 unsigned bits can hold. The message
    // quotes the attribute as written, blank included.
    for (const char* bad : {"11906.5", "-1", " 720", "", "+", "4294967296"})
        EXPECT_EQ(page_of("<w:sectPr><w:pgSz w:w=\"" + std::string(bad) + "\"/></w:sectPr>"),
                  "TEMPLATE_PAGE_SETUP_VALUE_INVALID: page setup attribute '" + std::string(bad) +
                      "' is not a valid non-negative integer");
    // These parse as 32-bit numbers and fail only the later range check, hence the other code and
    // a message without the value. 100001 is the first value past the limit, and 4294967295 the
    // largest that still parses.
    for (const char* big : {"100001", "4294967295"})
        EXPECT_EQ(page_of("<w:sectPr><w:cols w:num=\"" + std::string(big) + "\"/></w:sectPr>"),
                  "TEMPLATE_PAGE_SETUP_VALUE_TOO_LARGE: page setup value exceeds the supported preview range");
}

// A side seal: a group with a vertical text box and a dashed vertical line.
std::string side_seal_paragraph(std::string_view horizontal = "page") {
    // Only the horizontal relativeFrom varies; all else is fixed so that the expected JSON can be
    // traced back to it. The fragment binds wp, wpg and wps but neither w nor a, and the seal test
    // hands it directly to read_side_seal_drawing, so the reader has to cope with prefixes that
    // are not declared in its input.
    return std::string(R"(<w:p><w:r><w:drawing )"
                       R"(xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" )"
                       R"(xmlns:wpg="http://schemas.microsoft.com/office/word/2010/wordprocessingGroup" )"
                       R"(xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape">)"
                       R"(<wp:anchor><wp:positionH relativeFrom=")") +
           std::string(horizontal) +
           R"("><wp:posOffset> -365760 </wp:posOffset></wp:positionH>)"
           R"(<wp:positionV relativeFrom="paragraph"><wp:posOffset>1.5</wp:posOffset></wp:positionV>)"
           R"(<wp:extent cx="400000" cy="9000000"/><a:graphic><a:graphicData><wpg:wgp><wpg:grpSpPr><a:xfrm>)"
           R"(<a:chOff x="0" y="0"/><a:chExt cx="1000" cy="1000"/></a:xfrm></wpg:grpSpPr>)"
           R"(<wps:wsp><wps:txbx><w:txbxContent><w:p><w:pPr><w:jc w:val="center"/></w:pPr>)"
           R"(<w:r><w:rPr><w:u w:val="single"/><w:sz w:val="21"/></w:rPr><w:t>班级A&amp;B</w:t></w:r>)"
           R"(<w:r><w:t>姓名考号</w:t></w:r></w:p><w:p><w:r><w:t></w:t></w:r></w:p>)"
           R"(<w:p><w:r><w:rPr><w:u w:val="none"/><w:sz w:val="10.5"/></w:rPr><w:t>密封线内不准答题</w:t></w:r></w:p>)"
           R"(</w:txbxContent></wps:txbx><wps:bodyPr vert="vert270"/></wps:wsp>)"
           R"(<wps:wsp><wps:spPr><a:xfrm><a:off x="250" y="0"/><a:ext cx="0" cy="5000000"/></a:xfrm>)"
           R"(<a:prstGeom prst="line"/><a:ln w="9525"><a:prstDash val="dash"/></a:ln></wps:spPr></wps:wsp>)"
           R"(</wpg:wgp></a:graphicData></a:graphic></wp:anchor></w:drawing></w:r></w:p>)";
}

TEST(SideSeal, ReadsGeometryAndTextLines) {
    // The result has two layers: the outer one holds an error, the inner one is empty when the
    // paragraph has no side seal. The assertion therefore checks both before the double
    // dereference below, and prints "none" for the empty case.
    auto seal = read_side_seal_drawing(side_seal_paragraph(), 0, 1440, 1440, 256);
    ASSERT_TRUE(seal && *seal) << (seal ? "none" : seal.error().display());
    // The line's position is scaled from the group's child coordinates to the drawing's width: 250
    // of 1000 across 400000 EMU gives 100000. The blanks around -365760 are tolerated, but the
    // offset 1.5 and the size 10.5 are not whole numbers and become null, which leaves pageYEmu
    // null too. The ampersand is dropped from the text, the paragraph with empty text yields no
    // line, and an underline of "none" reads as false.
    EXPECT_EQ(base::codec::to_json_text(**seal),
              R"({"horizontalRelativeFrom":"page","verticalRelativeFrom":"paragraph","horizontalOffsetEmu":-365760,)"
              R"("verticalOffsetEmu":null,"pageXEmu":-365760,"pageYEmu":null,"widthEmu":400000,"heightEmu":9000000,)"
              R"("textDirection":"vert270","lineXEmu":100000,"lineWidthEmu":9525,"lineDash":"dash","lines":[)"
              R"({"alignment":"center","runs":[{"text":"班级AB","underline":true,"sizeHalfPoints":21},)"
              R"({"text":"姓名考号","underline":false,"sizeHalfPoints":null}]},)"
              R"({"alignment":null,"runs":[{"text":"密封线内不准答题","underline":false,"sizeHalfPoints":null}]}]})");
    // Relative to the margin, the page position adds the margin to the offset. 1440 twips at 635
    // EMU each are 914400, so -365760 becomes 548640. The relative offset itself is what the
    // "page" case above reports unchanged.
    auto margin = read_side_seal_drawing(side_seal_paragraph("margin"), 3, 1440, 1440, 256);
    EXPECT_EQ((*margin)->page_x_emu, -365760 + 914400);
    // A position relative to a paragraph is known only when the last argument is 0 and the flag
    // before it is false; then it is the margin plus the offset, 914410 here. A last argument of
    // 1, or a true flag, gives no position rather than an estimate.
    EXPECT_EQ(seal_page_position("paragraph", 10, 1440, false, 0), 10 + 914400);
    EXPECT_EQ(seal_page_position("paragraph", 10, 1440, false, 1), std::nullopt);
    EXPECT_EQ(seal_page_position("paragraph", 10, 1440, true, 0), std::nullopt);
    // An inline drawing is an ordinary paragraph to this reader: the call succeeds with an empty
    // optional, not an error.
    EXPECT_EQ(*read_side_seal_drawing("<w:p><w:r><w:drawing><wp:inline><wp:extent cx=\"1\" cy=\"1\"/></wp:inline>"
                                      "</w:drawing></w:r></w:p>",
                                      0, 1440, 1440, 256),
              std::nullopt);
}

TEST(LayoutPreview, BlocksFontsAndPageNumbers) {
    // The East Asian major font has an empty typeface, so the font for the Hans script, "B",
    // stands in for it. The minor Latin typeface is only blanks and there is no minor East Asian
    // entry, so both are expected as null and not as empty strings.
    const std::string theme =
        R"(<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><a:themeElements><a:fontScheme>)"
        R"(<a:majorFont><a:latin typeface="A"/><a:ea typeface=""/><a:font script="Hans" typeface="B"/></a:majorFont>)"
        R"(<a:minorFont><a:latin typeface="  "/></a:minorFont></a:fontScheme></a:themeElements></a:theme>)";
    // The field instruction is in lower case, starts with a blank and carries a format switch, so
    // it is recognised only if the reader ignores all three.
    const std::string footer = R"(<w:ftr xmlns:w=")" + std::string(kW) +
                               R"("><w:p><w:r><w:instrText> page \* MERGEFORMAT</w:instrText></w:r></w:p></w:ftr>)";
    // One paragraph or control for each kind of block. The title is recognised by its {{KX_TITLE}}
    // text, the questions by the tag on the content control, and the last, empty paragraph must
    // still produce a static block.
    const std::string body = "<w:p><w:r><w:t>期中</w:t></w:r></w:p>" + side_seal_paragraph() +
                             "<w:sdt><w:sdtPr><w:tag w:val=\"KX_QUESTIONS\"/></w:sdtPr><w:sdtContent>"
                             "<w:p><w:r><w:t>x</w:t></w:r></w:p></w:sdtContent></w:sdt>"
                             "<w:p><w:r><w:t>{{KX_TITLE}}</w:t></w:r></w:p><w:p/>";
    const std::string package =
        docx_bytes(body, {{"word/theme/theme1.xml", theme}, {"word/footer1.xml", footer}});
    auto preview = build_template_layout_preview(view(package), standard_docx_limits(true));
    ASSERT_TRUE(preview) << preview.error().display();
    std::string kinds;
    for (const auto& block : preview->blocks) kinds += block.kind + (block.side_seal ? "+seal " : " ");
    // Blocks follow document order, and only the sideSeal block carries side_seal data.
    EXPECT_EQ(kinds, "static sideSeal+seal questions title static ");
    // The block's text is not the seal's runs joined together. The runs 班级AB and 姓名考号 come out as
    // separate labels, without the Latin letters, followed by the sentence about the seal line.
    EXPECT_EQ(preview->blocks[1].text, "班级 姓名 考号 密封线内不准答题");
    EXPECT_EQ(preview->blocks[0].style->source_paragraph_index, 0u);
    EXPECT_EQ(base::codec::to_json_text(preview->font_theme),
              R"({"majorLatin":"A","majorEastAsia":"B","minorLatin":null,"minorEastAsia":null})");
    EXPECT_EQ(preview->page_number_format, "第 {pageNo} 页");

    // The total page count alone, here in a header, selects the format that shows both the page
    // number and the count, although no PAGE field is present.
    const std::string header = R"(<w:hdr xmlns:w=")" + std::string(kW) +
                               R"("><w:p><w:r><w:instrText>NUMPAGES</w:instrText></w:r></w:p></w:hdr>)";
    auto total = build_template_layout_preview(view(docx_bytes("<w:p/>", {{"word/header2.xml", header}})),
                                               standard_docx_limits(true));
    EXPECT_EQ(total->page_number_format, "第 {pageNo} 页，共 {pageCount} 页");
}

// A score grid as schools put one under the title: a merged heading cell, a vertical merge,
// widths, a row height, shading and the table's own grid lines.
TEST(LayoutPreview, TableIsOneBlockWithItsGridAndCells) {
    // Builds a cell whose paragraph is always centred and whose run is always bold, so the style
    // assertions below have known XML to look for. The properties go into w:tcPr unchanged.
    const auto cell = [](std::string_view properties, std::string_view text) {
        return "<w:tc><w:tcPr>" + std::string(properties) + "</w:tcPr><w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr>" +
               "<w:r><w:rPr><w:b/></w:rPr><w:t>" + std::string(text) + "</w:t></w:r></w:p></w:tc>";
    };
    // The first row fills three grid columns with two cells, the second of which spans two. In the
    // second row the first cell only continues the vertical merge, and the last one holds a
    // paragraph, a nested table and an empty paragraph.
    const std::string grid =
        "<w:tbl><w:tblPr><w:jc w:val=\"center\"/><w:tblBorders><w:top w:val=\"single\"/>"
        "<w:insideH w:val=\"nil\"/><w:insideV w:val=\"none\"/></w:tblBorders></w:tblPr>"
        "<w:tblGrid><w:gridCol w:w=\"1200\"/><w:gridCol w:w=\"-5\"/><w:gridCol w:w=\"900\"/></w:tblGrid>"
        "<w:tr><w:trPr><w:trHeight w:val=\"454\" w:hRule=\"exact\"/></w:trPr>" +
        cell("<w:vMerge w:val=\"restart\"/><w:vAlign w:val=\"center\"/>", "题号") +
        cell("<w:gridSpan w:val=\"2\"/><w:shd w:fill=\"D9D9D9\"/><w:tcW w:w=\"2100\" w:type=\"dxa\"/>", "一") +
        "</w:tr><w:tr>" + cell("<w:vMerge/>", "") + cell("", "得分") +
        "<w:tc><w:p><w:r><w:t>评卷人</w:t></w:r></w:p><w:tbl><w:tr><w:tc><w:p><w:r><w:t>内</w:t></w:r></w:p>"
        "</w:tc></w:tr></w:tbl><w:p/></w:tc></w:tr></w:tbl>";
    const std::string body = "<w:p><w:r><w:t>{{KX_TITLE}}</w:t></w:r></w:p>" + grid +
                             "<w:sdt><w:sdtPr><w:tag w:val=\"KX_QUESTIONS\"/></w:sdtPr><w:sdtContent>"
                             "<w:p><w:r><w:t>x</w:t></w:r></w:p></w:sdtContent></w:sdt>";
    auto preview = build_template_layout_preview(view(docx_bytes(body)), standard_docx_limits(true));
    ASSERT_TRUE(preview) << preview.error().display();
    std::string kinds;
    for (const auto& block : preview->blocks) kinds += block.kind + " ";
    EXPECT_EQ(kinds, "title table questions ");
    const TemplateLayoutBlock& block = preview->blocks[1];
    // Cells are joined by tabs and each row ends in a newline. The merged-away cell adds no tab,
    // and the breaks around the nested table show up as blanks, so tabs and newlines keep marking
    // only cells and rows.
    EXPECT_EQ(block.text, "题号\t一\n得分\t评卷人  内 \n");
    ASSERT_TRUE(block.style && block.table);
    // Styles are carried as the XML fragment itself and not as parsed values, so the comparison is
    // with the exact markup.
    EXPECT_EQ(block.style->run_properties, "<w:rPr><w:b/></w:rPr>");
    const TemplateLayoutTable& table = *block.table;
    // The invalid width of -5 becomes 0 instead of being dropped. Removing it would shift 900 into
    // the second column and leave the list shorter than the grid.
    EXPECT_EQ(table.column_widths_twips, (std::vector<std::uint32_t>{1200, 0, 900}));
    EXPECT_EQ(table.alignment, "center");
    // The table has a top line while both inside lines are switched off, by "nil" and by "none",
    // which mean the same here.
    EXPECT_EQ(table.borders, "outer");
    ASSERT_EQ(table.rows.size(), 2u);
    EXPECT_EQ(table.rows[0].height_twips, 454u);
    EXPECT_TRUE(table.rows[0].exact_height);
    ASSERT_EQ(table.rows[0].cells.size(), 2u);
    const TemplateTableCell& number = table.rows[0].cells[0];
    // The row span of 2 is worked out from the w:vMerge chain: the restart cell counts itself and
    // the continuing cell below it. Without a w:gridSpan the column span is 1.
    EXPECT_EQ(std::tuple(number.row_span, number.column_span, number.vertical_alignment),
              std::tuple(2u, 1u, std::optional<std::string>("center")));
    const TemplateTableCell& heading = table.rows[0].cells[1];
    EXPECT_EQ(std::tuple(heading.row_span, heading.column_span, heading.fill, heading.width_twips),
              std::tuple(1u, 2u, std::optional<std::string>("D9D9D9"), std::optional<std::uint32_t>(2100)));
    EXPECT_EQ(heading.paragraphs[0].style.paragraph_properties, "<w:pPr><w:jc w:val=\"center\"/></w:pPr>");
    // The merged-away cell is left out; the nested table is a table of its cell, after its first paragraph.
    ASSERT_EQ(table.rows[1].cells.size(), 2u);
    // An index into cells is not a grid column. Cell 0 of this row stands in the second column,
    // because the first is covered by the span from the row above.
    EXPECT_EQ(table.rows[1].cells[0].paragraphs[0].text, "得分");
    const TemplateTableCell& boxed = table.rows[1].cells[1];
    // The empty paragraph after the nested table counts, which makes two. after_paragraphs gives
    // the number of the cell's paragraphs that come before the table, so 1 places it between them.
    ASSERT_EQ(boxed.paragraphs.size(), 2u);
    EXPECT_EQ(boxed.paragraphs[0].text, "评卷人");
    ASSERT_EQ(boxed.tables.size(), 1u);
    EXPECT_EQ(boxed.tables[0].after_paragraphs, 1u);
    EXPECT_EQ(boxed.tables[0].table.rows.at(0).cells.at(0).paragraphs.at(0).text, "内");

    // A table holding an anchor keeps its paragraphs as blocks, for the anchor is replaced in place.
    const std::string holding = "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>{{KX_TITLE}}</w:t></w:r></w:p></w:tc>"
                                "<w:tc><w:p><w:r><w:t>学校</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
                                "<w:sdt><w:sdtPr><w:tag w:val=\"KX_QUESTIONS\"/></w:sdtPr><w:sdtContent>"
                                "<w:p/></w:sdtContent></w:sdt>";
    // Here the title anchor sits in one cell of the table, so both cells are expected as separate
    // blocks, title and static, and neither has table data.
    auto kept = build_template_layout_preview(view(docx_bytes(holding)), standard_docx_limits(true));
    ASSERT_TRUE(kept) << kept.error().display();
    kinds.clear();
    for (const auto& b : kept->blocks) kinds += b.kind + (b.table ? "+table " : " ");
    EXPECT_EQ(kinds, "title static questions ");
    // Without lines of its own a table shows none, with a style its style's grid.
    for (const auto& [properties, borders] : {std::pair{"", "none"}, {"<w:tblStyle w:val=\"a3\"/>", "all"}}) {
        // The two tables differ only in the w:tblStyle reference; neither has w:tblBorders. The
        // only cell holds an empty paragraph, which is still enough for a table block.
        const std::string plain = "<w:tbl><w:tblPr>" + std::string(properties) +
                                  "</w:tblPr><w:tr><w:tc><w:p/></w:tc></w:tr></w:tbl>" +
                                  "<w:sdt><w:sdtPr><w:tag w:val=\"KX_QUESTIONS\"/></w:sdtPr><w:sdtContent>"
                                  "<w:p/></w:sdtContent></w:sdt>";
        auto read = build_template_layout_preview(view(docx_bytes(plain)), standard_docx_limits(true));
        ASSERT_TRUE(read && read->blocks[0].table) << properties;
        EXPECT_EQ(read->blocks[0].table->borders, borders);
    }
}

// The 武昌 paper: a one-cell table frames the page and holds the title, the score grid, a
// 得分|评阅人 box beside each section and the questions' anchor. The frame cannot run over the
// canvas's pages as one cell, so it is left out and its content kept: the grid and the boxes
// are tables, the rest paragraphs, in document order; a box inside a grid stays inside it.
TEST(LayoutPreview, FrameTableAroundTheQuestionsKeepsItsTables) {
    const auto p = [](std::string_view text) { return "<w:p><w:r><w:t>" + std::string(text) + "</w:t></w:r></w:p>"; };
    // Makes one row with a plain cell for each text. An empty string still gives a cell with a
    // paragraph, so blank score fields keep their place in the row.
    const auto cells = [&](std::initializer_list<std::string_view> texts) {
        std::string row = "<w:tr>";
        for (const auto text : texts) row += "<w:tc>" + p(text) + "</w:tc>";
        return row + "</w:tr>";
    };
    const std::string box = "<w:tbl>" + cells({"得分", "评阅人"}) + cells({"", ""}) + "</w:tbl>";
    const std::string grid = "<w:tbl>" + cells({"题号", "一", "二", "总分"}) + cells({"得分", "", "", ""}) + "</w:tbl>";
    // The anchor lies between two boxes inside the frame's only cell, so content is kept both
    // before and after the questions.
    const std::string frame = "<w:tbl><w:tblPr><w:tblBorders><w:top w:val=\"double\"/></w:tblBorders></w:tblPr>"
                              "<w:tr><w:tc>" + p("武昌区期末考试") + grid + box + p("一、选择题") +
                              "<w:sdt><w:sdtPr><w:tag w:val=\"KX_QUESTIONS\"/></w:sdtPr><w:sdtContent>" + p("x") +
                              "</w:sdtContent></w:sdt>" + box + p("二、填空题") + "</w:tc></w:tr></w:tbl>";
    auto preview = build_template_layout_preview(view(docx_bytes(frame)), standard_docx_limits(true));
    ASSERT_TRUE(preview) << preview.error().display();
    std::string kinds;
    // Only static blocks add their text, which shows which paragraph landed where. The "x" inside
    // the content control must not appear as a block of its own; it belongs to the questions
    // block.
    for (const auto& block : preview->blocks) kinds += block.kind + (block.kind == "static" ? ":" + block.text : "") + " ";
    EXPECT_EQ(kinds, "static:武昌区期末考试 table table static:一、选择题 questions table static:二、填空题 ");
    const TemplateLayoutTable& scores = *preview->blocks[1].table;
    ASSERT_EQ(scores.rows.size(), 2u);
    ASSERT_EQ(scores.rows[0].cells.size(), 4u);
    EXPECT_EQ(scores.rows[0].cells[3].paragraphs.at(0).text, "总分");
    EXPECT_EQ(preview->blocks[2].table->rows[0].cells[1].paragraphs.at(0).text, "评阅人");

    // Without the anchor the frame is one table, the grid and the box tables inside its cell.
    const std::string plain = "<w:tbl><w:tr><w:tc>" + p("学校") + grid + box + "</w:tc></w:tr></w:tbl>" +
                              "<w:sdt><w:sdtPr><w:tag w:val=\"KX_QUESTIONS\"/></w:sdtPr><w:sdtContent>" + p("x") +
                              "</w:sdtContent></w:sdt>";
    auto framed = build_template_layout_preview(view(docx_bytes(plain)), standard_docx_limits(true));
    ASSERT_TRUE(framed) << framed.error().display();
    ASSERT_EQ(framed->blocks.size(), 2u);
    const TemplateTableCell& cell = framed->blocks[0].table->rows.at(0).cells.at(0);
    ASSERT_EQ(cell.paragraphs.size(), 1u);
    ASSERT_EQ(cell.tables.size(), 2u);
    // Both tables follow the cell's single paragraph with nothing between them, so they share the
    // value 1. Their order in the list is then the only thing that tells which comes first.
    EXPECT_EQ(std::tuple(cell.tables[0].after_paragraphs, cell.tables[1].after_paragraphs), std::tuple(1u, 1u));
    EXPECT_EQ(cell.tables[0].table.rows[0].cells.size(), 4u);
}

// A diagram drawn with shapes and text boxes is not drawn by the canvas: each such drawing counts
// once (a drawing's VML fallback is the same object), pictures and the side seal do not.
TEST(LayoutPreview, CountsTheShapesAndTextBoxesTheCanvasLeavesOut) {
    // count_shapes receives bare paragraphs without a surrounding document, so each test paragraph
    // declares all the prefixes itself.
    const std::string ns =
        R"( xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")"
        R"( xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing")"
        R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")"
        R"( xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture")"
        R"( xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape")"
        R"( xmlns:wpg="http://schemas.microsoft.com/office/word/2010/wordprocessingGroup")"
        R"( xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006")"
        R"( xmlns:v="urn:schemas-microsoft-com:vml")";
    const std::string picture = "<w:drawing><wp:inline><a:graphic><a:graphicData><pic:pic/></a:graphicData></a:graphic>"
                                "</wp:inline></w:drawing>";
    const std::string text_box = "<w:drawing><wp:anchor><a:graphic><a:graphicData><wps:wsp><wps:txbx><w:txbxContent>"
                                 "<w:p><w:r><w:t>A</w:t></w:r></w:p></w:txbxContent></wps:txbx></wps:wsp>"
                                 "</a:graphicData></a:graphic></wp:anchor></w:drawing>";
    // Two shapes and a picture in one group count as 1: the unit is the drawing, not the shapes in
    // it. The picture inside does not exempt the group.
    const std::string group = "<w:drawing><wp:anchor><a:graphic><a:graphicData><wpg:wgp><wps:wsp/><wps:wsp/><pic:pic/>"
                              "</wpg:wgp></a:graphicData></a:graphic></wp:anchor></w:drawing>";
    // A VML picture is also wrapped in v:shape, so that element alone must not be counted. The
    // v:imagedata inside marks it as a picture.
    const std::string vml_picture = "<w:pict><v:shape><v:imagedata/></v:shape></w:pict>";
    const std::string vml_shape = "<w:pict><v:shape><v:textbox><w:txbxContent><w:p/></w:txbxContent></v:textbox>"
                                  "</v:shape></w:pict>";
    // The same object twice, as a drawing and as its VML fallback. Counting both branches would
    // give 2 where 1 is expected.
    const std::string both = "<mc:AlternateContent><mc:Choice>" + text_box + "</mc:Choice><mc:Fallback>" + vml_shape +
                             "</mc:Fallback></mc:AlternateContent>";
    // The last case puts three drawings in one run to show that the count adds up and skips the
    // picture in the middle: 1 + 0 + 1 = 2.
    const std::vector<std::pair<std::string, std::uint32_t>> cases = {
        {"", 0},
        {picture, 0},
        {vml_picture, 0},
        {text_box, 1},
        {group, 1},
        {vml_shape, 1},
        {"<w:pict><v:line/></w:pict>", 1},
        {both, 1},
        {text_box + picture + group, 2},
    };
    const auto p = [&](const std::string& runs) { return "<w:p" + ns + "><w:r>" + runs + "</w:r></w:p>"; };
    for (const auto& [runs, expected] : cases) {
        auto counted = count_shapes(p(runs), 256);
        ASSERT_TRUE(counted) << counted.error().display();
        EXPECT_EQ(*counted, expected) << runs;
    }

    // In the body and in a table cell, past the side seal and the questions' region.
    const std::string body = side_seal_paragraph() + p(group) + p(picture) + "<w:tbl><w:tr><w:tc>" + p(vml_shape) +
                             "</w:tc></w:tr></w:tbl>" +
                             "<w:sdt><w:sdtPr><w:tag w:val=\"KX_QUESTIONS\"/></w:sdtPr><w:sdtContent>" + p(text_box) +
                             "</w:sdtContent></w:sdt>";
    auto preview = build_template_layout_preview(view(docx_bytes(body)), standard_docx_limits(true));
    ASSERT_TRUE(preview) << preview.error().display();
    EXPECT_EQ(preview->undrawn_shapes, 2u);
}

}  // namespace
}  // namespace kevrano::docx

namespace kevrano::docx {
namespace {

using namespace test;

// What a 组卷 template leaves to its styles part: a run without a size of its own is 五号 (the
// document defaults), in the default paragraph style's font; a character style's size does not count.
TEST(LayoutPreview, CarriesTheDocumentDefaultsForRunsWithoutTheirOwn) {
    const auto styles = [](std::string_view inside) {
        return "<w:styles xmlns:w=\"" + std::string(kW) + "\">" + std::string(inside) + "</w:styles>";
    };
    // The size 30 sits under the paragraph defaults and is a decoy: only the run properties inside
    // w:rPrDefault may be taken, so 21 is the size expected.
    const std::string defaults = "<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"21\"/></w:rPr></w:rPrDefault>"
                                 "<w:pPrDefault><w:pPr><w:rPr><w:sz w:val=\"30\"/></w:rPr></w:pPr></w:pPrDefault>"
                                 "</w:docDefaults>";
    // Marked as default, but for characters. Its 40 would surface if the reader looked at
    // w:default without checking w:type.
    const std::string character = "<w:style w:type=\"character\" w:default=\"1\" w:styleId=\"c\">"
                                  "<w:rPr><w:sz w:val=\"40\"/></w:rPr></w:style>";
    const std::string normal = "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"a\"><w:name w:val=\"Normal\"/>"
                               "<w:pPr><w:jc w:val=\"both\"/></w:pPr><w:rPr><w:rFonts w:eastAsia=\"宋体\"/></w:rPr></w:style>";
    // A paragraph style with w:default="0": the attribute's value has to be read, since its mere
    // presence does not make a style the default.
    const std::string other = "<w:style w:type=\"paragraph\" w:default=\"0\" w:styleId=\"b\"><w:rPr><w:sz w:val=\"44\"/>"
                              "</w:rPr></w:style>";
    // The result is up to two w:rPr fragments set side by side, the default paragraph style's
    // first and the document defaults' second, although they stand the other way round in the
    // part. The style's w:pPr is left out. When one source is missing only the other appears, and
    // an empty w:rPrDefault adds nothing.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {styles(defaults + character + other + normal),
         "<w:rPr><w:rFonts w:eastAsia=\"宋体\"/></w:rPr><w:rPr><w:sz w:val=\"21\"/></w:rPr>"},
        {styles(defaults), "<w:rPr><w:sz w:val=\"21\"/></w:rPr>"},
        {styles(normal + other), "<w:rPr><w:rFonts w:eastAsia=\"宋体\"/></w:rPr>"},
        {styles("<w:docDefaults><w:rPrDefault/></w:docDefaults>"), ""},
    };
    for (const auto& [part, expected] : cases) {
        auto read = read_default_run_properties(part, standard_docx_limits(true));
        ASSERT_TRUE(read) << read.error().display();
        EXPECT_EQ(*read, expected) << part;
    }
    auto preview = build_template_layout_preview(view(docx_bytes("<w:p/>", {{"word/styles.xml", cases[0].first}})),
                                                 standard_docx_limits(true));
    ASSERT_TRUE(preview) << preview.error().display();
    EXPECT_EQ(preview->default_run_properties, cases[0].second);
    // Without a styles entry passed to the package, the build still succeeds and the field is an
    // empty string.
    auto bare = build_template_layout_preview(view(docx_bytes("<w:p/>")), standard_docx_limits(true));
    ASSERT_TRUE(bare) << bare.error().display();
    EXPECT_EQ(bare->default_run_properties, "");
}

// A table of pictures after a diagram of shapes: its cells carry their pictures, each at its place
// in the text and at the size Word shows it; a picture outside the tables stays out.
TEST(LayoutPreview, TableCellsCarryTheirPictures) {
    // The id becomes the blip's r:embed and must match a relationship in the parts below. The
    // height is fixed at 1080000 EMU for every picture, so only the width varies.
    const auto drawing = [](std::string_view id, std::string_view cx) {
        return "<w:r><w:drawing><wp:inline xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/"
               "wordprocessingDrawing\"><wp:extent cx=\"" +
               std::string(cx) + "\" cy=\"1080000\"/><a:graphic><a:graphicData><a:blip r:embed=\"" + std::string(id) +
               "\"/></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
    };
    const auto text = [](std::string_view t) { return "<w:r><w:t>" + std::string(t) + "</w:t></w:r>"; };
    const std::string diagram =
        "<w:p><w:r><w:pict><v:group><v:shape><v:textbox><w:txbxContent><w:p>" + text("电源") +
        "</w:p></w:txbxContent></v:textbox></v:shape></v:group></w:pict></w:r></w:p>";
    const std::string table = "<w:tbl><w:tr><w:tc><w:p>" + text("图") + drawing("red", "1440000") + text("甲") +
                              "</w:p></w:tc><w:tc><w:p>" + drawing("blue", "720000") +
                              "</w:p><w:tbl><w:tr><w:tc><w:p>" + drawing("red", "1440000") +
                              "</w:p></w:tc></w:tr></w:tbl><w:p/></w:tc></w:tr></w:tbl>";
    // The first paragraph shows the blue picture outside any table, and the diagram puts a text
    // box before the table. Neither may leak into the cells' pictures or text.
    const std::string body = "<w:p>" + drawing("blue", "720000") + "</w:p>" + diagram + table +
                             "<w:sdt><w:sdtPr><w:tag w:val=\"KX_QUESTIONS\"/></w:sdtPr><w:sdtContent><w:p/>"
                             "</w:sdtContent></w:sdt>";
    // The pixel sizes matter only for their proportions, 4:3 for red and 2:3 for blue; both differ
    // from the sizes displayed.
    const std::string red = png(300, 225), blue = png(40, 60);
    const std::map<std::string, std::string> parts{
        {"word/_rels/document.xml.rels",
         relationships_xml(relationship("red", "image", "media/red.png") + relationship("blue", "image", "media/blue.png"))},
        {"word/media/red.png", red},
        {"word/media/blue.png", blue}};
    auto preview = build_template_layout_preview(view(docx_bytes(body, parts)), standard_docx_limits(true));
    ASSERT_TRUE(preview) << preview.error().display();
    // Flattens a paragraph to "text: offset@type WxH sizeB" for each picture, so one comparison
    // covers the text and all its pictures, and an unexpected extra picture would show.
    const auto shown = [](const TemplateTableParagraph& paragraph) {
        std::string out = paragraph.text + ":";
        for (const auto& p : paragraph.pictures)
            out += " " + std::to_string(p.char_offset) + "@" + p.mime_type + " " + std::to_string(p.width_px) + "x" +
                   std::to_string(p.height_px) + " " + std::to_string(p.bytes.size()) + "B";
        return out;
    };
    const TemplateLayoutBlock* block = nullptr;
    for (const auto& b : preview->blocks)
        if (b.table) block = &b;
    ASSERT_NE(block, nullptr);
    const auto& cells = block->table->rows.at(0).cells;
    ASSERT_EQ(cells.size(), 2u);
    const std::string red_size = std::to_string(red.size()) + "B", blue_size = std::to_string(blue.size()) + "B";
    // The offset counts characters, not bytes: 图 is one character but three bytes in UTF-8, and
    // the picture follows at 1. At 9525 EMU to a pixel, the width of 1440000 gives 151.
    EXPECT_EQ(shown(cells[0].paragraphs.at(0)), "图甲: 1@image/png 151x113 " + red_size);
    // The height fits the image's own proportions applied to the rounded width. 720000 / 9525
    // rounds to 76, and 76 × 60 / 40 is 114, whereas the extent's 1080000 would give 113.
    EXPECT_EQ(shown(cells[1].paragraphs.at(0)), ": 0@image/png 76x114 " + blue_size);
    // The nested table's cell carries its own copy of the red picture's data, though the first
    // cell refers to the same relationship.
    EXPECT_EQ(shown(cells[1].tables.at(0).table.rows.at(0).cells.at(0).paragraphs.at(0)),
              ": 0@image/png 151x113 " + red_size);
    EXPECT_EQ(cells[0].paragraphs[0].pictures[0].bytes, red);
    // Only the diagram counts; the inline pictures, in the table or out of it, do not.
    EXPECT_EQ(preview->undrawn_shapes, 1u);
}

}  // namespace
}  // namespace kevrano::docx
