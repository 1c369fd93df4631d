/*
 * Checks how application state hands out its database together with a guard on the command gate.
 * Commands take the gate shared or exclusive and fail when the database slot is empty, while the
 * plain gate and maintenance calls work without a database. The threaded tests wait until the gate
 * counts a thread as waiting before they go on, which makes the order of events certain. Replacing
 * the database, changing the stored error and parking a maintenance lease are tested on the same
 * state.
 */
#include "api/state.hpp"
#include "support/journal.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <latch>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kevrano::api {
namespace {

const std::filesystem::path kRoot = "/data/kevrano";

// The null member means there is nothing to run a query on. These tests look only at paths, slots
// and locks.
OpenDatabase open_database() { return OpenDatabase{db::data_root_layout(kRoot), nullptr}; }

AppState open_state() { return AppState(kRoot, "1.2.3", open_database()); }

// Passing text in place of an open database fills the error slot and leaves the database slot
// empty.
AppState closed_state() { return AppState(kRoot, "1.2.3", std::string("数据库文件损坏")); }

void wait_until_waiting(const AppState& state, std::size_t count) {
    test::wait_until_waiting(*state.command_gate, count);
}

using test::Journal;

using Acquire = std::function<ApiResult<DatabaseAccess>(AppState&)>;

struct AcquireCase {
    const char* name;
    Acquire acquire;
    bool exclusive;
};

// Lets the tests below run the same steps for both ways of acquiring, with the flag saying which
// gate mode to expect.
const AcquireCase kAcquireCases[] = {
    {"shared", acquire_database, false},
    {"exclusive", acquire_database_exclusive, true},
};

TEST(AppState, ConstructionFillsExactlyOneOfTheDatabaseAndErrorSlots) {
    AppState open = open_state();
    EXPECT_EQ(open.data_root, kRoot);
    EXPECT_EQ(open.app_version, "1.2.3");
    ASSERT_TRUE(read_database_slot(open).has_value());
    EXPECT_EQ(read_database_slot(open)->paths.database_file, "/data/kevrano/database/kevrano.sqlite3");
    EXPECT_EQ(read_database_error(open), std::nullopt);

    AppState closed = closed_state();
    // Commands get a fixed code and message when the database is closed. The stored reason is not
    // part of that error and is read through its own function.
    EXPECT_EQ(read_database_slot(closed).error(),
              (ApiError{"DATABASE_UNAVAILABLE", "本地数据库当前不可用，写入操作已停止。"}));
    EXPECT_EQ(read_database_error(closed), "数据库文件损坏");
}

TEST(AppState, AcquireDatabaseFailsWhenClosedAndLeavesNoGuardBehind) {
    for (const auto& test : kAcquireCases) {
        SCOPED_TRACE(test.name);
        AppState state = closed_state();
        auto access = test.acquire(state);
        ASSERT_FALSE(access.has_value());
        EXPECT_EQ(access.error(), (ApiError{"DATABASE_UNAVAILABLE", "本地数据库当前不可用，写入操作已停止。"}));
        // An exclusive lock needs the gate entirely free, so getting one shows that the failed
        // call left neither a shared nor an exclusive guard behind.
        EXPECT_TRUE(state.command_gate->try_lock_exclusive().has_value());
    }
}

TEST(AppState, AcquireDatabaseHoldsTheGateInItsModeUntilReleased) {
    for (const auto& test : kAcquireCases) {
        SCOPED_TRACE(test.name);
        AppState state = open_state();
        auto access = test.acquire(state);
        ASSERT_TRUE(access.has_value());
        EXPECT_EQ(access->database.paths, db::data_root_layout(kRoot));
        EXPECT_EQ(access->guard.exclusive(), test.exclusive);
        // A shared holder admits another shared lock but an exclusive holder does not, so the
        // expected result is the reverse of the flag. The exclusive attempt on the next line has
        // to fail in both modes.
        EXPECT_EQ(state.command_gate->try_lock_shared().has_value(), !test.exclusive);
        EXPECT_FALSE(state.command_gate->try_lock_exclusive().has_value());
        // Only the guard is given up; access and its database value are still in scope. The gate
        // must open all the same.
        access->guard.reset();
        EXPECT_TRUE(state.command_gate->try_lock_exclusive().has_value());
    }
}

TEST(AppState, GateAndMaintenanceAccessSucceedWithTheDatabaseClosed) {
    AppState state = closed_state();
    auto shared = acquire_shared_gate(state);
    EXPECT_TRUE(shared.owns_lock());
    // Needed before the exclusive call, which would otherwise wait for a guard held by this same
    // thread and never return.
    shared.reset();
    auto exclusive = acquire_exclusive_gate(state);
    EXPECT_TRUE(exclusive.owns_lock());
    exclusive.reset();

    auto maintenance = acquire_maintenance_access(state);
    EXPECT_EQ(maintenance.database, std::nullopt);
    ASSERT_TRUE(maintenance.guard.has_value());
    // Even a shared attempt is refused, so maintenance holds the gate exclusively although there
    // is no database to protect.
    EXPECT_FALSE(state.command_gate->try_lock_shared().has_value());
}

TEST(AppState, MaintenanceAccessCarriesTheOpenDatabase) {
    AppState state = open_state();
    auto maintenance = acquire_maintenance_access(state);
    ASSERT_TRUE(maintenance.database.has_value());
    EXPECT_EQ(maintenance.database->paths.root, kRoot);
}

TEST(AppState, AcquireDatabaseWaitsForAnExclusiveHolder) {
    AppState state = open_state();
    auto exclusive = acquire_exclusive_gate(state);
    std::atomic<bool> acquired = false;
    std::thread command([&] {
        auto access = acquire_database(state);
        acquired = access.has_value();
    });
    // Without this wait, acquired could be false just because the thread had not started yet, and
    // the check below would prove nothing.
    wait_until_waiting(state, 1);
    EXPECT_FALSE(acquired);
    exclusive.reset();
    command.join();
    EXPECT_TRUE(acquired);
}

TEST(AppState, LaterSharedCommandWaitsBehindAWaitingExclusiveOne) {
    AppState state = open_state();
    Journal journal;
    // The first latch tells the main thread that the writer holds the gate; the second keeps the
    // writer inside until the waiting count has been checked.
    std::latch writer_in(1);
    std::latch writer_may_leave(1);
    auto first = acquire_database(state);
    auto second = acquire_database(state);
    ASSERT_TRUE(first && second);

    std::thread writer([&] {
        auto access = acquire_database_exclusive(state);
        journal.add(access ? "writer in" : "writer failed");
        writer_in.count_down();
        writer_may_leave.wait();
        journal.add("writer out");
    });
    // The writer has to be queued before the reader starts, or the reader would simply join the
    // two shared holders. A count of 2 afterwards shows that the reader queued although the gate
    // was held only in shared mode.
    wait_until_waiting(state, 1);
    std::thread reader([&] {
        auto access = acquire_database(state);
        journal.add(access ? "late reader in" : "late reader failed");
    });
    wait_until_waiting(state, 2);

    first->guard.reset();
    second->guard.reset();
    writer_in.wait();
    // The one still waiting is the reader, so it did not slip in along with the writer.
    EXPECT_EQ(state.command_gate->waiting(), 1u);
    writer_may_leave.count_down();
    writer.join();
    reader.join();
    // "writer out" is written while the writer's access is still in scope, so a correct gate
    // cannot let the reader's entry come before it.
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"writer in", "writer out", "late reader in"}));
}

