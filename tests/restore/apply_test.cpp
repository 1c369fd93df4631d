/*
 * Runs the apply step of a restore against real databases, archives and folders, and checks that
 * it ends with one complete data root whatever interrupts it. A scene object builds a live root
 * and a scheduled restore of a second bank. Tests then alter the scene, make file steps fail, or
 * kill a child process at a chosen step, and call the apply again as a later start would. Which
 * bank is in use is read from the database UUID and from a picture that only one of the banks
 * holds. The journal, active.json, marks a restore as pending, so its presence or absence is
 * checked beside the outcome.
 */
#include "restore/workflow/apply.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "backup/archive/writer.hpp"
#include "candidate_fixture.hpp"
#include "restore/candidate/summary.hpp"
#include "restore/candidate/tree_digest.hpp"
#include "restore/workflow/maintenance_area.hpp"
#include "restore/workflow/state_files.hpp"
#include "support/faulty_file_ops.hpp"
#include "support/killed_child.hpp"
#include "support/restore_invariants.hpp"

namespace kevrano::restore {
namespace {

namespace fs = std::filesystem;

platform::FileOps& ops() { return platform::system_file_ops(); }

// A live data root with one picture and a prepared, scheduled restore of another bank with
// another picture, as prepare and schedule leave them on disk.
struct ScheduledRestore {
    test::CandidateRoot live;
    test::CandidateRoot backup_bank;
    std::string id = base::new_uuid_v7();
    // Members are initialized in the order of declaration, and these paths are built from the live
    // root and the id above, so they must stay below them.
    fs::path restore_root = live.root / ".restore";
    fs::path operation = restore_root / id;
    fs::path incoming = operation / "incoming";
    ActiveRestoreJournal journal;
    test::RestoreInvariantInput banks;

    // With `rescue` set, the restore is scheduled without a safety backup: the journal then has no
    // pre-restore record, and no pre.rmz is written.
    explicit ScheduledRestore(bool rescue) {
        // The two pictures have different names in different folders, so a look at the resources
        // tells which bank is in place.
        live.add_resource("aa/live.png", "live picture");
        backup_bank.add_resource("bb/restored.png", "restored picture");
        fs::create_directories(incoming / "database");
        fs::create_directories(live.root / "backup");
        vacuum_into(backup_bank.file, incoming / "database" / "kevrano.sqlite3");
        fs::copy(backup_bank.root / "resources", incoming / "resources", fs::copy_options::recursive);
        fs::create_directories(incoming / "templates");
        // The archive is written beside "incoming", not inside it, so it does not become part of
        // the tree that is hashed below.
        auto source = write_archive(incoming / "database" / "kevrano.sqlite3", backup_bank.uuid, operation / "source.rmz",
                                    incoming);
        auto summary = summarize_restore_candidate(incoming, backup_bank.uuid);
        EXPECT_TRUE(summary) << summary.error().message;
        // The tree is hashed once the candidate is complete. A file added to "incoming" after this
        // point makes the apply report a changed candidate. The values are given by position, so
        // their order must follow the fields of the struct.
        RestorePlanFile plan{1, id, id, 1, 2, "chosen.rmz", source.archive_sha256_hex, backup_bank.uuid, *summary,
                             hash_restore_candidate_tree(incoming).value()};
        EXPECT_TRUE(write_restore_plan(ops(), operation / "plan.json", plan));
        // The journal repeats the plan's archive hash, summary and tree hash. The two files must
        // describe the same candidate.
        journal = ActiveRestoreJournal{1, id, id, 3, backup_bank.uuid, plan.archive_sha256_hex, *summary,
                                       plan.incoming_tree_sha256_hex, std::nullopt, rescue};
        if (!rescue) journal.pre_restore_backup = safety_backup();
        EXPECT_TRUE(write_restore_state(ops(), restore_root / "active.json", journal));
        // Taken before any apply has run, as the reference for what each bank held. The invariant
        // check compares the disk with them after a crash.
        banks.pre_switch = test::bank_snapshot(live.root).value();
        banks.candidate = test::bank_snapshot(incoming).value();
    }

    static void vacuum_into(const fs::path& from, const fs::path& to) {
        auto connection = test::open_existing(from);
        // VACUUM INTO writes a compact, consistent copy into one file, including changes that are
        // still in a write-ahead log, which a plain file copy could miss. SQLite refuses a target
        // that already has content.
        ASSERT_TRUE(connection.execute("VACUUM INTO ?", to.string()));
    }

