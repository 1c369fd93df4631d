// A bank too large for one Word file is refused before the work, in words the teacher can act on.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "api/question_bank_export/bank_fixture.hpp"
#include "api/question_bank_export/command.hpp"

namespace kevrano::api {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The picture's resource row is missing: the work would stop there, so a refusal naming the
// size proves that nothing of the work ran.
TEST(BankWordSize, RefusedBeforeTheWork) {
    Bank bank;
    const std::string s = bank.subject("数学", 1), c = bank.chapter(s, "函数");
    bank.question(s, c, "<p>求 x 的值</p>", "求 x 的值", 1);
    bank.question(s, c, "<p><img src=\"x.png\" data-resource-id=\"01890000-0000-7000-8000-000000000001\"></p>", "img",
                  2);
    TempDir out;
    const auto refused = run_question_bank_export("docx", (out.path() / "bank.docx").string(), bank.db.open_database(), 100);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              api_error("QUESTION_BANK_DOCX_TOO_LARGE",
                        "题库的 2 道题写成一个 Word 文件时，正文至少有 1 MB，超过 Word 文件 1 MB 的单个部件上限，"
                        "生成的文件无法被可靠地打开或再导入，所以没有导出。请改用 Excel 格式导出整个题库；需要 Word "
                        "文件时，请在组卷中选出较少的题目导出为试卷。"));
    EXPECT_TRUE(folder_names(out.path()).empty());
    EXPECT_EQ(run_question_bank_export("docx", (out.path() / "bank.docx").string(), bank.db.open_database())
                  .error()
                  .code,
              "RESOURCE_NOT_FOUND")
        << "under the real limit the same bank reaches the work";
}

// The floor never passes what the writer makes: a bank that fits exactly is written, one byte
// less is refused (after the work when the floor cannot tell) with the same words.
TEST(BankWordSize, TheFloorNeverPassesTheRealSize) {
    Bank bank;
    const std::string s = bank.subject("数学", 1), c = bank.chapter(s, "函数");
    const std::string q1 = bank.question(s, c, "<p>求   <span data-latex=\"x^{2}\"></span>  的值</p>", "求   \\(x^{2}\\)  的值", 1);
    bank.option(q1, 0, "1");
    bank.option(q1, 1, "a < b & c");
    bank.tag(q1, "函数");
    bank.question(s, c, "<p>第一行</p><p>第二行</p>", "第一行\n第二行", 2);
    bank.question(s, c, "<p>空</p>", "空", 3, std::nullopt, "short_answer");
    TempDir out;
    const auto fits = run_question_bank_export("docx", (out.path() / "a.docx").string(), bank.db.open_database());
    ASSERT_TRUE(fits) << fits.error().message;
    const std::uint64_t size = entry_text(out.path() / "a.docx", "word/document.xml").size();

    EXPECT_TRUE(run_question_bank_export("docx", (out.path() / "b.docx").string(), bank.db.open_database(), size));
    const auto over = run_question_bank_export("docx", (out.path() / "c.docx").string(), bank.db.open_database(), size - 1);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().code, "QUESTION_BANK_DOCX_TOO_LARGE");
    EXPECT_NE(over.error().message.find("请改用 Excel 格式导出整个题库"), std::string::npos);
    EXPECT_EQ(folder_names(out.path()), (std::vector<std::string>{"a.docx", "b.docx"}));
}

}  // namespace
}  // namespace kevrano::api
