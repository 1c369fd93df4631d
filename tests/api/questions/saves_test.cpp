/*
 * Runs the commands that save one question, a list of questions and imported questions, and
 * compares the answers with exact JSON. Each test starts from its own QuestionBank, whose draft
 * helper gives a valid single-choice question for the cases to alter. Refusal tests take a
 * snapshot of the tables, run the cases and compare again, so a failed save must leave no trace.
 * Edits carry the content version they started from, which must match the stored one. Imports
 * carry their own ids, under which a repeated import answers as before.
 */
#include "api/questions/save_commands.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "question_bank.hpp"
#include "support/text.hpp"

namespace kevrano::api {
namespace {

using codec::Json;

using test::error_of;
using test::QuestionBank;
using test::slot;

std::string validation(std::string_view message) { return error_of("VALIDATION_ERROR", message); }

TEST(SaveQuestion, NewQuestionIsStoredWithItsLogRowAndReadBack) {
    QuestionBank bank;
    const std::string second = bank.add_tag("乙");
    const std::string first = bank.add_tag("甲");
    const Json saved = bank.save(bank.draft("1+1=?", {first, second}));
    EXPECT_EQ(saved["contentVersion"], 1);
    EXPECT_EQ(saved["subjectName"], "数学");
    EXPECT_EQ(saved["chapterName"], "未分类");
    EXPECT_FALSE(saved.contains("questionTypeName"));
    EXPECT_TRUE(saved["lastUsedAt"].is_null());
    // Both options leave the helper with position 0; the stored 1 is the index in the list.
    EXPECT_EQ(saved["options"][1]["position"], 1);
    // Tags as read are ordered by name; tags_plain keeps the order chosen.
    EXPECT_EQ(saved["tags"][0]["name"], "乙");
    // The count already includes the question being saved.
    EXPECT_EQ(saved["tags"][0]["questionCount"], 1);
    auto& db = bank.db;
    // Option and tag texts are joined with a space, the exact fingerprint has length 32, and a new
    // question has equal creation and update times.
    EXPECT_EQ(
        db.value<std::string>("SELECT options_plain || '|' || tags_plain || '|' || fingerprint_version || '|' || "
                              "length(exact_fingerprint) || '|' || (created_at_ms = updated_at_ms) FROM questions"),
        "A B|甲 乙|1|32|1");
    // The entity type picks out the question's own row. Its details are an empty object, where an
    // import stores a request hash.
    EXPECT_EQ(db.value<std::string>("SELECT action || '|' || summary || '|' || details_json || '|' || entity_id FROM "
                                    "operation_logs WHERE entity_type = 'question'"),
              "question.create|新增题目|{}|" + saved["id"].get<std::string>());
}

TEST(SaveQuestion, OptionsAreStoredInListOrderWhateverTheirPositions) {
    QuestionBank bank;
    Json draft = bank.draft();
    // Sorting by the positions sent, 5 and then 2, would swap the options.
    draft["options"][0]["position"] = 5;
    draft["options"][1]["position"] = 2;
    const Json saved = bank.save(draft);
    EXPECT_EQ(saved["options"][0]["id"], draft["options"][0]["id"]);
    EXPECT_EQ(saved["options"][0]["position"], 0);
    EXPECT_EQ(saved["options"][1]["position"], 1);
}

TEST(SaveQuestion, ModesAndRefusalsLeaveEveryTableAsItWas) {
    QuestionBank bank;
    auto& db = bank.db;
    const Json original = bank.save(bank.draft("原题"));
    const std::string id = original["id"];
    // This draft keeps base version 1. The save below raises the stored version to 2, so the same
    // draft serves afterwards as the stale edit.
    Json edit = QuestionBank::edit_of(original, bank.draft("改过"));
    const Json edited = bank.save(edit);
    EXPECT_EQ(edited["contentVersion"], 2);
    EXPECT_EQ(edited["createdAt"], original["createdAt"]);
    EXPECT_EQ(edited["stem"]["plainText"], "改过");
    EXPECT_EQ(db.value<std::string>("SELECT summary FROM operation_logs WHERE action = 'question.update'"), "编辑题目");

    const std::string recycled = bank.save(bank.draft("回收"))["id"];
    // Recycled by SQL, which leaves the version at 1. The case below can then send a matching base
    // version and be refused for the recycling alone.
    db.exec("UPDATE questions SET deleted_at_ms = 9 WHERE id = ?", recycled);
    const std::string other = bank.add_chapter("第二章", bank.subject_id);
    // The same UUID in another spelling. It parses but finds no row as a questionId, and as an
    // option id it is refused for not being canonical.
    std::string upper_id = id;
    for (char& ch : upper_id) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));

