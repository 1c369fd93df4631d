// Word files holding MathType equations, imported through the dispatcher as a teacher does.
#include <gtest/gtest.h>

#include <string>

#include "support/command_database.hpp"
#include "support/docx_fixtures.hpp"
#include "support/katex.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::test {
namespace {

using Json = base::codec::Json;

// An equation as MathType 7 wrote it: its preamble (key "DSMT7", encoding, fonts, preferences),
// the record of the TeX it was typed in, then 1 ± √49 and the line's and the equation's ends.
std::string mathtype7_equation() {
    return mtef::mathtype7_preamble() + mtef::tex_input_record(std::string(280, 'x')) +
           mtef::unhex("0200883100020486B100B103000A0000010002008834000200883900000B0101000A0000");
}

// An equation inserted and left empty, as MathType 7 saved one in a real answer sheet: its
// header, fonts and preferences, a font style, a size record and the end, with no line at all.
std::string empty_mathtype7_equation() {
    std::string settings = mtef::mathtype7_preamble();
    settings.resize(settings.size() - 3);  // without its size choice and the line it opens
    return settings + std::string("\x08\x01\x00\x09\x64\x00\x00\x0C\x00", 9);
}

std::string paragraph(const std::string& inner) { return "<w:p>" + inner + "</w:p>"; }
std::string object(const std::string& id) {
    return "<w:r><w:object><o:OLEObject Type=\"Embed\" ProgID=\"Equation.DSMT4\" r:id=\"" + id +
           "\"/></w:object></w:r>";
}

class MathTypeImport : public ::testing::Test {
protected:
    // A document of two paragraphs, the equation's object in the second.
    Json begin(const std::string& mtef) {
        const std::string bytes = docx_bytes(
            paragraph("<w:r><w:t>a</w:t></w:r>") + paragraph("<w:r><w:t>b</w:t></w:r>" + object("rId5")),
            {{"word/_rels/document.xml.rels",
              relationships_xml(relationship("rId5", "oleObject", "embeddings/oleObject1.bin"))},
             {"word/embeddings/oleObject1.bin", compound_file(mtef::native(mtef))}});
        const auto path = files_.path() / "mt.docx";
        write_file(path, bytes);
        return Json::parse(db_.call("begin_word_import", Json{{"request", Json{{"inputPath", path.string()}}}}));
    }

    TempDir files_;
    CommandDatabase db_;
};

TEST_F(MathTypeImport, MathType7EquationsComeIn) {
    const Json answer = begin(mathtype7_equation());
    const Json start = answer["ok"];
    ASSERT_TRUE(start.is_object()) << answer.dump();
    ASSERT_EQ(start["formulas"].size(), 1u);
    const std::string latex = start["formulas"][0]["latex"];
    EXPECT_EQ(latex, "1\\pm \\sqrt{49}");
    EXPECT_EQ(katex_problems({latex}), std::vector<KatexProblem>{});
}

TEST_F(MathTypeImport, AnEmptyEquationIsLeftOutWithAWarning) {
    const std::string bytes =
        docx_bytes(paragraph("<w:r><w:t>a</w:t></w:r>") + paragraph("<w:r><w:t>b</w:t></w:r>" + object("rId5")) +
                       paragraph("<w:r><w:t>c</w:t></w:r>" + object("rId6")),
                   {{"word/_rels/document.xml.rels",
                     relationships_xml(relationship("rId5", "oleObject", "embeddings/oleObject1.bin") +
                                       relationship("rId6", "oleObject", "embeddings/oleObject2.bin"))},
                    {"word/embeddings/oleObject1.bin", compound_file(mtef::native(empty_mathtype7_equation()))},
                    {"word/embeddings/oleObject2.bin", compound_file(mtef::native(mathtype7_equation()))}});
    const auto path = files_.path() / "empty.docx";
    write_file(path, bytes);
    const Json answer =
        Json::parse(db_.call("begin_word_import", Json{{"request", Json{{"inputPath", path.string()}}}}));
    const Json start = answer["ok"];
    ASSERT_TRUE(start.is_object()) << answer.dump();
    ASSERT_EQ(start["formulas"].size(), 1u) << answer.dump();
    EXPECT_EQ(start["formulas"][0]["latex"], "1\\pm \\sqrt{49}");
    EXPECT_EQ(start["formulas"][0]["paragraphIndex"], 2) << answer.dump();
    EXPECT_NE(answer.dump().find("第 2 段中有一个空的 MathType 公式，已跳过。"), std::string::npos) << answer.dump();
}

TEST_F(MathTypeImport, AnEquationThatCannotBeReadIsNamedByItsParagraph) {
    struct Row {
        const char* why;
        std::string mtef;
        std::string message;
    };
    const std::string preamble = mtef::header() + "\x01" + std::string(1, '\0');
    const Row rows[] = {
        {"a record of a later MathType, without a length", preamble + "\x14",
         "Word 文档第 2 段的 MathType 公式用到了本程序还不认识的新版 MathType 内容，无法读取（公式本身没有损坏）。"
         "请在 Word 中删除该公式并用“插入 → 公式”重新输入，或把它粘贴为图片，保存后再导入。"},
        {"bytes cut short", preamble + "\x02",
         "Word 文档第 2 段的 MathType 公式无法完整读取，可能已损坏。请在 Word 中双击该公式用 MathType 打开并重新保存后再试。"},
    };
    for (const Row& row : rows) {
        const Json error = begin(row.mtef)["err"];
        EXPECT_EQ(error["code"], "DOCX_MATHTYPE_CONVERSION_FAILED") << row.why;
        EXPECT_EQ(error["message"], row.message) << row.why;
    }
    EXPECT_EQ(db_.value<std::int64_t>("SELECT COUNT(*) FROM drafts"), 0);
}

}  // namespace
}  // namespace kevrano::test
