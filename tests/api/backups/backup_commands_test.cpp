// The four backup commands through the dispatcher, as kevrano-host drives them: refusals,
// records, catalogue and log rows, the list over hand-written rows, and the automatic run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "api/backups/automatic.hpp"
#include "api/backups/full_backup.hpp"
#include "api/codec.hpp"
#include "backup/archive/validation.hpp"
#include "base/ids.hpp"
#include "db/clock.hpp"
#include "support/command_database.hpp"
#include "support/faulty_file_ops.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::api {
namespace {

namespace fs = std::filesystem;
using codec::Json;

// Drives the backup commands against a real temporary database and compares three things: the JSON
// answer, the rows in backup_records and operation_logs, and the files on disk. `bank_` holds the
// database and its backup folder, while `elsewhere_` stands for places outside the data root. Rows
// can be made by a real backup or written by `add_row`, which gives control over their age, kind
// and missing files. The derived AutomaticBackups fixture reuses all of this and calls the
// automatic run directly, so that a test can hand in file operations that fail.
class BackupCommands : public ::testing::Test {
protected:
    // Returns a copy, so the paths stay usable after the slot read here is released.
    db::DataRootPaths paths() { return read_database_slot(*bank_.env().state)->paths; }
    std::string create(const std::string& path) { return bank_.call("create_backup", Json{{"outputPath", path}}); }
    // A refusal is recorded with its full text, but EXPECT does not leave the test, so the caller
    // goes on with a null Json.
    Json ok(const std::string& answer) {
        auto parsed = Json::parse(answer);
        EXPECT_TRUE(parsed.contains("ok")) << answer;
        return parsed.contains("ok") ? parsed["ok"] : Json();
    }
    // Lists everything in the backup folder, not only archives, so a leftover snapshot or
    // temporary file makes a comparison fail. Sorted because directory iteration has no fixed
    // order.
    std::vector<std::string> backup_folder_names() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(paths().backup_dir)) names.push_back(e.path().filename().string());
        std::ranges::sort(names);
        return names;
    }
    // A catalogue row written by hand; its file too when `with_file`.
    std::string add_row(std::string_view kind, std::string_view status, std::optional<std::string> rel_path,
                        std::optional<std::int64_t> completed, bool with_file = true,
                        std::string_view summary = "{}") {
        const std::string id = base::new_uuid_v7();
        // Every row shows 'x.rmz' as its display name whatever `rel_path` is. Without `completed`
        // the row gets a creation time of 1 and a NULL completion time.
        bank_.exec(
            "INSERT INTO backup_records (id, backup_kind, status, archive_rel_path, display_filename, format_version, "
            "database_schema_version, source_database_uuid, source_app_version, contents_summary_json, created_at_ms, "
            "completed_at_ms) VALUES (?, ?, ?, ?, 'x.rmz', 1, 21, ?, '1.0', ?, ?, ?)",
            id, std::string(kind), std::string(status), rel_path, id, std::string(summary), completed.value_or(1),
            completed);
        // The file is one byte, not an archive: enough for tests that look at whether it exists,
        // not for validation.
        if (with_file && rel_path) test::write_file(paths().backup_dir / *rel_path, "x");
        return id;
    }
    test::CommandDatabase bank_;
    test::TempDir elsewhere_;
};

