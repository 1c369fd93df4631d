/*
 * Upgrades databases left at older schema versions and checks the live file, the backups and the
 * leftovers after success, after injected file errors and after staged crashes. The fixture builds
 * one old database and copies it into a new data root for each run. FaultyFileOps logs and numbers
 * the file operations and can fail a chosen one, or that one and all later ones; some tests look
 * up the number in the log of a clean run and then repeat the run with that step failing. A pool
 * is closed before its files are opened again for inspection. The last tests call the recovery
 * functions directly on small text files.
 */
#include "db/safe_upgrade.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "db/checks.hpp"
#include "db/initialize.hpp"
#include "db/migrations.hpp"
#include "db/pool.hpp"
#include "support/db_files.hpp"
#include "support/faulty_file_ops.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::db {
namespace {

namespace fs = std::filesystem;
using test::FaultyFileOps;
using test::query;

constexpr std::string_view kVersion = "2.0.0-test";
// Has to match the UUID in the app_meta row of kOldData, because the expected fingerprint is built
// from this constant.
constexpr std::string_view kOldUuid = "01890000-0000-7000-8000-00000000abcd";

std::string describe(const DatabaseInitError& error) { return describe_database_initialization_error(error); }

// ASSERT_TRUE returns from this helper only, so a failed step is reported with its text and the
// caller carries on.
void must(const std::expected<void, DatabaseInitError>& step) { ASSERT_TRUE(step) << describe(step.error()); }

// One subject, chapter, tag and question with an option and a tag link, written against
// the schema of version 2.
constexpr std::string_view kOldData = R"sql(
INSERT INTO app_meta VALUES (1, '01890000-0000-7000-8000-00000000abcd', '0.9.0', 1000);
INSERT INTO subjects (id, name, name_key, created_at_ms, updated_at_ms)
    VALUES ('01890000-0000-7000-8000-000000000001', '数学', '数学', 1, 1);
INSERT INTO chapters (id, subject_id, name, name_key, created_at_ms, updated_at_ms)
    VALUES ('01890000-0000-7000-8000-000000000002', '01890000-0000-7000-8000-000000000001', '函数', '函数', 1, 1);
INSERT INTO tags (id, name, name_key, created_at_ms, updated_at_ms)
    VALUES ('01890000-0000-7000-8000-000000000003', '基础', '基础', 1, 1);
INSERT INTO questions (id, question_type, subject_id, chapter_id, stem_json, answer_json, explanation_json,
                       stem_plain, answer_plain, exact_fingerprint, created_at_ms, updated_at_ms)
    VALUES ('01890000-0000-7000-8000-000000000004', 'single_choice', '01890000-0000-7000-8000-000000000001',
            '01890000-0000-7000-8000-000000000002', '{}', '{}', '{}', '一加一等于几', 'B', zeroblob(32), 1, 1);
INSERT INTO question_options (id, question_id, position, content_json, plain_text, created_at_ms, updated_at_ms)
    VALUES ('01890000-0000-7000-8000-000000000005', '01890000-0000-7000-8000-000000000004', 0, '{}', '二', 1, 1);
INSERT INTO question_tags (question_id, tag_id, created_at_ms)
    VALUES ('01890000-0000-7000-8000-000000000004', '01890000-0000-7000-8000-000000000003', 1);
)sql";

// A database as an older release left it: stamped, in WAL mode, at schema `version`, with data.
void build_old_database(const fs::path& file, std::int64_t version) {
    fs::create_directories(file.parent_path());
    auto opened = open_database_connection(file, true);
    ASSERT_TRUE(opened);
    Connection& connection = *opened;
    must(ensure_application_id(connection, true));
    must(set_journal_mode_wal(connection));
    // The rows fit the schema of version 2, so the schema stops there first, takes the data and
    // then moves on. Data in a version 20 database has thus passed through migrations 3 to 20,
    // while for version 2 the later call has nothing left to apply.
    must(apply_migrations(connection, 2));
    ASSERT_TRUE(connection.execute_script(kOldData));
    must(apply_migrations(connection, version));
    // Closing the last connection to a WAL database moves the log into the main file and removes
    // the log. The fixture depends on this, as it copies the main file alone.
    ASSERT_TRUE(connection.close());
}

