/*
 * Checks the rules for naming and ordering subjects, chapters and tags at two levels. The plain
 * functions run first over tables of cases, with no database. After that a fixture sends commands
 * by name to a database, compares the JSON answer text, and reads the tables directly to see what
 * was stored. Ids returned by create commands feed the later calls, so the steps within a test
 * depend on their order. Audit rows are checked along with the data, because a change and its
 * audit row must be stored or dropped together.
 */
#include "api/taxonomy.hpp"
#include "api/bounded_text.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "support/command_database.hpp"
#include "support/text.hpp"

namespace kevrano::api {
namespace {

using codec::Json;
using test::repeat;
using testing::ElementsAre;

// The top of the sort range. Tests start just below it to see that adding a step stops here
// instead of overflowing.
constexpr std::int64_t kMaxSort = std::numeric_limits<std::int64_t>::max();

// Builds the exact answer text, which the tests compare byte for byte, so key order and the lack
// of spaces matter. The message goes in unescaped: one with a quote or backslash would not match
// properly encoded JSON.
std::string validation(std::string_view message) {
    return R"({"err":{"code":"VALIDATION_ERROR","message":")" + std::string(message) + "\"}}";
}

std::string not_found(std::string_view message) {
    return R"({"err":{"code":"NOT_FOUND","message":")" + std::string(message) + "\"}}";
}

// The id a create command answered with.
std::string id_of(const std::string& answer) {
    // ASSERT macros need a function that returns void, so a bad answer is recorded with EXPECT and
    // an empty id is returned. The test then carries on, and later failures may only be the result
    // of this first one.
    const Json parsed = Json::parse(answer);
    EXPECT_TRUE(parsed.contains("ok") && parsed["ok"].is_string()) << answer;
    return parsed.contains("ok") && parsed["ok"].is_string() ? parsed["ok"].get<std::string>() : std::string();
}

// Keeps the items in the order given and lets repeated ids and values through, because several
// tests need to send exactly such lists. Starting from an array makes an empty list come out as []
// and not null.
Json order(std::initializer_list<std::pair<std::string, std::int64_t>> items) {
    Json list = Json::array();
    for (const auto& [id, sort_order] : items) list.push_back({{"id", id}, {"sortOrder", sort_order}});
    return list;
}

// ---- the pure rules ---------------------------------------------------------------------------

TEST(TaxonomyNames, NormalisationLimitsAndMessages) {
    // One row per input. An empty message marks a name that must be accepted; otherwise name and
    // key are unused and the message must match. The label is the word that the message opens
    // with.
    struct Case {
        const char* what;
        std::string raw;
        std::string_view label;
        std::size_t largest;
        std::string name;  // empty when refused
        std::string key;
        std::string message;
    };
    // Length is counted in code points, after trimming and NFKC. U+337F becomes four characters,
    // so 12 of them give 48 and pass a limit of 50, while 13 give 52 and are refused. Fifty emoji
    // pass although they take 100 UTF-16 units.
    const Case cases[] = {
        {"outer white space", " 数学 ", "学科", 50, "数学", "数学", ""},
        {"full-width letters", "\uFF2D\uFF21\uFF34\uFF28", "学科", 50, "MATH", "math", ""},
        {"inner ideographic space", "\uFF21\u3000\uFF22", "标签", 50, "A B", "a b", ""},
        {"two ideographic spaces", "\u3000\u3000", "学科", 50, "", "", "学科名称不能为空。"},
        {"empty", "", "章节", 100, "", "", "章节名称不能为空。"},
        {"exactly 50", repeat("一", 50), "学科", 50, repeat("一", 50), repeat("一", 50), ""},
        {"51", repeat("一", 51), "学科", 50, "", "", "学科名称不能超过 50 个字符。"},
        {"exactly 100", repeat("章", 100), "章节", 100, repeat("章", 100), repeat("章", 100), ""},
        {"101", repeat("章", 101), "章节", 100, "", "", "章节名称不能超过 100 个字符。"},
        {"51 tag characters", repeat("x", 51), "标签", 50, "", "", "标签名称不能超过 50 个字符。"},
        {"code points, not UTF-16 units", repeat("\U0001F600", 50), "标签", 50, repeat("\U0001F600", 50),
         repeat("\U0001F600", 50), ""},
        {"12 square signs are 48 after NFKC", repeat("\u337F", 12), "学科", 50, repeat("株式会社", 12),
         repeat("株式会社", 12), ""},
        {"13 square signs are 52 after NFKC", repeat("\u337F", 13), "学科", 50, "", "", "学科名称不能超过 50 个字符。"},
        {"length counted after trimming", " " + repeat("一", 50) + "\u3000", "学科", 50, repeat("一", 50),
         repeat("一", 50), ""},
    };
    for (const Case& c : cases) {
        // Adds the case's description to any failure below, since every row runs through the same
        // lines.
        SCOPED_TRACE(c.what);
        const auto result = normalize_taxonomy_name(c.raw, c.label, c.largest);
        if (c.message.empty()) {
            // ASSERT leaves the test at once, which keeps the lines below from reading a value
            // that a refused result does not hold. The cases after it are then not run.
            ASSERT_TRUE(result) << result.error().message;
            EXPECT_EQ(result->name, c.name);
            EXPECT_EQ(result->key, c.key);
        } else {
            ASSERT_FALSE(result);
            // The parentheses around the expected error are needed: without them the preprocessor
            // would split the macro's arguments at the comma inside the braces.
            EXPECT_EQ(result.error(), (ApiError{"VALIDATION_ERROR", c.message}));
        }
    }
}

