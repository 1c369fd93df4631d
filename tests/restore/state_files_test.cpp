/*
 * Checks how restore plans, journals and results are decoded, written once to disk and read back.
 * The JSON builders feed decode_error, which covers key policy and number widths in memory; the
 * other tests go through real files in a fresh TempDir. Writes take a FileOps, so the same call
 * runs on the system or on a FaultyFileOps that fails at a chosen step. Refusals are compared by
 * fault code and often by how the message begins.
 */
#include "restore/workflow/state_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/faulty_file_ops.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::restore {
namespace {

namespace fs = std::filesystem;

// restore_token repeats operation_id and the summary repeats source_database_uuid, so the record
// agrees with itself. The expiry is 1'800'000 after creation, giving 1'700'001'800'000. The file
// name mixes Chinese text and a space, so a round trip also covers text beyond ASCII.
RestorePlanFile sample_plan() {
    RestorePlanFile plan;
    plan.operation_id = "0190a5b6-0000-7000-8000-000000000001";
    plan.restore_token = plan.operation_id;
    plan.created_at = 1'700'000'000'000;
    plan.expires_at = plan.created_at + 1'800'000;
    plan.source_display_filename = "备份 1.rmz";
    plan.archive_sha256_hex = std::string(64, 'a');
    plan.source_database_uuid = "0190a5b6-0000-7000-8000-0000000000ff";
    plan.incoming_summary = {plan.source_database_uuid, 21, 3, 2, 1, 4};
    plan.incoming_tree_sha256_hex = std::string(64, 'b');
    return plan;
}

// summary_extra lands before the brace that closes the summary and extra before the one that
// closes the plan, so each must start with a comma. "version" has to stay the first key with a
// single digit: in {"version":1 that digit is at index 11, which the replace(11, 1, ...) cases
// overwrite.
std::string plan_json(const std::string& summary_extra = "", const std::string& extra = "") {
    return R"({"version":1,"operationId":"a","restoreToken":"a","createdAt":1,"expiresAt":2,)"
           R"("sourceDisplayFilename":"f","archiveSha256Hex":"h","sourceDatabaseUuid":"u","incomingSummary":)"
           R"({"databaseUuid":"u","databaseSchemaVersion":22,"questionCount":1,"paperCount":0,"templateCount":0,)"
           R"("resourceCount":0)" +
           summary_extra + R"(},"incomingTreeSha256Hex":"t")" + extra + "}";
}

// Leaves out rescueMode and preRestoreBackup so that a case can supply or omit them through tail,
// which must start with a comma.
std::string journal_json(const std::string& tail) {
    return R"({"version":1,"operationId":"a","restoreToken":"a","scheduledAt":1,"sourceDatabaseUuid":"u",)"
           R"("archiveSha256Hex":"h","incomingSummary":{"databaseUuid":"u","databaseSchemaVersion":22,)"
           R"("questionCount":1,"paperCount":0,"templateCount":0,"resourceCount":0},"incomingTreeSha256Hex":"t")" +
           tail + "}";
}

// The fixed part ends in a comma, so body starts with a key and cannot be empty.
std::string result_json(const std::string& body) { return R"({"operationId":"a","outcome":"success",)" + body + "}"; }

// Turns a decode into a string that fits in a table: "" when the record was read, otherwise the
// decoder's message.
template <class Record>
std::string decode_error(const std::string& json) {
    auto read = base::codec::read_json_text<Record>(json);
    return read ? "" : read.error();
}

// Key policies and widths of the stored records.
TEST(RestoreRecords, DecodingFollowsEachRecordsKeyPolicy) {
    struct Case {
        const char* why;
        std::string error;
        const char* expected;  // a part of the error, "" for success
    };
    // A summary is lenient inside a plan but strict inside a result, so x passes in one and is
    // refused in the other. Widths are tried at the edge: 4294967296 is 2^32, one more than u32
    // holds, while 18446744073709551615 is the largest u64 and has to be accepted for the x row to
    // report its unknown field; one more gives the u64 error.
    const Case cases[] = {
        {"an extra key inside the lenient summary is skipped", decode_error<RestorePlanFile>(plan_json(R"(,"x":[1])")),
         ""},
        {"an extra key in the plan is named", decode_error<RestorePlanFile>(plan_json("", R"(,"extra":1)")),
         "unknown field `extra`"},
        {"a key given twice in the summary is refused",
         decode_error<RestorePlanFile>(plan_json(R"(,"paperCount":0)")), "duplicate field `paperCount`"},
        {"version 2 decodes; the identity check refuses it later",
         decode_error<RestorePlanFile>(plan_json().replace(11, 1, "2")), ""},
        {"a negative version does not decode", decode_error<RestorePlanFile>(plan_json().replace(11, 1, "-1")),
         "invalid"},
        {"a version past u32 does not decode",
         decode_error<RestorePlanFile>(plan_json().replace(11, 1, "4294967296")), "u32"},
        {"a version written as 1.0 does not decode", decode_error<RestorePlanFile>(plan_json().replace(11, 1, "1.0")),
         "u32"},
        {"a journal without preRestoreBackup reads as rescue-less null",
         decode_error<ActiveRestoreJournal>(journal_json(R"(,"rescueMode":true)")), ""},
        {"a journal without rescueMode names it", decode_error<ActiveRestoreJournal>(journal_json(R"(,"preRestoreBackup":null)")),
         "missing field `rescueMode`"},
        {"a nested backup record skips unknown keys",
         decode_error<ActiveRestoreJournal>(journal_json(
             R"(,"preRestoreBackup":{"id":"b","backupKind":"pre_restore","status":"completed",)"
             R"("displayFilename":"x.rmz","formatVersion":1,"databaseSchemaVersion":22,"sourceDatabaseUuid":"u",)"
             R"("sourceAppVersion":"0.1.0","archiveSha256Hex":null,"manifestSha256Hex":null,"archiveByteSize":null,)"
             R"("payloadFileCount":0,"payloadByteSize":0,"createdAt":1,"completedAt":null,"fileAvailable":null,)"
             R"("errorCode":null,"errorMessage":null,"later":1},"rescueMode":false)")),
         ""},
        {"result optionals may be missing", decode_error<RestoreResultApi>(result_json(R"("durationMs":5,"warnings":[])")),
         ""},
        {"result warnings are required", decode_error<RestoreResultApi>(result_json(R"("durationMs":5)")),
         "missing field `warnings`"},
        {"the data summary is strict",
         decode_error<RestoreResultApi>(result_json(
             R"("summary":{"databaseUuid":"u","databaseSchemaVersion":1,"questionCount":18446744073709551615,)"
             R"("paperCount":0,"templateCount":0,"resourceCount":0,"x":1},"durationMs":5,"warnings":[])")),
         "unknown field `x`"},
        {"a count past u64 does not decode",
         decode_error<RestoreResultApi>(result_json(
             R"("summary":{"databaseUuid":"u","databaseSchemaVersion":1,"questionCount":18446744073709551616,)"
             R"("paperCount":0,"templateCount":0,"resourceCount":0},"durationMs":5,"warnings":[])")),
         "u64"},
    };
    for (const auto& c : cases) {
        // An empty expectation needs its own branch, because find("") returns 0 for any string and
        // would accept every error.
        if (std::string(c.expected).empty()) {
            EXPECT_EQ(c.error, "") << c.why;
        } else {
            EXPECT_NE(c.error.find(c.expected), std::string::npos) << c.why << ": " << c.error;
        }
    }
}

TEST(RestoreStateFiles, WrittenCompactlyOnceAndReadBack) {
    test::TempDir temp;
    const fs::path target = temp.path() / "plan.json";
    const auto plan = sample_plan();
    ASSERT_TRUE(write_restore_plan(platform::system_file_ops(), target, plan));

    const std::string bytes = test::read_file(target);
    EXPECT_EQ(bytes, base::codec::to_json_text(plan));
    EXPECT_EQ(bytes.back(), '}');
    // One entry in the folder means the writer left no temporary file next to the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1);
    auto read = read_restore_state<RestorePlanFile>(target);
    // The streamed message is evaluated when the assertion fails, so error() is not touched on a
    // successful read; ASSERT then stops before *read is used.
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, plan);