// What survives every upgrade: the rows above, and the identity given at creation.
std::string old_data_fingerprint(Connection& connection) {
    // Everything is joined into one string, so a lost row, a changed text or a new UUID shows up
    // as a single mismatch.
    return query<std::string>(connection,
                              "SELECT (SELECT database_uuid || '/' || created_by_app_version FROM app_meta) || ' ' ||"
                              " (SELECT group_concat(stem_plain || ':' || question_type) FROM questions) || ' ' ||"
                              " (SELECT group_concat(plain_text) FROM question_options) || ' ' ||"
                              " (SELECT COUNT(*) FROM question_tags) || ' ' || (SELECT COUNT(*) FROM chapters)");
}
// Follows the order of the SELECT above: UUID and creating version, stem with question type,
// option text, then one tag link and one chapter. A change to kOldData has to be made here too.
const std::string kOldFingerprint = std::string(kOldUuid) + "/0.9.0 一加一等于几:single_choice 二 1 1";

// Checks the data as well as the version: each call also compares the fingerprint, so a test that
// asks for a version proves that the rows survived in that file. A failed read gives -1, which
// equals no version the tests expect.
std::int64_t version_of(const fs::path& file) {
    auto connection = test::open_existing(file);
    const auto version = schema_version(connection);
    EXPECT_TRUE(version);
    EXPECT_EQ(old_data_fingerprint(connection), kOldFingerprint) << file;
    return version ? *version : -1;
}

TEST(SafeUpgrade, AnOldDatabaseIsUpgradedKeepingItsDataAndOnePreMigrationBackup) {
    for (const std::int64_t old_version : {2, 11, 20}) {
        SCOPED_TRACE(old_version);
        test::TempDir dir;
        const auto paths = data_root_layout(dir.path());
        build_old_database(paths.database_file, old_version);

        auto opened = initialize_database(paths.root, kVersion);
        ASSERT_TRUE(opened) << describe(opened.error());
        // The pool has to let go of the file before the checks below open it on their own.
        opened->pool->close();

        EXPECT_EQ(version_of(paths.database_file), kLatestSchemaVersion);
        {
            auto live = test::open_existing(paths.database_file);
            EXPECT_EQ(read_migration_history(live), true);
            EXPECT_EQ(query<std::string>(live, "PRAGMA journal_mode"), "wal");
        }
        const auto backups = test::file_names(paths.backup_dir);
        ASSERT_EQ(backups.size(), 1u);
        EXPECT_TRUE(backups[0].starts_with("kevrano-pre-migration-")) << backups[0];
        // The backup still has the old schema, so it is the database from before the upgrade and
        // not a copy of the result.
        EXPECT_EQ(version_of(paths.backup_dir / backups[0]), old_version);
        EXPECT_EQ(test::file_names(paths.database_dir).front(), "kevrano.sqlite3");
        // The prefix also matches the candidate's journal, WAL and shared-memory files, so none of
        // these may be left either.
        EXPECT_EQ(test::names_starting_with(paths.database_dir, ".kevrano-migration-"), std::vector<std::string>{});
    }
}

// The old database, built once and copied for every run of the switch.
class SwitchFaults : public testing::Test {
protected:
    // Runs once for the whole suite, because building a database through twenty migrations for
    // each step under test would be slow.
    static void SetUpTestSuite() {
        template_dir_ = new test::TempDir();
        build_old_database(template_dir_->path() / "old.sqlite3", 20);
    }
    static void TearDownTestSuite() {
        delete template_dir_;
        template_dir_ = nullptr;
    }

    // The returned paths are only names; roots_ owns the folders and keeps them until the test
    // ends. Every call gives an unused data root, so no run sees what an earlier fault left
    // behind.
    DataRootPaths fresh_root() {
        roots_.push_back(std::make_unique<test::TempDir>());
        auto paths = data_root_layout(roots_.back()->path());
        fs::create_directories(paths.database_dir);
        fs::copy_file(template_dir_->path() / "old.sqlite3", paths.database_file);
        return paths;
    }

