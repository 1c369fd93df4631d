/*
 * Tests the batch that overwrites existing questions under an operation id and keeps a receipt for
 * it. The fixture saves originals into targets, builds items aimed at them, and sends requests
 * through the command. The tests follow a request's life: rejected before anything is written,
 * applied once, replayed from its receipt, rolled back as a whole, or stopped by an unfinished or
 * unreadable receipt. Comparing bank.tables() before and after shows that a refused or replayed
 * request has changed nothing.
 */
#include "api/questions/overwrite_import.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "question_bank.hpp"

namespace kevrano::api {
namespace {

using codec::Json;

using test::error_of;
using test::QuestionBank;

class Overwrite : public testing::Test {
protected:
    // n saved questions and one overwrite item aimed at each.
    Json items(std::size_t n, std::string_view stem = "覆盖") {
        Json list = Json::array();
        while (targets.size() < n) targets.push_back(bank.save(bank.draft("原题 " + std::to_string(targets.size()))));
        for (std::size_t i = 0; i < n; ++i) {
            // Each call draws new client ids, so two lists from separate calls are different
            // requests even with the same stem.
            list.push_back(
                {{"clientId", base::new_uuid_v7()},
                 {"draft", QuestionBank::edit_of(targets[i], bank.draft(std::string(stem) + std::to_string(i)))}});
        }
        return list;
    }
    std::string run(const Json& request) {
        return bank.db.call("save_imported_question_overwrites", {{"request", request}});
    }
    static Json request(std::string operation, Json items) {
        return Json{{"operationId", std::move(operation)}, {"items", std::move(items)}};
    }

