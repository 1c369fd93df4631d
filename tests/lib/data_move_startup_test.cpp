// Starts with a moved data root: hand-made location records and a copied root, each start
// followed by a second one that must add nothing.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "base/ids.hpp"
#include "data_move/location_records.hpp"
#include "data_move/results.hpp"
#include "data_move/tree.hpp"
#include "db/initialize.hpp"
#include "db/pool.hpp"
#include "lib/startup.hpp"
#include "lib/startup_maintenance.hpp"
#include "support/faulty_file_ops.hpp"
#include "support/killed_child.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::lib {
namespace {

namespace fs = std::filesystem;

// Opens the database under root, creating it when the folder holds none yet, and reads the
// identity stored in it. A failed open marks the test as failed and gives an empty string, so the
// result is not dereferenced.
std::string database_uuid(const fs::path& root) {
    auto opened = db::initialize_database(root, "9.9.9");
    EXPECT_TRUE(opened);
    if (!opened) return "";
    std::string uuid;
    {
        // The inner block gives the connection back before the pool is closed.
        auto connection = opened->pool->acquire();
        uuid = (*connection)->query_one<std::string>("SELECT database_uuid FROM app_meta").value();
    }
    opened->pool->close();
    return uuid;
}

// An old root with its bank, its copy as the scheduled target, and the pending record.
class MovedRootStart : public ::testing::Test {
protected:
    // The order matters: opening the database is what creates the old root, the copy then carries
    // the same database identity, and the digest is taken last, from the target. The tests below
    // make a move fail by changing the target after this point.
    MovedRootStart() {
        uuid_ = database_uuid(old_root_);
        fs::copy(old_root_, target_, fs::copy_options::recursive);
        const auto digest = data_move::hash_data_root_tree(target_).value();
        pending_.record_id = base::new_uuid_v7();
        pending_.created_at = 1000;
        pending_.operation_id = base::new_uuid_v7();
        pending_.state = "pending";
        // The pending record already names the target as active and the old root as fallback.
        // Which of the two is used is decided by the start that settles the record.
        pending_.active_data_root = target_.string();
        pending_.fallback_data_root = old_root_.string();
        pending_.source_database_uuid = uuid_;
        pending_.target_tree_sha256_hex = digest.digest_hex;
        pending_.copied_file_count = digest.file_count;
        pending_.copied_byte_size = digest.byte_size;
    }

    // ASSERT_TRUE returns from this helper only, so a test goes on after a failed append, with the
    // failure recorded.
    void record(const data_move::LocationRecord& record) {
        ASSERT_TRUE(data_move::append_location_record(platform::system_file_ops(), folders_.bootstrap_folder, record));
    }
    std::vector<data_move::LocationRecord> records() const {
        return data_move::read_data_location(folders_.bootstrap_folder).value();
    }
    // One start, closed again at once: the error when the start stops, else "" with the root
    // in use and the reason when the database stayed closed.
    struct Started {
        std::string stopped;
        fs::path root;
        std::optional<std::string> reason;
    };
    // Root and reason are read from the state before stop_core. A start that stops gives back its
    // error alone, as there is no core to stop then.
    Started start() {
        std::ostringstream diagnostics;
        auto core = start_core(folders_, "9.9.9", diagnostics, std::chrono::milliseconds(0));
        if (!core) return {core.error(), {}, {}};
        Started started{"", core->state->data_root, api::read_database_error(*core->state)};
        stop_core(*core);
        return started;
    }

    // A clean start after an interrupted one: one final record for the move, the root it names
    // in use with its database open, and the page's result naming that root. A start killed
    // after it opened the target's database leaves that database changed, so the next start may
    // refuse the target and keep the old root.
    void expect_settled_once(const std::string& when, bool must_switch) {
        const Started started = start();
        ASSERT_EQ(started.stopped, "") << when;
        EXPECT_EQ(started.reason, std::nullopt) << when;
        std::size_t finals = 0;
        // Each comparison adds 0 or 1: one pending and one completed record of this operation give
        // 0 + 1 = 1, while a second final record would give 2.
        for (const auto& r : records()) finals += r.operation_id == pending_.operation_id && r.state != "pending";
        EXPECT_EQ(finals, 1u) << when;
        const auto last = data_move::load_last_data_move_result(folders_.bootstrap_folder).value();
        ASSERT_TRUE(last) << when;
        EXPECT_EQ(last->active_data_root, started.root.string()) << when;
        if (must_switch) {
            EXPECT_EQ(started.root, target_) << when;
        }
        // Past this line the start is on another root, which may only be the old one, and only
        // because the target was found changed.
        if (started.root == target_) return;
        EXPECT_EQ(started.root, old_root_) << when;
        EXPECT_EQ(last->error_message, "目标数据目录在重启前发生变化，已拒绝切换。") << when;
    }
    // Only the bootstrap folder is made anew. Both roots stay as the last round left them, unlike
    // in the case table's loop, which copies the target again.
    void reset_scene() {
        fs::remove_all(folders_.bootstrap_folder);
        record(pending_);
    }