    // Takes the draft by value, so nested calls stack their changes and edit itself stays as it is
    // for the other cases.
    const auto with = [&](Json draft, const char* key, Json value) {
        draft[key] = std::move(value);
        return draft;
    };
    const auto with_option_ids = [&](std::string a, std::string b) {
        Json draft = bank.draft();
        draft["options"][0]["id"] = std::move(a);
        draft["options"][1]["id"] = std::move(b);
        return draft;
    };
    // single_choice stays enabled, so the type check does not stop the cases that use the helper's
    // draft unchanged in type.
    db.exec("UPDATE question_types SET is_enabled = 0 WHERE code = 'multiple_choice'");
    const std::string same = base::new_uuid_v7();
    struct Case {
        const char* why;
        Json draft;
        std::string answer;
    };
    // The upper-case questionId is sent with base version 2, the stored one, so that the lookup
    // fails and not the version check. The questionId x keeps the stale version 1 and still
    // answers for the id, which shows that the id is checked first. Option ids remain taken while
    // their question is in the recycle bin.
    const Case cases[] = {
        {"stale base version", edit, error_of("CONTENT_CONFLICT", "这道题已在其他窗口被修改，请重新打开后再保存。")},
        {"edit without a base version", with(edit, "baseContentVersion", nullptr),
         error_of("CONTENT_VERSION_REQUIRED", "编辑已有题目时缺少版本信息，请重新打开后再保存。")},
        {"new question with a base version", with(bank.draft(), "baseContentVersion", 1),
         validation("新增题目不能携带旧题目的内容版本。")},
        {"upper-case questionId parses but finds nothing",
         with(with(edit, "baseContentVersion", 2), "questionId", upper_id),
         error_of("QUESTION_NOT_FOUND", "要编辑的题目已经不存在，请返回题库刷新后重试。")},
        {"questionId that is no UUID", with(edit, "questionId", "x"), validation("题目标识无效，请刷新后重试。")},
        {"recycled", with(with(bank.draft(), "questionId", recycled), "baseContentVersion", 1),
         error_of("QUESTION_IN_RECYCLE", "这道题已经进入回收站，不能被编辑或覆盖；请先恢复后再操作。")},
        {"disabled type", with(bank.draft(), "type", "multiple_choice"), validation("所选题型不存在或已经停用。")},
        {"unknown type", with(bank.draft(), "type", "essay"), validation("所选题型不存在或已经停用。")},
        {"chapter of no subject", with(bank.draft(), "subjectId", base::new_uuid_v7()),
         validation("请选择有效且相互匹配的学科和章节。")},
        {"deleted tag", bank.draft("x", {base::new_uuid_v7()}), validation("所选标签已经不存在，请刷新后重试。")},
        {"empty option id", with_option_ids("", base::new_uuid_v7()),
         validation("选项 ID 无效，请重新打开题目后重试。")},
        {"upper-case option id", with_option_ids(upper_id, base::new_uuid_v7()),
         validation("选项 ID 必须使用规范 UUID，且同一道题中不能重复。")},
        {"one option id twice", with_option_ids(same, same),
         validation("选项 ID 必须使用规范 UUID，且同一道题中不能重复。")},
        {"an option id of another question", with_option_ids(edited["options"][0]["id"], base::new_uuid_v7()),
         validation("选项 ID 已被其他题目使用，请重新打开题目后重试。")},
        {"an option id of a recycled question",
         with_option_ids(db.value<std::string>("SELECT id FROM question_options WHERE question_id = ?", recycled),
                         base::new_uuid_v7()),
         validation("选项 ID 已被其他题目使用，请重新打开题目后重试。")},
    };
    (void)other;
    // Taken after the setup has finished writing, so a later difference can come from the cases
    // alone.
    const std::string before = bank.tables();
    for (const Case& c : cases) {
        const std::string answer = db.call("save_question", {{"draft", c.draft}});
        EXPECT_EQ(answer, c.answer) << c.why;
        // Compared inside the loop, so a write that slips through is reported under the case that
        // caused it.
        EXPECT_EQ(bank.tables(), before) << c.why;
    }
}