    // The 1-based number of the step whose log entry starts with `entry`, after the step
    // starting with `after`; paths below the data root are written from "{root}".
    static std::size_t step_number(const std::vector<std::string>& log, const std::string& after,
                                   const std::string& entry) {
        // The search for `entry` starts at the first match of `after`, which skips earlier entries
        // with the same prefix. A match at index 6 gives step 7, the numbering fail_step() takes.
        // If `after` is not in the log, the search starts at the end and the expectation reports
        // `entry`.
        auto from = std::ranges::find_if(log, [&](const auto& e) { return e.starts_with(after); });
        auto found = std::find_if(from, log.end(), [&](const auto& e) { return e.starts_with(entry); });
        EXPECT_NE(found, log.end()) << entry;
        return static_cast<std::size_t>(found - log.begin()) + 1;
    }

    // Runs the upgrade without faults to learn the order of its steps. Each run has its own
    // temporary folder, so the root is replaced by a fixed mark and the entries can be matched by
    // prefix.
    std::vector<std::string> log_of_clean_run() {
        const auto paths = fresh_root();
        FaultyFileOps ops;
        auto opened = initialize_database(paths.root, kVersion, ops);
        EXPECT_TRUE(opened);
        if (opened) opened->pool->close();
        std::vector<std::string> log = ops.log();
        for (auto& entry : log) {
            // Only the first path in an entry is rewritten, which is enough because step_number()
            // compares the start of the entry.
            if (const auto at = entry.find(paths.root.string()); at != std::string::npos) {
                entry.replace(at, paths.root.string().size(), "{root}");
            }
        }
        return log;
    }

    static inline test::TempDir* template_dir_ = nullptr;
    std::vector<std::unique_ptr<test::TempDir>> roots_;
};

// Whichever single step of the switch fails, or every step from it on (a crash), the live
// name holds the old database or the new one, the old one is never lost, and the next
// start opens the data root. Also where the file system refuses hard links (FAT, some
// network mounts), where the previous file used to be moved off the live name first.
TEST_F(SwitchFaults, EveryFailingStepLeavesTheOldOrTheNewDatabaseLive) {
    for (const bool links : {true, false})
        for (const auto mode : {FaultyFileOps::Mode::FailOne, FaultyFileOps::Mode::FailFromOn}) {
            // The number of steps is not known beforehand, so the loop has no bound of its own. If
            // an upgrade took 12 steps, step 13 would never be reached, the run would succeed and
            // the loop would end there.
            for (std::size_t step = 1;; ++step) {
                SCOPED_TRACE(testing::Message() << (links ? "links" : "no links") << " mode " << static_cast<int>(mode)
                                                << " step " << step);
                const auto paths = fresh_root();
                FaultyFileOps ops;
                if (!links) ops.refuse_hard_links();
                ops.fail_step(step, mode);
                auto opened = initialize_database(paths.root, kVersion, ops);
                if (opened) opened->pool->close();

                // Read before the next start, so it shows what the failure itself left under the
                // live name.
                const std::int64_t live_version = version_of(paths.database_file);
                EXPECT_TRUE(live_version == 20 || live_version == kLatestSchemaVersion) << live_version;
                // Once the new database is live, the old one has to be in the backup folder,
                // exactly once and still at version 20.
                if (live_version == kLatestSchemaVersion) {
                    const auto kept = test::names_starting_with(paths.backup_dir, "kevrano-pre-migration-");
                    ASSERT_EQ(kept.size(), 1u);
                    EXPECT_EQ(version_of(paths.backup_dir / kept[0]), 20);
                }
                // The chosen step was never reached, so this was a run without a fault and has to
                // succeed.
                if (step > ops.steps_taken()) {
                    EXPECT_TRUE(opened);
                    break;
                }
                // A fault at any step that was reached has to be reported, even when the new
                // database is already live.
                EXPECT_FALSE(opened);
                // Starts without the faulty operations, like a restart once the trouble is over,
                // and has to finish the upgrade from whatever is on disk.
                auto next_start = initialize_database(paths.root, kVersion);
                ASSERT_TRUE(next_start) << describe(next_start.error());
                next_start->pool->close();
                EXPECT_EQ(version_of(paths.database_file), kLatestSchemaVersion);
            }
        }
}