// Each refusal must come before anything is recorded: the two checks at the end cover all the
// cases together, so one stray row or file from any of them fails the test.
TEST_F(BackupCommands, RefusalsWriteNothing) {
    test::write_file(elsewhere_.path() / "taken.rmz", "x");
    const std::string r = paths().root.string();
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {"x.rmz", R"({"code":"VALIDATION_ERROR","message":"备份保存路径必须是绝对路径，文件名必须以 .rmz 结尾。"})"},
        {elsewhere_.path().string() + "/x.zip",
         R"({"code":"VALIDATION_ERROR","message":"备份保存路径必须是绝对路径，文件名必须以 .rmz 结尾。"})"},
        {elsewhere_.path().string() + "/.rmz",
         R"({"code":"VALIDATION_ERROR","message":"备份保存路径必须是绝对路径，文件名必须以 .rmz 结尾。"})"},
        {r + "/resources/x.rmz",
         R"({"code":"VALIDATION_ERROR","message":"备份不能保存在 database、resources 或 templates 目录内；请选择软件 backup 目录或数据目录之外的位置。"})"},
        {r + "/templates/../resources/x.rmz",
         R"({"code":"VALIDATION_ERROR","message":"备份不能保存在 database、resources 或 templates 目录内；请选择软件 backup 目录或数据目录之外的位置。"})"},
        {elsewhere_.path().string() + "/taken.rmz",
         R"({"code":"VALIDATION_ERROR","message":"备份目标已经存在。为避免误覆盖，请选择新的文件名。"})"},
        {elsewhere_.path().string() + "/missing/x.rmz",
         R"x({"code":"BACKUP_OUTPUT_DIRECTORY_INVALID","message":"无法检查备份保存目录：文件或文件夹不存在，可能已被移动、重命名或删除。请确认它的位置后重新选择。"})x"},
    };
    // The whole answer is compared, so code and wording are both fixed. The cases include a bare
    // ".rmz", which has the extension but no name before it, and "templates/../resources", which
    // is refused like resources itself.
    for (const auto& c : cases) EXPECT_EQ(create(c.path), R"({"err":)" + c.error + "}") << c.path;
    // `create` sends only a path, so an unaccepted kind can be tried only by calling the function
    // directly.
    auto kind = create_full_backup(elsewhere_.path() / "k.rmz", *read_database_slot(*bank_.env().state), "1", "pre_migration");
    ASSERT_FALSE(kind);
    EXPECT_EQ(kind.error().message, "备份类型无效。");
    EXPECT_EQ(bank_.value<std::int64_t>("SELECT COUNT(*) FROM backup_records"), 0);
    EXPECT_EQ(backup_folder_names(), std::vector<std::string>{});
}

// Follows one backup inside the managed folder through answer, archive, catalogue row and log row,
// then makes a second one outside it to show what differs.
TEST_F(BackupCommands, CreatesRecordsRowsAndAVerifiedArchive) {
    // This one resource is what makes the payload two files: the database and a.png.
    test::write_file(paths().resources_dir / "a.png", "png");
    const std::string inside = (paths().backup_dir / "manual.RMZ").string();
    // The blanks and the newline around the path must be trimmed before it is used, and the
    // upper-case extension accepted and kept as typed.
    const Json result = ok(create("  " + inside + "\n"));
    EXPECT_EQ(result["outputPath"], inside);
    const Json& record = result["record"];
    std::vector<std::string> keys;
    for (const auto& [key, value] : record.items()) keys.push_back(key);
    // Counts the fields of the record, so adding or dropping one in the answer has to be matched
    // here.
    EXPECT_EQ(keys.size(), 18u);
    EXPECT_EQ(record["backupKind"], "manual");
    EXPECT_EQ(record["status"], "ready");
    EXPECT_EQ(record["displayFilename"], "manual.RMZ");
    EXPECT_EQ(record["fileAvailable"], true);
    EXPECT_EQ(record["payloadFileCount"], 2);
    EXPECT_EQ(record["createdAt"], record["completedAt"]);
    EXPECT_TRUE(backup::validate_backup_archive(inside, backup::kBackupLimits));
    // Inside the backup folder the path is stored relative to that folder.
    EXPECT_EQ(bank_.value<std::string>("SELECT archive_rel_path FROM backup_records"), "manual.RMZ");
    // The join yields one row only if the log entry carries the record's id and both rows share a
    // single timestamp for creation, completion, verification and log.
    EXPECT_EQ(bank_.value<std::int64_t>(
                  "SELECT COUNT(*) FROM backup_records b JOIN operation_logs l ON l.entity_id = b.id WHERE "
                  "l.action = 'backup.create' AND l.occurred_at_ms = b.created_at_ms AND "
                  "b.completed_at_ms = b.created_at_ms AND b.last_verified_at_ms = b.created_at_ms"),
              1);
    // Compared as text, so key order and spacing count too. The byte size is taken from the
    // answer, which ties the stored summary to what the caller was told.
    EXPECT_EQ(bank_.value<std::string>("SELECT contents_summary_json FROM backup_records"),
              R"({"databaseFiles":1,"payloadByteSize":)" + std::to_string(record["payloadByteSize"].get<std::uint64_t>()) +
                  R"(,"payloadFileCount":2,"resourceFiles":1,"templateFiles":0})");
    // Only the tail of the details is matched; the closing brace in the pattern makes
    // payloadFileCount the last key.
    const std::string details = bank_.value<std::string>("SELECT details_json FROM operation_logs WHERE action = 'backup.create'");
    EXPECT_NE(details.find(R"("backupKind":"manual","displayFilename":"manual.RMZ","managed":true,"payloadFileCount":2})"),
              std::string::npos) << details;
    EXPECT_EQ(backup_folder_names(), std::vector<std::string>{"manual.RMZ"});  // no snapshot left

    // Outside the managed folder no relative path is stored, so availability is null, meaning
    // unknown, rather than false.
    const Json outside = ok(create((elsewhere_.path() / "out.rmz").string()))["record"];
    EXPECT_EQ(outside["fileAvailable"], nullptr);
    EXPECT_EQ(bank_.value<std::int64_t>("SELECT COUNT(*) FROM backup_records WHERE archive_rel_path IS NULL"), 1);
}