// Covers the checks that need nothing but the list itself. Whether the ids exist is a separate
// step, so an empty list passes here.
TEST(TaxonomyOrder, ItemValidation) {
    const std::string ids = "排序列表包含空 ID 或重复 ID。";
    const std::string values = "排序值必须是互不重复的非负整数。";
    struct Case {
        const char* what;
        std::vector<TaxonomyOrderItemApi> items;
        std::string message;  // empty when accepted
    };
    // Items are judged one at a time, the id before the value. In the last row the second item
    // fails on -1 before the repeated "b" of the third is reached, so the value message wins.
    // Blank ids are refused after trimming, yet ids are compared as sent, which is why " a" and
    // "a" count as different.
    const Case cases[] = {
        {"empty list", {}, ""},
        {"distinct ids and values, zero allowed", {{"a", 0}, {"b", 5}, {"c", 1}}, ""},
        {"ids compared untrimmed", {{" a", 1}, {"a", 2}}, ""},
        {"repeated id", {{"a", 1}, {"a", 2}}, ids},
        {"id of white space only", {{" \u3000", 1}}, ids},
        {"empty id", {{"", 1}}, ids},
        {"negative value", {{"a", -1}}, values},
        {"repeated value", {{"a", 1}, {"b", 1}}, values},
        {"blank id and negative value: the id first", {{" ", -1}}, ids},
        {"the first failing item decides", {{"a", 1}, {"b", -1}, {"b", 2}}, values},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = validate_order_items(c.items);
        if (c.message.empty()) {
            EXPECT_TRUE(result) << result.error().message;
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), (ApiError{"VALIDATION_ERROR", c.message}));
        }
    }
}

// The sent ids must equal the stored ids as a set; their order is free, since the new order is
// what is being sent. This stops a page with an old list from saving an order that leaves out rows
// added since.
TEST(TaxonomyOrder, ScopeMustBeExactlyTheCurrentRows) {
    struct Case {
        const char* what;
        std::vector<TaxonomyOrderItemApi> items;
        std::vector<std::string> current;
        bool accepted;
    };
    // Comparing sizes alone would not do: in the last row both sides have two ids, but "x" stands
    // where "b" should be.
    const Case cases[] = {
        {"nothing stored, nothing sent", {}, {}, true},
        {"empty list with rows stored", {}, {"a"}, false},
        {"same rows in another order", {{"b", 1}, {"a", 2}}, {"a", "b"}, true},
        {"one row left out", {{"a", 1}}, {"a", "b"}, false},
        {"one row added", {{"a", 1}, {"b", 2}, {"c", 3}}, {"a", "b"}, false},
        {"another row in place of one", {{"a", 1}, {"x", 2}}, {"a", "b"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The label passed here is the word the refusal message begins with, so one function
        // serves both subjects and chapters.
        const auto result = ensure_order_scope_unchanged(c.items, c.current, "章节");
        if (c.accepted) {
            EXPECT_TRUE(result);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), (ApiError{"VALIDATION_ERROR", "章节列表已发生变化，请刷新页面后重新排序。"}));
        }
    }
}

