/*
 * Drives the batch_edit_questions command against a QuestionBank and compares whole answers with
 * the expected text. Requests are put together by targets() and request(), which check nothing, so
 * the same helpers serve valid and broken input. The first test runs its refusals on one shared
 * bank, while the fixture gives each later test its own and reads tag links and question columns
 * back by SQL. Wherever a request is refused, bank.tables() is taken before and after, so a
 * partial write fails the test.
 */
#include "api/questions/batch_edit.hpp"

#include <gtest/gtest.h>

#include "question_bank.hpp"

namespace kevrano::api {
namespace {

using codec::Json;

using test::error_of;
using test::QuestionBank;

// Keeps the order and any repeated id of the entries, which the duplicate and processing-order
// cases rely on. An empty vector gives an empty array, not null, because the list starts as
// Json::array().
Json targets(const std::vector<std::pair<std::string, std::int64_t>>& entries) {
    Json list = Json::array();
    for (const auto& [id, version] : entries) list.push_back({{"id", id}, {"expectedContentVersion", version}});
    return list;
}

// Usage and mode go in as given, so a test can send words the command refuses. tagIds is present
// even when there are no tags.
Json request(Json questions, std::string usage, std::string mode, std::vector<std::string> tags = {},
             std::optional<std::pair<std::string, std::string>> classification = std::nullopt) {
    Json r{{"questions", std::move(questions)},
           {"usageOperation", std::move(usage)},
           {"tagOperation", {{"mode", std::move(mode)}, {"tagIds", std::move(tags)}}}};
    // Without a pair the key is left out altogether; that is how these tests ask for an unchanged
    // subject and chapter.
    if (classification)
        r["classification"] = {{"subjectId", classification->first}, {"chapterId", classification->second}};
    return r;
}

// New ids that belong to no stored row, used to go one past a limit.
std::vector<std::string> uuids(std::size_t n) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(base::new_uuid_v7());
    return out;
}

// Rows with several faults pin down which check comes first: the empty list also carries the bad
// words "x" and "x", yet the answer is BATCH_EDIT_EMPTY. The id q is never added to the bank, so
// the chapter and tag refusals near the end also show that those lookups are reported ahead of a
// missing question.
TEST(BatchEditValidation, FirstFailureInOrderBeforeAnyDatabaseAccess) {
    QuestionBank bank;
    const std::string q = base::new_uuid_v7();
    // Well formed apart from its capital letters, so only the letter case can cause the refusal.
    const std::string upper = "0190A0B0-0000-7000-8000-000000000000";
    // One more than the 500 allowed, with distinct ids so that repetition is not a second fault.
    std::vector<std::pair<std::string, std::int64_t>> five_hundred_one;
    for (const auto& id : uuids(501)) five_hundred_one.emplace_back(id, 1);
    const auto tags101 = uuids(101);
    const std::string t = base::new_uuid_v7();
    struct Case {
        const char* why;
        Json request;
        std::string answer;
    };
    // Rows with "replace" and no tags ask for a real change, since replacing with nothing clears
    // the tags. Their refusal therefore cannot come from the check for an edit that changes
    // nothing.
    const Case cases[] = {
        {"no questions", request(targets({}), "x", "x"),
         error_of("BATCH_EDIT_EMPTY", "请先选择至少一道要修改的题目。")},
        {"501 questions before anything else", request(targets(five_hundred_one), "x", "x"),
         error_of("BATCH_EDIT_TOO_LARGE", "一次最多批量修改 500 道题，请分批操作。")},
        {"upper-case id is not canonical, not a duplicate", request(targets({{upper, 1}}), "keep", "replace"),
         error_of("VALIDATION_ERROR", "题目标识格式无效，请刷新后重试。")},
        {"a question twice", request(targets({{q, 1}, {q, 1}}), "keep", "replace"),
         error_of("BATCH_EDIT_DUPLICATE_ID", "批量修改列表中包含重复题目，请重新选择。")},
        {"version 0", request(targets({{q, 0}}), "keep", "replace"),
         error_of("VALIDATION_ERROR", "题目版本无效，请刷新题库后重新选择。")},
        {"chapter not canonical",
         request(targets({{q, 1}}), "keep", "keep", {}, std::pair{bank.subject_id, std::string("c")}),
         error_of("VALIDATION_ERROR", "章节标识无效，请刷新后重试。")},
        {"usage word is exact", request(targets({{q, 1}}), "Keep", "keep"),
         error_of("VALIDATION_ERROR", "最近使用状态操作无效，请重新打开批量编辑窗口。")},
        {"tag mode word", request(targets({{q, 1}}), "keep", "add"),
         error_of("VALIDATION_ERROR", "标签操作无效，请重新打开批量编辑窗口。")},
        {"101 tags", request(targets({{q, 1}}), "keep", "append", tags101),
         error_of("VALIDATION_ERROR", "一次最多选择 100 个标签。")},
        {"a tag twice", request(targets({{q, 1}}), "keep", "append", {t, t}),
         error_of("VALIDATION_ERROR", "标签列表中包含重复项，请重新选择。")},
        {"keep with tags", request(targets({{q, 1}}), "reset_never", "keep", {t}),
         error_of("VALIDATION_ERROR", "保持标签不变时不能同时提交标签列表。")},
        {"remove without tags", request(targets({{q, 1}}), "keep", "remove"),
         error_of("VALIDATION_ERROR", "追加或删除标签时，请至少选择一个标签。")},
        {"nothing to change", request(targets({{q, 1}}), "keep", "keep"),
         error_of("BATCH_EDIT_NO_CHANGES", "尚未选择任何要修改的项目。")},
        {"chapter of another subject",
         request(targets({{q, 1}}), "keep", "keep", {}, std::pair{base::new_uuid_v7(), bank.chapter_id}),
         error_of("BATCH_CLASSIFICATION_INVALID", "所选学科和章节已经不存在或不匹配，请刷新后重试。")},
        {"a removed tag that does not exist", request(targets({{q, 1}}), "keep", "remove", {t}),
         error_of("BATCH_TAG_NOT_FOUND", "所选标签已经不存在，请刷新后重试。")},
        {"missing question", request(targets({{q, 1}}), "reset_never", "keep"),
         error_of("QUESTION_NOT_FOUND", "选中的题目中有题目已经不存在，本次修改未执行。")},
    };
    // Taken once for the whole loop: a write by any row shows up only in the comparison after it.
    const std::string before = bank.tables();
    for (const Case& c : cases) {
        EXPECT_EQ(bank.db.call("batch_edit_questions", {{"request", c.request}}), c.answer) << c.why;
    }
    EXPECT_EQ(bank.tables(), before);
    // An undeclared key in any of the request records rejects the argument.
    Json extra = request(targets({{q, 1}}), "keep", "replace");
    // The key goes into the nested record, so the strictness is shown below the top level too.
    // Only a part of the message is searched for, which leaves the rest of its wording free.
    extra["tagOperation"]["extra"] = 1;
    EXPECT_NE(bank.db.call("batch_edit_questions", {{"request", extra}}).find("unknown field `extra`"),
              std::string::npos);
}

// GoogleTest builds a new fixture object for each TEST_F, so versions, tags and log rows do not
// carry over between tests.
class BatchEdit : public testing::Test {
protected:
    // Writes the link rows directly with the time 3, the marker that links() uses to tell them
    // from links written by an edit.
    std::string question(std::vector<std::string> tags = {}) {
        const std::string id = bank.db.add_question(bank.subject_id, bank.chapter_id);
        for (const auto& tag : tags) {
            bank.db.exec("INSERT INTO question_tags (question_id, tag_id, created_at_ms) VALUES (?, ?, 3)", id, tag);
        }
        return id;
    }
    // Gives "name@1" for a link still stamped 3 and "name@0" for any other, as SQLite comparisons
    // yield 1 or 0. group_concat over no rows is NULL, hence the optional and the empty string for
    // a question without tags.
    std::string links(const std::string& id) {
        return bank.db
            .value<std::optional<std::string>>(
                "SELECT group_concat(t.name || '@' || (qt.created_at_ms = 3), ' ') FROM (SELECT * FROM question_tags "
                "WHERE question_id = ? ORDER BY tag_id) qt JOIN tags t ON t.id = qt.tag_id",
                id)
            .value_or("");
    }
    std::string edit(const Json& r) { return bank.db.call("batch_edit_questions", {{"request", r}}); }