TEST_F(BackupCommands, CatalogueReadBackFailureRollsBackBothRows) {
    // The insert itself succeeds; the trigger then puts in a version too large for 32 bits, so the
    // failure comes when the new row is read back within the same transaction.
    bank_.exec(
        "CREATE TRIGGER spoil AFTER INSERT ON backup_records BEGIN "
        "UPDATE backup_records SET format_version = 5000000000 WHERE id = NEW.id; END");
    const std::string path = (elsewhere_.path() / "x.rmz").string();
    EXPECT_EQ(create(path), R"({"err":{"code":"BACKUP_CATALOG_WRITE_FAILED","message":"备份文件已经安全创建在“)" + path +
                                R"(”，但备份历史记录写入失败：本地数据库操作失败：备份格式版本无效"}})");
    // The archive is finished before the catalogue is written, so it outlives the rollback, and
    // the message tells the user where it is.
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(bank_.value<std::int64_t>("SELECT COUNT(*) FROM backup_records"), 0);
    EXPECT_EQ(bank_.value<std::int64_t>("SELECT COUNT(*) FROM operation_logs WHERE action = 'backup.create'"), 0);
}

TEST_F(BackupCommands, ListsEveryRowNewestFirst) {
    EXPECT_EQ(bank_.call("list_backups"), R"({"ok":[]})");
    // The three rows cover the three availability answers: a name whose file is missing gives
    // false, no name gives null, and a name with its file gives true.
    const std::string a = add_row("manual", "ready", "gone.rmz", 10, false);
    const std::string b = add_row("automatic", "failed", std::nullopt, 20);
    const std::string c = add_row("pre_restore", "invalid", "there.rmz", 20);
    const Json list = ok(bank_.call("list_backups"));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["id"], std::max(b, c));  // equal times: the greater id first
    EXPECT_EQ(list[2]["id"], a);
    EXPECT_EQ(list[2]["fileAvailable"], false);
    // Looked up by id, since the order of `b` and `c` depends on which generated id is greater.
    for (const auto& r : list) {
        if (r["id"] == b) { EXPECT_EQ(r["fileAvailable"], nullptr); }
        if (r["id"] == c) { EXPECT_EQ(r["fileAvailable"], true); }
    }
    // Keeps a CHECK constraint from refusing the malformed summary that follows.
    bank_.exec("PRAGMA ignore_check_constraints = ON");
    add_row("manual", "ready", std::nullopt, 30, false, "not json");
    const std::string answer = bank_.call("list_backups");
    // One unreadable summary fails the whole list instead of being skipped. Only the start is
    // compared, as the rest is the detail of the parse error.
    EXPECT_EQ(answer.rfind(R"({"err":{"code":"BACKUP_CATALOG_CORRUPTED","message":"备份记录摘要无法读取：)", 0), 0u) << answer;
}

