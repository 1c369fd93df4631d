/*
 * Runs get_question and the import replay as commands against stored questions. Each test starts
 * from its own QuestionBank, saves a question, changes the stored state through commands or SQL,
 * and compares the JSON that comes back.
 */
#include "api/questions/reading.hpp"

#include <gtest/gtest.h>

#include "question_bank.hpp"

namespace kevrano::api {
namespace {

using codec::Json;
using test::QuestionBank;

TEST(GetQuestion, AnswersTheQuestionOrNull) {
    QuestionBank bank;
    const Json saved = bank.save(bank.draft());
    const std::string id = saved["id"];
    EXPECT_EQ(test::ok_value(bank.db.call("get_question", {{"id", id}})), saved);
    EXPECT_EQ(bank.db.call("get_question", {{"id", base::new_uuid_v7()}}), R"({"ok":null})");
    EXPECT_EQ(bank.db.call("get_question", {{"id", "not an id"}}), R"({"ok":null})");
    // A number in place of the id fails while the arguments are read, so it answers an error and
    // not the null that unknown or malformed text gets.
    EXPECT_NE(bank.db.call("get_question", {{"id", 5}}).find("invalid args `id`"), std::string::npos);

    ASSERT_EQ(bank.db.call("move_questions_to_recycle", {{"ids", {id}}}), R"({"ok":null})");
    const Json recycled = test::ok_value(bank.db.call("get_question", {{"id", id}}));
    EXPECT_TRUE(recycled["deletedAt"].is_number());
    EXPECT_FALSE(recycled.contains("questionTypeName"));
}

TEST(GetQuestion, StoredPositionsAndVersions) {
    QuestionBank bank;
    Json draft = bank.draft();
    draft["stem"]["schemaVersion"] = 2;
    draft["stem"]["editor"] = "tiptap";
    draft["stem"]["editorVersion"] = "3.28.0";
    draft["stem"]["document"] = {{"type", "doc"}, {"content", Json::array()}};
    const Json saved = bank.save(draft);
    // The stem alone carries version 2 while the other slots keep 1, so one newer slot is enough
    // to raise the column.
    EXPECT_EQ(bank.db.value<std::int64_t>("SELECT content_schema_version FROM questions"), 2);
    // Options read by position, then id; a position beyond u32 reads as 0.
    bank.db.exec("UPDATE question_options SET position = 4294967296 WHERE id = ?",
                 saved["options"][1]["id"].get<std::string>());
    // 4294967296 is 2^32, one past the largest u32. The changed option still sorts second, so the
    // order comes from the stored value and not from the 0 shown.
    const Json read = test::ok_value(bank.db.call("get_question", {{"id", saved["id"]}}));
    EXPECT_EQ(read["options"][0]["id"], saved["options"][0]["id"]);
    EXPECT_EQ(read["options"][1]["position"], 0);
}

TEST(ImportReplay, StillRunsEveryCheckFirst) {
    QuestionBank bank;
    const std::string tag = bank.add_tag("甲");
    Json draft = bank.draft("导入", {tag});
    draft["id"] = base::new_uuid_v7();
    ASSERT_EQ(bank.db.call("save_imported_questions", {{"drafts", {draft}}}).substr(0, 5), R"({"ok")");
    ASSERT_EQ(bank.db.call("delete_tag", {{"id", tag}}), R"({"ok":null})");
    // The draft is the one already imported, yet the deleted tag is refused: the tag check runs
    // before the replay is recognised.
    EXPECT_EQ(bank.db.call("save_imported_questions", {{"drafts", {draft}}}),
              test::error_of("VALIDATION_ERROR", "所选标签已经不存在，请刷新后重试。"));
}

}  // namespace
}  // namespace kevrano::api