    // The second write carries the very same plan and is still refused, so repeating a completed
    // write reports state_exists and not success.
    auto again = write_restore_plan(platform::system_file_ops(), target, plan);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().fault, RestoreFault::state_exists);
    EXPECT_EQ(again.error().message, "恢复状态文件已存在：" + target.string());

    // A plan read as a journal-like strict record of another kind fails on its first unknown key.
    auto as_result = read_restore_state<RestoreResultApi>(target);
    ASSERT_FALSE(as_result);
    EXPECT_EQ(as_result.error().fault, RestoreFault::state_invalid);
}

TEST(RestoreStateFiles, WriterRefusalsLeaveNothingBehind) {
    test::TempDir temp;
    fs::create_directories(temp.path() / "real");
    fs::create_directory_symlink(temp.path() / "real", temp.path() / "link");
    // Spaces are enough because the text writer does not insist on valid JSON. exact + " " is the
    // smallest size that must be refused, and exact itself must still be written in full.
    const std::string exact(kRestoreStateMaxBytes, ' ');
    struct Case {
        const char* why;
        fs::path target;
        std::string json;
        RestoreFault fault;
        std::string message_start;
    };
    const Case cases[] = {
        {"one byte over the limit", temp.path() / "real" / "big.json", exact + " ", RestoreFault::state_too_large,
         "恢复状态超过 2 MB 安全上限。"},
        {"a parent that is a link", temp.path() / "link" / "x.json", "{}", RestoreFault::directory_invalid,
         "恢复状态父目录不是安全的真实目录。"},
        {"a parent that is missing", temp.path() / "gone" / "x.json", "{}", RestoreFault::directory_invalid,
         "无法检查恢复状态父目录："},
        {"a directory already at the target", temp.path() / "real", "{}", RestoreFault::state_exists,
         "恢复状态文件已存在："},
    };
    for (const auto& c : cases) {
        auto written = write_restore_state_text(platform::system_file_ops(), c.target, c.json);
        ASSERT_FALSE(written) << c.why;
        EXPECT_EQ(written.error().fault, c.fault) << c.why;
        EXPECT_EQ(written.error().message.rfind(c.message_start, 0), 0u) << c.why << ": " << written.error().message;
    }
    // Covers the link case as well, since a write through link would have landed in real. It has
    // to run before the exact-size file is created there.
    EXPECT_TRUE(fs::is_empty(temp.path() / "real"));
    ASSERT_TRUE(write_restore_state_text(platform::system_file_ops(), temp.path() / "real" / "exact.json", exact));
    EXPECT_EQ(fs::file_size(temp.path() / "real" / "exact.json"), kRestoreStateMaxBytes);
}

