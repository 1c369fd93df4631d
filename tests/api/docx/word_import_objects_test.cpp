// Word files holding what the bank does not keep as it stands (a MathType object inside an Office
// Math formula or a text box or a tracked deletion, a relationship no object uses, a chart with its
// workbook, an embedded Visio drawing): each imports, with every other formula in.
#include <gtest/gtest.h>

#include <string>

#include "support/command_database.hpp"
#include "support/docx_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::test {
namespace {

using Json = base::codec::Json;

// The fragments built here use prefixes they do not declare, so they count on the markup that
// docx_bytes puts around the body to bind them.
std::string paragraph(const std::string& inner) { return "<w:p>" + inner + "</w:p>"; }
// Without xml:space the blank at the end of "1. " could be dropped, and the expected paragraph
// texts depend on it.
std::string text_run(const std::string& text) { return "<w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>"; }
std::string omml(const std::string& inner) { return "<m:oMath>" + inner + "</m:oMath>"; }
std::string math_run(const std::string& text) { return "<m:r><m:t>" + text + "</m:t></m:r>"; }
// Stands in the first paragraph of each object row and must come out as \frac{a}{b}, which shows
// that the formulas around an unreadable object survive.
const std::string kFraction = "<m:f><m:num>" + math_run("a") + "</m:num><m:den>" + math_run("b") + "</m:den></m:f>";

// An OLE object as Word writes it: a VML preview picture, then the object.
std::string object(const std::string& id, const std::string& prog_id = "Equation.DSMT4") {
    // The preview picture is always rId20, so a document that uses this object has to define that
    // relationship besides the one passed as id.
    return "<w:object w:dxaOrig=\"600\" w:dyaOrig=\"300\"><v:shape id=\"_x0000_i1025\" type=\"#_x0000_t75\" "
           "style=\"width:30pt;height:15pt\" o:ole=\"\"><v:imagedata r:id=\"rId20\" o:title=\"\"/></v:shape>"
           "<o:OLEObject Type=\"Embed\" ProgID=\"" + prog_id + "\" ShapeID=\"_x0000_i1025\" DrawAspect=\"Content\" "
           "ObjectID=\"_1700000001\" r:id=\"" + id + "\"/></w:object>";
}
// Kept apart from object() because one row needs the object inside a math run instead of a text
// run.
std::string object_run(const std::string& id, const std::string& prog_id = "Equation.DSMT4") {
    return "<w:r>" + object(id, prog_id) + "</w:r>";
}
// Built from the inside out: characters, a line, the equation, its native data, and the compound
// file that holds it. The ASCII text is also the LaTeX expected back, as with x+1.
std::string equation_part(const std::string& ascii) {
    return compound_file(mtef::native(mtef::equation(mtef::line(mtef::chars(ascii)))));
}
std::string chart_drawing(const std::string& id) {
    // Declares the wp and c prefixes on the spot. The id names a relationship of the document,
    // which leads to the chart part.
    return "<w:r><w:drawing><wp:inline xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\">"
           "<wp:extent cx=\"5486400\" cy=\"3200400\"/><wp:docPr id=\"1\" name=\"图表 1\"/><a:graphic><a:graphicData "
           "uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart "
           "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" r:id=\"" + id +
           "\"/></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
}

// GoogleTest makes a new fixture object for each test, so the folder and the database are fresh in
// each one, but shared by all rows within a test.
class WordImportObjects : public ::testing::Test {
protected:
    // Each call overwrites the same file. The name is not ASCII, so the path also has to pass
    // through the JSON request unharmed. The answer is returned whole, so that a failed check can
    // print it.
    Json begin(const std::string& bytes) {
        const auto path = files_.path() / "试卷.docx";
        write_file(path, bytes);
        return Json::parse(db_.call("begin_word_import", Json{{"request", Json{{"inputPath", path.string()}}}}));
    }

