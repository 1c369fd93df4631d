// The five restore commands through the dispatcher: prepare, the refusals of schedule, cancel,
// and the whole road to the next start's apply, its result and its acknowledgement.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "api/codec.hpp"
#include "db/migrations.hpp"
#include "restore/workflow/apply.hpp"
#include "support/command_database.hpp"
#include "support/restore_journal.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::api {
namespace {

namespace fs = std::filesystem;
using codec::Json;

// The constructor makes the backup before a test body runs, so rows a test inserts later exist in
// the current data only.
class RestoreCommands : public ::testing::Test {
protected:
    RestoreCommands() {
        // A constructor cannot use ASSERT_*, which returns from the function, so a failed backup
        // is recorded here and the test body still runs.
        const std::string made = bank_.call("create_backup", Json{{"outputPath", backup_path().string()}});
        EXPECT_TRUE(made.starts_with(R"({"ok")")) << made;
    }
    fs::path root() const { return bank_.env().state->data_root; }
    fs::path backup_path() const { return outside_.path() / "chosen.rmz"; }
    Json answer(const std::string& text) { return Json::parse(text); }
    Json prepare(const std::string& path) { return answer(bank_.call("prepare_restore", Json{{"backupPath", path}})); }
    Json schedule(const std::string& token, const std::string& sha, bool confirmed) {
        return answer(bank_.call("schedule_restore",
                                 Json{{"request", Json{{"restoreToken", token},
                                                       {"expectedArchiveSha256Hex", sha},
                                                       {"confirmedCurrentDataReplacement", confirmed}}}}));
    }
    // Counts only directories, one for each prepared operation. A file such as active.json does
    // not change the number.
    std::size_t operations() const {
        std::size_t count = 0;
        // directory_iterator throws on a missing directory, so the count stays 0 when .restore
        // does not exist.
        if (fs::exists(root() / ".restore"))
            for (const auto& e : fs::directory_iterator(root() / ".restore")) count += e.is_directory();
        return count;
    }

