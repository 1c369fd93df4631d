#include "base/task_pools.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace kevrano::base {
namespace {

TEST(TaskPool, TasksBlockedOnALaterTaskAllComplete) {
    constexpr int kTasks = 64;
    TaskPool pool("test");
    std::latch opened(1);
    std::latch done(kTasks);
    for (int i = 0; i < kTasks - 1; ++i) {
        pool.spawn([&] {
            opened.wait();
            done.count_down();
        });
    }
    pool.spawn([&] {
        opened.count_down();
        done.count_down();
    });
    done.wait();
    pool.wait_idle();
    EXPECT_GE(pool.worker_count(), static_cast<std::size_t>(kTasks));
}

TEST(TaskPool, WaitIdleReturnsOnlyAfterEveryTaskFinished) {
    constexpr int kTasks = 16;
    TaskPool pool("test");
    pool.wait_idle();  // nothing spawned yet
    std::latch release(1);
    std::atomic<int> finished = 0;
    for (int i = 0; i < kTasks; ++i) {
        pool.spawn([&] {
            release.wait();
            std::this_thread::yield();
            ++finished;
        });
    }
    release.count_down();
    pool.wait_idle();
    EXPECT_EQ(finished.load(), kTasks);
}

TEST(TaskPool, IdleWorkerIsReusedInsteadOfStartingAnother) {
    TaskPool pool("test");
    for (int i = 0; i < 5; ++i) {
        pool.spawn([] {});
        pool.wait_idle();
    }
    EXPECT_EQ(pool.worker_count(), 1u);
}

TEST(TaskPool, FailingTaskIsReportedAndThePoolKeepsWorking) {
    TaskPool pool("reporting");
    testing::internal::CaptureStderr();
    pool.spawn([] { throw std::runtime_error("disk on fire"); });
    pool.spawn([] { throw 42; });
    pool.wait_idle();
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_NE(output.find("kevrano: task in pool 'reporting' failed: disk on fire\n"), std::string::npos);
    EXPECT_NE(output.find("kevrano: task in pool 'reporting' failed: unknown exception\n"), std::string::npos);

    std::atomic<bool> ran = false;
    pool.spawn([&] { ran = true; });
    pool.wait_idle();
    EXPECT_TRUE(ran);
}

TEST(TaskPool, DestructorWaitsForRunningAndQueuedTasks) {
    std::atomic<int> finished = 0;
    std::latch started(1);
    std::latch release(1);
    std::thread releaser;
    {
        TaskPool pool("test");
        pool.spawn([&] {
            started.count_down();
            release.wait();
            ++finished;
        });
        pool.spawn([&] { ++finished; });
        started.wait();
        releaser = std::thread([&] { release.count_down(); });
    }
    EXPECT_EQ(finished.load(), 2);
    releaser.join();
}

TEST(TaskPool, IdleWorkersExitDownToTheFloor) {
    constexpr int kTasks = 4;
    TaskPool pool("test", TaskPoolOptions{.idle_floor = 1, .idle_timeout = std::chrono::milliseconds(1)});
    std::latch all_running(kTasks);
    std::latch release(1);
    for (int i = 0; i < kTasks; ++i) {
        pool.spawn([&] {
            all_running.count_down();
            release.wait();
        });
    }
    all_running.wait();
    EXPECT_EQ(pool.worker_count(), static_cast<std::size_t>(kTasks));
    release.count_down();
    pool.wait_idle();
    while (pool.worker_count() > 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The floor worker still serves new tasks.
    std::atomic<bool> ran = false;
    pool.spawn([&] { ran = true; });
    pool.wait_idle();
    EXPECT_TRUE(ran);
    EXPECT_EQ(pool.worker_count(), 1u);
}

TEST(RunBlocking, ReturnsTheResultOfTheFunction) {
    EXPECT_EQ(run_blocking([] { return 6 * 7; }), 42);
    auto owned = run_blocking([] { return std::make_unique<std::string>("moved out"); });
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(*owned, "moved out");
}

TEST(RunBlocking, RunsOnAnotherThreadAndWaitsForIt) {
    const auto caller = std::this_thread::get_id();
    std::thread::id runner;
    run_blocking([&] { runner = std::this_thread::get_id(); });
    EXPECT_NE(runner, std::thread::id());
    EXPECT_NE(runner, caller);
}

TEST(RunBlocking, RethrowsWhatTheFunctionThrew) {
    EXPECT_THROW(run_blocking([]() -> int { throw std::invalid_argument("bad input"); }), std::invalid_argument);
}

TEST(RunBlocking, WorksFromInsideAWorkerTask) {
    std::atomic<int> result = 0;
    worker_pool().spawn([&] { result = run_blocking([] { return 7; }); });
    worker_pool().wait_idle();
    EXPECT_EQ(result.load(), 7);
}

}  // namespace
}  // namespace kevrano::base