// A crash of an older switch that moved the live file to its backup name before putting
// the candidate in its place: the next start puts the backup back instead of laying out
// an empty bank, and refuses when that backup is gone.
TEST_F(SwitchFaults, AMissingLiveFileBesideAnInterruptedSwitchIsRecoveredOrRefused) {
    for (const bool backup_kept : {true, false}) {
        SCOPED_TRACE(backup_kept ? "backup kept" : "backup gone");
        const auto paths = fresh_root();
        // The candidate and the backup carry the same token in their names, which marks them as
        // parts of one switch.
        const std::string token = "1700000000000-01890000-0000-7000-8000-000000000009";
        const fs::path candidate = paths.database_dir / (".kevrano-migration-" + token + ".sqlite3");
        fs::create_directories(paths.backup_dir);
        // The candidate is only a copy of the old database, still at version 20. Reaching the
        // latest version therefore takes a real upgrade on this start, not just moving the
        // candidate into place.
        fs::copy_file(paths.database_file, candidate);
        if (backup_kept) {
            fs::rename(paths.database_file, paths.backup_dir / ("kevrano-pre-migration-" + token + ".sqlite3"));
        } else {
            fs::remove(paths.database_file);
        }

        auto opened = initialize_database(paths.root, kVersion);
        if (backup_kept) {
            ASSERT_TRUE(opened) << describe(opened.error());
            opened->pool->close();
            EXPECT_EQ(version_of(paths.database_file), kLatestSchemaVersion);
            // Once the backup is live and upgraded, the candidate of the interrupted switch is of
            // no more use and has to be gone.
            EXPECT_EQ(test::names_starting_with(paths.database_dir, ".kevrano-migration-"), std::vector<std::string>{});
        } else {
            ASSERT_FALSE(opened);
            EXPECT_EQ(describe(opened.error()),
                      "database migration switch failed: the database file is missing and an interrupted upgrade "
                      "left " +
                          candidate.string() +
                          " without its pre-migration backup; no new database was "
                          "created");
            // An empty database under the live name would hide the loss, and the candidate may be
            // the last file that holds the data, so the refusal leaves both names as they were.
            EXPECT_FALSE(fs::exists(paths.database_file));
            EXPECT_TRUE(fs::exists(candidate));
        }
    }
}

// "Database or disk is full" while the candidate is made: SQLite's journal (or WAL) of the
// candidate goes with the candidate instead of staying in the database folder.
TEST_F(SwitchFaults, AFailedCandidateTakesItsSideFilesWithIt) {
    // Leaves the side files a failed SQLite write leaves, then fails the flush of the candidate.
    class FullDisk final : public platform::FileOps {
    public:
        bool entry_exists(const fs::path& p) override { return real().entry_exists(p); }
        std::error_code hard_link(const fs::path& a, const fs::path& b) override { return real().hard_link(a, b); }
        std::error_code copy_file(const fs::path& a, const fs::path& b) override { return real().copy_file(a, b); }
        std::error_code rename(const fs::path& a, const fs::path& b) override { return real().rename(a, b); }
        std::error_code remove(const fs::path& p) override { return real().remove(p); }
        std::error_code sync_directory(const fs::path& p) override { return real().sync_directory(p); }
        std::error_code sync_file(const fs::path& p) override {
            // Other files are flushed for real, so the candidate's flush is the one operation that
            // fails.
            if (!p.filename().string().starts_with(".kevrano-migration-")) return real().sync_file(p);
            // concat() adds the suffix without a path separator, giving names such as
            // "x.sqlite3-wal", the way SQLite names its side files.
            for (const char* suffix : {"-journal", "-wal", "-shm"}) test::write_file(fs::path(p).concat(suffix), "x");
            return {ENOSPC, std::generic_category()};
        }

    private:
        static platform::FileOps& real() { return platform::system_file_ops(); }
    };
    const auto paths = fresh_root();
    FullDisk ops;
    auto opened = initialize_database(paths.root, kVersion, ops);
    ASSERT_FALSE(opened);
    // The teacher reads why, and how much room the upgrade needs.
    const std::string text = describe(opened.error());
    // Only the fixed text around the numbers is compared, because the sizes depend on the disk the
    // test runs on.
    EXPECT_NE(text.find("磁盘空间不足，题库数据库没有升级：升级需要数据库所在磁盘至少有约 "), std::string::npos)
        << text;
    EXPECT_NE(text.find(" MB 可用空间，现在只有约 "), std::string::npos) << text;
    // The prefix covers the three side files written by sync_file() as well as the candidate.
    EXPECT_EQ(test::names_starting_with(paths.database_dir, ".kevrano-migration-"), std::vector<std::string>{});
    EXPECT_EQ(version_of(paths.database_file), 20);
}