    // Declared before bank_, so it is destroyed after it and the archive's directory outlives the
    // bank.
    test::TempDir outside_;
    test::CommandDatabase bank_;
};

TEST_F(RestoreCommands, PrepareShowsBothSidesAndKeepsOnePlan) {
    // The extra row makes the current data differ from the archive, yet both sides still report
    // the same database UUID.
    bank_.exec("INSERT INTO subjects (id, name, name_key, sort_order, created_at_ms, updated_at_ms) "
               "VALUES (?, '语文', '语文', 0, 1, 1)",
               base::new_uuid_v7());
    // The blanks and the tab around the path are trimmed, so the file is found and its display
    // name is plain "chosen.rmz".
    const Json preview = prepare("  " + backup_path().string() + "\t");
    ASSERT_TRUE(preview.contains("ok")) << preview.dump();
    const Json& p = preview["ok"];
    EXPECT_EQ(p["sourceDisplayFilename"], "chosen.rmz");
    EXPECT_EQ(p["currentDatabaseHealthy"], true);
    EXPECT_EQ(p["automaticPreRestoreBackupRequired"], true);
    EXPECT_EQ(p["requiresRestart"], true);
    EXPECT_EQ(p["warnings"].size(), 2u);
    EXPECT_EQ(p["incomingSummary"]["databaseSchemaVersion"], db::kLatestSchemaVersion);
    EXPECT_EQ(p["currentSummary"]["databaseUuid"], p["incomingSummary"]["databaseUuid"]);
    // The token is also the name of the operation's directory under .restore, which holds the plan
    // and a copy of the archive.
    const std::string token = p["restoreToken"];
    EXPECT_TRUE(fs::exists(root() / ".restore" / token / "plan.json"));
    EXPECT_TRUE(fs::exists(root() / ".restore" / token / "source.rmz"));

    // An empty path is refused without leaving a directory behind, so only the first operation is
    // counted below.
    const Json rejected = prepare("");
    ASSERT_TRUE(rejected.contains("err"));
    EXPECT_EQ(rejected["err"]["code"], "RESTORE_ARCHIVE_REJECTED");
    EXPECT_EQ(operations(), 1u);
}

TEST_F(RestoreCommands, ScheduleRefusesBeforeTakingTheGate) {
    const std::string token = prepare(backup_path().string())["ok"]["restoreToken"];
    // 64 lower-case hex digits have the right form but belong to no archive here, so this value
    // passes the format check and fails only the comparison with the plan.
    const std::string sha(64, 'a');
    struct Case {
        const char* why;
        Json answer;
        const char* code;
        const char* message;
    };
    // The calls run while the array is built, from top to bottom and on the same prepared token.
    // The first case has a bad token too but gets the confirmation message, so confirmation is
    // checked first.
    const Case cases[] = {
        {"not confirmed, even with a bad token", schedule("x", sha, false), "VALIDATION_ERROR",
         "必须明确确认当前题库数据将被备份内容替换。"},
        {"a token with spaces", schedule(" " + token, sha, true), "VALIDATION_ERROR", "恢复令牌不是有效的规范 UUID。"},
        {"an upper-case digest", schedule(token, std::string(64, 'A'), true), "VALIDATION_ERROR",
         "恢复确认中的归档 SHA-256 无效。"},
        {"another archive's digest", schedule(token, sha, true), "RESTORE_CONFIRMATION_MISMATCH",
         "恢复确认的备份摘要与预检结果不一致。"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.answer.contains("err")) << c.why << ": " << c.answer.dump();
        EXPECT_EQ(c.answer["err"]["code"], c.code) << c.why;
        EXPECT_EQ(c.answer["err"]["message"], c.message) << c.why;
    }
    // None of the refusals may leave a journal, since its presence marks a restore as scheduled.
    EXPECT_FALSE(fs::exists(root() / ".restore" / "active.json"));
}

TEST_F(RestoreCommands, CancelRemovesOnlyAnUnscheduledOperation) {
    const std::string token = prepare(backup_path().string())["ok"]["restoreToken"];
    // Cancel trims the blanks around the token, while schedule refuses a token that carries one.
    EXPECT_EQ(bank_.call("cancel_restore", Json{{"restoreToken", " " + token + " "}}), R"({"ok":null})");
    EXPECT_EQ(operations(), 0u);
    // The first cancel removed the directory, so a repeat is an error and not a second success.
    const Json again = answer(bank_.call("cancel_restore", Json{{"restoreToken", token}}));
    EXPECT_EQ(again["err"]["code"], "RESTORE_DIRECTORY_INVALID");

    const std::string second = prepare(backup_path().string())["ok"]["restoreToken"];
    // The journal is written by hand: its presence is enough to make cancel refuse, although this
    // operation was never scheduled.
    test::write_file(root() / ".restore" / "active.json", test::restore_journal_of_version(1));
    const Json scheduled = answer(bank_.call("cancel_restore", Json{{"restoreToken", second}}));
    EXPECT_EQ(scheduled["err"]["message"], "恢复已经进入重启切换阶段，不能再取消。");
    EXPECT_EQ(operations(), 1u);
}

TEST_F(RestoreCommands, ScheduledRestoreIsAppliedAtTheNextStartAndAcknowledged) {
    const Json preview = prepare(backup_path().string())["ok"];
    const std::string token = preview["restoreToken"];
    // A question written after the backup: the restore takes the bank back to before it.
    bank_.exec("INSERT INTO subjects (id, name, name_key, sort_order, created_at_ms, updated_at_ms) "
               "VALUES (?, '数学', '数学', 0, 1, 1)",
               base::new_uuid_v7());
    // The digest comes from the preview, which is the value schedule compares with.
    const Json scheduled = schedule(token, preview["archiveInspection"]["archiveSha256Hex"], true);
    ASSERT_TRUE(scheduled.contains("ok")) << scheduled.dump();
    EXPECT_EQ(scheduled["ok"]["operationId"], token);
    const std::string safety = scheduled["ok"]["preRestoreBackupFilename"];
    EXPECT_TRUE(safety.starts_with("RAdadu_恢复前_"));
    // The backup of the current data is already on disk when schedule returns, before anything is
    // replaced.
    EXPECT_TRUE(fs::exists(root() / "backup" / safety));
    EXPECT_TRUE(fs::exists(root() / ".restore" / "active.json"));

    // Called directly in place of a restart. The result wraps an optional, so the first assertion
    // checks that the call worked and the second that a restore was pending.
    auto applied = restore::apply_pending_restore(root());
    ASSERT_TRUE(applied) << applied.error().message;
    ASSERT_TRUE(*applied);
    EXPECT_EQ((*applied)->outcome, "success") << (*applied)->error_message.value_or("");
    // Reads the database file by its path and not through bank_, so the count comes from what the
    // restore put on disk.
    EXPECT_EQ(test::query_file<std::int64_t>(root() / "database" / "kevrano.sqlite3",
                                             "SELECT COUNT(*) FROM subjects WHERE name = '数学'"),
              0);
    const Json last = answer(bank_.call("get_last_restore_result"));
    EXPECT_EQ(last["ok"]["operationId"], token);
    EXPECT_EQ(last["ok"]["preRestoreBackupFilename"], safety);
    // A foreign id is refused and leaves the result in place. Only the matching token clears it,
    // after which the last result is null.
    const Json other = answer(bank_.call("acknowledge_restore_result", Json{{"operationId", base::new_uuid_v7()}}));
    EXPECT_EQ(other["err"]["message"], "恢复结果身份与确认请求不一致。");
    EXPECT_EQ(bank_.call("acknowledge_restore_result", Json{{"operationId", token}}), R"({"ok":null})");
    EXPECT_EQ(bank_.call("get_last_restore_result"), R"({"ok":null})");
}

}  // namespace
}  // namespace kevrano::api
