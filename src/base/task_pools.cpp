#include "base/task_pools.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace kevrano::base {

namespace {

void report_failure(const std::string& pool, const char* what) {
    std::fprintf(stderr, "kevrano: task in pool '%s' failed: %s\n", pool.c_str(), what);
}

void run_guarded(const std::string& pool, std::function<void()>& task) {
    try {
        task();
    } catch (const std::exception& error) {
        report_failure(pool, error.what());
    } catch (...) {
        report_failure(pool, "unknown exception");
    }
}

}  // namespace

// Workers hold the state too, so a worker may finish its last steps after the pool is gone.
struct TaskPool::State {
    std::string name;
    TaskPoolOptions options;

    mutable std::mutex mutex;
    std::condition_variable work_ready;
    std::condition_variable idle_or_gone;  // busy reached 0, or workers reached 0
    std::deque<std::function<void()>> queue;
    std::size_t workers = 0;
    // Workers not running a task. Kept >= queue.size() so every queued task has a worker.
    std::size_t idle = 0;
    std::size_t busy = 0;  // queued plus running tasks
    bool stopping = false;

    static void worker_loop(std::shared_ptr<State> state);
    void run_front(std::unique_lock<std::mutex>& lock);
    bool keep_waiting(std::unique_lock<std::mutex>& lock);
};

void TaskPool::State::worker_loop(std::shared_ptr<State> state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
        if (!state->queue.empty()) {
            state->run_front(lock);
            continue;
        }
        if (state->stopping || !state->keep_waiting(lock)) break;
    }
    --state->idle;
    if (--state->workers == 0) state->idle_or_gone.notify_all();
}

void TaskPool::State::run_front(std::unique_lock<std::mutex>& lock) {
    auto task = std::move(queue.front());
    queue.pop_front();
    --idle;
    lock.unlock();
    run_guarded(name, task);
    task = nullptr;  // whatever the task captured is gone before it counts as done
    lock.lock();
    ++idle;
    if (--busy == 0) idle_or_gone.notify_all();
}

// False when the worker should exit: nothing came in during the time-out and the
// pool is above its floor.
bool TaskPool::State::keep_waiting(std::unique_lock<std::mutex>& lock) {
    const bool woken = work_ready.wait_for(lock, options.idle_timeout, [&] { return !queue.empty() || stopping; });
    return woken || workers <= options.idle_floor;
}

TaskPool::TaskPool(std::string name, TaskPoolOptions options) : state_(std::make_shared<State>()) {
    state_->name = std::move(name);
    state_->options = options;
}

TaskPool::~TaskPool() {
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->work_ready.notify_all();
    state_->idle_or_gone.wait(lock, [&] { return state_->workers == 0; });
}

void TaskPool::spawn(std::function<void()> task) noexcept {
    std::unique_lock lock(state_->mutex);
    state_->queue.push_back(std::move(task));
    ++state_->busy;
    if (state_->queue.size() <= state_->idle) {
        // Woken after the unlock, so the worker does not wake only to wait for the mutex.
        lock.unlock();
        state_->work_ready.notify_one();
        return;
    }
    // The new worker counts as idle from the start: it takes a queued task first thing.
    ++state_->workers;
    ++state_->idle;
    std::thread(State::worker_loop, state_).detach();
}

void TaskPool::wait_idle() {
    std::unique_lock lock(state_->mutex);
    state_->idle_or_gone.wait(lock, [&] { return state_->busy == 0; });
}

bool TaskPool::wait_idle_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(state_->mutex);
    return state_->idle_or_gone.wait_for(lock, timeout, [&] { return state_->busy == 0; });
}

std::size_t TaskPool::worker_count() const {
    std::lock_guard lock(state_->mutex);
    return state_->workers;
}

TaskPool& worker_pool() {
    static auto* pool = new TaskPool("worker", TaskPoolOptions{.idle_floor = 2});
    return *pool;
}

TaskPool& blocking_pool() {
    static auto* pool = new TaskPool("blocking", TaskPoolOptions{.idle_floor = 1});
    return *pool;
}

}  // namespace kevrano::base

namespace kevrano::base {

struct ComputePool::State {
    struct Job {
        const std::function<void(std::size_t)>* fn = nullptr;
        std::size_t count = 0;
        std::atomic<std::size_t> next{0};
        std::atomic<std::size_t> helpers_left{0};
        std::atomic<std::size_t> running{0};
    };

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    std::deque<std::shared_ptr<Job>> queue;
    std::vector<std::thread> threads;
    bool stopping = false;

    static void work(Job& job) {
        for (std::size_t i = job.next.fetch_add(1); i < job.count; i = job.next.fetch_add(1)) (*job.fn)(i);
    }

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return stopping || !queue.empty(); });
            if (stopping) return;
            std::shared_ptr<Job> job = queue.front();
            if (job->helpers_left.fetch_sub(1) == 1) queue.pop_front();
            ++job->running;
            lock.unlock();
            work(*job);
            lock.lock();
            if (--job->running == 0) done.notify_all();
        }
    }
};

ComputePool::ComputePool(std::size_t threads) : state_(std::make_shared<State>()) {
    for (std::size_t i = 0; i < std::max<std::size_t>(threads, 1); ++i)
        state_->threads.emplace_back([state = state_] { state->run(); });
}

ComputePool::~ComputePool() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    for (auto& thread : state_->threads) thread.join();
}

std::size_t ComputePool::thread_count() const noexcept { return state_->threads.size(); }

void ComputePool::parallel_for(std::size_t count, const std::function<void(std::size_t)>& fn, std::size_t max_threads) {
    if (count == 0) return;
    const std::size_t threads = max_threads == 0 ? thread_count() : std::min(max_threads, thread_count());
    const std::size_t helpers = std::min(threads, count) - 1;  // the caller works too
    auto job = std::make_shared<State::Job>();
    job->fn = &fn;
    job->count = count;
    job->helpers_left = helpers;
    if (helpers > 0) {
        {
            std::lock_guard lock(state_->mutex);
            state_->queue.push_back(job);
        }
        state_->wake.notify_all();
    }
    State::work(*job);
    std::unique_lock lock(state_->mutex);
    // Helpers that never picked the job up must not start it after we return.
    if (job->helpers_left.load() > 0) {
        std::erase(state_->queue, job);
        job->helpers_left = 0;
    }
    state_->done.wait(lock, [&] { return job->running.load() == 0; });
}

ComputePool& compute_pool() {
    static ComputePool* const pool = new ComputePool(std::max(1u, std::thread::hardware_concurrency()));
    return *pool;
}

}  // namespace kevrano::base