// Every step of a write fails once: the target is either absent or whole, and no temporary
// file outlives a failure that the writer could clean up.
TEST(RestoreStateFiles, AFailedStepLeavesNoTargetAndNoTemporaryFile) {
    const auto plan = sample_plan();
    // Moves the failure one operation further each round, with a new folder and a new step
    // counter. If a write takes n operations, rounds 1 to n fail and round n + 1 succeeds and ends
    // the loop, so the count need not be known here.
    for (std::size_t step = 1;; ++step) {
        test::TempDir temp;
        test::FaultyFileOps ops;
        // FailOne lets the operations after the failed one through, so the writer's own cleanup
        // can still work.
        ops.fail_step(step, test::FaultyFileOps::Mode::FailOne);
        const fs::path target = temp.path() / "plan.json";
        auto written = write_restore_plan(ops, target, plan);
        if (step > ops.steps_taken()) {
            EXPECT_TRUE(written);
            break;
        }
        ASSERT_FALSE(written) << "step " << step;
        // An empty folder passes without entering the loop. If the target survives, the fault must
        // be the one that tells the caller about a failed commit.
        for (const auto& entry : fs::directory_iterator(temp.path())) {
            // Only a failed directory flush may leave the committed target in place.
            EXPECT_EQ(entry.path(), target) << "step " << step;
            EXPECT_EQ(written.error().fault, RestoreFault::state_commit_failed);
        }
    }
}

TEST(RestoreStateFiles, ReaderTakesOneRecordFromARegularFileOnly) {
    test::TempDir temp;
    const fs::path dir = temp.path();
    const std::string good = result_json(R"("durationMs":5,"warnings":[])");
    test::write_file(dir / "good.json", " \t\r\n" + good + "\n ");
    test::write_file(dir / "pretty.json", "{\n  \"operationId\": \"a\",\n  \"outcome\": \"success\",\n"
                                          "  \"durationMs\": 5,\n  \"warnings\": []\n}");
    test::write_file(dir / "empty.json", "");
    // EF BB BF is the UTF-8 byte order mark, which is not JSON whitespace, so it cannot be skipped
    // like the blanks around good.json.
    test::write_file(dir / "bom.json", "\xEF\xBB\xBF" + good);
    test::write_file(dir / "trailing.json", good + "x");
    // One byte too long. The expected message is the one about size and not the one about parsing,
    // so the size is judged before the content.
    test::write_file(dir / "large.json", std::string(kRestoreStateMaxBytes + 1, ' '));
    // The link leads to a file that reads well, so the refusal can come from nothing but the link.
    fs::create_symlink(dir / "good.json", dir / "link.json");
    struct Case {
        const char* name;
        // nullopt marks a file that must be read; message_start is then ignored.
        std::optional<RestoreFault> fault;
        const char* message_start;
    };
    const Case cases[] = {
        {"good.json", std::nullopt, ""},
        {"pretty.json", std::nullopt, ""},
        {"missing.json", RestoreFault::io_error, "无法检查恢复状态："},
        {"link.json", RestoreFault::state_invalid, "恢复状态不是安全的普通文件或超过大小上限。"},
        {"large.json", RestoreFault::state_invalid, "恢复状态不是安全的普通文件或超过大小上限。"},
        {"empty.json", RestoreFault::state_invalid, "恢复状态无法解析："},
        {"bom.json", RestoreFault::state_invalid, "恢复状态无法解析："},
        {"trailing.json", RestoreFault::state_invalid, "恢复状态无法解析："},
    };
    for (const auto& c : cases) {
        auto read = read_restore_state<RestoreResultApi>(dir / c.name);
        if (!c.fault) {
            EXPECT_TRUE(read) << c.name << ": " << read.error().message;
            continue;
        }
        ASSERT_FALSE(read) << c.name;
        EXPECT_EQ(read.error().fault, *c.fault) << c.name;
        EXPECT_EQ(read.error().message.rfind(c.message_start, 0), 0u) << c.name << ": " << read.error().message;
    }
    // A directory exists and can be inspected, so it counts as invalid state, unlike the missing
    // file, which is an io_error.
    auto directory = read_restore_state<RestoreResultApi>(dir);
    ASSERT_FALSE(directory);
    EXPECT_EQ(directory.error().fault, RestoreFault::state_invalid);
}

}  // namespace
}  // namespace kevrano::restore
