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

std::string unhex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// An equation as MathType 7 wrote it: its preamble (key "DSMT7", encoding, fonts, preferences),
// the record of the TeX it was typed in, then 1 ± √49 and the line's and the equation's ends.
std::string mathtype7_equation() {
    const std::string tex = std::string("TeX Input Language\0", 19) + std::string(280, 'x') + std::string(1, '\0');
    std::string tex_record("\x66\xFF", 2);
    put_le16(tex_record, static_cast<std::uint32_t>(tex.size()));
    tex_record += tex;
    return unhex("050100070C44534D543700011357696E416C6C4261736963436F6465506167657300110554696D6573204E657720"
                 "526F6D616E00110353796D626F6C001105436F7572696572204E65770011044D5420457874726100120008212F27F2"
                 "5F218F212F475F4150F21F1E4150F4150F4100F445F425F48F425F4100F4100F435F4100F21F20A5F20A25F48F21F"
                 "4100F4100F40F48F417F48F4100F21A5F445F45F45F45F45F410F0C0100010001020202020002000101010003000100"
                 "0400000A0100") +
           tex_record +
           unhex("0200883100020486B100B103000A0000010002008834000200883900000B0101000A0000");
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