    QuestionBank bank;
};

// The four edits build on each other: each success raises the version by one, so the expected
// versions run 1, 2, 3, 4 and the question ends at 5. Adding a step means renumbering those after
// it.
TEST_F(BatchEdit, TagModesKeepOrRestampLinks) {
    const std::string a = bank.add_tag("甲");
    const std::string b = bank.add_tag("乙");
    const std::string q = question({a});
    // "@1" marks a link that kept its first time, "@0" one written by the edit.
    EXPECT_EQ(edit(request(targets({{q, 1}}), "keep", "append", {a, b})),
              R"({"ok":{"updatedCount":1,"questions":[{"id":")" + q + R"(","contentVersion":2}]}})");
    // Tag a was already linked, and naming it again in an append is neither an error nor a reason
    // to touch its time.
    EXPECT_EQ(links(q), "甲@1 乙@0");
    // The plain text does not follow the tag_id order seen in links(): 乙 (U+4E59) stands before 甲
    // (U+7532).
    EXPECT_EQ(bank.db.value<std::string>("SELECT tags_plain FROM questions WHERE id = ?", q), "乙 甲");
    EXPECT_EQ(edit(request(targets({{q, 2}}), "keep", "replace", {a})),
              R"({"ok":{"updatedCount":1,"questions":[{"id":")" + q + R"(","contentVersion":3}]}})");
    // Unlike append, replace writes the link anew even when the tag was there before, so its mark
    // drops from 1 to 0.
    EXPECT_EQ(links(q), "甲@0");
    // Tag b exists but is no longer linked. Removing it still succeeds and still uses up a
    // version, which is why the next request expects 4.
    ASSERT_EQ(edit(request(targets({{q, 3}}), "keep", "remove", {b})).substr(0, 5), R"({"ok")");
    EXPECT_EQ(links(q), "甲@0");
    ASSERT_EQ(edit(request(targets({{q, 4}}), "keep", "replace")).substr(0, 5), R"({"ok")");
    EXPECT_EQ(links(q), "");
    EXPECT_EQ(bank.db.value<std::string>("SELECT tags_plain || '/' || content_version FROM questions WHERE id = ?", q),
              "/5");
}

TEST_F(BatchEdit, ClassificationAndUsageWithOneLogRow) {
    const std::string tag = bank.add_tag("旧名");
    const std::string q1 = question({tag});
    const std::string q2 = question();
    // Gives both questions a last use and a wrong tag text, so that the reset and the rebuild
    // leave something to see.
    bank.db.exec("UPDATE questions SET last_used_at_ms = 50, tags_plain = 'stale'");
    const std::string other = bank.add_chapter("第二章", bank.subject_id);
    ASSERT_EQ(edit(request(targets({{q1, 1}, {q2, 1}}), "reset_never", "keep", {}, std::pair{bank.subject_id, other}))
                  .substr(0, 5),
              R"({"ok")");
    // A count of 2 needs all the conditions to hold on both questions at once.
    EXPECT_EQ(bank.db.value<std::int64_t>(
                  "SELECT COUNT(*) FROM questions WHERE chapter_id = ? AND last_used_at_ms IS NULL AND "
                  "content_version = 2 AND updated_at_ms > 7",
                  other),
              2);
    // "keep" still rebuilds tags_plain from the current names.
    EXPECT_EQ(bank.db.value<std::string>("SELECT tags_plain FROM questions WHERE id = ?", q1), "旧名");
    // tagCount is 0 although q1 has a linked tag: it counts the tags submitted. ifnull is needed
    // because joining a NULL entity_id with || would turn the whole text into NULL.
    EXPECT_EQ(
        bank.db.value<std::string>("SELECT level || '|' || summary || '|' || details_json || '|' || "
                                   "ifnull(entity_id, 'null') FROM operation_logs WHERE action = "
                                   "'question.batch_edit'"),
        R"(info|批量编辑题目|{"classificationChanged":true,"tagCount":0,"tagOperation":"keep","updatedCount":2,"usageOperation":"reset_never"}|null)");
    // "keep" writes back the last use read in the transaction.
    bank.db.exec("UPDATE questions SET last_used_at_ms = 77 WHERE id = ?", q2);
    // The first batch took q2 to version 2, and the direct UPDATE did not change that. Going back
    // to the first chapter makes this a real edit even with both words set to "keep".
    ASSERT_EQ(
        edit(request(targets({{q2, 2}}), "keep", "keep", {}, std::pair{bank.subject_id, bank.chapter_id})).substr(0, 5),
        R"({"ok")");
    EXPECT_EQ(bank.db.value<std::int64_t>("SELECT last_used_at_ms FROM questions WHERE id = ?", q2), 77);
}

TEST_F(BatchEdit, RefusalsInTheTransactionUndoEverything) {
    // Exactly the 100 tags a question may hold, so a single append takes it over.
    const auto many = [&] {
        std::vector<std::string> tags;
        for (int i = 0; i < 100; ++i) tags.push_back(bank.add_tag("t" + std::to_string(i)));
        return tags;
    }();
    const std::string extra = bank.add_tag("extra");
    const std::string fresh = question();
    const std::string full = question(many);
    const std::string recycled = question();
    // Only the deletion time is set; the version stays 1, so the refusal cannot be a version
    // conflict.
    bank.db.exec("UPDATE questions SET deleted_at_ms = 5 WHERE id = ?", recycled);
    const std::string before = bank.tables();
    struct Case {
        const char* why;
        Json request;
        std::string answer;
    };
    // In the first row, fresh comes before full, which would go from 100 tags to 101; fresh must
    // lose its new tag again. The last row expects version 2 where 1 is stored, so it also depends
    // on the rows before it having left fresh untouched.
    const Case cases[] = {
        {"101st tag on the second question undoes the first",
         request(targets({{fresh, 1}, {full, 1}}), "keep", "append", {extra}),
         error_of("VALIDATION_ERROR", "题目最多允许 100 个标签，本次修改未执行。")},
        {"missing comes before a later recycled one",
         request(targets({{fresh, 1}, {base::new_uuid_v7(), 1}, {recycled, 1}}), "reset_never", "keep"),
         error_of("QUESTION_NOT_FOUND", "选中的题目中有题目已经不存在，本次修改未执行。")},
        {"recycled", request(targets({{recycled, 1}}), "reset_never", "keep"),
         error_of("QUESTION_IN_RECYCLE", "选中的题目中有题目已进入回收站，本次修改未执行。")},
        {"stale version", request(targets({{fresh, 2}}), "reset_never", "keep"),
         error_of("CONTENT_CONFLICT", "选中的题目中有题目已在其他窗口被修改，本次修改未执行；请刷新后重试。")},
    };
    for (const Case& c : cases) EXPECT_EQ(edit(c.request), c.answer) << c.why;
    EXPECT_EQ(bank.tables(), before);
}

// Updating q1 writes tags_plain even for "keep", which fires the trigger and sets q2 to version 9.
// The update of q2 still expects the 1 it read, so it finds no match and the batch is undone.
TEST_F(BatchEdit, AVersionThatMovesAfterTheReadUndoesTheBatch) {
    const std::string q1 = question();
    const std::string q2 = question();
    // Another writer's change between the read and the update of the second question.
    bank.db.exec("CREATE TRIGGER bump AFTER UPDATE OF tags_plain ON questions WHEN new.id = '" + q1 +
                 "' BEGIN UPDATE questions SET content_version = 9 WHERE id = '" + q2 + "'; END");
    const std::string before = bank.tables();
    // Same code as for a version that is stale from the start, but another message, which shows
    // that the later check caught it.
    EXPECT_EQ(edit(request(targets({{q1, 1}, {q2, 1}}), "reset_never", "keep")),
              error_of("CONTENT_CONFLICT", "执行批量修改时检测到版本冲突，本次修改已全部撤销。"));
    // The trigger ran inside the transaction, so its 9 has to be gone as well as the edit of q1.
    EXPECT_EQ(bank.tables(), before);
}

}  // namespace
}  // namespace kevrano::api