TEST_F(SwitchFaults, AFailedReplacementKeepsTheOriginalActiveAndSaysSo) {
    const auto clean = log_of_clean_run();
    const auto paths = fresh_root();
    FaultyFileOps ops;
    // Fails the rename that puts the candidate under the live name, taken as the first one after
    // the live file was linked. At that point the candidate is complete but the old database is
    // still live.
    ops.fail_step(
        step_number(clean, "link {root}/database/kevrano.sqlite3", "rename {root}/database/.kevrano-migration-"),
        FaultyFileOps::Mode::FailOne);

    auto opened = initialize_database(paths.root, kVersion, ops);
    ASSERT_FALSE(opened);
    // The candidate's name differs from run to run, so it is read from the folder to build the
    // expected message.
    const auto candidates = test::names_starting_with(paths.database_dir, ".kevrano-migration-");
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(describe(opened.error()),
              "database migration switch failed: atomic replacement failed; the original database remains active: "
              "could not move " +
                  (paths.database_dir / candidates[0]).string() + " to " + paths.database_file.string() +
                  ": Input/output error");
    EXPECT_EQ(version_of(paths.database_file), 20);
    const auto backups = test::file_names(paths.backup_dir);
    ASSERT_EQ(backups.size(), 1u);
    // The switch did not happen, so the file in the backup folder may no longer carry the
    // pre-migration prefix, which would present it as the backup of a finished upgrade.
    EXPECT_TRUE(backups[0].starts_with("kevrano-failed-migration-")) << backups[0];
    // The candidate named in the message is kept, fully migrated and with its data.
    EXPECT_EQ(version_of(paths.database_dir / candidates[0]), kLatestSchemaVersion);
}

TEST_F(SwitchFaults, AFailedFinalValidationPutsTheOriginalBackOrNamesWhereItIs) {
    const auto clean = log_of_clean_run();
    for (const auto mode : {FaultyFileOps::Mode::FailOne, FaultyFileOps::Mode::FailFromOn}) {
        // The fault hits after the new database has gone live. FailOne lets the operations of the
        // rollback through, whereas FailFromOn breaks them too and so takes the path where the
        // rollback itself fails.
        const bool rollback_works = mode == FaultyFileOps::Mode::FailOne;
        SCOPED_TRACE(rollback_works ? "rollback works" : "rollback fails");
        const auto paths = fresh_root();
        const std::string live = paths.database_file.string();
        FaultyFileOps ops;
        // Picks the flush of the pre-migration backup that comes after the candidate's rename; a
        // flush of that file before the switch would test a different failure.
        ops.fail_step(step_number(clean, "rename {root}/database/.kevrano-migration-",
                                  "sync_file {root}/backup/kevrano-pre-migration-"),
                      mode);
        auto opened = initialize_database(paths.root, kVersion, ops);
        ASSERT_FALSE(opened);

        const auto backups = test::file_names(paths.backup_dir);
        ASSERT_EQ(backups.size(), 1u);
        // The prefix of the one remaining file shows which way it went: after a rollback the new
        // database is set aside as the failed one, otherwise the old database is still waiting as
        // the backup.
        const std::string kept_prefix = rollback_works ? "kevrano-failed-migration-" : "kevrano-pre-migration-";
        ASSERT_TRUE(backups[0].starts_with(kept_prefix)) << backups[0];
        // Both names share the token, so cutting the known prefix off the existing file gives the
        // other name too. The message can mention that one although no such file exists.
        const std::string token = backups[0].substr(kept_prefix.size());  // "<ms>-<uuid>.sqlite3"
        const fs::path pre = paths.backup_dir / ("kevrano-pre-migration-" + token);
        const fs::path failed = paths.backup_dir / ("kevrano-failed-migration-" + token);
        const std::string cause =
            "database migration switch failed: the switched database failed final validation "
            "(database filesystem error: could not flush " +
            pre.string() + ": Input/output error)";
        if (rollback_works) {
            EXPECT_EQ(describe(opened.error()), cause + "; the original database was restored");
            EXPECT_EQ(version_of(paths.database_file), 20);
            EXPECT_EQ(version_of(failed), kLatestSchemaVersion);
        } else {
            EXPECT_EQ(describe(opened.error()),
                      cause + " and automatic rollback failed (could not keep " + live + " as " + failed.string() +
                          ": Input/output error). The original database is retained at " + pre.string());
            // Without a rollback the new database stays live, and the old one is found at the
            // place the message names.
            EXPECT_EQ(version_of(paths.database_file), kLatestSchemaVersion);
            EXPECT_EQ(version_of(pre), 20);
        }
        EXPECT_EQ(test::names_starting_with(paths.database_dir, ".kevrano-migration-"), std::vector<std::string>{});
    }
}

