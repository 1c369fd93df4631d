/*
 * Checks the commands that move questions to the recycle bin, restore them and delete them for
 * good. Each test starts from its own QuestionBank, puts rows in place with helpers or plain SQL,
 * and looks at the stored rows as well as the answer. Recycling and permanent deletion log how
 * many ids were requested and how many questions were affected, and for recycling a failed log
 * insert must undo the change as well.
 */
#include "api/questions/recycle_bin.hpp"

#include <gtest/gtest.h>

#include "question_bank.hpp"

namespace kevrano::api {
namespace {

using codec::Json;

using test::QuestionBank;

TEST(RecycleBin, CountsStampsAndLogRows) {
    QuestionBank bank;
    auto& db = bank.db;
    const std::string a = db.add_question(bank.subject_id, bank.chapter_id);
    // The last argument is the deletion time, so b begins in the bin with stamp 5 while a is
    // active.
    const std::string b = db.add_question(bank.subject_id, bank.chapter_id, "single_choice", 5);
    const std::string nobody = base::new_uuid_v7();

    // Four ids are sent: a twice, b already recycled, and one that names no question. The command
    // still succeeds, and the log counts 2 affected of 4 requested, so a repeated id adds to the
    // request but not to the effect.
    EXPECT_EQ(db.call("move_questions_to_recycle", {{"ids", {a, a, b, nobody}}}), R"({"ok":null})");
    // Recycling a recycled question again moves it to the top of the bin.
    EXPECT_GT(db.value<std::int64_t>("SELECT deleted_at_ms FROM questions WHERE id = ?", b), 5);
    EXPECT_EQ(db.value<std::int64_t>("SELECT COUNT(*) FROM questions WHERE deleted_at_ms = updated_at_ms"), 2);
    // The row describes the whole batch, so entity_id is null and the details carry the counts.
    EXPECT_EQ(db.value<std::string>("SELECT action || '|' || level || '|' || summary || '|' || details_json || '|' "
                                    "|| ifnull(entity_id, 'null') || '|' || entity_type || '|' || app_version "
                                    "FROM operation_logs WHERE action LIKE 'question.%'"),
              "question.recycle|info|题目移入回收站|{\"affectedCount\":2,\"requestedCount\":4}|null|question|9.9.9");

    EXPECT_EQ(db.call("restore_questions", {{"ids", {b}}}), R"({"ok":null})");
    EXPECT_EQ(db.value<std::int64_t>("SELECT COUNT(*) FROM questions WHERE deleted_at_ms IS NULL"), 1);
    // Recycling and restoring do not count as edits: the version is still 1 after both.
    EXPECT_EQ(db.value<std::int64_t>("SELECT content_version FROM questions WHERE id = ?", b), 1);

    // Only recycled questions go for good; the warning row is written even when nothing went.
    EXPECT_EQ(db.call("permanently_delete_questions", {{"ids", {b, nobody}}}), R"({"ok":null})");
    EXPECT_EQ(db.value<std::int64_t>("SELECT COUNT(*) FROM questions"), 2);
    EXPECT_EQ(db.value<std::string>("SELECT level || '|' || details_json FROM operation_logs "
                                    "WHERE action = 'question.delete_permanently'"),
              "warning|{\"deletedCount\":0,\"requestedCount\":2}");
}

TEST(RecycleBin, EmptyListsWriteNothing) {
    QuestionBank bank;
    // The snapshot includes operation_logs, so an empty list may not leave a log row either,
    // unlike a list whose ids match nothing.
    const std::string before = bank.tables();
    for (const char* command : {"move_questions_to_recycle", "restore_questions", "permanently_delete_questions"}) {
        EXPECT_EQ(bank.db.call(command, {{"ids", Json::array()}}), R"({"ok":null})") << command;
    }
    EXPECT_EQ(bank.tables(), before);
}

TEST(RecycleBin, PermanentDeletionCascadesAndKeepsWhatOthersOwn) {
    QuestionBank bank;
    auto& db = bank.db;
    // Recycled from the start, since permanent deletion passes over active questions.
    const std::string gone = db.add_question(bank.subject_id, bank.chapter_id, "single_choice", 9);
    const std::string other = db.add_question(bank.subject_id, bank.chapter_id);
    const std::string tag = bank.add_tag("几何");
    const std::string option_id = base::new_uuid_v7();
    const std::string resource_id = base::new_uuid_v7();
    db.exec(
        "INSERT INTO question_options (id, question_id, position, content_json, plain_text, created_at_ms, "
        "updated_at_ms) VALUES (?, ?, 0, '{}', 'x', 1, 1)",
        option_id, gone);
    db.exec("INSERT INTO question_tags (question_id, tag_id, created_at_ms) VALUES (?, ?, 1)", gone, tag);
    db.exec(
        "INSERT INTO resources (id, sha256, resource_kind, mime_type, storage_rel_path, byte_size, "
        "created_at_ms) VALUES (?, randomblob(32), 'image', 'image/png', ?, 1, 1)",
        resource_id, "images/" + resource_id + ".png");
    // This row points at the question, the option and the resource at once. It has to go with the
    // question, while the resource stays.
    db.exec(
        "INSERT INTO question_resource_refs (id, question_id, option_id, resource_id, content_slot, node_id, "
        "created_at_ms) VALUES (?, ?, ?, ?, 'option', ?, 1)",
        base::new_uuid_v7(), gone, option_id, resource_id, base::new_uuid_v7());
    // The table holds a pair in id order. minmax returns references to gone and other, which
    // outlive the insert.
    const auto [low, high] = std::minmax(gone, other);
    db.exec(
        "INSERT INTO question_duplicate_ignores (question_id_low, question_id_high, content_version_low, "
        "content_version_high, created_at_ms) VALUES (?, ?, 1, 1, 1)",
        low, high);
    const std::string draft_id = base::new_uuid_v7();
    // Deleting the target clears target_question_id and keeps the draft. The count of 0 below
    // could also mean a deleted row, so the later count of 1 is needed to tell the two apart.
    db.exec(
        "INSERT INTO drafts (id, draft_key, draft_kind, target_question_id, payload_json, autosaved_at_ms, "
        "created_at_ms, updated_at_ms) VALUES (?, 'edit', 'question_edit', ?, '{}', 1, 1, 1)",
        draft_id, gone);

    EXPECT_EQ(db.call("permanently_delete_questions", {{"ids", {gone}}}), R"({"ok":null})");
    for (const char* sql :
         {"SELECT COUNT(*) FROM question_options", "SELECT COUNT(*) FROM question_tags",
          "SELECT COUNT(*) FROM question_resource_refs", "SELECT COUNT(*) FROM question_duplicate_ignores",
          "SELECT COUNT(*) FROM drafts WHERE target_question_id IS NOT NULL"}) {
        EXPECT_EQ(db.value<std::int64_t>(sql), 0) << sql;
    }
    EXPECT_EQ(db.value<std::int64_t>("SELECT COUNT(*) FROM resources"), 1);
    EXPECT_EQ(db.value<std::int64_t>("SELECT COUNT(*) FROM tags"), 1);
    EXPECT_EQ(db.value<std::int64_t>("SELECT COUNT(*) FROM drafts"), 1);
    EXPECT_EQ(db.value<std::string>("SELECT details_json FROM operation_logs WHERE action = "
                                    "'question.delete_permanently'"),
              R"({"deletedCount":1,"requestedCount":1})");
}

TEST(RecycleBin, AFailingLogInsertChangesNothing) {
    QuestionBank bank;
    const std::string id = bank.db.add_question(bank.subject_id, bank.chapter_id);
    // Makes the log insert fail. If the recycling were committed on its own, a changed
    // deleted_at_ms would show in the second snapshot. The trigger's text, no, ends up in the
    // answer's message.
    bank.db.exec("CREATE TRIGGER refuse_logs BEFORE INSERT ON operation_logs BEGIN SELECT RAISE(ABORT, 'no'); END");
    const std::string before = bank.tables();
    EXPECT_EQ(bank.db.call("move_questions_to_recycle", {{"ids", {id}}}),
              test::error_of("DATABASE_ERROR", "本地数据库操作失败：no"));
    EXPECT_EQ(bank.tables(), before);
}

}  // namespace
}  // namespace kevrano::api
