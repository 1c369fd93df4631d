/*
 * Checks a reader-writer lock that serves requests in arrival order, using guards that own their
 * hold and can be moved between threads. The threaded tests do not rely on sleeps: they wait until
 * a known number of requests is queued before taking the next step, then compare the order written
 * to a shared journal. Try-requests from the main thread probe the state, since a blocking request
 * there could hang the test.
 */
#include "base/fair_rwlock.hpp"
#include "support/journal.hpp"

#include <gtest/gtest.h>

#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kevrano::base {
namespace {

using test::Journal;
using test::wait_until_waiting;

enum class Held { nothing, shared, exclusive };

struct TryCase {
    Held held;
    LockMode requested;
    bool granted;
};

std::string try_case_name(const testing::TestParamInfo<TryCase>& info) {
    // Indexed by the numeric value of Held, so the names must stay in the order of that enum. The
    // two parts together give each case a distinct test name.
    constexpr const char* kHeld[] = {"Free", "SharedHeld", "ExclusiveHeld"};
    return std::string(kHeld[static_cast<int>(info.param.held)]) +
           (info.param.requested == LockMode::shared ? "_TryShared" : "_TryExclusive");
}

class FairRwLockTry : public testing::TestWithParam<TryCase> {};

TEST_P(FairRwLockTry, GrantsOnlyCompatibleRequests) {
    const auto& param = GetParam();
    auto lock = FairRwLock::create();
    // The guards live to the end of the test, so the first hold is still in place when the second
    // request is tried.
    std::optional<SharedGuard> shared;
    std::optional<ExclusiveGuard> exclusive;
    if (param.held == Held::shared) shared = lock->lock_shared();
    if (param.held == Held::exclusive) exclusive = lock->lock_exclusive();

    // A guard granted here is a temporary and is released at the end of the statement, so only the
    // answer is kept.
    const bool granted = param.requested == LockMode::shared ? lock->try_lock_shared().has_value()
                                                             : lock->try_lock_exclusive().has_value();
    EXPECT_EQ(granted, param.granted);
}

INSTANTIATE_TEST_SUITE_P(Modes, FairRwLockTry,
                         testing::Values(TryCase{Held::nothing, LockMode::shared, true},
                                         TryCase{Held::nothing, LockMode::exclusive, true},
                                         TryCase{Held::shared, LockMode::shared, true},
                                         TryCase{Held::shared, LockMode::exclusive, false},
                                         TryCase{Held::exclusive, LockMode::shared, false},
                                         TryCase{Held::exclusive, LockMode::exclusive, false}),
                         try_case_name);

TEST(FairRwLock, SharedHoldersCoexistAndTheLockFreesWhenAllRelease) {
    auto lock = FairRwLock::create();
    auto first = lock->lock_shared();
    auto second = lock->lock_shared();
    EXPECT_TRUE(first.owns_lock());
    EXPECT_TRUE(second.owns_lock());
    first.reset();
    EXPECT_FALSE(first.owns_lock());
    // One of two shared holds is gone, and the other must still keep an exclusive request out.
    EXPECT_FALSE(lock->try_lock_exclusive().has_value());
    second.reset();
    EXPECT_TRUE(lock->try_lock_exclusive().has_value());
}

TEST(FairRwLock, WaitingExclusiveHoldsBackALaterSharedRequest) {
    auto lock = FairRwLock::create();
    Journal journal;
    std::latch writer_in(1);
    std::latch writer_may_leave(1);
    auto reader = lock->lock_shared();

    std::thread writer([&] {
        auto guard = lock->lock_exclusive();
        journal.add("writer in");
        writer_in.count_down();
        writer_may_leave.wait();
        journal.add("writer out");
    });
    // Without this wait the next line could run before the writer has queued, and the shared
    // request would rightly be granted.
    wait_until_waiting(*lock, 1);
    EXPECT_FALSE(lock->try_lock_shared().has_value());  // shared would be compatible, but is not first

    std::thread late_reader([&] {
        auto guard = lock->lock_shared();
        journal.add("late reader in");
    });
    wait_until_waiting(*lock, 2);

    reader.reset();
    writer_in.wait();
    // The writer has left the queue and holds the lock, so the one request still waiting is the
    // late reader. The writer cannot leave until the latch opens, which keeps this count stable.
    EXPECT_EQ(lock->waiting(), 1u);
    EXPECT_EQ(journal.entries(), std::vector<std::string>{"writer in"});

    writer_may_leave.count_down();
    writer.join();
    late_reader.join();
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"writer in", "writer out", "late reader in"}));
}

