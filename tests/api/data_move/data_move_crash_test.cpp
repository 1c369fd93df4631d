// A schedule that fails from any file step on (a crash: nothing after it reaches the disk),
// then a clean start: one complete root in use, the old root unchanged but for the data-move
// archive, and at most one settled record, exactly one once the move was recorded as pending.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "api/codec.hpp"
#include "api/data_move/assemble.hpp"
#include "data_move/active_data_root.hpp"
#include "data_move/location_records.hpp"
#include "data_move/results.hpp"
#include "db/initialize.hpp"
#include "db/pool.hpp"
#include "lib/startup_maintenance.hpp"
#include "support/command_database.hpp"
#include "support/faulty_file_ops.hpp"
#include "support/killed_child.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::api {
namespace {

namespace fs = std::filesystem;
using codec::Json;

// The files of the old root that a move must leave as they are.
std::map<std::string, std::string> kept_files(const fs::path& root) {
    // Maps each relative path to its content, so two calls can be compared file by file. The
    // exclusions are plain text prefixes: anything in the root whose name begins with "database"
    // or ".data-move" is left out, since those parts may change during a schedule and a start.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(entry.path(), root).string();
        if (relative.starts_with("database") || relative.starts_with(".data-move") || !entry.is_regular_file()) continue;
        files[relative] = test::read_file(entry.path());
    }
    return files;
}

// A root with files and a finished prepare, ready to be scheduled once. Members are initialised in
// the order of declaration, so target and bootstrap must come after outside, from which they are
// computed.
struct PreparedMove {
    test::ScopedEnv env;
    test::TempDir outside;
    fs::path target = fs::canonical(outside.path()) / "target";
    fs::path bootstrap = outside.path() / "local" / "com.kevrano.desktop" / "bootstrap";
    test::CommandDatabase bank;
    ScheduleDataMoveRequestApi request;

    PreparedMove() {
        env.set("XDG_DATA_HOME", (outside.path() / "local").string());
        fs::create_directories(target);
        const fs::path root = bank.env().state->data_root;
        fs::create_directories(root / "export" / "papers");
        test::write_file(root / "export" / "papers" / "a.docx", "a paper");
        test::write_file(root / "backup" / "older.rmz", "an older archive");
        const Json preview = Json::parse(bank.call("prepare_data_move", Json{{"targetDataRoot", target.string()}}));
        // Token and paths are taken from the preview word for word, because schedule compares them
        // as text. The final true confirms that the old data is kept.
        request = {preview["ok"]["moveToken"], preview["ok"]["sourceDataRoot"], preview["ok"]["targetDataRoot"], true};
    }
    fs::path root() const { return bank.env().state->data_root; }
};

// Performs the clean start itself, so it can be called once for each move. The before map must
// have been taken ahead of the schedule.
void expect_one_root_in_use(PreparedMove& move, const std::map<std::string, std::string>& before,
                            const std::string& when) {
    // Counted before the start, to know what the broken schedule left on disk. Records of other
    // operations are skipped.
    std::size_t pending = 0, settled = 0;
    const auto history = data_move::read_data_location(move.bootstrap).value();
    for (const auto& r : history) {
        if (r.operation_id != move.request.move_token) continue;
        (r.state == "pending" ? pending : settled) += 1;
    }
    // The old root is the fallback for the case where the schedule broke off before it recorded a
    // location.
    auto location = data_move::resolve_active_data_root(move.bootstrap, move.root());
    ASSERT_TRUE(location) << when << ": " << location.error().message;
    auto state = lib::run_startup_maintenance(*location, "9.9.9", move.bootstrap);
    EXPECT_TRUE(state->database.read()) << when << ": " << read_database_error(*state).value_or("");
    // Closes the database that the start has opened before the records and files are examined.
    if (auto database = replace_database(*state, std::nullopt)) database->pool->close();

    std::size_t settled_after = 0;
    const auto after = data_move::read_data_location(move.bootstrap).value();
    for (const auto& r : after) {
        settled_after += r.operation_id == move.request.move_token && r.state != "pending";
    }
    EXPECT_LE(settled, 1u) << when;
    // Ties the outcome to the pending record. With none, the start must settle nothing (0 and 0).
    // With one, there must be exactly one settled record, whether the schedule wrote it while
    // undoing its work or the start added it (1 and 1).
    EXPECT_EQ(settled_after, pending) << when;
    const auto last = data_move::load_last_data_move_result(move.bootstrap).value();
    // Without a pending record the move never took hold: the old root is used and there is no
    // result to show. Otherwise either root is acceptable, as long as the result names the one in
    // use.
    if (pending == 0) {
        EXPECT_EQ(state->data_root, move.root()) << when;
        EXPECT_FALSE(last) << when;
    } else {
        ASSERT_TRUE(last) << when;
        EXPECT_EQ(last->active_data_root, state->data_root.string()) << when;
    }
    for (const auto& [relative, content] : kept_files(move.root())) {
        const auto found = before.find(relative);
        if (found != before.end()) {
            EXPECT_EQ(content, found->second) << when << ": " << relative;
        } else {
            // A file that was not there before may stay if its path contains the move's token, as
            // the archive's does, or if it is a backup's working file.
            const bool allowed = relative.find(move.request.move_token) != std::string::npos ||
                                 fs::path(relative).filename().string().starts_with(".backup-snapshot-");
            EXPECT_TRUE(allowed) << when << ": new file " << relative;
        }
    }
    // The loop above walks the files that exist now and cannot notice a lost one, so this one goes
    // through the earlier list.
    for (const auto& [relative, content] : before) {
        EXPECT_TRUE(fs::exists(move.root() / relative)) << when << ": lost " << relative;
    }
}