TEST(SaveQuestion, ContentChecksInOrder) {
    QuestionBank bank;
    // option makes a new UUID on each call, so these options differ in id and break no rule about
    // repeated ids.
    const auto options = [](std::size_t n) {
        Json list = Json::array();
        for (std::size_t i = 0; i < n; ++i) list.push_back(test::option(""));
        return list;
    };
    const auto with = [&](const char* key, Json value, Json draft) {
        draft[key] = std::move(value);
        return draft;
    };
    const std::string tag = bank.add_tag("甲");
    // This list breaks two rules, the limit of 100 and the ban on repeats, and the expected
    // message shows that the limit is checked first. The shorter list below reaches the ban on
    // repeats.
    std::vector<std::string> hundred_one(101, tag);
    std::vector<std::string> twice{tag, tag};
    Json blank_third = bank.draft();
    // An ideographic space (U+3000) is as blank as an ordinary one. The message counts options
    // from 1, so this one is number 3.
    blank_third["options"].push_back(test::option(" \u3000"));
    // Sizes: stem 9 + answer 9 + explanation 0 + six options of 7 + k + 1 bytes.
    const auto sized = [&](std::size_t stem_extra) {
        Json draft = bank.draft("s");
        // slot("") would still add 7 bytes of paragraph tags, so the empty explanation is spelled
        // out.
        draft["explanation"] = {{"schemaVersion", 1}, {"html", ""}, {"plainText", ""}};
        draft["stem"]["plainText"] = std::string(1 + stem_extra, 's');
        draft["options"] = Json::array();
        for (int i = 0; i < 6; ++i) {
            Json option = test::option("x");
            option["content"]["html"] = "<p>" + std::string(2'097'141, 'x') + "</p>";
            draft["options"].push_back(option);
        }
        return draft;
    };
    Json formula_option = bank.draft();
    formula_option["options"][0]["content"] = {{"schemaVersion", 1},
                                               {"html", R"(<p><span class="math-node" data-latex="x^2"></span></p>)"},
                                               {"plainText", ""}};
    struct Case {
        const char* why;
        Json draft;
        std::string answer;
    };
    // The rule on options depends on the type: the choice types tested here need at least two,
    // while fill_blank refuses them. Where a draft breaks more than one rule, the expected message
    // fixes which check comes first.
    const Case cases[] = {
        {"27 blank options: the count comes first", with("options", options(27), bank.draft()),
         validation("一道题最多允许 26 个选项。")},
        {"101 tags, 100 of them equal", bank.draft("x", hundred_one), validation("一道题最多允许 100 个标签。")},
        {"stem of blanks and U+3000", bank.draft(" \t\u3000"), validation("题干不能为空。")},
        {"blank answer", with("answer", slot("\u3000"), bank.draft()), validation("答案不能为空。")},
        {"blank third option before the choice rule", blank_third, validation("选项 3不能为空。")},
        {"one option of a choice type", with("options", Json::array({test::option("A")}), bank.draft()),
         validation("选择题至少需要两个非空选项。")},
        {"no options for multiple choice",
         with("type", "multiple_choice", with("options", Json::array(), bank.draft())),
         validation("选择题至少需要两个非空选项。")},
        {"options for fill in the blank", with("type", "fill_blank", bank.draft()),
         validation("非选择题不能保存选择题选项。")},
        {"one tag twice, after the slots", bank.draft("x", twice), validation("同一道题不能重复选择同一个标签。")},
        {"12,582,913 bytes", sized(1), validation("题目内容合计超过 12 MB 的安全上限，请压缩图片或拆分内容。")},
    };
    const std::string before = bank.tables();
    for (const Case& c : cases) EXPECT_EQ(bank.db.call("save_question", {{"draft", c.draft}}), c.answer) << c.why;
    // No case in the table may be accepted, so one comparison after the loop covers them together.
    EXPECT_EQ(bank.tables(), before);

    const std::string at_limit = bank.db.call("save_question", {{"draft", sized(0)}});
    // The answer repeats a question of 12 MB, so the first 5 characters are compared and the
    // failure text is cut to 300.
    EXPECT_EQ(at_limit.substr(0, 5), R"({"ok")") << "12,582,912 bytes pass: " << at_limit.substr(0, 300);
    EXPECT_EQ(bank.save(with("options", options(0), with("type", "short_answer", bank.draft())))["options"].size(), 0u);
    // The helper's options A and B stay in the draft, so this type accepts options where
    // fill_blank does not.
    Json true_false = with("type", "true_false", bank.draft());
    EXPECT_EQ(bank.save(true_false)["type"], "true_false");
    // A formula alone fills an option (its plain text is empty).
    EXPECT_EQ(bank.save(formula_option)["options"][0]["content"]["plainText"], "");
}