TEST(FairRwLock, GrantsInArrivalOrderAndBatchesConsecutiveSharedRequests) {
    auto lock = FairRwLock::create();
    Journal journal;
    // Counts the two readers. Each blocks inside its hold until the other arrives, so a lock that
    // let them in one after the other would hang here.
    std::latch both_readers_in(2);
    auto holder = lock->lock_exclusive();

    std::vector<std::thread> threads;
    auto queue_writer = [&](std::string name) {
        // The name is copied because the parameter is gone once this function returns, while the
        // thread runs on. The lock, journal and latch are captured by reference, which works
        // because all threads are joined before the test ends.
        threads.emplace_back([&, name] {
            auto guard = lock->lock_exclusive();
            journal.add(name);
        });
    };
    auto queue_reader = [&](std::string name) {
        threads.emplace_back([&, name] {
            auto guard = lock->lock_shared();
            journal.add(name);
            both_readers_in.arrive_and_wait();  // only returns if both readers hold at once
        });
    };
    queue_writer("first writer");
    // Waiting for the count after each new thread fixes the arrival order, which thread start
    // order alone would not.
    wait_until_waiting(*lock, 1);
    queue_reader("reader");
    wait_until_waiting(*lock, 2);
    queue_reader("reader");
    wait_until_waiting(*lock, 3);
    queue_writer("second writer");
    wait_until_waiting(*lock, 4);

    holder.reset();
    for (auto& thread : threads) thread.join();
    // Both readers write the same name because they hold the lock together and either may write
    // first.
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"first writer", "reader", "reader", "second writer"}));
}

TEST(FairRwLock, GuardMovedToAnotherThreadIsReleasedThere) {
    auto lock = FairRwLock::create();
    auto guard = lock->lock_exclusive();
    // The lambda is mutable because releasing changes the captured guard. The release happens on a
    // thread that never took the lock, which a std::mutex would not allow.
    std::thread other([moved = std::move(guard)]() mutable { moved.reset(); });
    other.join();
    EXPECT_TRUE(lock->try_lock_exclusive().has_value());
}

ExclusiveGuard take_and_return(const std::shared_ptr<FairRwLock>& lock) { return lock->lock_exclusive(); }

TEST(FairRwLock, StoredGuardOutlivesTheFunctionAndTheCallersHandle) {
    auto lock = FairRwLock::create();
    std::optional<ExclusiveGuard> slot = take_and_return(lock);
    EXPECT_FALSE(lock->try_lock_shared().has_value());

    std::weak_ptr<FairRwLock> observer = lock;
    // Drops the last handle outside the guard. The weak pointer then shows whether the guard alone
    // keeps the lock alive, and whether releasing it lets go.
    lock.reset();
    EXPECT_FALSE(observer.expired());  // the guard keeps the lock alive
    slot.reset();
    EXPECT_TRUE(observer.expired());
}

TEST(FairRwLock, DestroyingAMovedFromGuardReleasesNothing) {
    auto lock = FairRwLock::create();
    std::optional<SharedGuard> source = lock->lock_shared();
    SharedGuard target = std::move(*source);
    EXPECT_FALSE(source->owns_lock());
    // Destroys the moved-from guard. If it released a hold anyway, the exclusive request on the
    // next line would be granted while target still holds.
    source.reset();
    EXPECT_FALSE(lock->try_lock_exclusive().has_value());
    target.reset();
    EXPECT_TRUE(lock->try_lock_exclusive().has_value());
}

TEST(FairRwLock, MoveAssignmentReleasesWhatTheTargetHeld) {
    auto lock = FairRwLock::create();
    auto kept = lock->lock_shared();
    auto replaced = lock->lock_shared();
    // Two shared holds become one: the target's old hold ends and it takes over the other. If the
    // old hold were just overwritten, the final exclusive request would fail.
    replaced = std::move(kept);
    replaced.reset();
    EXPECT_TRUE(lock->try_lock_exclusive().has_value());
}

}  // namespace
}  // namespace kevrano::base
