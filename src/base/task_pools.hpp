#pragma once
// Thread pools that run command tasks and blocking work.
//
// Command bodies may block their worker while they wait for a lock, so a pool never
// makes a task wait for a free worker: a task goes to an idle worker if there is one,
// otherwise a new worker starts at once. Workers idle for longer than the idle time-out
// exit, down to a small floor.
#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace kevrano::base {

struct TaskPoolOptions {
    std::size_t idle_floor = 1;  // idle workers kept alive past the time-out
    std::chrono::milliseconds idle_timeout = std::chrono::seconds(30);
};

class TaskPool {
public:
    explicit TaskPool(std::string name, TaskPoolOptions options = {});
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;
    // Waits for queued and running tasks, then for every worker to exit.
    ~TaskPool();

    // Never blocks the caller; failing to start a worker terminates the process.
    // An exception escaping the task is reported on stderr.
    void spawn(std::function<void()> task) noexcept;
    // Blocks until no task is queued or running.
    void wait_idle();
    // The same for at most `timeout`; false when tasks were still queued or running then.
    bool wait_idle_for(std::chrono::milliseconds timeout);
    // Live worker threads, for diagnostics.
    std::size_t worker_count() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Process-wide pools; never destroyed, so a task still blocked at exit cannot hang it.
TaskPool& worker_pool();    // command tasks
TaskPool& blocking_pool();  // file dialogs, analysis, hashing

// Starts fn on the blocking pool; its future gives the result, or rethrows what fn threw.
template <class F>
auto start_blocking(F&& fn) -> std::future<std::invoke_result_t<F>> {
    using Result = std::invoke_result_t<F>;
    // Shared so the worker keeps the task alive until it has fully returned.
    auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<F>(fn));
    auto result = task->get_future();
    blocking_pool().spawn([task] { (*task)(); });
    return result;
}

// Runs fn on the blocking pool and waits for its result; an exception thrown by fn
// is rethrown here.
template <class F>
auto run_blocking(F&& fn) -> std::invoke_result_t<F> {
    return start_blocking(std::forward<F>(fn)).get();
}

}  // namespace kevrano::base

namespace kevrano::base {

// A fixed pool of one thread per core for pure computation. Unlike the task pools it never
// grows: its jobs never block, they only share out the cores.
class ComputePool {
public:
    explicit ComputePool(std::size_t threads);
    ComputePool(const ComputePool&) = delete;
    ComputePool& operator=(const ComputePool&) = delete;
    ~ComputePool();

    std::size_t thread_count() const noexcept;
    // Calls fn(i) for every i below `count` on at most `max_threads` threads (0: all of them, the
    // caller's included) and returns when every call has returned. fn must not throw.
    void parallel_for(std::size_t count, const std::function<void(std::size_t)>& fn, std::size_t max_threads = 0);

private:
    struct State;
    std::shared_ptr<State> state_;
};

// hardware_concurrency() threads, started on first use, never destroyed.
ComputePool& compute_pool();

}  // namespace kevrano::base