    backup::BackupArchiveInspection write_archive(const fs::path& snapshot, const std::string& uuid,
                                                  const fs::path& output, const fs::path& data) {
        backup::BackupWriteRequest request{output, snapshot, "0.1.0", uuid, 21, data / "resources", data / "templates",
                                           {}};
        auto written = backup::write_backup_archive(request, backup::kBackupLimits, ops());
        EXPECT_TRUE(written) << (written ? "" : backup::format_backup_archive_error(written.error()));
        return written->inspection;
    }

    // Writes pre.rmz into the live root and fills the record from the inspection of that very
    // archive, so the hashes, size and versions in the journal match the file on disk. The
    // database is copied first, and the archive is made from that copy.
    backup::BackupRecordApi safety_backup() {
        const fs::path snapshot = live.temp.path() / "snapshot.sqlite3";
        vacuum_into(live.file, snapshot);
        auto inspection = write_archive(snapshot, live.uuid, live.root / "backup" / "pre.rmz", live.root);
        backup::BackupRecordApi record;
        record.id = base::new_uuid_v7();
        record.backup_kind = "pre_restore";
        record.status = "ready";
        record.display_filename = "pre.rmz";
        record.format_version = inspection.manifest.version;
        record.database_schema_version = inspection.manifest.database_schema_version;
        record.source_database_uuid = live.uuid;
        record.source_app_version = "0.1.0";
        record.archive_sha256_hex = inspection.archive_sha256_hex;
        record.manifest_sha256_hex = inspection.manifest_sha256_hex;
        record.archive_byte_size = inspection.archive_byte_size;
        record.created_at = 10;
        record.completed_at = 20;
        record.file_available = true;
        return record;
    }