// With no row yet, the step itself is the first value; otherwise the step is added to the largest
// value, which may be negative (-5 + 10 = 5). The maximum less 1024 lands exactly on the maximum.
// The maximum less 1023 would pass it by one, and signed overflow is undefined in C++, so the
// result has to be clamped before adding.
TEST(TaxonomyOrder, NextSortValueSaturates) {
    EXPECT_EQ(next_sort_order(std::nullopt, 1024), 1024);
    EXPECT_EQ(next_sort_order(2, 1024), 1026);
    EXPECT_EQ(next_sort_order(-5, 10), 5);
    EXPECT_EQ(next_sort_order(kMaxSort - 1024, 1024), kMaxSort);
    EXPECT_EQ(next_sort_order(kMaxSort - 1023, 1024), kMaxSort);
    EXPECT_EQ(next_sort_order(kMaxSort, 10), kMaxSort);
}

// ---- commands against a real database ----------------------------------------------------------

class TaxonomyCommands : public testing::Test {
protected:
    // These helpers create rows through the real commands, so each call also leaves an audit row
    // that counts in log_rows() and audit().
    std::string subject(std::string_view name) { return id_of(bank.call("create_subject", {{"name", name}})); }
    std::string chapter(std::string_view subject_id, std::string_view name) {
        return id_of(bank.call("create_chapter", {{"subjectId", subject_id}, {"name", name}}));
    }
    std::string tag(std::string_view name) { return id_of(bank.call("create_tag", {{"name", name}})); }
    std::int64_t log_rows() { return bank.value<std::int64_t>("SELECT COUNT(*) FROM operation_logs"); }
    // action|entity type|entity id|summary of every audit row, oldest first.
    std::vector<std::string> audit() {
        // In SQL, joining text with NULL gives NULL, so ifnull keeps a row without an entity id
        // readable. The ids are 36-character texts, so listing oldest first relies on later ids
        // sorting after earlier ones.
        return bank.texts(
            "SELECT action || '|' || entity_type || '|' || ifnull(entity_id, 'NULL') || '|' || summary "
            "FROM operation_logs ORDER BY id");
    }

    // GoogleTest builds a new fixture object for each TEST_F, so rows and audit entries from one
    // test do not reach the next, and counts can start from zero.
    test::CommandDatabase bank;
};

TEST_F(TaxonomyCommands, InitialSubjectComesWithItsDefaultChapter) {
    EXPECT_EQ(bank.call("create_initial_subject", {{"name", " 数学 "}}), R"({"ok":null})");
    // The command answers null and not an id, so the id is read back from the table. That works
    // while there is just one subject.
    const auto subject_id = bank.value<std::string>("SELECT id FROM subjects");
    EXPECT_THAT(bank.texts("SELECT name || '|' || name_key || '|' || sort_order || '|' || "
                           "ifnull(last_accessed_at_ms, 'NULL') FROM subjects"),
                ElementsAre("数学|数学|1024|NULL"));
    EXPECT_THAT(bank.texts("SELECT name || '|' || name_key || '|' || sort_order || '|' || subject_id FROM chapters"),
                ElementsAre("未分类|未分类|1024|" + subject_id));
    EXPECT_THAT(audit(), ElementsAre("subject.create_initial|subject|" + subject_id + "|创建首个学科及默认章节"));

    // The command is not limited to an empty database. The second subject gets 1024 + 1024 = 2048,
    // while its chapter starts again at 1024 because chapter values are counted within their
    // subject.
    EXPECT_EQ(bank.call("create_initial_subject", {{"name", "语文"}}), R"({"ok":null})");
    EXPECT_THAT(bank.texts("SELECT s.name || '|' || s.sort_order || '|' || c.name || '|' || c.sort_order "
                           "FROM subjects s JOIN chapters c ON c.subject_id = s.id ORDER BY s.sort_order"),
                ElementsAre("数学|1024|未分类|1024", "语文|2048|未分类|1024"));
    // The refusal must leave no chapter and no audit row behind, so both counts below stay at the
    // two from the successful calls.
    EXPECT_EQ(bank.call("create_initial_subject", {{"name", "数学"}}), validation("已经存在同名学科。"));
    EXPECT_EQ(bank.value<std::int64_t>("SELECT COUNT(*) FROM chapters"), 2);
    EXPECT_EQ(log_rows(), 2);
}