// Six threads send the same edit from version 1. One of them raises the stored version to 2, and
// the other five must then get the conflict answer and not some database error.
TEST(SaveQuestion, ConcurrentEditsFromOneVersionConflictInsteadOfFailing) {
    QuestionBank bank;
    const Json original = bank.save(bank.draft());
    const Json edit = QuestionBank::edit_of(original, bank.draft("改"));
    // Declared after bank and edit and so destroyed before them. A future from std::async waits
    // for its task when destroyed, which keeps the captured references valid even if the test ends
    // early.
    std::vector<std::future<std::string>> answers;
    for (int i = 0; i < 6; ++i) {
        answers.push_back(std::async(std::launch::async, [&] {
            return bank.db.call("save_question", {{"draft", edit}});
        }));
    }
    int saved = 0;
    for (auto& answer : answers) {
        // get waits for the task, so counting and checking happen on this thread and saved needs
        // no lock.
        const std::string text = answer.get();
        if (text.rfind(R"({"ok")", 0) == 0)
            ++saved;
        else
            EXPECT_EQ(text, error_of("CONTENT_CONFLICT", "这道题已在其他窗口被修改，请重新打开后再保存。"));
    }
    EXPECT_EQ(saved, 1);
}

TEST(SaveQuestions, ListLimitsIdentityAndAllOrNothing) {
    QuestionBank bank;
    // The numbered stems let the test recognise the order of the answers: the last of 100 is
    // number 99.
    const auto drafts = [&](std::size_t n) {
        Json list = Json::array();
        for (std::size_t i = 0; i < n; ++i) list.push_back(bank.draft("题 " + std::to_string(i)));
        return list;
    };
    auto& db = bank.db;
    // 0 and 101 drafts are refused and 100 pass below. Both list commands have the same limits but
    // word them differently.
    EXPECT_EQ(db.call("save_questions", {{"drafts", drafts(0)}}), validation("请至少录入一道题目。"));
    EXPECT_EQ(db.call("save_questions", {{"drafts", drafts(101)}}), validation("文档式录入一次最多保存 100 道题目。"));
    EXPECT_EQ(db.call("save_imported_questions", {{"drafts", drafts(0)}}), validation("请至少导入一道题目。"));
    EXPECT_EQ(db.call("save_imported_questions", {{"drafts", drafts(101)}}),
              validation("批量导入一次最多保存 100 道题目。"));
    const Json hundred = test::ok_value(db.call("save_questions", {{"drafts", drafts(100)}}));
    ASSERT_EQ(hundred.size(), 100u);
    EXPECT_EQ(hundred[99]["stem"]["plainText"], "题 99");

    const Json edit = QuestionBank::edit_of(hundred[0], bank.draft("改"));
    std::string upper = edit["questionId"];
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    Json upper_edit = edit;
    upper_edit["questionId"] = upper;
    Json bad_id = edit;
    bad_id["questionId"] = "nope";
    Json third_blank = drafts(3);
    // The first two drafts are valid, so they would show up in the tables if the list were saved
    // one by one.
    third_blank[2]["stem"] = slot("");
    const std::string before = bank.tables();
    EXPECT_EQ(db.call("save_questions", {{"drafts", {edit, bank.draft(), edit}}}),
              validation("批量保存不能多次覆盖同一道题目。"));
    // The list holds a single draft, yet it gets the message for repeats: an upper-case questionId
    // is refused in the same words as one sent twice.
    EXPECT_EQ(db.call("save_questions", {{"drafts", {upper_edit}}}), validation("批量保存不能多次覆盖同一道题目。"));
    EXPECT_EQ(db.call("save_questions", {{"drafts", {bad_id}}}), validation("批量保存中的题目 ID 无效。"));
    EXPECT_EQ(db.call("save_questions", {{"drafts", third_blank}}), validation("题干不能为空。"));
    EXPECT_EQ(bank.tables(), before);

    // New drafts and one edit together, answered in draft order.
    const Json mixed = test::ok_value(db.call("save_questions", {{"drafts", {bank.draft("新"), edit}}}));
    EXPECT_EQ(mixed[0]["stem"]["plainText"], "新");
    EXPECT_EQ(mixed[1]["contentVersion"], 2);
}