// Recovery and rollback on plain files: what exists decides what happens.
TEST(PreMigrationRecovery, RestoresFromWhateverExists) {
    // `live` and `pre` say which files exist beforehand; the last two fields are the contents
    // expected under the live and failed names, with "<missing>" standing for no file.
    struct Case {
        const char* name;
        bool live;
        bool pre;
        std::string expected_error;  // empty: success
        std::string live_after;
        std::string failed_after;
    };
    const Case cases[] = {
        {"only live", true, false, "", "new", "<missing>"},
        {"only pre-migration", false, true, "", "old", "<missing>"},
        {"both", true, true, "", "old", "new"},
        {"neither", false, false, "neither the active database nor its pre-migration backup exists", "<missing>",
         "<missing>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const fs::path live = dir.path() / "live";
        const fs::path pre = dir.path() / "pre";
        const fs::path failed = dir.path() / "failed";
        // The contents tell the files apart after they are renamed: "new" began as the live file
        // and "old" as the backup. In the case "both", "old" ends up live and "new" under the
        // failed name.
        if (c.live) test::write_file(live, "new");
        if (c.pre) test::write_file(pre, "old");
        FaultyFileOps ops;
        const auto restored = restore_pre_migration_backup(ops, live, pre, failed);
        // Success is turned into an empty string, so one comparison covers both outcomes.
        EXPECT_EQ(restored ? std::string() : restored.error().message, c.expected_error);
        EXPECT_EQ(test::read_file(live), c.live_after);
        EXPECT_EQ(test::read_file(failed), c.failed_after);
        // After a success no backup may remain: it was moved to the live name, not copied.
        EXPECT_FALSE(fs::exists(pre) && restored);
        const auto& log = ops.log();
        // Where a backup was put back, the live file has to be flushed as well, so that the
        // restored contents outlast a power cut.
        if (c.pre) {
            EXPECT_NE(std::ranges::find(log, "sync_file " + live.string()), log.end()) << "live file not flushed";
        }
    }
}

// Unlike the recovery above, which accepts a live file on its own, a rollback has nothing to go
// back to without the backup and has to fail.
TEST(PreMigrationRecovery, RollbackWithoutThePreMigrationBackupNamesItAndChangesNothing) {
    test::TempDir dir;
    const fs::path live = dir.path() / "live";
    const fs::path pre = dir.path() / "pre";
    test::write_file(live, "new");
    FaultyFileOps ops;
    const auto rolled_back = rollback_to_pre_migration_backup(ops, live, pre, dir.path() / "failed");
    ASSERT_FALSE(rolled_back);
    EXPECT_EQ(rolled_back.error().message, "the pre-migration backup is missing: " + pre.string());
    EXPECT_EQ(rolled_back.error().code, std::errc::no_such_file_or_directory);
    // The missing backup is noticed before the first counted file operation, so the live file is
    // never moved aside with nothing to replace it.
    EXPECT_EQ(ops.steps_taken(), 0u);
    EXPECT_EQ(test::read_file(live), "new");
}

}  // namespace
}  // namespace kevrano::db
