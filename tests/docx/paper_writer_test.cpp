/*
 * Checks how exam paper content becomes Word markup and how that markup and its pictures go into a
 * docx package. The tests follow the data upward: text runs, question paragraphs, content blocks
 * with tables, the whole document part, then package edits, page size and the builtin template.
 * Inserted elements use the prefix qvn, bound to the template's own Word namespace, and several
 * expected strings spell the output out byte for byte. Expected picture sizes follow from two
 * factors: a pixel is 9525 EMU and a twip is 635 EMU. DocumentCounters carries the drawing number
 * and the available text room from call to call, so a test's result depends on what it wrote with
 * the same counters before.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/zip/zip_reader.hpp"
#include "docx/document.hpp"
#include "docx/paper/builtin_bank_template.hpp"
#include "docx/paper/content_blocks.hpp"
#include "docx/paper/package_images.hpp"
#include "docx/paper/page_setup.hpp"
#include "docx/paper/paper_document.hpp"
#include "support/docx_fixtures.hpp"
#include "support/text.hpp"

namespace kevrano::docx {
namespace {

// The transitional WordprocessingML namespace. The helpers default to it, and the expected strings
// repeat it because each written block declares its own xmlns:qvn.
constexpr std::string_view kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

using test::count;

// The counter named replaced is passed by reference and adds up over calls, so its value depends
// on the order of the lines here.
TEST(PaperRuns, EscapingRunsAndPlainParagraphs) {
    std::uint64_t replaced = 0;
    EXPECT_EQ(escape_xml_text(std::string("a<b & c>\"'\t", 11), replaced), "a&lt;b &amp; c&gt;\"'\t");
    // NUL and vertical tab are not legal in XML 1.0, so each becomes U+FFFD and is counted. The
    // explicit length is needed because the literal starts with NUL. The tab in the call before is
    // legal and adds nothing, which is why the total is 2.
    EXPECT_EQ(escape_xml_text(std::string("\0\x0B", 2), replaced), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(replaced, 2u);
    // Quotes need entities only inside attribute values; the text variant above leaves them as
    // they are.
    EXPECT_EQ(escape_xml_attribute("\"'", replaced), "&quot;&apos;");

    EXPECT_EQ(write_text_run("x", nullptr, nullptr, replaced),
              "<qvn:r><qvn:t xml:space=\"preserve\">x</qvn:t></qvn:r>");
    RunStyle bold_underline;
    bold_underline.bold = bold_underline.underline = true;
    // The sampled properties come from a template and keep their w prefix. The run's own marks go
    // in before the closing tag, so the sampled size and the new bold sit in one rPr.
    ExportParagraphStyle sized{"", "<w:rPr><w:sz w:val=\"24\"/></w:rPr>"};
    EXPECT_EQ(write_text_run("x", &bold_underline, &sized, replaced),
              "<qvn:r><w:rPr><w:sz w:val=\"24\"/><qvn:b/><qvn:u qvn:val=\"single\"/></w:rPr><qvn:t "
              "xml:space=\"preserve\">x</qvn:t></qvn:r>");
    // A self-closing sampled element takes the marks itself: one properties element per run.
    ExportParagraphStyle empty_sample{"", "<w:rPr/>"};
    EXPECT_EQ(write_text_run("x", &bold_underline, &empty_sample, replaced),
              "<qvn:r><w:rPr><qvn:b/><qvn:u qvn:val=\"single\"/></w:rPr><qvn:t xml:space=\"preserve\">x</qvn:t>"
              "</qvn:r>");
    RunStyle both;
    // Both flags at once are written as two vertAlign elements, superscript first; the writer does
    // not choose between them.
    both.superscript = both.subscript = true;
    EXPECT_NE(write_text_run("x", &both, nullptr, replaced)
                  .find("<qvn:rPr><qvn:vertAlign qvn:val=\"superscript\"/><qvn:vertAlign qvn:val=\"subscript\"/>"),
              std::string::npos);

    struct Case {
        const char* text;
        std::size_t paragraphs;
    };
    // CR LF counts as one break and a lone CR as another, so "a\r\nb\rc" gives 3 paragraphs. A
    // trailing newline opens an empty last paragraph, so "x\n" gives 2. Empty text still gives 1,
    // and the prefix appears once however many paragraphs follow.
    for (const Case& c : {Case{"", 1}, Case{"a\r\nb\rc", 3}, Case{"x\n", 2}}) {
        const std::string written = write_plain_paragraphs(kW, "3. ", c.text, nullptr, replaced);
        EXPECT_EQ(count(written, "<qvn:p xmlns:qvn="), c.paragraphs) << c.text;
        EXPECT_EQ(count(written, "3. "), 1u) << c.text;
    }
    EXPECT_EQ(write_plain_paragraphs(kW, "", "", nullptr, replaced),
              "<qvn:p xmlns:qvn=\"" + std::string(kW) +
                  "\"><qvn:r><qvn:t xml:space=\"preserve\"></qvn:t></qvn:r></qvn:p>");
}

TEST(PaperNumbering, NumeralsAndLetters) {
    // Ten is written without a leading one, 21 is tens, ten, units, and from 100 on the function
    // falls back to plain digits.
    const std::pair<std::uint64_t, std::string> numerals[] = {{1, "一"},     {9, "九"},     {10, "十"},
                                                               {12, "十二"}, {20, "二十"}, {21, "二十一"},
                                                               {99, "九十九"}, {100, "100"}};
    for (const auto& [n, text] : numerals) EXPECT_EQ(chinese_section_numeral(n), text) << n;
    // Letters count from zero with no zero digit, as spreadsheet columns do: 26 one-letter names
    // cover 0 to 25 and 676 two-letter names cover 26 to 701, so 702 is the first with three.
    const std::pair<std::uint64_t, std::string> letters[] = {
        {0, "A"}, {25, "Z"}, {26, "AA"}, {27, "AB"}, {701, "ZZ"}, {702, "AAA"}};
    for (const auto& [k, text] : letters) EXPECT_EQ(option_letters(k), text) << k;
}

TEST(QuestionParagraph, PicturesFormulasAndBreaks) {
    // Maps an image id to its relationship id and its size in pixels, which is used when the run
    // gives no size.
    const ExportImageRelationships images{{"big", {"rIdKevranoImage1", 4000, 3000}},
                                          {"wide", {"rIdKevranoImage2", 300, 100}}};
    struct Case {
        ImageRun image;
        std::string extent;
    };
    // The longer side is capped at 2000 pixels: 4000 x 3000 becomes 2000 x 1500, times 9525. A
    // width alone scales the height, so 150 gives 50, and width 2 gives a height of 1. Width 0
    // still yields one pixel each way. A height alone leaves the width as it was: 300 x 10.
    const Case cases[] = {
        {{"big", "a\"b", std::nullopt, std::nullopt}, "cx=\"19050000\" cy=\"14287500\""},
        {{"wide", "", 150, std::nullopt}, "cx=\"1428750\" cy=\"476250\""},
        {{"wide", "", 2, std::nullopt}, "cx=\"19050\" cy=\"9525\""},
        {{"wide", "", 0, std::nullopt}, "cx=\"9525\" cy=\"9525\""},
        {{"wide", "", std::nullopt, 10}, "cx=\"2857500\" cy=\"95250\""},
    };
    for (const Case& c : cases) {
        DocumentCounters counters;
        auto written = write_question_paragraph(kW, "", {c.image, c.image}, nullptr, images, counters);
        ASSERT_TRUE(written);
        // Each drawing states its extent twice, so two pictures give 4 matches.
        EXPECT_EQ(count(*written, c.extent), 4u) << c.extent;
        EXPECT_NE(written->find("<wp:docPr id=\"2\""), std::string::npos);
        // Drawing numbers start at 1 and the counter holds the next free one. Two pictures take
        // ids 1 and 2 and leave 3, which keeps ids distinct as long as the caller passes the same
        // counters on.
        EXPECT_EQ(counters.drawing, 3u);
    }
    DocumentCounters counters;
    auto quoted = write_question_paragraph(kW, "", {cases[0].image}, nullptr, images, counters);
    // The alternative text goes into an attribute, so its quote must be escaped; the name is
    // written in two places of the drawing.
    EXPECT_EQ(count(*quoted, "name=\"a&quot;b\""), 2u);

    // Text inside a formula becomes a math run marked as normal text. The markup in it must come
    // out escaped, or it would close the m:t element early. The math namespace is declared on the
    // m:oMath element itself, so the template need not declare it.
    auto mixed = write_question_paragraph(kW, "1. ", {FormulaRun{"\\text{</m:t>}"}, LineBreakRun{}}, nullptr, images,
                                          counters);
    ASSERT_TRUE(mixed);
    EXPECT_EQ(*mixed, "<qvn:p xmlns:qvn=\"" + std::string(kW) +
                          "\"><qvn:r><qvn:t xml:space=\"preserve\">1. </qvn:t></qvn:r><m:oMath "
                          "xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\"><m:r><m:rPr><m:nor/>"
                          "</m:rPr><m:t>&lt;/m:t&gt;</m:t></m:r></m:oMath><qvn:r><qvn:br/></qvn:r>"
                          "</qvn:p>");
    // One picture without a relationship fails the whole paragraph, even though the text run
    // before it could be written.
    auto missing = write_question_paragraph(kW, "", {TextRun{"x", {}}, ImageRun{"nope", "", {}, {}}}, nullptr, images,
                                            counters);
    ASSERT_FALSE(missing);
    EXPECT_EQ(docx_error_diagnostics(missing.error()).front().code, "PAPER_EXPORT_IMAGE_RELATIONSHIP_MISSING");
}

// Three limits apply in turn: the 2000 pixel cap, then the text width, then the text height. A
// room or body of 0 means that the limit is unknown and is skipped.
TEST(QuestionParagraph, PicturesPastTheRoomAreScaledToIt) {
    const ExportImageRelationships images{{"photo", {"rIdKevranoImage1", 2400, 1600}},
                                          {"small", {"rIdKevranoImage2", 300, 100}},
                                          {"tall", {"rIdKevranoImage3", 360, 2200}}};
    struct Case {
        const char* why;
        ImageRun image;
        std::uint32_t room;
        std::string extent;
        std::uint32_t body = 0;  // the page's text height
    };
    // The photo is first capped to 2000 x 1333 pixels. A room of 8306 twips is 5274310 EMU, and
    // 5274310 * 1333 / 2000 cut to a whole number is 3515327. With a body of 4000 twips the height
    // then drops to 2540000, and the width follows from the already cut values: 5274310 * 2540000
    // / 3515327 gives 3810953. Scaling in one step would give 3810952, so the order shows in the
    // last digit. The last case sits on the limit: 1500 twips are 952500 EMU, the picture's exact
    // height.
    const Case cases[] = {
        {"wide photo to the text width, proportions kept",
         {"photo", "", std::nullopt, std::nullopt},
         8306,
         "cx=\"5274310\" cy=\"3515327\""},
        {"given width wider than the room", {"small", "", 1000, std::nullopt}, 1440, "cx=\"914400\" cy=\"304495\""},
        {"smaller picture keeps its size",
         {"small", "", std::nullopt, std::nullopt},
         8306,
         "cx=\"2857500\" cy=\"952500\""},
        {"no room known", {"photo", "", std::nullopt, std::nullopt}, 0, "cx=\"19050000\" cy=\"12696825\""},
        {"given size past the cap shrinks as a whole", {"photo", "", 2400, 1600}, 0, "cx=\"19050000\" cy=\"12696825\""},
        // 327 x 2000 pixels after the cap, then to the 14570 twips of the bank's page
        {"tall picture to the page's text height",
         {"tall", "", std::nullopt, std::nullopt},
         9638,
         "cx=\"1512693\" cy=\"9251950\"",
         14570},
        {"wide and tall: the tighter side wins",
         {"photo", "", std::nullopt, std::nullopt},
         8306,
         "cx=\"3810953\" cy=\"2540000\"",
         4000},
        {"a picture lower than the page keeps its size",
         {"small", "", std::nullopt, std::nullopt},
         8306,
         "cx=\"2857500\" cy=\"952500\"",
         1500},
    };
    for (const Case& c : cases) {
        DocumentCounters counters;
        counters.text_width_twips = c.room;
        counters.text_height_twips = c.body;
        auto written = write_question_paragraph(kW, "", {c.image}, nullptr, images, counters);
        ASSERT_TRUE(written);
        // One picture, its extent written twice.
        EXPECT_EQ(count(*written, c.extent), 2u) << c.why << "\n" << *written;
    }
}

TEST(ContentBlocks, TablesTakeTheTextWidthAndFitTheirPictures) {
    const ExportImageRelationships images{{"photo", {"rIdKevranoImage1", 2400, 1200}}};
    // This cell spans two columns, so the first row's two cells cover the same three columns as
    // the second row's three.
    RichTableCell wide{{RichParagraph{{ImageRun{"photo", "", std::nullopt, std::nullopt}}}}, 2, 1};
    RichTableCell one{{RichParagraph{}}, 1, 1};
    const RichTable table{{{wide, one}, {one, one, one}}};
    DocumentCounters counters;
    counters.text_width_twips = 8306;
    auto written = write_content_blocks(kW, "", {table}, nullptr, images, counters);
    ASSERT_TRUE(written);
    // A fixed layout with explicit widths makes the table as wide as the text area, whatever the
    // cells hold.
    EXPECT_NE(written->find("<qvn:tblW qvn:w=\"8306\" qvn:type=\"dxa\"/>"), std::string::npos) << *written;
    EXPECT_NE(written->find("<qvn:tblLayout qvn:type=\"fixed\"/>"), std::string::npos);
    // The picture's columns take what the empty one leaves it: room for three characters.
    EXPECT_NE(written->find("<qvn:tblGrid><qvn:gridCol qvn:w=\"3685\"/><qvn:gridCol qvn:w=\"3685\"/>"
                            "<qvn:gridCol qvn:w=\"936\"/></qvn:tblGrid>"),
              std::string::npos)
        << *written;
    // Cell widths must agree with the grid: the spanning cell gets 3685 + 3685 = 7370, the second
    // row repeats 3685 twice, and the 936 column appears once in each row. 936 is three characters
    // of 240 twips plus 216 for the margins.
    EXPECT_EQ(count(*written, "<qvn:tcW qvn:w=\"7370\" qvn:type=\"dxa\"/>"), 1u);
    EXPECT_EQ(count(*written, "<qvn:tcW qvn:w=\"3685\" qvn:type=\"dxa\"/>"), 2u);
    EXPECT_EQ(count(*written, "<qvn:tcW qvn:w=\"936\" qvn:type=\"dxa\"/>"), 2u);
    // The picture fits its two-column cell less the cell margins: (7370 - 216) twips.
    EXPECT_EQ(count(*written, "cx=\"4542790\" cy=\"2271395\""), 2u);
    // Pictures in a cell are fitted to the cell's room, yet the caller's text width must come back
    // unchanged, or blocks written after the table would be sized to a cell.
    EXPECT_EQ(counters.text_width_twips, 8306u);
}

// Reads the column widths in order from the written table grid. std::stoul stops at the closing
// quote, so passing the rest of the string is enough; it throws if no digit follows the mark. The
// search resumes one character past the last match.
std::vector<std::uint32_t> grid_columns(const std::string& table) {
    std::vector<std::uint32_t> widths;
    const std::string mark = "<qvn:gridCol qvn:w=\"";
    for (std::size_t at = table.find(mark); at != std::string::npos; at = table.find(mark, at + 1))
        widths.push_back(static_cast<std::uint32_t>(std::stoul(table.substr(at + mark.size()))));
    return widths;
}

// A formula, which readers do not break, gets the width it is drawn in; a label column stays
// narrow; text wraps; the table never passes the room.
TEST(ContentBlocks, ColumnsShareTheWidthByWhatTheyHold) {
    const auto text = [](std::string t) { return RichTableCell{{RichParagraph{{TextRun{std::move(t), {}}}}}, 1, 1}; };
    const auto formula = [](std::string latex) {
        return RichTableCell{{RichParagraph{{FormulaRun{std::move(latex)}}}}, 1, 1};
    };
    const RichTableCell hyperbola = formula("\\frac{x^{2}}{a^{2}}-\\frac{y^{2}}{3}=1(a>0)");
    // Forty words make 200 characters, too many for one line of the room, so the text column has
    // to wrap instead of pushing the formula below its width.
    std::string words;
    for (int i = 0; i < 40; ++i) words += "word ";
    struct Case {
        const char* why;
        RichTable table;
        std::size_t formula_column;
    };
    const Case cases[] = {
        {"six columns, one wide formula",
         {{{text("方程"), hyperbola, formula("x^2"), formula("y^2"), text("甲"), text("乙")},
           {text("答"), text(""), text(""), text(""), text(""), text("")}}},
         1},
        {"a long text beside the formula wraps", {{{text(words), hyperbola}}}, 1},
        {"Chinese text breaks anywhere",
         {{{hyperbola, text("这是一段很长的题干文字，" + std::string("用来说明表格里文字可以换行"))}}},
         0},
    };
    for (const Case& c : cases) {
        DocumentCounters counters;
        counters.text_width_twips = 9638;
        auto written = write_content_blocks(kW, "", {c.table}, nullptr, {}, counters);
        ASSERT_TRUE(written);
        const auto widths = grid_columns(*written);
        std::uint32_t sum = 0;
        for (const std::uint32_t w : widths) sum += w;
        // The shares must add up to the room exactly; twips lost or gained by rounding would show
        // here.
        EXPECT_EQ(sum, 9638u) << c.why;
        // Drawn at 12 points the formula is about 8 em wide: 1920 twips and the margins.
        EXPECT_GE(widths[c.formula_column], 2136u) << c.why << "\n" << *written;
        // Even a column with one character or with blank text keeps a usable minimum.
        for (const std::uint32_t w : widths) EXPECT_GE(w, 900u) << c.why;
    }
    DocumentCounters counters;
    counters.text_width_twips = 9638;
    const auto six = grid_columns(*write_content_blocks(kW, "", {cases[0].table}, nullptr, {}, counters));
    EXPECT_LT(six[0], six[1]);
    EXPECT_EQ(six[4], six[5]);  // the same content, the same width
}

TEST(ContentBlocks, PrefixTablesAndEmptySlots) {
    DocumentCounters counters;
    const ExportImageRelationships none;
    // With no blocks at all the prefix still gets a paragraph, so a question number is not lost.
    auto empty = write_content_blocks(kW, "1. ", {}, nullptr, none, counters);
    EXPECT_EQ(*empty, "<qvn:p xmlns:qvn=\"" + std::string(kW) +
                          "\"><qvn:r><qvn:t xml:space=\"preserve\">1. </qvn:t></qvn:r></qvn:p>");
    RichTableCell wide{{RichParagraph{{TextRun{"a", {}}}}}, 2, 1};
    RichTableCell one{{RichParagraph{}}, 1, 1};
    const RichTable table{{{wide, one}, {one, one, one}}};
    // A table cannot carry the prefix in its own markup, so a leading table gets a separate
    // paragraph with the number before it.
    auto leading = write_content_blocks(kW, "1. ", {table, RichParagraph{{TextRun{"b", {}}}}}, nullptr, none, counters);
    ASSERT_TRUE(leading);
    EXPECT_TRUE(leading->starts_with("<qvn:p xmlns:qvn=\"" + std::string(kW) +
                                     "\"><qvn:r><qvn:t xml:space=\"preserve\">1. </qvn:t></qvn:r></qvn:p><qvn:tbl"));
    // These counters have no text width set, and the columns then take a fixed 1440 twips each.
    // The spanning cell shows up once as gridSpan, and the 6 matches are the table's outer and
    // inner borders.
    EXPECT_EQ(count(*leading, "<qvn:gridCol qvn:w=\"1440\"/>"), 3u);
    EXPECT_EQ(count(*leading, "<qvn:gridSpan qvn:val=\"2\"/>"), 1u);
    EXPECT_EQ(count(*leading, "qvn:val=\"single\" qvn:sz=\"4\" qvn:color=\"000000\""), 6u);
    // An empty first paragraph still takes the prefix, so it is not repeated before the table. A
    // table without rows is written with one grid column.
    auto second = write_content_blocks(kW, "1. ", {RichParagraph{}, RichTable{}}, nullptr, none, counters);
    EXPECT_EQ(count(*second, "1. "), 1u);
    EXPECT_EQ(count(*second, "<qvn:gridCol"), 1u);
}

// Wraps a body in a minimal document and adds an empty final sectPr. Tests that measure sections
// must allow for that extra section. The namespace can be swapped to build strict documents.
std::string document_with(std::string_view body, std::string_view ns = kW) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document xmlns:w=\"" + std::string(ns) + "\"><w:body>" +
           std::string(body) + "<w:sectPr/></w:body></w:document>";
}

// A paragraph whose whole text is the marker, the form that the writer accepts as an anchor.
std::string marker(std::string_view name) { return "<w:p><w:r><w:t>{{" + std::string(name) + "}}</w:t></w:r></w:p>"; }

// Builds a question with one stem, one option and no explanation. Without an answer text it gets
// two spaces and a line break, which must count as blank although the block list is not empty.
PaperExportQuestion question(std::string type, std::string answer = "") {
    PaperExportQuestion q;
    q.type_code = type;
    q.type_label = type + "题";
    q.stem_blocks = {RichParagraph{{TextRun{"stem", {}}}}};
    q.option_blocks = {{RichParagraph{{TextRun{"o", {}}}}}};
    if (!answer.empty()) q.answer_blocks = {RichParagraph{{TextRun{answer, {}}}}};
    else q.answer_blocks = {RichParagraph{{TextRun{"  ", {}}, LineBreakRun{}}}};
    return q;
}

TEST(PaperDocument, SectionsNumbersAndModes) {
    PaperExportContent content;
    content.title = "期中\n试卷";
    // Sections are runs of neighbouring questions with the same type, not groups by type: A A B A
    // gives three sections, and the last A opens a new one.
    content.questions = {question("A", "ans"), question("A"), question("B"), question("A")};
    content.content_mode = ExportContentMode::PaperAnswersExplanations;
    const std::string doc = document_with(marker("KX_TITLE") + marker("KX_QUESTIONS") + marker("KX_ANSWERS"));
    auto out = write_paper_document(doc, content, {}, nullptr, standard_docx_limits(false));
    ASSERT_TRUE(out) << out.error().display();
    const std::string& xml = out->document_xml;
    for (const char* heading : {"一、A题：本题共2个小题，每小题      分。共      分。", "二、B题：本题共1个小题",
                                "三、A题：本题共1个小题"})
        EXPECT_EQ(count(xml, heading), 1u) << heading;
    // Question numbers run on across sections, so the single question of the third section is
    // number 4.
    EXPECT_NE(xml.find(">4. </qvn:t>"), std::string::npos);
    // The line break in the title splits it into two separate runs of text, in order.
    EXPECT_LT(xml.find(">期中</qvn:t>"), xml.find(">试卷</qvn:t>"));
    EXPECT_LT(xml.find(">参考答案<"), xml.find(">题目解析<"));
    EXPECT_EQ(count(xml, "（未填写）"), 7u);  // three blank answers and four explanations
    EXPECT_EQ(count(xml, "{{KX_"), 0u);
    // The list of anchors is not in document order: the title stands first in the body and last
    // here.
    EXPECT_EQ(out->replaced_anchors, (std::vector<std::string>{"KX_ANSWERS", "KX_QUESTIONS", "KX_TITLE"}));
    EXPECT_EQ(out->diagnostics.front().code, "PAPER_EXPORT_RICH_CONTENT_WRITTEN");
    // No style roles were passed, which is reported as a diagnostic and does not stop the export.
    EXPECT_EQ(out->diagnostics.back().code, "PAPER_EXPORT_STYLE_PROFILE_MISSING");

    content.content_mode = ExportContentMode::AnswersOnly;
    content.omit_empty_placeholder = true;
    // In this mode the answers go to the questions anchor, without section or answer headings.
    // Blank answers leave no placeholder because of omit_empty_placeholder. The title has no
    // anchor in this template, which yields a diagnostic and not an error.
    auto answers = write_paper_document(document_with(marker("KX_QUESTIONS")), content, {}, nullptr,
                                        standard_docx_limits(false));
    ASSERT_TRUE(answers);
    EXPECT_EQ(count(answers->document_xml, "本题共"), 0u);
    EXPECT_EQ(count(answers->document_xml, "参考答案"), 0u);
    EXPECT_EQ(count(answers->document_xml, "（未填写）"), 0u);
    EXPECT_EQ(answers->diagnostics[1].code, "PAPER_EXPORT_STYLE_PROFILE_MISSING");
    EXPECT_EQ(answers->diagnostics.back().code, "PAPER_EXPORT_TITLE_ANCHOR_MISSING");

    // Roles fall back along their chains: stems take sectionHeading when question and option are absent.
    const PaperStyleRoles roles{{"sectionHeading", {"<w:pPr><w:jc w:val=\"center\"/></w:pPr>", ""}}};
    content.content_mode = ExportContentMode::PaperOnly;
    auto styled = write_paper_document(document_with(marker("KX_QUESTIONS")), content, {}, &roles,
                                       standard_docx_limits(false));
    ASSERT_TRUE(styled);
    // Three section headings and four stems are centred. An option paragraph that took the style
    // as well would raise the count.
    EXPECT_EQ(count(styled->document_xml, "<w:jc w:val=\"center\"/>"), 3u + 4u);
}

TEST(PaperDocument, TemplateRefusals) {
    PaperExportContent content;
    content.questions = {question("A", "x")};
    struct Case {
        const char* why;
        std::string document;
        std::string code;
    };
    // Each template has one defect, and the first diagnostic must name it. A marker counts as
    // stray when it shares its paragraph with other text, and a content control tagged as an
    // anchor is refused when it sits inside a paragraph.
    const Case cases[] = {
        {"no root", "<?xml version=\"1.0\"?><x/>", "PAPER_EXPORT_DOCUMENT_ROOT_MISSING"},
        {"foreign root", "<d:document xmlns:d=\"urn:x\"/>", "PAPER_EXPORT_WORD_NAMESPACE_UNSUPPORTED"},
        {"no questions anchor", document_with(marker("KX_TITLE")), "DOCX_TEMPLATE_ANCHOR_MISSING"},
        {"unknown anchor", document_with(marker("KX_QUESTIONS") + marker("KX_FOOTER")),
         "PAPER_EXPORT_UNKNOWN_TEMPLATE_ANCHOR"},
        {"stray marker", document_with(marker("KX_QUESTIONS") + "<w:p><w:r><w:t>a {{KX_TITLE}}</w:t></w:r></w:p>"),
         "PAPER_EXPORT_UNREGISTERED_VISIBLE_MARKER"},
        {"inline control",
         document_with("<w:p><w:sdt><w:sdtPr><w:tag w:val=\"KX_QUESTIONS\"/></w:sdtPr><w:sdtContent><w:r><w:t>q"
                       "</w:t></w:r></w:sdtContent></w:sdt></w:p>"),
         "PAPER_EXPORT_INLINE_ANCHOR_UNSUPPORTED"},
    };
    for (const Case& c : cases) {
        auto out = write_paper_document(c.document, content, {}, nullptr, standard_docx_limits(false));
        ASSERT_FALSE(out) << c.why;
        const auto diagnostics = docx_error_diagnostics(out.error());
        ASSERT_FALSE(diagnostics.empty()) << c.why;
        EXPECT_EQ(diagnostics.front().code, c.code) << c.why << ": " << diagnostics.front().message;
    }
    auto strict = write_paper_document(document_with(marker("KX_QUESTIONS"), "http://purl.oclc.org/ooxml/wordprocessingml/main"),
                                       content, {}, nullptr, standard_docx_limits(false));
    ASSERT_TRUE(strict);
    // The prefix qvn must be bound to the template's own namespace; with the transitional one, the
    // inserted elements would not belong to a strict document.
    EXPECT_NE(strict->document_xml.find("xmlns:qvn=\"http://purl.oclc.org/ooxml/wordprocessingml/main\""),
              std::string::npos);
    // A body past the generated-document limit fails with the limit error.
    DocxLimits small = standard_docx_limits(false);
    // The template alone is well below 2000 bytes, so the limit is met by the generated text of
    // the 20 questions and not by the input.
    small.max_xml_part_bytes = 2000;
    content.questions.resize(20, question("A", "x"));
    auto big = write_paper_document(document_with(marker("KX_QUESTIONS")), content, {}, nullptr, small);
    ASSERT_FALSE(big);
    ASSERT_NE(big.error().as<DocxPackageError::LimitExceeded>(), nullptr);
    EXPECT_EQ(big.error().as<DocxPackageError::LimitExceeded>()->what, "generated word/document.xml");
}

// Zips the given parts in the given order into the byte form that the package functions take.
base::Bytes package(const std::vector<std::pair<std::string, std::string>>& parts) {
    std::vector<test::FixtureEntry> entries;
    for (const auto& [name, data] : parts) entries.push_back(test::entry(name, data));
    const std::string bytes = test::zip_bytes(entries);
    return base::Bytes(bytes.begin(), bytes.end());
}

ExportImage image(std::string id, std::string mime = "image/png") { return {id, mime, {1, 2}, 10, 20}; }

TEST(PackageImages, NumbersRelationshipsAndContentTypes) {
    const std::string types =
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"PNG\" "
        "ContentType=\"image/png\"/></Types>";
    const std::string rels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
        "Id='rIdKevranoImage1' Type='x' Target='y'/></Relationships>";
    auto plain = build_export_package_edits(package({{"[Content_Types].xml", types}}), {image("b"), image("a")});
    ASSERT_TRUE(plain) << plain.error();
    // Numbers follow the sorted image ids, not the order of the list: b comes first in the input,
    // yet a gets 1.
    EXPECT_EQ(plain->image_relationships.at("a").relationship_id, "rIdKevranoImage1");
    EXPECT_EQ(plain->image_relationships.at("b").relationship_id, "rIdKevranoImage2");
    EXPECT_TRUE(plain->added_parts.contains("word/media/kevrano-image-1.png"));
    EXPECT_TRUE(plain->added_parts.contains("word/_rels/document.xml.rels"));  // the template had none
    // The content types part is among the replaced ones even when it gains no entry. Extensions
    // compare without regard to case, so the declared PNG covers the .png file.
    const auto& new_types = plain->replaced_parts.at("[Content_Types].xml");
    EXPECT_EQ(count(std::string(new_types.begin(), new_types.end()), "Extension="), 1u);  // PNG already declared

    // The template already uses number 1, both as a media name and as a relationship id. Moving on
    // by the number of images avoids the places of the others: b keeps 2 and c keeps 3.
    auto taken = build_export_package_edits(
        package({{"[Content_Types].xml", types}, {"word/media/kevrano-image-1.png", "x"},
                 {"word/_rels/document.xml.rels", rels}}),
        {image("a"), image("b"), image("c", "image/jpeg")});
    ASSERT_TRUE(taken) << taken.error();
    EXPECT_TRUE(taken->added_parts.contains("word/media/kevrano-image-4.png"));  // 1 taken, 1 + 3
    EXPECT_EQ(taken->image_relationships.at("a").relationship_id, "rIdKevranoImage4");
    EXPECT_EQ(taken->image_relationships.at("b").relationship_id, "rIdKevranoImage2");
    EXPECT_TRUE(taken->added_parts.contains("word/media/kevrano-image-3.jpg"));
    EXPECT_TRUE(taken->replaced_parts.contains("word/_rels/document.xml.rels"));
    const auto& jpeg_types = taken->replaced_parts.at("[Content_Types].xml");
    EXPECT_NE(std::string(jpeg_types.begin(), jpeg_types.end()).find("<Default Extension=\"jpg\" ContentType=\"image/jpeg\"/>"),
              std::string::npos);

    // New relationships are inserted before the root's end tag, so a self-closing root is refused.
    auto closed = build_export_package_edits(
        package({{"[Content_Types].xml", types}, {"word/_rels/document.xml.rels", "<Relationships/>"}}), {image("a")});
    EXPECT_EQ(closed.error(), "模板 XML 缺少根元素结束标签");
    EXPECT_EQ(build_export_package_edits(package({{"a", "b"}}), {image("a")}).error(), "模板缺少 [Content_Types].xml");
    // With no images the package is not read at all: three bytes that form no zip still succeed,
    // with no edits.
    auto nothing = build_export_package_edits(base::Bytes{1, 2, 3}, {});
    EXPECT_TRUE(nothing && nothing->added_parts.empty() && nothing->replaced_parts.empty());
}

TEST(PackageImages, APackagePastTheLimitIsRefusedBeforeWriting) {
    constexpr std::uint64_t kMiB = 1024 * 1024;
    const std::vector<ExportImage> two{{"a", "image/png", Bytes(kMiB, 1), 1, 1}, {"b", "image/jpeg", Bytes(kMiB, 2), 1, 1}};
    // The estimate is the template size plus the image bytes, 98 + 1 + 1 MiB. Exactly the limit is
    // still allowed.
    EXPECT_EQ(export_package_size_refusal(98 * kMiB, two, 100 * kMiB), std::nullopt);
    EXPECT_EQ(export_package_size_refusal(200 * kMiB, two, 100 * kMiB),
              "导出内容中的图片和模板合计约 202.0 MB，超过单个 Word 文件 100 MB 的安全上限。");
    // One byte over is refused, though the message rounds to 100.0 MB. An MB in the text is 1024 *
    // 1024 bytes.
    EXPECT_EQ(export_package_size_refusal(98 * kMiB + 1, two, 100 * kMiB),
              "导出内容中的图片和模板合计约 100.0 MB，超过单个 Word 文件 100 MB 的安全上限。");
}

TEST(PageSetup, EveryPageSizeElementGetsThePaperSize) {
    struct Case {
        const char* why;
        std::string section;
        std::uint32_t width, height;
        std::string expected;  // a fragment of the result, or the refusal's code
    };
    // Old size and orientation attributes are dropped and the new ones follow those that remain.
    // Landscape is written only when the width exceeds the height, so 5000 x 5000 has no
    // orientation. The bounds are inclusive: 1000 and 100000 pass, 999 and 100001 do not.
    // Unprefixed attributes belong to no namespace, so the element in the default namespace needs
    // a prefix, and w is bound anew on it.
    const Case cases[] = {
        {"attributes kept in order", "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\" w:code=\"1\"/></w:sectPr>", 11906,
         16838, "<w:pgSz w:code=\"1\" w:w=\"11906\" w:h=\"16838\"/>"},
        {"landscape", "<w:sectPr><w:pgSz w:w=\"1\" w:h=\"2\"/></w:sectPr>", 16838, 11906,
         "<w:pgSz w:w=\"16838\" w:h=\"11906\" w:orient=\"landscape\"/>"},
        {"portrait drops the orientation", "<w:sectPr><w:pgSz w:orient=\"landscape\" w:w=\"1\" w:h=\"2\"/></w:sectPr>",
         5000, 5000, "<w:pgSz w:w=\"5000\" w:h=\"5000\"/>"},
        {"other prefix", "<w:sectPr><x:pgSz xmlns:x=\"" + std::string(kW) + "\" x:w=\"1\"/></w:sectPr>", 1000, 100000,
         "<x:pgSz xmlns:x=\"" + std::string(kW) + "\" x:w=\"1000\" x:h=\"100000\"/>"},
        {"default namespace, w unbound there",
         "<w:sectPr><pgSz xmlns=\"" + std::string(kW) + "\" xmlns:w=\"urn:other\" w=\"1\"/></w:sectPr>", 2000, 3000,
         "<pgSz xmlns=\"" + std::string(kW) + "\" xmlns:w=\"" + std::string(kW) + "\" w:w=\"2000\" w:h=\"3000\"/>"},
        {"too small", "<w:sectPr><w:pgSz/></w:sectPr>", 999, 2000, "PAPER_PAGE_SETUP_INVALID"},
        {"too large", "<w:sectPr><w:pgSz/></w:sectPr>", 2000, 100001, "PAPER_PAGE_SETUP_INVALID"},
        {"none", "<w:sectPr/>", 2000, 2000, "PAPER_PAGE_SETUP_ELEMENT_MISSING"},
        {"foreign pgSz", "<w:sectPr><o:pgSz xmlns:o=\"urn:o\"/></w:sectPr>", 2000, 2000,
         "PAPER_PAGE_SETUP_ELEMENT_MISSING"},
    };
    for (const Case& c : cases) {
        auto out = apply_paper_page_setup(document_with(c.section), c.width, c.height);
        // Refusal codes start with PAPER_ and markup fragments with "<", so one field can serve
        // both kinds of case.
        if (c.expected.starts_with("PAPER_")) {
            ASSERT_FALSE(out) << c.why;
            EXPECT_EQ(docx_error_diagnostics(out.error()).front().code, c.expected) << c.why;
            continue;
        }
        ASSERT_TRUE(out) << c.why << ": " << out.error().display();
        EXPECT_NE(out->find(c.expected), std::string::npos) << c.why << "\n" << *out;
        // The edited text must still parse, which catches duplicate attributes or an undeclared
        // prefix that a fragment search would miss.
        EXPECT_TRUE(parse_document_xml(*out, standard_docx_limits(false))) << c.why;
    }
    // Covers two paragraph sections and the body's own one, with the element self-closing, with an
    // end tag, and without attributes.
    const std::string three = document_with("<w:p><w:pPr><w:sectPr><w:pgSz w:w=\"1\"/></w:sectPr></w:pPr></w:p><w:p><w:pPr>"
                                            "<w:sectPr><w:pgSz w:w=\"1\"></w:pgSz></w:sectPr></w:pPr></w:p><w:sectPr><w:pgSz/></w:sectPr>");
    EXPECT_EQ(count(apply_paper_page_setup(three, 11906, 16838).value(), "w:w=\"11906\" w:h=\"16838\""), 3u);
}

TEST(PageSetup, TextWidthOfTheNarrowestSection) {
    struct Case {
        const char* why;
        std::string sections;
        std::optional<std::uint32_t> page;
        std::uint32_t expected;
    };
    const std::string a4 = "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" "
                           "w:right=\"1800\" w:bottom=\"1440\" w:left=\"1800\" w:gutter=\"0\"/></w:sectPr>";
    // The width is the page less left, right and gutter: 11906 - 1800 - 1800 = 8306, and 12240 -
    // 1440 - 1440 - 360 = 9000. A missing or unreadable value takes the default of an A4 page with
    // 1800 at each side. With several sections the smallest result counts, so a picture fits in
    // any of them. The result does not fall below 1440, as 3000 - 4000 shows.
    const Case cases[] = {
        {"A4 with Word's margins", a4, std::nullopt, 8306},
        {"the paper's page replaces the template's", a4, 16838, 13238},
        {"gutter counts, a negative one does not",
         "<w:sectPr><w:pgSz w:w=\"12240\"/><w:pgMar w:left=\"1440\" w:right=\"1440\" w:gutter=\"360\"/></w:sectPr>",
         std::nullopt, 9000},
        {"narrowest of two sections",
         "<w:p><w:pPr><w:sectPr><w:pgSz w:w=\"16838\"/><w:pgMar w:left=\"1000\" w:right=\"1000\"/></w:sectPr>"
         "</w:pPr></w:p>" + a4,
         std::nullopt, 8306},
        {"nothing said: A4 with Word's margins", "<w:sectPr/>", std::nullopt, 8306},
        {"unreadable margins take the default", "<w:sectPr><w:pgSz w:w=\"11906\"/><w:pgMar w:left=\"1in\"/></w:sectPr>",
         std::nullopt, 8306},
        {"margins wider than the page", "<w:sectPr><w:pgSz w:w=\"3000\"/><w:pgMar w:left=\"2000\" w:right=\"2000\"/></w:sectPr>",
         std::nullopt, 1440},
        {"foreign sectPr ignored",
         "<o:sectPr xmlns:o=\"urn:o\"><o:pgSz o:w=\"2000\"/></o:sectPr>" + a4, std::nullopt, 8306},
    };
    for (const Case& c : cases) {
        // document_with adds an empty body section, which takes the default page.
        const std::string doc = "<w:document xmlns:w=\"" + std::string(kW) + "\"><w:body>" + c.sections + "</w:body></w:document>";
        EXPECT_EQ(section_text_area(doc, {c.page, std::nullopt}).width_twips, c.expected) << c.why;
    }
}

TEST(PageSetup, TextHeightOfTheLowestSection) {
    struct Case {
        const char* why;
        std::string sections;
        PageSize page;
        std::uint32_t expected;
    };
    // The height is the page less top and bottom: 16838 - 1134 - 1134 = 14570, and 16838 - 1440 -
    // 1440 = 13958 by default. A top margin of -2000 takes away 2000 just as a positive one would:
    // 16838 - 2000 - 1000 = 13838. The floor is again 1440.
    const Case cases[] = {
        {"the bank's page",
         "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1134\" w:bottom=\"1134\"/>"
         "</w:sectPr>",
         {},
         14570},
        {"nothing said: A4 with Word's margins", "<w:sectPr/>", {}, 13958},
        {"the paper's landscape page replaces the template's",
         "<w:sectPr><w:pgSz w:h=\"16838\"/></w:sectPr>",
         {16838, 11906},
         9026},
        {"a negative top margin counts by its size",
         "<w:sectPr><w:pgSz w:h=\"16838\"/><w:pgMar w:top=\"-2000\" w:bottom=\"1000\"/></w:sectPr>",
         {},
         13838},
        {"lowest of two sections",
         "<w:p><w:pPr><w:sectPr><w:pgSz w:w=\"16838\" w:h=\"11906\"/></w:sectPr></w:pPr></w:p><w:sectPr/>",
         {},
         9026},
        {"margins taller than the page",
         "<w:sectPr><w:pgSz w:h=\"3000\"/><w:pgMar w:top=\"2000\" w:bottom=\"2000\"/>"
         "</w:sectPr>",
         {},
         1440},
    };
    for (const Case& c : cases) {
        // Built by hand because the empty section from document_with would count as a section of
        // 13958 and hide the 14570 case.
        const std::string doc =
            "<w:document xmlns:w=\"" + std::string(kW) + "\"><w:body>" + c.sections + "</w:body></w:document>";
        EXPECT_EQ(section_text_area(doc, c.page).height_twips, c.expected) << c.why;
    }
}

TEST(BuiltinBankTemplate, FivePartsInOrderWithTheirBytes) {
    auto built = build_builtin_bank_template();
    ASSERT_TRUE(built);
    auto reader = base::zip::ZipReader::open(base::zip::span_source(*built));
    ASSERT_TRUE(reader);
    // Byte lengths of the uncompressed part texts, in package order. Any edit that changes a
    // part's length must change its number here too.
    const std::size_t sizes[] = {557, 298, 383, 288, 425};
    ASSERT_EQ(reader->entries().size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        const auto& part = builtin_bank_template_parts()[i];
        EXPECT_EQ(reader->entries()[i].name, part.name);
        EXPECT_EQ(part.text.size(), sizes[i]) << part.name;
        // The cap of 1 MiB is far above the largest part, so the read returns the whole text for
        // the comparison.
        auto data = base::zip::read_entry_capped(*reader, i, 1 << 20);
        ASSERT_TRUE(data);
        EXPECT_EQ(std::string(data->begin(), data->end()), part.text);
    }
}

}  // namespace
}  // namespace kevrano::docx
