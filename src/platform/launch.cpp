#include "platform/launch.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/safe_files.hpp"

extern char** environ;

namespace kevrano::platform {

namespace fs = std::filesystem;

namespace {

class SpawnAttributes {
public:
    SpawnAttributes() { error_ = ::posix_spawnattr_init(&attributes_); }
    ~SpawnAttributes() {
        if (error_ == 0) ::posix_spawnattr_destroy(&attributes_);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    // Its own session (no terminal signals from us), no blocked signals, and SIGPIPE and
    // SIGCHLD back at their defaults even when this process ignores them.
    int prepare() {
        if (error_ != 0) return error_;
        sigset_t none;
        sigset_t defaults;
        ::sigemptyset(&none);
        ::sigemptyset(&defaults);
        ::sigaddset(&defaults, SIGPIPE);
        ::sigaddset(&defaults, SIGCHLD);
        if (int e = ::posix_spawnattr_setsigmask(&attributes_, &none); e != 0) return e;
        if (int e = ::posix_spawnattr_setsigdefault(&attributes_, &defaults); e != 0) return e;
        const short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID;
        return ::posix_spawnattr_setflags(&attributes_, flags);
    }
    const posix_spawnattr_t* get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_{};
    int error_ = 0;
};

std::expected<pid_t, std::error_code> spawn(const ProgramCall& call) {
    std::vector<std::string> texts;
    texts.reserve(call.arguments.size() + 1);
    texts.push_back(call.program.string());
    texts.insert(texts.end(), call.arguments.begin(), call.arguments.end());
    std::vector<char*> argv;
    argv.reserve(texts.size() + 1);
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    SpawnAttributes attributes;
    if (int e = attributes.prepare(); e != 0) return std::unexpected(std::error_code(e, std::generic_category()));
    pid_t child = 0;
    const int e = ::posix_spawn(&child, call.program.c_str(), nullptr, attributes.get(), argv.data(), environ);
    if (e != 0) return std::unexpected(std::error_code(e, std::generic_category()));
    return child;
}

// How a started program ended unsuccessfully: its exit status, or 256 + the signal that ended it.
class LaunchStatusCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "launch status"; }
    std::string message(int value) const override {
        if (value > 256) return "启动的程序被信号 " + std::to_string(value - 256) + " 终止。";
        return "启动的程序以退出状态 " + std::to_string(value) + " 结束，没有完成打开。";
    }
};

const std::error_category& launch_status_category() {
    static const LaunchStatusCategory category;
    return category;
}

// Waits for the child so that it leaves no zombie. An unknown outcome (someone else reaped it)
// counts as success, so that no fallback starts on a guess.
std::expected<void, std::error_code> reap(pid_t child) {
    int status = 0;
    pid_t waited = 0;
    do {
        waited = ::waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != child) return {};
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    const int value = WIFEXITED(status) ? WEXITSTATUS(status) : 256 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return std::unexpected(std::error_code(value, launch_status_category()));
}

// The program's end, then the fallback's when the program failed: the last failure, or success.
std::expected<void, std::error_code> reap_with_fallback(pid_t child, const std::optional<ProgramCall>& fallback) {
    auto ended = reap(child);
    if (ended || !fallback) return ended;
    auto next = spawn(*fallback);
    if (!next) return ended;
    return reap(*next);
}

// What the launching caller waits for, shared with the reaper that outlives the wait.
struct Outcome {
    std::mutex mutex;
    std::condition_variable settled;
    std::optional<std::expected<void, std::error_code>> result;

    void settle(std::expected<void, std::error_code> ended) {
        std::lock_guard lock(mutex);
        result = std::move(ended);
        settled.notify_all();
    }
    // The result once it is there within `wait`, else success: the program still runs.
    std::expected<void, std::error_code> within(std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex);
        if (!settled.wait_for(lock, wait, [this] { return result.has_value(); })) return {};
        return *result;
    }
};

// The reaper threads still running.
struct Reapers {
    std::mutex mutex;
    std::condition_variable none_left;
    std::size_t running = 0;

    void started() {
        std::lock_guard lock(mutex);
        ++running;
    }
    void finished() {
        std::lock_guard lock(mutex);
        if (--running == 0) none_left.notify_all();
    }
};

Reapers& reapers() {
    static auto* all = new Reapers;  // never destroyed: a reaper may outlive static destruction
    return *all;
}

}  // namespace

std::optional<fs::path> locate_program(std::string_view name) {
    const char* value = std::getenv("PATH");
    if (value == nullptr || name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
    std::string_view folders(value);
    std::optional<fs::path> first;
    while (true) {
        const std::size_t end = folders.find(':');
        const std::string_view folder = folders.substr(0, end);
        if (folder.starts_with('/')) {
            fs::path candidate = fs::path(folder) / name;
            if (inspect_entry(candidate)) return candidate;
            if (!first) first = std::move(candidate);
        }
        if (end == std::string_view::npos) break;
        folders.remove_prefix(end + 1);
    }
    return first;
}

std::expected<void, std::error_code> launch_detached(const LaunchPlan& plan, std::chrono::milliseconds wait) {
    std::optional<ProgramCall> fallback = plan.if_unsuccessful;
    auto child = spawn(plan.call);
    if (!child && fallback) {
        auto second = spawn(*fallback);
        if (!second) return std::unexpected(child.error());
        child = second;
        fallback.reset();
    }
    if (!child) return std::unexpected(child.error());
    auto outcome = std::make_shared<Outcome>();
    reapers().started();
    try {
        std::thread([pid = *child, then = std::move(fallback), outcome] {
            outcome->settle(reap_with_fallback(pid, then));
            reapers().finished();
        }).detach();
    } catch (const std::system_error&) {
        reapers().finished();
        // The program runs all the same; without a thread to reap it, it stays a zombie
        // until this process ends, and no fallback follows.
        return {};
    }
    return outcome->within(wait);
}

void wait_for_reapers() {
    std::unique_lock lock(reapers().mutex);
    reapers().none_left.wait(lock, [] { return reapers().running == 0; });
}

Launcher system_launcher() {
    return [](const LaunchPlan& plan) { return launch_detached(plan); };
}

}  // namespace kevrano::platform