    QuestionBank bank;
    std::vector<Json> targets;
};

TEST_F(Overwrite, ValidationOrder) {
    const std::string op = base::new_uuid_v7();
    Json two = items(2);
    // The list is taken by value, so each case changes its own copy and two stays valid for the
    // next.
    const auto with = [](Json list, std::size_t index, const char* key, Json value, bool in_draft = true) {
        if (in_draft)
            list[index]["draft"][key] = std::move(value);
        else
            list[index][key] = std::move(value);
        return list;
    };
    Json missing_then_repeat = items(3);
    // Item 1 has no target and item 2 repeats the client id of item 0. The expected error is the
    // missing target, so items are checked one after another instead of all client ids being
    // checked first.
    missing_then_repeat[1]["draft"].erase("questionId");
    missing_then_repeat[2]["clientId"] = missing_then_repeat[0]["clientId"];
    Json hundred_one = Json::array();
    // Copies of one item repeat client id and target 101 times, yet the size error is expected:
    // the count is checked before any duplicates.
    for (int i = 0; i < 101; ++i) hundred_one.push_back(two[0]);
    std::string upper = op;
    // Upper case keeps the id a well-formed UUID but not a canonical one, which has its own
    // message apart from that for text that is no UUID.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    struct Case {
        const char* why;
        Json request;
        std::string answer;
    };
    const Case cases[] = {
        {"operation id in upper case", request(upper, two),
         error_of("VALIDATION_ERROR", "批量覆盖操作标识格式无效，请刷新后重试。")},
        {"operation id no UUID", request("op", two),
         error_of("VALIDATION_ERROR", "批量覆盖操作标识无效，请刷新后重试。")},
        {"no items", request(op, Json::array()), error_of("IMPORT_OVERWRITE_EMPTY", "请至少选择一道要覆盖的题目。")},
        {"101 items", request(op, hundred_one),
         error_of("IMPORT_OVERWRITE_TOO_LARGE", "一次最多覆盖 100 道题，请分批导入。")},
        {"client id", request(op, with(two, 1, "clientId", "c", false)),
         error_of("VALIDATION_ERROR", "导入条目标识无效，请刷新后重试。")},
        {"client id twice", request(op, with(two, 1, "clientId", two[0]["clientId"], false)),
         error_of("IMPORT_OVERWRITE_DUPLICATE_CLIENT_ID", "批量覆盖包含无效或重复的导入条目标识。")},
        {"a missing target before a later repeated client id", request(op, missing_then_repeat),
         error_of("IMPORT_OVERWRITE_TARGET_REQUIRED", "批量覆盖中的题目缺少原题标识，请重新查重后再试。")},
        {"target not canonical", request(op, with(two, 0, "questionId", "Q")),
         error_of("VALIDATION_ERROR", "原题标识无效，请刷新后重试。")},
        {"one target twice", request(op, with(two, 1, "questionId", two[0]["draft"]["questionId"])),
         error_of("IMPORT_OVERWRITE_DUPLICATE_TARGET", "同一批次不能多次覆盖同一道原题，请先处理源文件中的重复项。")},
        {"version 0", request(op, with(two, 0, "baseContentVersion", 0)),
         error_of("IMPORT_OVERWRITE_VERSION_REQUIRED", "批量覆盖中的题目缺少有效版本，请重新查重后再试。")},
        {"no version", request(op, with(two, 0, "baseContentVersion", nullptr)),
         error_of("IMPORT_OVERWRITE_VERSION_REQUIRED", "批量覆盖中的题目缺少有效版本，请重新查重后再试。")},
    };
    const std::string before = bank.tables();
    for (const Case& c : cases) EXPECT_EQ(run(c.request), c.answer) << c.why;
    EXPECT_EQ(bank.tables(), before);
    Json extra = request(op, two);
    // An unknown key beside the draft is refused, while one inside the draft is tolerated, as the
    // replay test shows.
    extra["items"][0]["note"] = 1;
    EXPECT_NE(run(extra).find("unknown field `note`"), std::string::npos);
}

TEST_F(Overwrite, RunsOnceAndReplaysItsReceipt) {
    const std::string op = base::new_uuid_v7();
    const Json list = items(2);
    const Json first = test::ok_value(run(request(op, list)));
    EXPECT_EQ(first["updatedCount"], 2);
    EXPECT_EQ(first["replayed"], false);
    // The originals are at version 1 after their first save, so one overwrite brings them to 2.
    EXPECT_EQ(first["items"][1]["contentVersion"], 2);
    EXPECT_EQ(first["items"][1]["clientId"], list[1]["clientId"]);
    EXPECT_EQ(bank.db.value<std::int64_t>("SELECT COUNT(*) FROM operation_logs WHERE action = 'question.update'"), 2);

    // Edited again in between: the replay still answers the stored result and writes nothing.
    bank.save(QuestionBank::edit_of(test::ok_value(bank.db.call("get_question", {{"id", targets[0]["id"]}})),
                                    bank.draft("再改")));
    const std::string before = bank.tables();
    Json replay = first;
    // The replay must match the first answer in everything except this flag.
    replay["replayed"] = true;
    EXPECT_EQ(test::ok_value(run(request(op, list))), replay);
    // Reordered keys and extra keys in a draft hash the same.
    Json reshaped = list;
    reshaped[0]["draft"]["unknownKey"] = {{"x", 1}};
    EXPECT_EQ(test::ok_value(run(request(op, reshaped))), replay);
    EXPECT_EQ(bank.tables(), before);

    // Item order is part of the request hash. The error is the operation conflict and not stale
    // content, so the receipt is compared before the questions are looked at.
    Json reordered = Json::array({list[1], list[0]});
    EXPECT_EQ(run(request(op, reordered)), error_of("IMPORT_OVERWRITE_OPERATION_CONFLICT",
                                                    "这个批量覆盖操作标识已经用于其他内容，请重新发起导入。"));
    // The same items under a new operation id are stale now.
    EXPECT_EQ(run(request(base::new_uuid_v7(), list)),
              error_of("CONTENT_CONFLICT", "这道题已在其他窗口被修改，请重新打开后再保存。"));
    EXPECT_EQ(bank.tables(), before);
}

TEST_F(Overwrite, AFailingThirdItemLeavesNoReceipt) {
    const std::string op = base::new_uuid_v7();
    const Json list = items(5);
    // The first two items could be applied and the third cannot, so the unchanged tables below
    // prove that earlier writes are undone along with the receipt. A receipt left behind would
    // block the retry with the same id.
    bank.db.exec("UPDATE questions SET deleted_at_ms = 3 WHERE id = ?", targets[2]["id"].get<std::string>());
    const std::string before = bank.tables();
    EXPECT_EQ(run(request(op, list)),
              error_of("QUESTION_IN_RECYCLE", "这道题已经进入回收站，不能被编辑或覆盖；请先恢复后再操作。"));
    EXPECT_EQ(bank.tables(), before);
    EXPECT_EQ(bank.db.value<std::int64_t>("SELECT COUNT(*) FROM question_import_overwrite_operations"), 0);
    // Restored, the retry with the same operation id runs the whole batch.
    bank.db.exec("UPDATE questions SET deleted_at_ms = NULL WHERE id = ?", targets[2]["id"].get<std::string>());
    EXPECT_EQ(test::ok_value(run(request(op, list)))["updatedCount"], 5);
}

TEST_F(Overwrite, ReceiptsInProgressOrUnreadable) {
    const Json list = items(1);
    const std::string op = base::new_uuid_v7();
    // The hash is taken from the parsed request, not from its JSON text. Rows planted by hand need
    // it to match, otherwise the conflict error would hide the state under test.
    auto hash_of = [&](const Json& request_json) {
        return import_overwrite_request_hash(
            *codec::read_json_value<ImportedQuestionOverwriteRequestApi>(request_json));
    };
    // A row without a result or completion time stands for a batch that has started but not
    // finished.
    bank.db.exec(
        "INSERT INTO question_import_overwrite_operations (operation_id, request_sha256_hex, created_at_ms) "
        "VALUES (?, ?, 1)",
        op, hash_of(request(op, list)));
    EXPECT_EQ(run(request(op, list)),
              error_of("IMPORT_OVERWRITE_IN_PROGRESS", "这批覆盖仍在处理中，请稍后使用同一操作标识重试。"));
    // Other content under the same id is a conflict even while the first batch is unfinished, so
    // the hash is compared before the state of the receipt.
    EXPECT_EQ(run(request(op, items(1, "另"))), error_of("IMPORT_OVERWRITE_OPERATION_CONFLICT",
                                                         "这个批量覆盖操作标识已经用于其他内容，请重新发起导入。"));

    const std::string broken = base::new_uuid_v7();
    // operationId is a number here, so the stored result fails to parse. Only the start of the
    // message is compared below, since the parser supplies the rest.
    bank.db.exec("INSERT INTO question_import_overwrite_operations VALUES (?, ?, '{\"operationId\":1}', 1, 2)", broken,
                 hash_of(request(broken, list)));
    const std::string answer = run(request(broken, list));
    EXPECT_EQ(
        answer.rfind(
            R"({"err":{"code":"IMPORT_OVERWRITE_RECEIPT_INVALID","message":"批量覆盖完成记录无法读取：invalid type)",
            0),
        0u)
        << answer;
    const std::string other = base::new_uuid_v7();
    // This receipt parses and names the right operation, but it records 0 updates and no items for
    // a request with one item. It must be refused instead of replayed.
    bank.db.exec("INSERT INTO question_import_overwrite_operations VALUES (?, ?, ?, 1, 2)", other,
                 hash_of(request(other, list)),
                 R"({"operationId":")" + other + R"(","updatedCount":0,"items":[],"replayed":false})");
    EXPECT_EQ(run(request(other, list)), error_of("IMPORT_OVERWRITE_RECEIPT_INVALID",
                                                  "批量覆盖完成记录与当前请求不一致，请联系维护人员检查数据。"));
}

// The clock is handed over as a plain function pointer, which cannot capture state, so its value
// lives in a global.
std::atomic<std::int64_t> g_clock{0};
// fetch_sub returns the value before the subtraction, so successive calls give 1000000, 999000,
// 998000 once the test has set the start.
std::int64_t stepping_back_clock() { return g_clock.fetch_sub(1000); }

TEST_F(Overwrite, AClockSteppingBackStillCompletesTheReceipt) {
    const Json list = items(1);
    g_clock = 1'000'000;
    auto parsed = codec::read_json_value<ImportedQuestionOverwriteRequestApi>(request(base::new_uuid_v7(), list));
    ASSERT_TRUE(parsed);
    auto result = apply_import_overwrites(bank.db.pool(), *parsed, "9.9.9", &stepping_back_clock);
    ASSERT_TRUE(result) << result.error().message;
    // A later reading is at most 999000, below the creation time. The completion time is raised to
    // the creation time, so a receipt never ends before it began.
    EXPECT_EQ(bank.db.value<std::string>("SELECT created_at_ms || '|' || completed_at_ms FROM "
                                         "question_import_overwrite_operations"),
              "1000000|1000000");
}

}  // namespace
}  // namespace kevrano::api