TEST_F(TaxonomyCommands, AuditRowCarriesTheFixedColumns) {
    const std::string id = subject("数学");
    ASSERT_EQ(id.size(), 36u);
    // quote() turns a NULL into the text NULL, which keeps the joined string from becoming NULL as
    // a whole. The join has no condition and still yields one row, because each table holds one.
    // The two closing 1s are comparisons: the audit time equals the creation time, and so does the
    // update time, so one clock reading serves all three.
    EXPECT_THAT(bank.texts("SELECT length(l.id) || '|' || l.level || '|' || l.action || '|' || l.entity_type || '|' || "
                           "l.entity_id || '|' || quote(l.correlation_id) || '|' || l.outcome || '|' || l.summary || "
                           "'|' || l.details_json || '|' || quote(l.error_code) || '|' || quote(l.duration_ms) || "
                           "'|' || l.app_version || '|' || (l.occurred_at_ms = s.created_at_ms) || '|' || "
                           "(s.updated_at_ms = s.created_at_ms) FROM operation_logs l, subjects s"),
                ElementsAre("36|info|subject.create|subject|" + id + "|NULL|success|创建学科|{}|NULL|NULL|9.9.9|1|1"));
    // A plain create adds no default chapter, unlike create_initial_subject.
    EXPECT_EQ(bank.value<std::int64_t>("SELECT COUNT(*) FROM chapters"), 0);
}

TEST_F(TaxonomyCommands, EverySuccessfulChangeWritesOneAuditRow) {
    const std::string s1 = subject("数学");
    const std::string s2 = subject("语文");
    const std::string c1 = chapter(s1, "函数");
    // ASSERT is used for the steps because the audit list at the end assumes that each one
    // succeeded.
    ASSERT_EQ(bank.call("update_subject", {{"id", s1}, {"name", "高等数学"}}), R"({"ok":null})");
    ASSERT_EQ(bank.call("update_chapter", {{"id", c1}, {"name", "极限"}}), R"({"ok":null})");
    // A chapter reorder is logged under the subject whose chapters moved. The subject reorder on
    // the next line touches no single row, so its entity id is NULL.
    ASSERT_EQ(bank.call("save_chapter_order", {{"subjectId", s1}, {"items", order({{c1, 0}})}}), R"({"ok":null})");
    ASSERT_EQ(bank.call("save_subject_order", {{"items", order({{s1, 2048}, {s2, 1024}})}}), R"({"ok":null})");
    // The chapter has to go before its subject could. The subject deleted next is the other one,
    // which never had chapters.
    ASSERT_EQ(bank.call("delete_chapter", {{"id", c1}}), R"({"ok":null})");
    ASSERT_EQ(bank.call("delete_subject", {{"id", s2}}), R"({"ok":null})");
    const std::string t1 = tag("重点");
    ASSERT_EQ(bank.call("update_tag", {{"id", t1}, {"name", "难点"}}), R"({"ok":null})");
    ASSERT_EQ(bank.call("delete_tag", {{"id", t1}}), R"({"ok":null})");
    // Refused commands leave no row.
    ASSERT_EQ(bank.call("delete_tag", {{"id", t1}}), not_found("找不到指定标签，请刷新后重试。"));
    // This name belongs to the first subject since its rename above, so the refusal also shows
    // that the rename replaced the stored key.
    ASSERT_EQ(bank.call("create_subject", {{"name", "高等数学"}}), validation("已经存在同名学科。"));
    EXPECT_THAT(
        audit(),
        ElementsAre("subject.create|subject|" + s1 + "|创建学科", "subject.create|subject|" + s2 + "|创建学科",
                    "chapter.create|chapter|" + c1 + "|创建章节", "subject.update|subject|" + s1 + "|更新学科名称",
                    "chapter.update|chapter|" + c1 + "|更新章节名称",
                    "chapter.reorder|subject|" + s1 + "|批量保存章节排序",
                    "subject.reorder|subject|NULL|批量保存学科排序", "chapter.delete|chapter|" + c1 + "|删除章节",
                    "subject.delete|subject|" + s2 + "|删除学科", "tag.create|tag|" + t1 + "|创建标签",
                    "tag.update|tag|" + t1 + "|更新标签名称", "tag.delete|tag|" + t1 + "|删除标签并解除题目关联"));
    EXPECT_THAT(bank.texts("SELECT name FROM subjects"), ElementsAre("高等数学"));
}