TEST(DataMoveCrash, AScheduleInterruptedAtAnyStepLeavesOneCompleteRoot) {
    std::size_t recorded = 0;
    // The number of steps is not known in advance. The loop ends in the round whose failing step
    // lies beyond the last one taken: a schedule of 30 steps would fail in rounds 1 to 30 and
    // succeed in round 31.
    for (std::size_t step = 1;; ++step) {
        // Each round needs a fresh move, since the previous one has already been through a
        // schedule and a start.
        PreparedMove move;
        const auto before = kept_files(move.root());
        test::FaultyFileOps faulty;
        // From this step on the file operations keep failing, so clean-up attempted after the
        // first failure cannot reach the disk either.
        faulty.fail_step(step, test::FaultyFileOps::Mode::FailFromOn);
        const bool scheduled =
            schedule_data_move_core(*move.bank.env().state, move.request, move.bootstrap, faulty).has_value();
        const std::string when = "failing from step " + std::to_string(step);
        expect_one_root_in_use(move, before, when);
        recorded += fs::exists(move.bootstrap);
        if (step > faulty.steps_taken()) {
            EXPECT_TRUE(scheduled) << when;
            break;
        }
        EXPECT_FALSE(scheduled) << when;
    }
    EXPECT_GE(recorded, 1u);
}

// Environment variables that carry the move's data from the killing test to its child process.
constexpr const char* kCrashRoot = "KEVRANO_MOVE_CRASH_ROOT";
constexpr const char* kCrashRequest = "KEVRANO_MOVE_CRASH_REQUEST";
constexpr const char* kCrashBootstrap = "KEVRANO_MOVE_CRASH_BOOTSTRAP";
constexpr const char* kCrashStep = "KEVRANO_MOVE_CRASH_STEP";

// Runs in a child process started by the next test. The DISABLED_ prefix keeps GoogleTest from
// running it in an ordinary run, where the variables are not set.
TEST(DataMoveCrashChild, DISABLED_SchedulesUntilKilled) {
    const char* root = std::getenv(kCrashRoot);
    const char* request = std::getenv(kCrashRequest);
    const char* bootstrap = std::getenv(kCrashBootstrap);
    const char* step = std::getenv(kCrashStep);
    ASSERT_TRUE(root && request && bootstrap && step);
    auto opened = db::initialize_database(root, "9.9.9");
    ASSERT_TRUE(opened);
    // The child opens the same root for itself and builds its own state, as nothing in memory is
    // shared with the parent.
    AppState state(opened->paths.root, "9.9.9", OpenDatabase{opened->paths, opened->pool});
    test::FaultyFileOps ops;
    ops.fail_step(std::stoul(step), test::FaultyFileOps::Mode::Kill);
    const auto parsed = codec::read_json_text<ScheduleDataMoveRequestApi>(request);
    ASSERT_TRUE(parsed);
    (void)schedule_data_move_core(state, *parsed, bootstrap, ops);
    // Leaves at once, without destructors. An ordinary exit status is not a signal, so the
    // parent's check fails and prints the step.
    std::_Exit(3);  // the step was never reached
}

// The same schedule ended by SIGKILL just before each file step, then a clean start.
TEST(DataMoveCrash, AScheduleKilledAtAnyStepLeavesOneCompleteRoot) {
    std::size_t steps = 0;
    {
        // A complete run without faults, made just to count the steps. The block ends the move's
        // life before the kill rounds begin.
        PreparedMove move;
        test::FaultyFileOps counting;
        ASSERT_TRUE(schedule_data_move_core(*move.bank.env().state, move.request, move.bootstrap, counting));
        steps = counting.steps_taken();
    }
    // A floor for the count, so that the loop below cannot pass with hardly any steps to kill.
    ASSERT_GE(steps, 20u);
    ::testing::Test::RecordProperty("steps", static_cast<int>(steps));
    for (std::size_t k = 1; k <= steps; ++k) {
        PreparedMove move;
        const auto before = kept_files(move.root());
        // The request travels as JSON text, which the child parses back into the same structure.
        const int status = test::run_test_child(
            "DataMoveCrashChild.DISABLED_SchedulesUntilKilled",
            {std::string(kCrashRoot) + "=" + move.root().string(),
             std::string(kCrashRequest) + "=" + codec::to_json_text(move.request),
             std::string(kCrashBootstrap) + "=" + move.bootstrap.string(), std::string(kCrashStep) + "=" + std::to_string(k)});
        // Stops at the first child that was not killed, because the checks after it would then say
        // nothing about a crash at step k.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "step " << k << " status " << status;
        // The clean start runs here in the parent, on the files the dead child left behind.
        expect_one_root_in_use(move, before, "killed at step " + std::to_string(k));
    }
}

}  // namespace
}  // namespace kevrano::api