// Inspection needs the archive alone, so it must answer where a command that reads the catalogue
// is refused.
TEST_F(BackupCommands, InspectWorksWithTheDatabaseClosed) {
    const std::string path = (elsewhere_.path() / "x.rmz").string();
    const Json created = ok(create(path));
    // A second environment with its own state, in which no database is opened; the archive was
    // made beforehand through `bank_`.
    CommandEnv closed;
    closed.state = std::make_shared<AppState>(elsewhere_.path(), "1.0", "closed");
    EXPECT_EQ(test::call_command(closed, "list_backups"),
              R"({"err":{"code":"DATABASE_UNAVAILABLE","message":"本地数据库当前不可用，写入操作已停止。"}})");
    const Json inspection = ok(test::call_command(closed, "inspect_backup", Json{{"backupPath", " " + path + " "}}));
    // The checksums computed from the file must equal those recorded when it was created.
    EXPECT_EQ(inspection["archiveSha256Hex"], created["record"]["archiveSha256Hex"]);
    EXPECT_EQ(inspection["manifestSha256Hex"], created["record"]["manifestSha256Hex"]);
    EXPECT_EQ(inspection["formatVersion"], 1);
    test::write_file(elsewhere_.path() / "note.txt", "x");
    EXPECT_EQ(test::call_command(closed, "inspect_backup", Json{{"backupPath", (elsewhere_.path() / "note.txt").string()}}),
              R"({"err":{"code":"BACKUP_ARCHIVE_REJECTED","message":"所选文件不是可用的备份文件。请选择本软件创建的备份（扩展名为 .rmz）。"}})");
    // A copy that stopped half way, as a teacher gets it from a broken download or a full stick.
    const std::string whole = test::read_file(path);
    // Half of a real archive keeps its proper beginning and name, so it must be reported as
    // damaged, unlike note.txt, which is reported as not being a backup at all.
    test::write_file(elsewhere_.path() / "cut.rmz", whole.substr(0, whole.size() / 2));
    EXPECT_EQ(test::call_command(closed, "inspect_backup", Json{{"backupPath", (elsewhere_.path() / "cut.rmz").string()}}),
              R"({"err":{"code":"BACKUP_ARCHIVE_REJECTED","message":"这份备份文件已损坏或不完整（可能只复制或下载了一部分，)"
              R"(或被其他程序改动过），无法使用。请换用另一份备份，或从原来的位置重新复制这份备份后再试。"}})");
    EXPECT_EQ(test::call_command(closed, "inspect_backup", Json{{"backupPath", (elsewhere_.path() / "gone.rmz").string()}}),
              R"({"err":{"code":"BACKUP_ARCHIVE_REJECTED","message":"无法读取这份备份文件：文件或文件夹不存在，)"
              R"(可能已被移动、重命名或删除。请确认它的位置后重新选择。"}})");
}

// ---- automatic backups ---------------------------------------------------------------------

class AutomaticBackups : public BackupCommands {
protected:
    // Bypasses the dispatcher so that `ops` can be replaced. The result therefore has no "ok"
    // wrapper, and a failed run yields a null Json after recording the failure.
    Json run(platform::FileOps& ops = platform::system_file_ops()) {
        auto result = run_automatic_backup_core(bank_.env(), ops);
        EXPECT_TRUE(result) << (result ? "" : result.error().message);
        return result ? Json::parse(codec::to_json_text(*result)) : Json();
    }
    void settings(std::int64_t enabled, std::int64_t days, std::int64_t retention) {
        // With the checks off, out-of-range values such as 400 days or a retention of 0 reach the
        // code, which has to cope with them itself.
        bank_.exec("PRAGMA ignore_check_constraints = ON");
        bank_.exec(
            "UPDATE app_settings SET automatic_backup_enabled = ?, automatic_backup_interval_days = ?, "
            "automatic_backup_retention_count = ?",
            enabled, days, retention);
    }
};

