// The commands a teacher can start while an automatic backup writes its archive with the command
// gate open: the archive's write is held just after its file was created until the command has
// answered, or has shown that it waits. Reads, manual backups and the checks of a restore or a
// move go on beside it; scheduling a restore or a move, which parks the gate for the restart,
// waits until the automatic backup has recorded its archive.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api/backups/automatic.hpp"
#include "api/codec.hpp"
#include "backup/archive/validation.hpp"
#include "support/command_database.hpp"
#include "support/db_files.hpp"
#include "support/faulty_file_ops.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::api {
namespace {

namespace fs = std::filesystem;
using codec::Json;
using namespace std::chrono_literals;

// Runs `meanwhile` once, right after the archive's temporary file was created, and
// `while_copying` once, right after the first working copy of the database was.
class HeldArchiveOps final : public test::ForwardingFileOps {
public:
    std::function<void()> meanwhile;
    std::function<void()> while_copying;
    std::expected<platform::Descriptor, std::error_code> create_new_file(const fs::path& path) override {
        auto created = real().create_new_file(path);
        const std::string name = path.filename().string();
        auto& held = name.starts_with(".backup-snapshot-") ? while_copying : meanwhile;
        if (held && (name.starts_with(".backup-snapshot-") || name.starts_with(".RAdadu_"))) std::exchange(held, {})();
        return created;
    }
};

class AutomaticBackupOverlap : public ::testing::Test {
protected:
    AutomaticBackupOverlap() {
        env_.set("XDG_DATA_HOME", (outside_.path() / "local").string());
        fs::create_directories(target());
        test::write_file(bank_.paths().resources_dir / "images" / "ab" / "x.png", std::string(200'000, 'p'));
        const std::string made = bank_.call("create_backup", Json{{"outputPath", chosen().string()}});
        EXPECT_TRUE(made.starts_with(R"({"ok")")) << made;
    }
    fs::path chosen() const { return outside_.path() / "chosen.rmz"; }
    fs::path target() const { return outside_.path() / "target"; }

    // A command through the dispatcher on a thread of its own, as the page sends it.
    std::future<Json> start(std::string name, Json args = Json::object()) {
        return std::async(std::launch::async, [this, name = std::move(name), args = std::move(args)] {
            return Json::parse(bank_.call(name, args));
        });
    }

    // The automatic backup with its archive held at `meanwhile`; its result once it has ended.
    ApiResult<AutomaticBackupResultApi> run_automatic_with(std::function<void()> meanwhile) {
        HeldArchiveOps ops;
        ops.meanwhile = std::move(meanwhile);
        auto result = run_automatic_backup_core(bank_.env(), ops);
        EXPECT_FALSE(ops.meanwhile) << "the archive was never written";
        return result;
    }

    // While a holder keeps the gate and the backup `automatic` waits for it, a list still answers;
    // once `release` lets the holder go, the backup is made.
    void expect_a_list_to_answer_before(std::future<ApiResult<AutomaticBackupResultApi>>& automatic,
                                        const std::function<void()>& release) {
        auto listed = start("list_questions", Json{{"filters", {{"page", 1}, {"pageSize", 100}}}});
        const bool answered = listed.wait_for(20s) == std::future_status::ready;
        release();
        EXPECT_TRUE(answered) << "the list queued behind the waiting backup";
        EXPECT_TRUE(listed.get().contains("ok"));
        const auto result = automatic.get();
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(result->outcome, "created");
    }

    std::int64_t automatic_rows() {
        return bank_.value<std::int64_t>("SELECT COUNT(*) FROM backup_records WHERE backup_kind = 'automatic'");
    }

    // Schedules a restart while the archive is held, as `name` with `args`.
    void schedule_while_the_archive_is_written(const std::string& name, const Json& args) {
        bool answered_during_write = false;
        std::promise<std::future<Json>> handed_over;
        auto automatic = std::async(std::launch::async, [&] {
            return run_automatic_with([&] {
                auto scheduled = start(name, args);
                answered_during_write = scheduled.wait_for(2s) == std::future_status::ready;
                handed_over.set_value(std::move(scheduled));
            });
        });
        auto handed = handed_over.get_future();
        ASSERT_EQ(handed.wait_for(120s), std::future_status::ready) << "the archive was never written";
        auto scheduled = handed.get();
        ASSERT_EQ(scheduled.wait_for(120s), std::future_status::ready);
        const std::int64_t recorded_when_parked = automatic_rows();
        const Json answer = scheduled.get();
        // What the restart would end, so that the automatic backup can finish here.
        {
            std::lock_guard lock(bank_.env().state->maintenance_lease.mutex);
            bank_.env().state->maintenance_lease.guard.reset();
        }
        ASSERT_EQ(automatic.wait_for(120s), std::future_status::ready);
        const auto result = automatic.get();
        EXPECT_FALSE(answered_during_write);
        EXPECT_TRUE(answer.contains("ok")) << answer.dump();
        EXPECT_EQ(recorded_when_parked, 1) << "the gate was parked before the automatic backup was recorded";
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(result->outcome, "created");
    }

    test::ScopedEnv env_;
    test::TempDir outside_;
    test::CommandDatabase bank_;
};

TEST_F(AutomaticBackupOverlap, ReadsBackupsAndChecksAnswerWhileTheArchiveIsWritten) {
    const fs::path manual = bank_.paths().backup_dir / "manual.rmz";
    const std::pair<const char*, Json> calls[] = {
        {"create_backup", Json{{"outputPath", manual.string()}}},
        {"list_backups", Json::object()},
        {"inspect_backup", Json{{"backupPath", chosen().string()}}},
        {"prepare_restore", Json{{"backupPath", chosen().string()}}},
        {"prepare_data_move", Json{{"targetDataRoot", target().string()}}},
    };
    std::vector<Json> answers;
    auto result = run_automatic_with([&] {
        for (const auto& [name, args] : calls) {
            auto answer = start(name, args);
            ASSERT_EQ(answer.wait_for(60s), std::future_status::ready) << name << " waited for the archive";
            answers.push_back(answer.get());
        }
    });
    ASSERT_EQ(answers.size(), std::size(calls));
    for (std::size_t i = 0; i < answers.size(); ++i)
        EXPECT_TRUE(answers[i].contains("ok")) << calls[i].first << ": " << answers[i].dump();
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->outcome, "created");
    EXPECT_TRUE(backup::validate_backup_archive(manual, backup::kBackupLimits));
    EXPECT_EQ(bank_.texts("SELECT backup_kind FROM backup_records ORDER BY backup_kind"),
              (std::vector<std::string>{"automatic", "manual", "manual"}));
}

// The gate is open while the snapshot is copied: a list and a save answer, and the backup still
// holds the bank as it was when the copy began, without the saved tag.
TEST_F(AutomaticBackupOverlap, ReadsAndSavesAnswerWhileTheSnapshotIsCopied) {
    HeldArchiveOps ops;
    std::vector<Json> answers;
    ops.while_copying = [&] {
        auto listed = start("list_questions", Json{{"filters", {{"page", 1}, {"pageSize", 100}}}});
        auto saved = start("create_tag", Json{{"name", "备份期间"}});
        for (auto* answer : {&listed, &saved}) {
            ASSERT_EQ(answer->wait_for(60s), std::future_status::ready) << "a command waited for the snapshot";
            answers.push_back(answer->get());
        }
    };
    std::int64_t tags_in_snapshot = -1;
    ops.meanwhile = [&] {
        const auto snapshots = test::names_starting_with(bank_.paths().backup_dir, ".backup-snapshot-");
        ASSERT_EQ(snapshots.size(), 1u) << "the working copy was left beside the snapshot";
        tags_in_snapshot = test::query_file<std::int64_t>(bank_.paths().backup_dir / snapshots[0],
                                                          "SELECT COUNT(*) FROM tags WHERE name = '备份期间'");
    };
    const auto result = run_automatic_backup_core(bank_.env(), ops);
    EXPECT_FALSE(ops.while_copying) << "no working copy was made";
    ASSERT_EQ(answers.size(), 2u);
    for (const Json& answer : answers) EXPECT_TRUE(answer.contains("ok")) << answer.dump();
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->outcome, "created");
    EXPECT_EQ(tags_in_snapshot, 0);
    EXPECT_EQ(bank_.value<std::int64_t>("SELECT COUNT(*) FROM tags WHERE name = '备份期间'"), 1);
    EXPECT_EQ(test::names_starting_with(bank_.paths().backup_dir, ".backup-snapshot-"), std::vector<std::string>{});
}

// A long read (such as the checks after the first paint) holds the gate when the backup falls
// due: the backup waits for the gate to be free without holding back the reads that come after.
TEST_F(AutomaticBackupOverlap, ReadsDoNotQueueBehindABackupWaitingForTheGate) {
    auto& state = *bank_.env().state;
    auto long_read = acquire_shared_gate(state);
    auto automatic = std::async(std::launch::async, [&] { return run_automatic_backup_core(bank_.env()); });
    for (int n = 0; n < 40 && state.command_gate->waiting() == 0; ++n) std::this_thread::sleep_for(5ms);
    expect_a_list_to_answer_before(automatic, [&] { long_read.reset(); });
}

// At a million questions the checks after the first paint hold the gate for longer than the
// backup's patience: the backup goes on waiting for a free gate rather than queueing ahead of the
// lists the teacher sends meanwhile, and is made once the checks have ended.
TEST_F(AutomaticBackupOverlap, ReadsAnswerWhileTheChecksAfterTheFirstPaintOutlastThePatience) {
    auto& state = *bank_.env().state;
    auto checks = acquire_shared_gate(state);
    std::optional<SelfEndingRead> self_ending(std::in_place, state);
    auto automatic = std::async(
        std::launch::async, [&] { return run_automatic_backup_core(bank_.env(), platform::system_file_ops(), 20ms); });
    std::this_thread::sleep_for(200ms);
    expect_a_list_to_answer_before(automatic, [&] {
        self_ending.reset();
        checks.reset();
    });
}

// A restart that parked the gate while the archive was still being written would leave that
// archive behind without its catalogue row, never listed and never pruned.
TEST_F(AutomaticBackupOverlap, SchedulingARestoreWaitsUntilTheBackupIsRecorded) {
    const Json prepared = Json::parse(bank_.call("prepare_restore", Json{{"backupPath", chosen().string()}}));
    ASSERT_TRUE(prepared.contains("ok")) << prepared.dump();
    const Json& p = prepared["ok"];
    schedule_while_the_archive_is_written(
        "schedule_restore", Json{{"request", Json{{"restoreToken", p["restoreToken"]},
                                                  {"expectedArchiveSha256Hex", p["archiveInspection"]["archiveSha256Hex"]},
                                                  {"confirmedCurrentDataReplacement", true}}}});
}

TEST_F(AutomaticBackupOverlap, SchedulingADataMoveWaitsUntilTheBackupIsRecorded) {
    const Json prepared = Json::parse(bank_.call("prepare_data_move", Json{{"targetDataRoot", target().string()}}));
    ASSERT_TRUE(prepared.contains("ok")) << prepared.dump();
    const Json& p = prepared["ok"];
    schedule_while_the_archive_is_written(
        "schedule_data_move", Json{{"request", Json{{"moveToken", p["moveToken"]},
                                                    {"expectedSourceDataRoot", p["sourceDataRoot"]},
                                                    {"expectedTargetDataRoot", p["targetDataRoot"]},
                                                    {"confirmedKeepOldData", true}}}});
}

}  // namespace
}  // namespace kevrano::api