    test::TempDir temp_;
    // Members are initialised in the order they stand, and each path is built from those above it,
    // so they can't be reordered. canonical resolves links in the temp path, which gives a root
    // one spelling when it is compared as text.
    fs::path base_ = fs::canonical(temp_.path());
    fs::path old_root_ = base_ / "old";
    fs::path target_ = base_ / "new";
    // The default root is neither of the move's two roots, so a start that ignored the record
    // would show up in the root comparisons.
    StartupFolders folders_{base_ / "default", base_ / "local", base_ / "local" / "bootstrap", base_ / "local" / "cloud"};
    std::string uuid_;
    data_move::LocationRecord pending_;
};

TEST_F(MovedRootStart, APendingMoveEndsInOneRecordAndTheRootItNames) {
    struct Case {
        const char* what;
        // A plain function pointer, so a change can capture nothing and works through its
        // parameter only.
        void (*change)(const fs::path& target);
        bool switched;
        std::string reason_start;
    };
    const Case cases[] = {
        {"target unchanged", [](const fs::path&) {}, true, ""},
        {"a new file in export", [](const fs::path& t) { test::write_file(t / "export" / "new.docx", "x"); }, false,
         "目标数据目录在重启前发生变化，已拒绝切换。"},
        {"a new working file",
         [](const fs::path& t) {
             test::write_file(t / "export" / ".a.docx.kevrano-01900000-0000-7000-8000-000000000000.tmp", "x");
         },
         true, ""},
        {"a new empty folder", [](const fs::path& t) { fs::create_directory(t / "resources" / "ab"); }, false,
         "目标数据目录在重启前发生变化，已拒绝切换。"},
        {"target gone", [](const fs::path& t) { fs::remove_all(t); }, false, "无法检查待启用的目标数据目录："},
    };
    for (const auto& [what, change, switched, reason_start] : cases) {
        // Each case begins with a single pending record and a fresh copy of the old root, and the
        // change comes last. pending_ keeps the digest from the constructor, so a fresh copy has
        // to match that same digest for the move to be accepted.
        fs::remove_all(folders_.bootstrap_folder);
        fs::remove_all(target_);
        fs::copy(old_root_, target_, fs::copy_options::recursive);
        record(pending_);
        change(target_);
        // Round 0 settles the move and takes the history from one record to two. Round 1 must find
        // it settled and leave it at two.
        for (int round = 0; round < 2; ++round) {
            const Started started = start();
            ASSERT_EQ(started.stopped, "") << what;
            EXPECT_EQ(started.root, switched ? target_ : old_root_) << what;
            EXPECT_EQ(started.reason, std::nullopt) << what;
            const auto history = records();
            ASSERT_EQ(history.size(), 2u) << what << " round " << round;
            EXPECT_EQ(history.back().state, switched ? "completed" : "rolled_back") << what;
            EXPECT_EQ(history.back().fallback_data_root, std::nullopt) << what;
            EXPECT_TRUE(history.back().error_message.value_or("").starts_with(reason_start)) << what;
            EXPECT_EQ(history.back().error_message.has_value(), !switched) << what;
        }
        const auto last = data_move::load_last_data_move_result(folders_.bootstrap_folder).value();
        ASSERT_TRUE(last) << what;
        EXPECT_EQ(last->active_data_root, (switched ? target_ : old_root_).string()) << what;
        EXPECT_EQ(last->retained_data_root, (switched ? old_root_ : target_).string()) << what;
    }
}

// With the target refused and no fallback named, there is no root to settle on. The start still
// comes up, but with the database closed and a reason given, and the pending record stays the only
// one, so round 1 meets the same state as round 0.
TEST_F(MovedRootStart, AFailedMoveWithoutAnOldRootKeepsTheDatabaseClosedAndWritesNothing) {
    pending_.fallback_data_root.reset();
    record(pending_);
    test::write_file(target_ / "export" / "new.docx", "x");
    for (int round = 0; round < 2; ++round) {
        const Started started = start();
        ASSERT_EQ(started.stopped, "");
        EXPECT_EQ(started.reason, "数据目录切换状态无法安全提交：数据迁移失败，但引导记录缺少原数据目录。");
        EXPECT_EQ(records().size(), 1u);
    }
}

// The record gets the shape a finished move leaves: completed, with no fallback. The start must
// report the missing database file as an error. Creating an empty one in its place would hide the
// loss, hence the check that the file still doesn't exist.
TEST_F(MovedRootStart, ACompletedMoveWhoseDatabaseIsGoneStopsTheStart) {
    data_move::LocationRecord completed = pending_;
    completed.state = "completed";
    completed.fallback_data_root.reset();
    record(completed);
    fs::remove(target_ / "database" / "kevrano.sqlite3");
    for (int round = 0; round < 2; ++round) {
        const Started started = start();
        EXPECT_TRUE(started.stopped.starts_with("已配置的数据目录缺少数据库文件：")) << started.stopped;
        EXPECT_FALSE(fs::exists(target_ / "database" / "kevrano.sqlite3"));
        EXPECT_EQ(records().size(), 1u);
    }
}

// The start that switches, failing from every file step on (nothing after it reaches the disk).
TEST_F(MovedRootStart, ASwitchingStartInterruptedAtAnyStepIsFinishedByTheNext) {
    // The number of steps isn't known beforehand, so the loop has no limit. If a start takes five
    // steps, round 6 runs without a fault, and 6 > 5 ends the loop after that undisturbed run has
    // been checked as well.
    for (std::size_t step = 1;; ++step) {
        reset_scene();
        test::FaultyFileOps faulty;
        faulty.fail_step(step, test::FaultyFileOps::Mode::FailFromOn);
        auto location = data_move::resolve_active_data_root(folders_.bootstrap_folder, folders_.default_data_root);
        ASSERT_TRUE(location);
        auto state = run_startup_maintenance(*location, "9.9.9", folders_.bootstrap_folder, faulty);
        // The pool is closed and the state dropped because the next start opens the same data in
        // this same process.
        if (auto database = api::replace_database(*state, std::nullopt)) database->pool->close();
        state.reset();
        expect_settled_once("failing from step " + std::to_string(step), true);
        if (step > faulty.steps_taken()) break;
    }
}

constexpr const char* kCrashBootstrap = "KEVRANO_MOVE_CRASH_BOOTSTRAP";
constexpr const char* kCrashStep = "KEVRANO_MOVE_CRASH_STEP";

// DISABLED_ keeps gtest from running this with the other tests; the parent test below asks for it
// by name. It does without the fixture because it works on the parent's folders, passed in the
// environment.
TEST(MovedRootStartCrashChild, DISABLED_RunsUntilKilled) {
    const char* bootstrap = std::getenv(kCrashBootstrap);
    const char* step = std::getenv(kCrashStep);
    ASSERT_TRUE(bootstrap && step);
    test::FaultyFileOps ops;
    ops.fail_step(std::stoul(step), test::FaultyFileOps::Mode::Kill);
    auto location = data_move::resolve_active_data_root(bootstrap, "/nowhere");
    ASSERT_TRUE(location);
    (void)run_startup_maintenance(*location, "9.9.9", bootstrap, ops);
    // A normal exit with status 3 is not a death by signal, so the parent's SIGKILL check fails.
    std::_Exit(3);  // the step was never reached
}

TEST_F(MovedRootStart, ASwitchingStartKilledAtAnyStepIsFinishedByTheNext) {
    std::size_t steps = 0;
    {
        reset_scene();
        // A run without a fault only counts the steps, which sets how many children are killed
        // below.
        test::FaultyFileOps counting;
        auto location = data_move::resolve_active_data_root(folders_.bootstrap_folder, folders_.default_data_root);
        auto state = run_startup_maintenance(*location, "9.9.9", folders_.bootstrap_folder, counting);
        if (auto database = api::replace_database(*state, std::nullopt)) database->pool->close();
        steps = counting.steps_taken();
    }
    ASSERT_GE(steps, 3u);
    for (std::size_t k = 1; k <= steps; ++k) {
        reset_scene();
        const int status = test::run_test_child("MovedRootStartCrashChild.DISABLED_RunsUntilKilled",
                                                {std::string(kCrashBootstrap) + "=" + folders_.bootstrap_folder.string(),
                                                 std::string(kCrashStep) + "=" + std::to_string(k)});
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "step " << k << " status " << status;
        // The target isn't required here: a kill leaves no chance to close its database, so the
        // old root is accepted too.
        expect_settled_once("killed at step " + std::to_string(k), false);
    }
}

}  // namespace
}  // namespace kevrano::lib