TEST_F(AutomaticBackups, DueNotDueDisabledAndClamped) {
    const Json first = ok(bank_.call("run_automatic_backup"));
    EXPECT_EQ(first["outcome"], "created");
    EXPECT_EQ(first["message"], "自动备份已创建并完成校验。");
    EXPECT_EQ(first["lastBackupAt"], first["record"]["completedAt"]);
    // The interval is 7 days until `settings` changes it, counted from the completion of the last
    // backup.
    EXPECT_EQ(first["nextDueAt"].get<std::int64_t>(), first["lastBackupAt"].get<std::int64_t>() + 7 * 86400000ll);
    const std::string name = first["record"]["displayFilename"];
    EXPECT_TRUE(name.starts_with("RAdadu_自动备份_")) << name;
    EXPECT_EQ(first["record"]["fileAvailable"], true);

    const Json second = ok(bank_.call("run_automatic_backup"));
    EXPECT_EQ(second["outcome"], "not_due");
    EXPECT_EQ(second["message"], "自动备份尚未到期，每 7 天执行一次。");
    EXPECT_EQ(second["record"], nullptr);
    // 400 days is cut down to 365, as the message shows.
    settings(1, 400, 80);
    EXPECT_EQ(run()["message"], "自动备份尚未到期，每 365 天执行一次。");
    // Switched off, the run still reports the last backup but has no next due time, and the zeros
    // beside it do not matter.
    settings(0, 0, 0);
    const Json disabled = run();
    EXPECT_EQ(disabled["outcome"], "disabled");
    EXPECT_EQ(disabled["lastBackupAt"], first["lastBackupAt"]);
    EXPECT_EQ(disabled["nextDueAt"], nullptr);
    EXPECT_EQ(bank_.value<std::int64_t>("SELECT COUNT(*) FROM backup_records"), 1);

    settings(1, 1, 5);
    fs::remove(paths().backup_dir / name);  // deleted by hand: due at once
    EXPECT_EQ(run()["outcome"], "created");
    // Adding one day to a time 5 ms below the maximum would overflow; the due time must stop at
    // the maximum instead of wrapping to a negative value, which would look overdue.
    bank_.exec("UPDATE backup_records SET completed_at_ms = ?", std::numeric_limits<std::int64_t>::max() - 5);
    const Json saturated = run();
    EXPECT_EQ(saturated["outcome"], "not_due");
    EXPECT_EQ(saturated["nextDueAt"], std::numeric_limits<std::int64_t>::max());
}

// Checks which rows count towards the retention number, which are removed and which are left
// alone, first with three kept and then with one.
TEST_F(AutomaticBackups, PruningKeepsTheNewestUsableAndNeverOthers) {
    settings(1, 1, 3);
    const std::int64_t old = db::now_unix_ms() - 10 * 86400000ll;
    std::vector<std::string> ids;
    // A higher index is newer, and all are about ten days old, so with a one-day interval the run
    // is due.
    for (int i = 0; i < 5; ++i) ids.push_back(add_row("automatic", "ready", "auto" + std::to_string(i) + ".rmz", old + i));
    add_row("manual", "ready", "manual.rmz", old - 5);
    add_row("automatic", "ready", std::nullopt, old - 4);
    add_row("automatic", "ready", "sub/x.rmz", old - 3, false);
    // A folder with an archive's name must be neither counted nor deleted.
    fs::create_directory(paths().backup_dir / "folder.rmz");
    add_row("automatic", "ready", "folder.rmz", old - 2, false);
    // The two newest archives were deleted by hand: they hold no place among the three kept
    // (the new one, auto2, auto1) and, lying before the last kept row, stay in the catalogue.
    fs::remove(paths().backup_dir / "auto4.rmz");
    fs::remove(paths().backup_dir / "auto3.rmz");
    const Json result = run();
    EXPECT_EQ(result["outcome"], "created");
    EXPECT_EQ(result["prunedCount"], 1);
    // Eight automatic rows before the run, plus the new one, minus auto0, leaves eight again.
    EXPECT_EQ(bank_.value<std::int64_t>("SELECT COUNT(*) FROM backup_records WHERE backup_kind = 'automatic'"), 8);
    EXPECT_EQ(bank_.value<std::int64_t>("SELECT COUNT(*) FROM backup_records WHERE id IN (?, ?)", ids[3], ids[4]), 2);
    for (const char* kept : {"auto1.rmz", "auto2.rmz", "manual.rmz"})
        EXPECT_TRUE(fs::exists(paths().backup_dir / kept)) << kept;
    EXPECT_FALSE(fs::exists(paths().backup_dir / "auto0.rmz"));

    settings(1, 1, 1);
    // Moves the backup just made two days back, so the one-day interval has passed; all automatic
    // rows shift alike and keep their order.
    bank_.exec("UPDATE backup_records SET completed_at_ms = completed_at_ms - 2 * 86400000 WHERE backup_kind = 'automatic'");
    const Json pruned = run();
    // Kept: the new one; beyond it the previous one, auto4 and auto3 (already gone), auto2 and
    // auto1 go; the folder, the nested name and the row without a name stay.
    EXPECT_EQ(pruned["prunedCount"], 5);
    EXPECT_EQ(pruned["message"], "自动备份已创建，并清理了 5 份过期自动备份。");
    EXPECT_EQ(bank_.value<std::string>("SELECT details_json FROM operation_logs WHERE action = 'backup.prune' ORDER BY occurred_at_ms DESC LIMIT 1"),
              R"({"prunedCount":5,"retentionCount":1})");
    EXPECT_TRUE(fs::exists(paths().backup_dir / "manual.rmz"));
    EXPECT_TRUE(fs::is_directory(paths().backup_dir / "folder.rmz"));
    // Eight rows plus the new one minus five pruned leaves four: the new backup and the three rows
    // that are never pruned.
    EXPECT_EQ(bank_.value<std::int64_t>("SELECT COUNT(*) FROM backup_records WHERE backup_kind = 'automatic'"), 4);
}

