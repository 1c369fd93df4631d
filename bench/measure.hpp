#pragma once
// What the benchmarks measure of their own work and of a peer program: CPU time of this thread,
// the peak memory of work run in a child, and a program run to its end.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace kevrano::bench {

using Clock = std::chrono::steady_clock;

// CPU time of this thread: the ratios stay meaningful on a loaded machine.
inline double seconds_of(const std::function<void()>& work) {
    auto now = [] {
        timespec t{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return t.tv_sec + t.tv_nsec / 1e9;
    };
    const double start = now();
    work();
    return now() - start;
}

// A figure of several runs as three counters: "{name}_min", "{name}" (the median), "{name}_max".
inline void put_spread(benchmark::State& state, const std::string& name, std::vector<double> values) {
    std::sort(values.begin(), values.end());
    state.counters[name + "_min"] = values.front();
    state.counters[name] = values[values.size() / 2];
    state.counters[name + "_max"] = values.back();
}

// CPU seconds (user and system, all threads) that a running process has used so far, from
// /proc/PID/stat; -1 when it cannot be read.
// This process's CPU time to the nanosecond (the /proc figures count in ticks of 10 ms).
inline double own_cpu_seconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

inline double process_cpu_seconds(const std::string& pid = "self") {
    std::ifstream file("/proc/" + pid + "/stat");
    const std::string stat{std::istreambuf_iterator<char>(file), {}};
    const auto name_end = stat.rfind(')');  // the program name may hold blanks
    if (name_end == std::string::npos) return -1;
    std::istringstream fields(stat.substr(name_end + 1));
    std::string skipped;
    for (int field = 3; field < 14; ++field) fields >> skipped;
    long long user = 0;
    long long system = 0;
    if (!(fields >> user >> system)) return -1;  // fields 14 and 15: utime, stime
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Peak resident memory of `work` run in a child process, in MiB.
inline double child_peak_mib(const std::function<void()>& work) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        work();
        struct rusage usage {};
        ::getrusage(RUSAGE_SELF, &usage);
        const long kib = usage.ru_maxrss;
        (void)!::write(pipe_fds[1], &kib, sizeof kib);
        ::_exit(0);
    }
    long kib = 0;
    ::close(pipe_fds[1]);
    (void)!::read(pipe_fds[0], &kib, sizeof kib);
    ::close(pipe_fds[0]);
    ::waitpid(pid, nullptr, 0);
    return kib / 1024.0;
}

// A program run to its end as a child of this process: CPU seconds of it and its children,
// wall seconds, peak resident MiB. Nothing when it cannot be started or fails.
struct ProgramRun {
    double cpu_s = 0;
    double wall_s = 0;
    double peak_mib = 0;
};
inline std::optional<ProgramRun> run_program(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const auto start = Clock::now();
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return std::nullopt;
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    ProgramRun run;
    run.wall_s = std::chrono::duration<double>(Clock::now() - start).count();
    run.cpu_s =
        usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
    run.peak_mib = usage.ru_maxrss / 1024.0;
    return run;
}

}  // namespace kevrano::bench