// Work that can wait for a free gate keeps its patience while the gate's holder is one whose work
// always ends, so later reads still get in; once that holder is done the patience runs out as
// usual and the work queues for its turn, so a gate never free cannot put it off for ever.
TEST(AppState, WaitingForAFreeGateKeepsPatienceOnlyWhileASelfEndingReadHoldsIt) {
    using namespace std::chrono_literals;
    AppState state = open_state();
    // This shared guard keeps the exclusive request out for the whole test, also after the
    // self-ending read is gone. That separates the end of patience from the gate becoming free.
    auto checks = acquire_database(state);
    ASSERT_TRUE(checks);
    std::optional<SelfEndingRead> self_ending(std::in_place, state);
    std::atomic<bool> granted = false;
    std::thread backup([&] { granted = acquire_database_exclusive_when_free(state, 20ms).has_value(); });

    // Ten times the 20 ms patience. A count of 0 after that long shows that the work has not
    // joined the queue, where it would block later reads.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(state.command_gate->waiting(), 0u);
    EXPECT_TRUE(state.command_gate->try_lock_shared().has_value()) << "a read queued behind the waiting work";

    // From here the patience can run out. The work then queues, which shows as a count of 1 and as
    // a refused shared attempt, and it is granted once the last shared guard is released.
    self_ending.reset();
    wait_until_waiting(state, 1);
    EXPECT_FALSE(state.command_gate->try_lock_shared().has_value());
    checks->guard.reset();
    backup.join();
    EXPECT_TRUE(granted);
}

TEST(AppState, ParkedMaintenanceLeaseKeepsTheGateClosed) {
    AppState state = open_state();
    // The lease is moved into the state and the test keeps no guard of its own, so the refusals
    // below show that the state is holding the gate.
    park_maintenance_lease(state, acquire_maintenance_access(state));
    EXPECT_FALSE(state.command_gate->try_lock_shared().has_value());
    EXPECT_FALSE(state.command_gate->try_lock_exclusive().has_value());
}

TEST(AppStateDeathTest, ParkingALeaseWithoutAGuardAborts) {
    // In this style the child process runs the test binary again from the start instead of
    // continuing from a fork, which is the more reliable choice in a program that also uses
    // threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    AppState state = open_state();
    const auto expected = "a fresh restore maintenance lease must own its write guard";
    // Two ways to lack a lock: no guard at all, and below it a default-constructed guard that is
    // present but owns nothing. Checking only that the optional has a value would let the second
    // one through.
    EXPECT_DEATH(park_maintenance_lease(state, MaintenanceAccess{open_database(), std::nullopt}), expected);
    EXPECT_DEATH(park_maintenance_lease(state, MaintenanceAccess{std::nullopt, base::ExclusiveGuard()}), expected);
}

TEST(AppState, ReplaceDatabaseReturnsTheEarlierContent) {
    AppState state = closed_state();
    // The slot was empty before, so nothing comes back, and the new database can be acquired at
    // once.
    EXPECT_EQ(replace_database(state, open_database()).has_value(), false);
    EXPECT_TRUE(acquire_database(state).has_value());

    // Passing nullopt closes the database: the caller receives the earlier one, and later
    // acquisitions fail as they do in a state that started closed.
    auto earlier = replace_database(state, std::nullopt);
    ASSERT_TRUE(earlier.has_value());
    EXPECT_EQ(earlier->paths.root, kRoot);
    EXPECT_EQ(acquire_database(state).error().code, "DATABASE_UNAVAILABLE");
}

TEST(AppState, SetDatabaseErrorReplacesTheText) {
    AppState state = closed_state();
    // nullopt clears the text, and a later call can set a new one, so the slot is not limited to
    // the error given at construction.
    set_database_error(state, std::nullopt);
    EXPECT_EQ(read_database_error(state), std::nullopt);
    set_database_error(state, "迁移失败");
    EXPECT_EQ(read_database_error(state), "迁移失败");
}

}  // namespace
}  // namespace kevrano::api