// Pruning runs after the new backup is recorded, so a failed removal becomes a warning, not an
// error.
TEST_F(AutomaticBackups, PruningFailureKeepsWhatWasDoneAndWarns) {
    settings(1, 1, 1);
    const std::int64_t old = db::now_unix_ms() - 10 * 86400000ll;
    for (int i = 0; i < 3; ++i) add_row("automatic", "ready", "auto" + std::to_string(i) + ".rmz", old + i);
    // Steps of the run: the database's working copy created and removed, the archive writer's
    // create, flush, move, folder flush, snapshot removal, then one removal per pruned archive:
    // fail the second.
    test::FaultyFileOps ops;
    // Seven steps come before pruning, the eighth removes auto2 as the newest of the old ones, and
    // the ninth is auto1. A file operation added or dropped earlier in the run shifts this number.
    ops.fail_step(9, test::FaultyFileOps::Mode::FailOne);
    const Json result = run(ops);
    EXPECT_EQ(result["outcome"], "created");
    EXPECT_EQ(result["prunedCount"], 1);
    EXPECT_EQ(result["message"], "自动备份已创建，并清理了 1 份过期自动备份。");
    ASSERT_EQ(result["warnings"].size(), 1u);
    EXPECT_EQ(result["warnings"][0], "新自动备份已经创建，但旧自动备份暂未清理：无法删除过期自动备份“auto1.rmz”：Input/output error (os error 5)");
    // The log counts the archives really removed, not those that were due to go.
    EXPECT_EQ(bank_.value<std::string>("SELECT details_json FROM operation_logs WHERE action = 'backup.prune'"),
              R"({"prunedCount":1,"retentionCount":1})");
    EXPECT_FALSE(fs::exists(paths().backup_dir / "auto2.rmz"));
    EXPECT_TRUE(fs::exists(paths().backup_dir / "auto1.rmz"));
}

TEST_F(AutomaticBackups, FailedCreationIsLogged) {
    // Without the templates folder the backup cannot be made, which gives a failure before any
    // archive exists.
    fs::remove_all(paths().templates_dir);
    const std::string answer = bank_.call("run_automatic_backup");
    EXPECT_EQ(answer.rfind(R"({"err":{"code":"BACKUP_MANAGED_DIRECTORY_INVALID")", 0), 0u) << answer;
    // The log row must carry the same code as the answer, so a failed unattended run can be traced
    // later.
    EXPECT_EQ(bank_.value<std::string>("SELECT error_code FROM operation_logs WHERE action = 'backup.automatic' AND "
                                       "level = 'error' AND outcome = 'failure'"),
              "BACKUP_MANAGED_DIRECTORY_INVALID");
}

}  // namespace
}  // namespace kevrano::api
