// Templates whose OLE objects and embedded files cannot be removed with the questions when the
// template is configured: each refused with a text that names what it holds and where.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/codec/json_text.hpp"
#include "support/command_database.hpp"
#include "support/docx_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::api {
namespace {

using base::codec::Json;

// Builds one run holding an embedded OLE object. The id must be that of a relationship in the
// parts packed with the body, since the object's bytes are found through it. The default ProgID is
// the one the expected texts below call a MathType formula.
std::string ole(const std::string& id, const std::string& prog_id = "Equation.DSMT4") {
    return "<w:r><w:object><o:OLEObject Type=\"Embed\" ProgID=\"" + prog_id + "\" r:id=\"" + id +
           "\"/></w:object></w:r>";
}

// Each row is imported into the same database and must be refused, so the row count at the end
// covers all of them together.
TEST(TemplateObjects, RefusalsNameTheCauseAndThePlace) {
    test::CommandDatabase db;
    test::TempDir picked;
    const std::string questions = "<w:p><w:r><w:t>{{KX_QUESTIONS}}</w:t></w:r></w:p>";
    // The object holds a well-formed equation, so the refusal has to come from where it stands and
    // not from unreadable content.
    const std::string equation = test::compound_file(test::mtef::native(
        test::mtef::equation(test::mtef::line(test::mtef::chars("x")))));
    // The target is relative to the folder of the document part, so it resolves to
    // word/embeddings/oleObject1.bin, the key used in the map below.
    const std::string ole_rel = test::relationship("rId5", "oleObject", "embeddings/oleObject1.bin");
    // Shared by all rows. In the last row the body has no object with rId5, which leaves this
    // relationship and its part without a user.
    const std::map<std::string, std::string> equation_parts{
        {"word/_rels/document.xml.rels", test::relationships_xml(ole_rel)},
        {"word/embeddings/oleObject1.bin", equation}};
    struct Row {
        const char* why;
        std::string body;
        std::map<std::string, std::string> parts;
        std::string text;
    };
    // The paragraph number in the text follows the order of the body. The formula stands before
    // the questions paragraph and is reported in paragraph 1; the text box and the tracked
    // deletion stand after it and are reported in paragraph 2. The paragraph inside the text box
    // is not counted as a third.
    const Row rows[] = {
        {"in a formula", "<w:p><m:oMath><m:r>" + ole("rId5") + "</m:r></m:oMath></w:p>" + questions, equation_parts,
         "模板第 1 段的 Word 公式中嵌有 MathType 公式，配置模板时无法把它和试题一起安全删除（文件没有损坏）。请在 Word "
         "中把它移到 Word 公式之外或删除它，保存后再导入。"},
        {"in a text box",
         questions + "<w:p><w:r><w:pict><v:shape><v:textbox><w:txbxContent><w:p>" + ole("rId5") +
             "</w:p></w:txbxContent></v:textbox></v:shape></w:pict></w:r></w:p>",
         equation_parts,
         "模板第 2 段的文本框中有 MathType 公式，配置模板时无法把它和试题一起安全删除（文件没有损坏）。请在 Word "
         "中把它移出文本框或删除它，保存后再导入。"},
        {"in a tracked deletion", questions + "<w:p><w:del>" + ole("rId5") + "</w:del></w:p>", equation_parts,
         "模板第 2 段的修订（已删除或已移动的内容、域代码）中有 MathType 公式（文件没有损坏）。请在 Word 中“审阅 → "
         "接受所有修订”（或拒绝修订），保存后再导入。"},
        {"a relationship no object uses", questions, equation_parts,
         "模板记录了一个正文中已不存在的嵌入对象（关系 rId5，常见于删除对象后留下的记录；文件没有损坏）。请在 Word "
         "中打开后“另存为”一个新文件，再导入新文件。"},
    };
    for (const Row& row : rows) {
        const auto path = picked.path() / "模板.docx";
        test::write_file(path, test::docx_bytes(row.body, row.parts));
        const Json answer = *base::codec::parse_json(db.call("import_template", Json{{"sourcePath", path.string()}}));
        ASSERT_TRUE(answer.contains("err")) << row.why << ": " << answer.dump();
        EXPECT_EQ(answer["err"]["code"], "TEMPLATE_EMBEDDED_OBJECT_UNSUPPORTED") << row.why;
        const std::string message = answer["err"]["message"].get<std::string>();
        // Only the end of the message is fixed here, so words may stand before the cause without
        // breaking the test.
        EXPECT_TRUE(message.ends_with(row.text)) << row.why << ": " << message;
        // The expected texts say 没有损坏 followed by a closing bracket, so searching for 损坏 with a
        // comma does not hit them; it catches a message that calls the file damaged.
        EXPECT_EQ(message.find("损坏，"), std::string::npos) << row.why;
    }
    // A refused import must leave no template row behind.
    EXPECT_EQ(db.value<std::int64_t>("SELECT count(*) FROM word_templates"), 0);
}

// A chart keeps its data in an embedded workbook, a Visio drawing is an embedded package: the
// template cannot be stored with them, and the text says so without speaking of macros.
TEST(TemplateObjects, ChartsAndEmbeddedFilesAreNamed) {
    test::CommandDatabase db;
    test::TempDir picked;
    // The body holds nothing but the questions paragraph, so the chart and the drawing can be
    // found only through the relationships and parts.
    const std::string questions = "<w:p><w:r><w:t>{{KX_QUESTIONS}}</w:t></w:r></w:p>";
    struct Row {
        const char* why;
        std::map<std::string, std::string> parts;
        std::string start;
    };
    // The chart is reached in two hops: the document names charts/chart1.xml, and the chart's own
    // relationships name ../embeddings/, which from word/charts leads to word/embeddings. The text
    // must name the chart part, whereas for the drawing it names the relationships part that
    // records the file.
    const Row rows[] = {
        {"a chart",
         {{"word/_rels/document.xml.rels", test::relationships_xml(test::relationship("rId7", "chart", "charts/chart1.xml"))},
          {"word/charts/chart1.xml", "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"/>"},
          {"word/charts/_rels/chart1.xml.rels",
           test::relationships_xml(test::relationship("rId1", "package", "../embeddings/Microsoft_Excel_Worksheet.xlsx"))},
          {"word/embeddings/Microsoft_Excel_Worksheet.xlsx", "PK"}},
         "模板中有图表（word/charts/chart1.xml，图表的数据保存在嵌入的工作簿中）"},
        {"a Visio drawing",
         {{"word/_rels/document.xml.rels",
           test::relationships_xml(test::relationship("rId8", "package", "embeddings/Microsoft_Visio_Drawing.vsdx"))},
          {"word/embeddings/Microsoft_Visio_Drawing.vsdx", "PK"}},
         "模板中有嵌入的文件（例如 Visio 绘图、Excel 工作簿或其他 Office 文档，记录在 word/_rels/document.xml.rels）"},
    };
    for (const Row& row : rows) {
        const auto path = picked.path() / "图表.docx";
        test::write_file(path, test::docx_bytes(questions, row.parts));
        const Json answer = *base::codec::parse_json(db.call("import_template", Json{{"sourcePath", path.string()}}));
        // The answer may be an error or a success with diagnostics. Either way one message is
        // taken, from diagnostics the first of severity error. If there is none the message stays
        // empty and the prefix check fails, printing the whole answer.
        std::string message;
        if (answer.contains("err")) message = answer["err"]["message"].get<std::string>();
        if (answer.contains("ok"))
            for (const auto& d : answer["ok"]["diagnostics"])
                if (message.empty() && d["severity"] == "error") message = d["message"].get<std::string>();
        EXPECT_TRUE(message.starts_with(row.start)) << row.why << ": " << answer.dump();
        EXPECT_EQ(message.find("宏"), std::string::npos) << row.why;
    }
}

}  // namespace
}  // namespace kevrano::api