    // Opens the database by its path on each call, because a switch puts another file in that
    // place.
    std::string live_uuid_now() const {
        return test::query_file<std::string>(live.root / "database" / "kevrano.sqlite3",
                                             "SELECT database_uuid FROM app_meta WHERE singleton_id = 1");
    }
    bool journal_left() const { return fs::exists(restore_root / "active.json"); }
};

TEST(RestoreApply, SwitchesInTheCandidateAndRegistersTheSafetyBackup) {
    ScheduledRestore scene(false);
    auto applied = apply_pending_restore(scene.live.root);
    ASSERT_TRUE(applied) << applied.error().message;
    // There are two layers: the outer one says whether the apply failed, the inner one whether
    // there was anything to apply. The last check of this test meets the empty inner value.
    ASSERT_TRUE(*applied);
    const auto& result = **applied;
    EXPECT_EQ(result.outcome, "success") << result.error_message.value_or("");
    EXPECT_EQ(result.restored_database_uuid, scene.backup_bank.uuid);
    EXPECT_EQ(result.pre_restore_backup_filename, "pre.rmz");
    // A successful restore still carries one warning, which tells the user where the previous data
    // folder was kept.
    ASSERT_EQ(result.warnings.size(), 1u) << result.warnings.back();
    EXPECT_TRUE(result.warnings[0].starts_with("恢复前的原始数据目录保留在 "));
    EXPECT_EQ(scene.live_uuid_now(), scene.backup_bank.uuid);
    EXPECT_TRUE(fs::exists(scene.live.root / "resources" / "bb" / "restored.png"));
    // The previous bank is moved aside, not deleted, so its picture must be found under "old".
    EXPECT_TRUE(fs::exists(scene.operation / "old" / "resources" / "aa" / "live.png"));
    EXPECT_TRUE(fs::exists(scene.live.root / "backup" / "pre.rmz"));
    // The database now in use came from the other bank, which knew nothing of pre.rmz, so this row
    // must have been added by the apply. Without it the safety backup would exist on disk but not
    // in the records.
    EXPECT_EQ(test::query_file<std::int64_t>(scene.live.root / "database" / "kevrano.sqlite3",
                                             "SELECT COUNT(*) FROM backup_records WHERE backup_kind = 'pre_restore'"),
              1);
    EXPECT_FALSE(scene.journal_left());
    // The result must also reach the disk, equal in each field to the one returned, so that it can
    // be read later.
    EXPECT_EQ(read_last_restore_result(scene.live.root).value(), result);
    // Nothing is pending any more.
    EXPECT_EQ(apply_pending_restore(scene.live.root).value(), std::nullopt);
}

TEST(RestoreApply, ChangesAfterConfirmationStopBeforeAnythingMoves) {
    struct Case {
        const char* why;
        void (*change)(ScheduledRestore&);
        RestoreFault fault;
    };
    // Each row breaks one thing that was fixed when the restore was scheduled: the candidate's
    // tree, the copied archive or the safety backup. The lambdas capture nothing, which lets them
    // convert to the plain function pointer in the struct.
    const Case cases[] = {
        {"a file added to the candidate",
         [](ScheduledRestore& s) { test::write_file(s.incoming / "templates" / "extra.docx", "x"); },
         RestoreFault::candidate_changed},
        {"another archive in place of the copy",
         [](ScheduledRestore& s) {
             fs::remove(s.operation / "source.rmz");
             // Built again from the same candidate data, and still expected to be refused: what
             // counts is the archive that was confirmed, not merely equal content.
             s.write_archive(s.incoming / "database" / "kevrano.sqlite3", s.backup_bank.uuid, s.operation / "source.rmz",
                             s.incoming);
         },
         RestoreFault::archive_changed},
        {"the safety backup gone", [](ScheduledRestore& s) { fs::remove(s.live.root / "backup" / "pre.rmz"); },
         RestoreFault::safety_backup_missing},
    };
    for (const auto& c : cases) {
        ScheduledRestore scene(false);
        c.change(scene);
        auto applied = apply_pending_restore(scene.live.root);
        ASSERT_FALSE(applied) << c.why;
        EXPECT_EQ(applied.error().fault, c.fault) << c.why << ": " << applied.error().message;
        // The old bank is still in use, the journal still marks the restore as pending, and the
        // missing "old" folder shows that no move had begun.
        EXPECT_EQ(scene.live_uuid_now(), scene.live.uuid) << c.why;
        EXPECT_TRUE(scene.journal_left()) << c.why;
        EXPECT_FALSE(fs::exists(scene.operation / "old")) << c.why;
    }
}

TEST(RestoreApply, ASwitchThatCannotBeUndoneKeepsTheJournalAndEveryFolder) {
    ScheduledRestore scene(false);
    // The live root now lacks one of its folders. The switch gets as far as moving the database to
    // "old", then fails, and putting things back fails for the same reason.
    fs::remove_all(scene.live.root / "templates");
    auto applied = apply_pending_restore(scene.live.root);
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().fault, RestoreFault::rollback_failed);
    EXPECT_TRUE(applied.error().message.starts_with("恢复切换失败（无法检查当前数据目录：")) << applied.error().message;
    EXPECT_TRUE(scene.journal_left());
    // No final outcome may be recorded while the root is incomplete. The journal and the moved
    // database are what the next start needs to finish the roll-back.
    EXPECT_FALSE(fs::exists(scene.operation / "terminal.json"));
    EXPECT_TRUE(fs::exists(scene.operation / "old" / "database"));
    // Once the folder is back, the next start rolls the interrupted switch back.
    fs::create_directories(scene.live.root / "templates");
    auto settled = apply_pending_restore(scene.live.root);
    ASSERT_TRUE(settled) << settled.error().message;
    EXPECT_EQ((*settled)->outcome, "rolled_back");
    EXPECT_EQ(scene.live_uuid_now(), scene.live.uuid);
}

// What a clean start must find after any crash: one complete root, the journal gone, and the
// recorded outcome agreeing with the bank in use.
void expect_one_complete_root(const ScheduledRestore& scene, const std::string& when) {
    // Uses the ordinary file operations, so no injected fault reaches this start.
    auto settled = apply_pending_restore(scene.live.root);
    ASSERT_TRUE(settled) << when << ": " << settled.error().message;
    EXPECT_FALSE(scene.journal_left()) << when;
    // Read from disk rather than from `settled`, which is empty when the interrupted start had
    // already finished its work and removed the journal.
    const auto last = read_last_restore_result(scene.live.root).value();
    ASSERT_TRUE(last) << when;
    // Either outcome is acceptable, but the database and the pictures must both belong to the bank
    // it names. A recorded success with aa/live.png still in place would be a mixed root.
    const bool restored = last->outcome == "success";
    EXPECT_EQ(scene.live_uuid_now(), restored ? scene.backup_bank.uuid : scene.live.uuid) << when;
    EXPECT_TRUE(fs::exists(scene.live.root / "resources" / (restored ? "bb/restored.png" : "aa/live.png"))) << when;
    for (const auto& violation : test::restore_invariant_violations(scene.live.root, scene.banks)) {
        ADD_FAILURE() << when << ": " << violation;
    }
}

// A crash (every step from k on fails) or a single failed step k, then a clean start: one
// complete root, nothing lost, the journal gone.
TEST(RestoreApply, EveryInterruptedStepEndsInOneCompleteRoot) {
    using Mode = test::FaultyFileOps::Mode;
    for (const auto& [mode, name] : {std::pair{Mode::FailFromOn, "failing from step "}, {Mode::FailOne, "failing step "}}) {
        // The number of steps is not known beforehand, so the loop has no upper bound. If an apply
        // takes 12 steps, the run for step 13 meets no fault, 13 > 12 ends the loop, and that
        // undisturbed run is still checked first.
        for (std::size_t step = 1;; ++step) {
            // A fresh scene for each step, since the previous one has already been settled.
            ScheduledRestore scene(false);
            test::FaultyFileOps faulty;
            faulty.fail_step(step, mode);
            (void)apply_pending_restore(scene.live.root, faulty);
            const bool finished = step > faulty.steps_taken();
            expect_one_complete_root(scene, name + std::to_string(step));
            if (finished) break;
        }
    }
}

// The names under which the parent hands the data root and the step number to the child process.
constexpr const char* kCrashRoot = "KEVRANO_RESTORE_CRASH_ROOT";
constexpr const char* kCrashStep = "KEVRANO_RESTORE_CRASH_STEP";

// GoogleTest skips tests with the DISABLED_ prefix in a normal run. This one is the body of the
// child process and makes sense only with both variables set.
TEST(RestoreApplyCrashChild, DISABLED_RunsUntilKilled) {
    const char* root = std::getenv(kCrashRoot);
    const char* step = std::getenv(kCrashStep);
    ASSERT_TRUE(root && step);
    test::FaultyFileOps ops;
    ops.fail_step(std::stoul(step), test::FaultyFileOps::Mode::Kill);
    (void)apply_pending_restore(root, ops);
    // Leaves at once, without destructors or exit handlers. A normal exit is not a death by
    // signal, so the parent's check fails if the chosen step did not occur.
    std::_Exit(3);  // the step was never reached
}

// A start killed by SIGKILL at each file step of the apply, then a clean start.
TEST(RestoreApply, AStartKilledAtAnyStepLosesNothing) {
    std::size_t steps = 0;
    {
        ScheduledRestore scene(false);
        test::FaultyFileOps counting;
        // An undisturbed run on a scene of its own, made only to learn how many file steps there
        // are to be killed at.
        ASSERT_TRUE(apply_pending_restore(scene.live.root, counting));
        steps = counting.steps_taken();
    }
    // Guards against an empty proof: with a count of zero the loop below would pass without
    // killing anything.
    ASSERT_GE(steps, 8u);
    for (std::size_t k = 1; k <= steps; ++k) {
        ScheduledRestore scene(false);
        // SIGKILL ends the whole process, so the apply has to run in a child. The scene belongs to
        // the parent and is still there for the clean start afterwards.
        const int status = test::run_test_child("RestoreApplyCrashChild.DISABLED_RunsUntilKilled",
                                                {std::string(kCrashRoot) + "=" + scene.live.root.string(),
                                                 std::string(kCrashStep) + "=" + std::to_string(k)});
        // Checked before the disk is examined, because a child that ended in another way would not
        // have tested the crash at step k.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "step " << k << " status " << status;
        expect_one_complete_root(scene, "killed at step " + std::to_string(k));
    }
}

TEST(RestoreApply, InterruptedSwitchesAreRolledBackOrRecordedFromDisk) {
    {
        ScheduledRestore scene(true);
        fs::create_directories(scene.operation / "old");
        // Imitates a crash just after the first move: the live database lies in "old" and nothing
        // has taken its place. The next start must see this from the folders alone and bring it
        // back.
        fs::rename(scene.live.root / "database", scene.operation / "old" / "database");
        auto applied = apply_pending_restore(scene.live.root);
        ASSERT_TRUE(applied) << applied.error().message;
        EXPECT_EQ((*applied)->outcome, "rolled_back");
        EXPECT_EQ((*applied)->error_message, "恢复过程被异常关机或进程中断，未启用备份中的数据。");
        // The scene was scheduled without a safety backup, so the result has no file name to
        // report.
        EXPECT_EQ((*applied)->pre_restore_backup_filename, std::nullopt);
        EXPECT_EQ(scene.live_uuid_now(), scene.live.uuid);
    }
    {
        // A roll-back that was done but not recorded: "old" empty, the candidate's database set
        // aside in "failed-new". Recorded as interrupted instead of applying a half candidate.
        ScheduledRestore scene(true);
        fs::create_directories(scene.operation / "old");
        fs::create_directories(scene.operation / "failed-new");
        // The live root is left complete here, and only the candidate lacks its database. Going on
        // with the switch would put a bank without a database in its place.
        fs::rename(scene.incoming / "database", scene.operation / "failed-new" / "database");
        auto applied = apply_pending_restore(scene.live.root);
        ASSERT_TRUE(applied) << applied.error().message;
        EXPECT_EQ((*applied)->outcome, "rolled_back");
        EXPECT_FALSE(scene.journal_left());
        EXPECT_EQ(scene.live_uuid_now(), scene.live.uuid);
    }
}

}  // namespace
}  // namespace kevrano::restore