TEST(SaveImportedQuestions, IdempotentUnderTheImportsIds) {
    QuestionBank bank;
    auto& db = bank.db;
    const auto imported = [&](std::string id, std::string stem) {
        Json draft = bank.draft(stem);
        draft["id"] = std::move(id);
        return draft;
    };
    const std::string a = base::new_uuid_v7();
    const std::string b = base::new_uuid_v7();
    // bank.draft makes new option ids on each call. Holding the list in one value is what lets the
    // later replays send the very same JSON.
    const Json list{imported(a, "一"), imported(b, "二")};
    const std::string first = db.call("save_imported_questions", {{"drafts", list}});
    // Answers the ids in list order and not the questions, unlike save_questions.
    EXPECT_EQ(first, R"({"ok":[")" + a + R"(",")" + b + R"("]})");
    // The first 16 characters end at the quote that opens the hash, so its value is not pinned.
    EXPECT_EQ(db.value<std::string>("SELECT details_json FROM operation_logs WHERE entity_id = ?", a).substr(0, 16),
              R"({"requestHash":")");
    const std::string once = bank.tables();
    // The replay has to repeat the first answer without a new question, a higher version or
    // another log row.
    EXPECT_EQ(db.call("save_imported_questions", {{"drafts", list}}), first);
    EXPECT_EQ(bank.tables(), once);

    // Editing an imported question leaves its receipt: the import still replays.
    const Json stored = test::ok_value(db.call("get_question", {{"id", a}}));
    // The edit changes the stored content, so the replay below can succeed only if it is matched
    // against the import as received.
    bank.save(QuestionBank::edit_of(stored, bank.draft("编辑后")));
    EXPECT_EQ(db.call("save_imported_questions", {{"drafts", list}}), first);

    // Saved by hand, so its log row holds no request hash for an import to match. Its id counts as
    // taken even though the case below uses the same stem.
    const std::string plain = bank.save(bank.draft("手工"))["id"];
    db.exec("UPDATE questions SET deleted_at_ms = 5 WHERE id = ?", b);
    Json with_base = imported(base::new_uuid_v7(), "x");
    with_base["baseContentVersion"] = 1;
    const std::string before = bank.tables();
    struct Case {
        const char* why;
        Json drafts;
        std::string answer;
    };
    // Repeating an id is accepted from one call to the next but not within one list, even for
    // equal stems. Braces around a give a form that parses as a UUID but is not canonical, while x
    // does not parse at all. Recycling b blocks its replay. In the last case the first draft is
    // valid and must vanish with the second.
    const Case cases[] = {
        {"changed content under a used id",
         {imported(a, "另一道")},
         error_of("IMPORT_ID_CONFLICT", "导入题目标识已被其他内容占用，请重新选择源文件后再试。")},
        {"id of a question made without import",
         {imported(plain, "手工")},
         error_of("IMPORT_ID_CONFLICT", "导入题目标识已被其他内容占用，请重新选择源文件后再试。")},
        {"recycled",
         {imported(b, "二")},
         error_of("QUESTION_IN_RECYCLE", "这道题已经进入回收站，不能被编辑或覆盖；请先恢复后再操作。")},
        {"base version without questionId", {with_base}, validation("批量新增接口不能用于覆盖已有题目。")},
        {"no id", {bank.draft()}, validation("批量导入题目缺少稳定标识。")},
        {"id not canonical", {imported("{" + a + "}", "x")}, validation("导入题目标识格式无效，请刷新后重试。")},
        {"id no UUID", {imported("x", "x")}, validation("导入题目标识无效，请刷新后重试。")},
        {"one id twice", {imported(a, "一"), imported(a, "一")}, validation("批量导入包含重复的题目标识。")},
        {"a failing second draft undoes the first",
         {imported(base::new_uuid_v7(), "新"), imported(a, "另一道")},
         error_of("IMPORT_ID_CONFLICT", "导入题目标识已被其他内容占用，请重新选择源文件后再试。")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(db.call("save_imported_questions", {{"drafts", c.drafts}}), c.answer) << c.why;
        // The snapshot was taken after b was recycled and the manual question saved, so it holds
        // for each case in turn.
        EXPECT_EQ(bank.tables(), before) << c.why;
    }
    // The single import command is save_question under another name: the draft's id is ignored.
    const Json single =
        test::ok_value(db.call("save_imported_question", {{"draft", imported(base::new_uuid_v7(), "单")}}));
    EXPECT_EQ(
        db.value<std::string>("SELECT action FROM operation_logs WHERE entity_id = ?", single["id"].get<std::string>()),
        "question.create");
}

}  // namespace
}  // namespace kevrano::api