    TempDir files_;
    CommandDatabase db_;
};

TEST_F(WordImportObjects, OnlyWhatCannotBeReadIsLeftOut) {
    const std::string ole = "oleObject";
    struct Row {
        const char* why;
        // Placed after the fraction and the x+1 object, so whatever stands for it comes last in
        // the expected text.
        std::string shape;                           // at the end of the first paragraph
        std::string relationships;                   // besides the body's equation and its preview
        std::map<std::string, std::string> parts;    // besides those two
        // Each imported formula is one U+FFFC in the text, and something left out is a note in
        // square brackets. The first row has three marks, for the fraction, x+1 and y, and then
        // the note.
        std::string text;                            // the first paragraph as imported
        std::vector<std::string> latex;              // every formula of the document
        // The complete list in order, so an extra warning fails the row, and an empty list means
        // that none may appear.
        std::vector<std::pair<std::string, std::string>> warnings;  // code, message
    };
    // The warnings quote the paragraph with [公式] for each formula. This one has two, so the first
    // row, whose paragraph holds three, spells out its own.
    const std::string inside = "第 1 段（“1. [公式][公式]”）";
    // Some parts hold text like "not even read" in place of a real file, so those rows also show
    // that the import succeeds without valid content there. The tracked deletion and the unused
    // relationship carry the same relationship and part; only the one with no object in the body
    // is warned about.
    const Row rows[] = {
        {"a MathType object inside an Office Math formula",
         omml(math_run("y") + "<m:r>" + object("rId6") + "</m:r>"),
         relationship("rId6", ole, "embeddings/oleObject2.bin"),
         {{"word/embeddings/oleObject2.bin", equation_part("z")}},
         "1. \uFFFC\uFFFC\uFFFC[MathType 公式未导入]",
         {"\\frac{a}{b}", "x+1", "y"},
         {{"DOCX_FORMULA_OBJECT_LEFT_OUT",
           "第 1 段（“1. [公式][公式][公式]”）的 Word 公式中嵌有一个 MathType 公式，它没有导入：Word "
           "公式里嵌入的对象无法读取。这个 Word 公式的其余部分和文档的其余内容照常导入，该处显示为“[MathType "
           "公式未导入]”。"}}},
        {"a MathType object in a text box",
         "<w:r><w:pict><v:shape><v:textbox><w:txbxContent>" + paragraph(object_run("rId6")) +
             "</w:txbxContent></v:textbox></v:shape></w:pict></w:r>",
         relationship("rId6", ole, "embeddings/oleObject2.bin"),
         {{"word/embeddings/oleObject2.bin", equation_part("z")}},
         "1. \uFFFC\uFFFC",
         {"\\frac{a}{b}", "x+1"},
         {{"DOCX_TEXT_BOX_LEFT_OUT", "文本框中的 1 个公式和文字未导入：导入只读取正文段落和表格。"}}},
        {"a MathType object in a tracked deletion",
         "<w:del w:id=\"1\" w:author=\"教师\" w:date=\"2024-03-01T08:00:00Z\">" + object_run("rId6") + "</w:del>",
         relationship("rId6", ole, "embeddings/oleObject2.bin"),
         {{"word/embeddings/oleObject2.bin", "not even read"}},
         "1. \uFFFC\uFFFC",
         {"\\frac{a}{b}", "x+1"},
         {}},
        {"an OLE relationship no object uses",
         "",
         relationship("rId6", ole, "embeddings/oleObject2.bin"),
         {{"word/embeddings/oleObject2.bin", "not even read"}},
         "1. \uFFFC\uFFFC",
         {"\\frac{a}{b}", "x+1"},
         {{"DOCX_OLE_RELATIONSHIP_UNUSED",
           "文档记录了 1 个正文中已不存在的嵌入对象（常见于删除对象后留下的记录），已忽略，文档内容照常导入。"}}},
        {"a chart with its workbook",
         chart_drawing("rId7"),
         relationship("rId7", "chart", "charts/chart1.xml"),
         {{"word/charts/chart1.xml",
           "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><c:externalData "
           "r:id=\"rId1\"/></c:chartSpace>"},
          {"word/charts/_rels/chart1.xml.rels",
           relationships_xml(relationship("rId1", "package", "../embeddings/Microsoft_Excel_Worksheet.xlsx"))},
          {"word/embeddings/Microsoft_Excel_Worksheet.xlsx", "PK never opened"}},
         "1. \uFFFC\uFFFC[图表未导入]",
         {"\\frac{a}{b}", "x+1"},
         {{"DOCX_CHART_LEFT_OUT", inside +
                                      "中的图表 word/charts/chart1.xml 没有导入：题库不能保存 Word "
                                      "图表。文档的其余内容照常导入，该处显示为“[图表未导入]”。"}}},
        {"an embedded Visio drawing",
         object_run("rId8", "Visio.Drawing.15"),
         relationship("rId8", "package", "embeddings/Microsoft_Visio_Drawing.vsdx"),
         {{"word/embeddings/Microsoft_Visio_Drawing.vsdx", "PK never opened"}},
         "1. \uFFFC\uFFFC[嵌入对象未导入：Visio 绘图]",
         {"\\frac{a}{b}", "x+1"},
         {{"DOCX_OBJECT_LEFT_OUT", inside +
                                       "中的嵌入对象（Visio 绘图）没有导入：题库只能保存文字、公式和 PNG/JPEG "
                                       "图片，不能保存其他程序的对象。文档的其余内容照常导入，该处显示为“[嵌入对象未导入"
                                       "：Visio 绘图]”。"}}},
    };
    for (const Row& row : rows) {
        // A copy, because the row is const and the parts common to all rows are added below.
        std::map<std::string, std::string> parts = row.parts;
        // rId5 and rId20 are taken here, so the rows use other ids for their own relationships.
        parts["word/_rels/document.xml.rels"] = relationships_xml(
            relationship("rId5", ole, "embeddings/oleObject1.bin") + relationship("rId20", "image", "media/image20.wmf") +
            row.relationships);
        parts["word/embeddings/oleObject1.bin"] = equation_part("x+1");
        // The zero bytes come from the count constructor, since a zero inside a plain literal
        // would end the string early.
        parts["word/media/image20.wmf"] = std::string("\xD7\xCD\xC6\x9A", 4) + std::string(40, '\0');
        // The first paragraph lies in a table cell and the second follows the table, yet the
        // analysis lists them as entries 0 and 1 of one sequence.
        const std::string body =
            "<w:tbl><w:tr><w:tc>" + paragraph(text_run("1. ") + omml(kFraction) + object_run("rId5") + row.shape) +
            "</w:tc></w:tr></w:tbl>" + paragraph(text_run("2. 完"));
        const Json answer = begin(docx_bytes(body, parts));
        const Json start = answer["ok"];
        // Ends the whole test and not just this row, so the rows after a failed import are not
        // run.
        ASSERT_TRUE(start.is_object()) << row.why << ": " << answer.dump();
        EXPECT_EQ(start["analysis"]["paragraphs"][0]["text"], row.text) << row.why;
        EXPECT_EQ(start["analysis"]["paragraphs"][1]["text"], "2. 完") << row.why;
        std::vector<std::string> latex;
        for (const Json& formula : start["formulas"]) latex.push_back(formula["latex"].get<std::string>());
        EXPECT_EQ(latex, row.latex) << row.why;
        std::vector<std::pair<std::string, std::string>> warnings;
        for (const Json& d : start["analysis"]["diagnostics"]) warnings.emplace_back(d["code"].get<std::string>(), d["message"].get<std::string>());
        EXPECT_EQ(warnings, row.warnings) << row.why;
        // The rows share one database, so the draft of this row is removed before the next one
        // begins an import.
        EXPECT_TRUE(Json::parse(db_.call("delete_word_import_draft")).contains("ok")) << row.why;
    }
}

// A picture named by its absolute part name is the same part; a JPEG that WPS wrote without its
// end marker decodes whole and is stored with the marker added; a fill naming no picture is none.
TEST_F(WordImportObjects, PicturesThatDecodeAreStored) {
    // Cuts off the last two bytes, which are the end marker. The picture is generated twice here,
    // which works because the same size gives the same bytes.
    const std::string cut_jpeg = jpeg(64, 48).substr(0, jpeg(64, 48).size() - 2);
    // Three stray bytes after a complete PNG, which the size check below expects to be gone.
    const std::string trailing_png = png(4, 3) + "WPS";
    const std::string picture = "<w:r><w:drawing><a:blip r:embed=\"rId1\"/></w:drawing></w:r>";
    // The first target starts with a slash and is taken from the root of the package, while the
    // other two are relative to the folder of the document part.
    const std::map<std::string, std::string> parts{
        {"word/_rels/document.xml.rels",
         relationships_xml(relationship("rId1", "image", "/word/media/image1.png") +
                           relationship("rId2", "image", "media/image2.jpeg") +
                           relationship("rId3", "image", "media/image3.png"))},
        {"word/media/image1.png", png(4, 3)},
        {"word/media/image2.jpeg", cut_jpeg},
        {"word/media/image3.png", trailing_png}};
    std::string body = paragraph(text_run("1. ") + picture);
    // The second drawing has a blip without an r:embed, so it refers to no picture at all.
    body += paragraph("<w:r><w:drawing><a:blip r:embed=\"rId2\"/></w:drawing></w:r><w:r><w:drawing><a:blip/>"
                      "</w:drawing></w:r>");
    body += paragraph("<w:r><w:drawing><a:blip r:embed=\"rId3\"/></w:drawing></w:r>" + text_run("完"));
    const Json answer = begin(docx_bytes(body, parts));
    const Json start = answer["ok"];
    ASSERT_TRUE(start.is_object()) << answer.dump();
    // Three and not four, because the blip that names no picture adds no entry. Asserted, since
    // the lines below index into the list.
    ASSERT_EQ(start["images"].size(), 3u);
    EXPECT_EQ(start["images"][0]["widthPx"], 4);
    EXPECT_EQ(start["images"][1]["mimeType"], "image/jpeg");
    EXPECT_EQ(start["images"][1]["byteSize"], cut_jpeg.size() + 2) << "the end marker added";
    EXPECT_EQ(start["images"][2]["byteSize"], png(4, 3).size()) << "the bytes after IEND dropped";
    // The repairs are silent: neither the added marker nor the dropped bytes may produce a
    // warning.
    EXPECT_EQ(start["analysis"]["diagnostics"], Json::array());
}

}  // namespace
}  // namespace kevrano::test