TEST_F(TaxonomyCommands, FailedAuditInsertUndoesTheChange) {
    // A blank version breaks the audit row's check, after the subject row was written.
    const OpenDatabase open = *bank.env().state->database.read();
    // Wraps the database the fixture already has open in a second state whose version is a single
    // space. The command then fails on its last write, and the fixture can look at the result.
    const CommandEnv blank_version{std::make_shared<AppState>(open.paths.root, " ", open), nullptr};
    const std::string answer = test::call_command(blank_version, "create_subject", {{"name", "数学"}});
    // Only the start is compared, because the database's own error text follows it.
    EXPECT_THAT(answer, testing::StartsWith(R"({"err":{"code":"DATABASE_ERROR","message":"本地数据库操作失败：)"));
    // Zero subjects shows that both inserts share one transaction. If the subject were committed
    // before the audit row, it would still be here.
    EXPECT_EQ(bank.value<std::int64_t>("SELECT COUNT(*) FROM subjects"), 0);
    EXPECT_EQ(log_rows(), 0);
}

TEST_F(TaxonomyCommands, NewSubjectsAndChaptersStep1024AndSaturate) {
    const std::string math = subject("数学");
    EXPECT_EQ(bank.value<std::int64_t>("SELECT sort_order FROM subjects"), 1024);
    const std::string first = chapter(math, "一");
    // Looks the row up by the expected value and compares ids, which proves that this chapter
    // holds 1024.
    EXPECT_EQ(bank.value<std::string>("SELECT id FROM chapters WHERE sort_order = 1024"), first);
    chapter(math, "二");
    EXPECT_EQ(bank.value<std::int64_t>("SELECT sort_order FROM chapters WHERE name = '二'"), 2048);

    // After a reorder stored 0, 1 and 2 the next one is 1026.
    bank.exec("UPDATE subjects SET sort_order = 0");
    // Each new subject gets the largest value plus 1024 and is then set to a small number by hand.
    // With 0, 1 and 2 stored, the next is 2 + 1024 = 1026; a rule based on the number of rows
    // would give another value.
    subject("语文");
    bank.exec("UPDATE subjects SET sort_order = 1 WHERE name = '语文'");
    subject("英语");
    bank.exec("UPDATE subjects SET sort_order = 2 WHERE name = '英语'");
    subject("物理");
    EXPECT_EQ(bank.value<std::int64_t>("SELECT sort_order FROM subjects WHERE name = '物理'"), 1026);
    bank.exec("UPDATE chapters SET sort_order = 2 WHERE name = '二'");
    bank.exec("UPDATE chapters SET sort_order = 0 WHERE name = '一'");
    chapter(math, "三");
    EXPECT_EQ(bank.value<std::int64_t>("SELECT sort_order FROM chapters WHERE name = '三'"), 1026);

    // Adding 1024 here would pass the maximum by 24, so the next subject must get the maximum
    // itself.
    bank.exec("UPDATE subjects SET sort_order = ? WHERE name = '物理'", kMaxSort - 1000);
    subject("化学");
    EXPECT_EQ(bank.value<std::int64_t>("SELECT sort_order FROM subjects WHERE name = '化学'"), kMaxSort);
    bank.exec("UPDATE chapters SET sort_order = ? WHERE name = '三'", kMaxSort - 1);
    chapter(math, "四");
    EXPECT_EQ(bank.value<std::int64_t>("SELECT sort_order FROM chapters WHERE name = '四'"), kMaxSort);
}

TEST_F(TaxonomyCommands, NamesCollideByKey) {
    const std::string math = subject("math");
    // The full-width letters become "MATH" under NFKC and the key is lower case, so this meets the
    // existing key "math".
    EXPECT_EQ(bank.call("create_subject", {{"name", "\uFF2D\uFF21\uFF34\uFF28"}}), validation("已经存在同名学科。"));
    EXPECT_EQ(bank.call("create_subject", {{"name", " Math\u3000"}}), validation("已经存在同名学科。"));
    // Trimming removes outer space only, so "ma th" has a key of its own. The id in the answer is
    // new on every run, so only the six characters that mark success are compared.
    EXPECT_EQ(bank.call("create_subject", {{"name", "ma th"}}).substr(0, 6), R"({"ok":)");

    chapter(math, "A B");
    EXPECT_EQ(bank.call("create_chapter", {{"subjectId", math}, {"name", "a b"}}),
              validation("这个学科中已经存在同名章节。"));
    EXPECT_EQ(bank.call("create_chapter", {{"subjectId", math}, {"name", "AB"}}).substr(0, 6), R"({"ok":)");
    const std::string other = subject("物理");
    // The same chapter name is accepted here because chapter names must be unique within a
    // subject, not across all of them.
    EXPECT_EQ(bank.call("create_chapter", {{"subjectId", other}, {"name", "a b"}}).substr(0, 6), R"({"ok":)");

    tag("Beta");
    EXPECT_EQ(bank.call("create_tag", {{"name", "\uFF42\uFF45\uFF54\uFF41"}}), validation("已经存在同名标签。"));
}

TEST_F(TaxonomyCommands, RenameToOwnKeyIsAllowedAndStamped) {
    const std::string math = subject("数学");
    // Setting the time to 0 makes the new stamp visible even if the rename falls in the same
    // millisecond as the creation.
    bank.exec("UPDATE subjects SET updated_at_ms = 0");
    EXPECT_EQ(bank.call("update_subject", {{"id", math}, {"name", "数学"}}), R"({"ok":null})");
    EXPECT_GT(bank.value<std::int64_t>("SELECT updated_at_ms FROM subjects"), 0);
    const std::string beta = tag("Beta");
    // "Beta" and "beta" share the key "beta". The duplicate check must leave out the row being
    // renamed, or changing only the case of a name would be refused.
    EXPECT_EQ(bank.call("update_tag", {{"id", beta}, {"name", "beta"}}), R"({"ok":null})");
    EXPECT_EQ(bank.value<std::string>("SELECT name FROM tags"), "beta");
    const std::string other = subject("语文");
    EXPECT_EQ(bank.call("update_subject", {{"id", other}, {"name", "数学 "}}), validation("已经存在同名学科。"));
}

TEST_F(TaxonomyCommands, NameIsCheckedBeforeTheRowIsLookedUp) {
    // Both the id and the name are wrong here, and the name's error must be the one reported. The
    // same pair of faults is sent for chapters and tags below.
    EXPECT_EQ(bank.call("update_subject", {{"id", "nope"}, {"name", ""}}), validation("学科名称不能为空。"));
    EXPECT_EQ(bank.call("update_chapter", {{"id", "nope"}, {"name", " "}}), validation("章节名称不能为空。"));
    EXPECT_EQ(bank.call("update_tag", {{"id", "nope"}, {"name", "\u3000"}}), validation("标签名称不能为空。"));
    EXPECT_EQ(bank.call("update_subject", {{"id", "nope"}, {"name", "x"}}),
              not_found("找不到指定学科，请刷新后重试。"));
    EXPECT_EQ(bank.call("update_chapter", {{"id", "nope"}, {"name", "x"}}),
              not_found("找不到指定章节，请刷新后重试。"));
    EXPECT_EQ(bank.call("create_chapter", {{"subjectId", "nope"}, {"name", "x"}}),
              not_found("找不到指定学科，请刷新后重试。"));
    EXPECT_EQ(log_rows(), 0);
}

TEST(TaxonomyClosedDatabase, FailsBeforeAnyCheck) {
    // The state is given a text in place of an open database, which makes every command here see
    // the database as unavailable.
    const CommandEnv closed{
        std::make_shared<AppState>(std::filesystem::path("/tmp/none"), "9.9.9", std::string("closed")), nullptr};
    const std::string unavailable =
        R"({"err":{"code":"DATABASE_UNAVAILABLE","message":"本地数据库当前不可用，写入操作已停止。"}})";
    // The blank name, and the repeated id on the next line, would each bring a validation error if
    // the input were checked first.
    EXPECT_EQ(test::call_command(closed, "create_subject", {{"name", ""}}), unavailable);
    EXPECT_EQ(test::call_command(closed, "save_subject_order", {{"items", order({{"a", 1}, {"a", 2}})}}), unavailable);
    EXPECT_EQ(test::call_command(closed, "delete_tag", {{"id", "x"}}), unavailable);
}

TEST_F(TaxonomyCommands, DeletionIsRefusedWhileAnythingRefersToTheRow) {
    ASSERT_EQ(bank.call("create_initial_subject", {{"name", "数学"}}), R"({"ok":null})");
    const auto math = bank.value<std::string>("SELECT id FROM subjects");
    const auto uncategorised = bank.value<std::string>("SELECT id FROM chapters");
    // The default chapter counts as a reference too, so even a freshly created first subject
    // cannot be deleted at once.
    EXPECT_EQ(bank.call("delete_subject", {{"id", math}}),
              validation("该学科下还有 1 个章节、0 道题，请先移动或删除关联内容。"));

    // Questions in the recycle bin count as well.
    bank.add_question(math, uncategorised);
    // The last argument puts this question in the recycle bin, and the count of 2 below includes
    // it.
    bank.add_question(math, uncategorised, "single_choice", 99);
    EXPECT_EQ(bank.call("delete_chapter", {{"id", uncategorised}}),
              validation("该章节中还有 2 道题，请先将题目移动到其他章节。"));
    EXPECT_EQ(bank.call("delete_subject", {{"id", math}}),
              validation("该学科下还有 1 个章节、2 道题，请先移动或删除关联内容。"));

    // Removes the questions directly in the table. The chapter can then go, and after it the
    // subject, which is the order the two refusals above ask for.
    bank.exec("DELETE FROM questions");
    EXPECT_EQ(bank.call("delete_chapter", {{"id", uncategorised}}), R"({"ok":null})");
    EXPECT_EQ(bank.call("delete_chapter", {{"id", uncategorised}}), not_found("找不到指定章节，请刷新后重试。"));
    EXPECT_EQ(bank.call("delete_subject", {{"id", math}}), R"({"ok":null})");
    EXPECT_EQ(bank.call("delete_subject", {{"id", math}}), not_found("找不到指定学科，请刷新后重试。"));
    EXPECT_EQ(bank.value<std::int64_t>("SELECT COUNT(*) FROM subjects"), 0);
    // One row for the creation and one for each of the two deletions; none of the refusals added
    // any.
    EXPECT_EQ(log_rows(), 3);
}

TEST_F(TaxonomyCommands, SubjectOrderStoresTheSentValues) {
    const std::string a = subject("A");
    const std::string b = subject("B");
    const std::string c = subject("C");
    // The values are stored as sent, gaps included, and not renumbered: 0, 3 and 7 come back
    // unchanged.
    EXPECT_EQ(bank.call("save_subject_order", {{"items", order({{c, 0}, {a, 7}, {b, 3}})}}), R"({"ok":null})");
    EXPECT_THAT(bank.texts("SELECT name || sort_order FROM subjects ORDER BY sort_order"),
                ElementsAre("C0", "B3", "A7"));

    const std::string changed = validation("学科列表已发生变化，请刷新页面后重新排序。");
    EXPECT_EQ(bank.call("save_subject_order", {{"items", order({{a, 1}, {b, 2}})}}), changed);
    EXPECT_EQ(bank.call("save_subject_order", {{"items", order({{a, 1}, {b, 2}, {c, 3}, {"x", 4}})}}), changed);
    // The ids match the stored rows, so only the repeated value is at fault.
    EXPECT_EQ(bank.call("save_subject_order", {{"items", order({{a, 1}, {b, 1}, {c, 3}})}}),
              validation("排序值必须是互不重复的非负整数。"));
    // An empty list passes the check of the items but not the comparison with the three stored
    // subjects, hence the message about a changed list.
    EXPECT_EQ(bank.call("save_subject_order", {{"items", Json::array()}}), changed);
    EXPECT_THAT(bank.texts("SELECT name || sort_order FROM subjects ORDER BY sort_order"),
                ElementsAre("C0", "B3", "A7"));
    EXPECT_EQ(bank.value<std::int64_t>("SELECT COUNT(*) FROM operation_logs WHERE action = 'subject.reorder'"), 1);
}

TEST_F(TaxonomyCommands, ChapterOrderStaysWithinItsSubject) {
    const std::string math = subject("数学");
    const std::string physics = subject("物理");
    const std::string limits = chapter(math, "极限");
    const std::string series = chapter(math, "级数");
    const std::string optics = chapter(physics, "光学");

    EXPECT_EQ(bank.call("save_chapter_order", {{"subjectId", math}, {"items", order({{series, 0}, {limits, 1}})}}),
              R"({"ok":null})");
    EXPECT_THAT(bank.texts("SELECT name || sort_order FROM chapters WHERE subject_id = ? ORDER BY sort_order", math),
                ElementsAre("级数0", "极限1"));
    // The third chapter exists but belongs to the other subject, so the list is treated as out of
    // date and nothing moves between subjects.
    EXPECT_EQ(bank.call("save_chapter_order",
                        {{"subjectId", math}, {"items", order({{series, 0}, {limits, 1}, {optics, 2}})}}),
              validation("章节列表已发生变化，请刷新页面后重新排序。"));
    // Malformed items are reported before the subject is looked up.
    EXPECT_EQ(bank.call("save_chapter_order", {{"subjectId", "nope"}, {"items", order({{"", 1}})}}),
              validation("排序列表包含空 ID 或重复 ID。"));
    // An empty list has no bad items, so this call gets past the first check and reaches the
    // lookup of the subject.
    EXPECT_EQ(bank.call("save_chapter_order", {{"subjectId", "nope"}, {"items", Json::array()}}),
              not_found("找不到指定学科，请刷新后重试。"));

    const std::string empty = subject("化学");
    // No chapters stored and none sent counts as a match. It is a successful save, so it is logged
    // like any other.
    EXPECT_EQ(bank.call("save_chapter_order", {{"subjectId", empty}, {"items", Json::array()}}), R"({"ok":null})");
    EXPECT_THAT(bank.texts("SELECT entity_type || '|' || entity_id FROM operation_logs WHERE action = "
                           "'chapter.reorder' ORDER BY id"),
                ElementsAre("subject|" + math, "subject|" + empty));
}

TEST_F(TaxonomyCommands, TagRenameAndDeleteRewriteTagsPlain) {
    ASSERT_EQ(bank.call("create_initial_subject", {{"name", "数学"}}), R"({"ok":null})");
    const auto math = bank.value<std::string>("SELECT id FROM subjects");
    const auto chapter_id = bank.value<std::string>("SELECT id FROM chapters");
    const std::string active = bank.add_question(math, chapter_id);
    const std::string binned = bank.add_question(math, chapter_id, "single_choice", 99);
    const std::string untagged = bank.add_question(math, chapter_id);
    const std::string shu = tag("数学");
    const std::string alpha = tag("alpha");
    const std::string beta = tag("Beta");
    // The tag links are inserted directly, so nothing has yet worked out tags_plain for these
    // questions.
    for (const auto& t : {shu, alpha, beta}) {
        bank.exec("INSERT INTO question_tags (question_id, tag_id, created_at_ms) VALUES (?, ?, 1)", active, t);
    }
    bank.exec("INSERT INTO question_tags (question_id, tag_id, created_at_ms) VALUES (?, ?, 1)", binned, alpha);
    // Marks the two tagged questions with values that a rewrite must replace (the text) or leave
    // alone (version and time). The untagged question keeps its own values and shows that
    // unrelated rows are not touched.
    bank.exec("UPDATE questions SET tags_plain = 'stale', content_version = 3, updated_at_ms = 7 WHERE id <> ?",
              untagged);
    const auto plain = [&] { return bank.texts("SELECT tags_plain FROM questions ORDER BY local_id"); };

    // Byte order: capitals, then small letters, then Chinese.
    const auto indexed = [&](std::string_view word) {
        return bank.value<std::int64_t>("SELECT COUNT(*) FROM question_fts WHERE question_fts MATCH ?", word);
    };
    // A rename to the same name still rebuilds the text: "stale" gives way to the full list of
    // tags. The binned question is rebuilt as well, so it has the right text if it is restored.
    ASSERT_EQ(bank.call("update_tag", {{"id", alpha}, {"name", "alpha"}}), R"({"ok":null})");
    EXPECT_THAT(plain(), ElementsAre("Beta alpha 数学", "alpha", ""));
    EXPECT_EQ(indexed("Beta"), 1);
    // Names are joined with one space and may contain spaces themselves, so the text is for
    // searching and cannot be split back into tags.
    ASSERT_EQ(bank.call("update_tag", {{"id", alpha}, {"name", "Zeta two"}}), R"({"ok":null})");
    EXPECT_THAT(plain(), ElementsAre("Beta Zeta two 数学", "Zeta two", ""));
    ASSERT_EQ(bank.call("delete_tag", {{"id", alpha}}), R"({"ok":null})");
    EXPECT_THAT(plain(), ElementsAre("Beta 数学", "", ""));
    // Four links were inserted, and deleting the tag removed its two, one of them on the binned
    // question.
    EXPECT_EQ(bank.value<std::int64_t>("SELECT COUNT(*) FROM question_tags"), 2);
    ASSERT_EQ(bank.call("delete_tag", {{"id", beta}}), R"({"ok":null})");
    ASSERT_EQ(bank.call("delete_tag", {{"id", shu}}), R"({"ok":null})");
    EXPECT_THAT(plain(), ElementsAre("", "", ""));
    // Only the search text changed.
    EXPECT_THAT(bank.texts("SELECT content_version || '|' || updated_at_ms FROM questions ORDER BY local_id"),
                ElementsAre("3|7", "3|7", "1|7"));
    // The full-text index is queried separately from the column, so this shows that it followed
    // the rewrite and no longer finds the deleted tag.
    EXPECT_EQ(indexed("Beta"), 0);
}

}  // namespace
}  // namespace kevrano::api
