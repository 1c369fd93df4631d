#pragma once
// Real kills of the real kevrano-host: each scenario brings a HOME to the moment before the run
// that gets killed; the driver copies it for every run, kills the run at a system call (strace)
// or after a random delay, starts the host once more cleanly, and asks the scenario's checks.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/codec/json_text.hpp"

namespace kevrano::crash {

// One kevrano-host with HOME in a given folder, spoken to line by line. With `strace_args` it
// runs under strace (the host's pid is then strace's child; a kill ends both).
class HostSession {
public:
    HostSession(const std::filesystem::path& home, const std::vector<std::string>& strace_args = {});
    ~HostSession();
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    // The answer line, or nullopt when the host ended (or stayed silent past the timeout).
    std::optional<std::string> ask(const std::string& line, std::chrono::milliseconds timeout = std::chrono::seconds(60));
    void close_input();
    // The wait status, after the host ended by itself.
    int wait();
    void kill_now();

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string pending_;
    std::mutex reaping_;
    std::optional<int> status_;
};

// The data root under a HOME, as the host finds it with no XDG folder set.
std::filesystem::path data_root_of(const std::filesystem::path& home);

// Copies a whole HOME, links kept as links.
void copy_home(const std::filesystem::path& from, const std::filesystem::path& to);

struct CrashScenario {
    std::string name;
    std::filesystem::path template_home;
    // What the killed run does on the run's HOME, until it ends or is killed.
    std::function<void(HostSession&, const std::filesystem::path& home)> killed_run;
    // After the clean start: each violated invariant as one line.
    std::function<std::vector<std::string>(const std::filesystem::path& home)> violations;
    // System calls whose every invocation (per thread, per call) is a kill point.
    std::vector<std::string> syscalls = {"rename", "renameat",  "renameat2", "mkdir",    "mkdirat",
                                         "unlink", "unlinkat", "fsync",     "fdatasync"};
    int timer_kills = 0;
};

struct Tally {
    int runs = 0;
    int killed = 0;
    int violations = 0;
};

// The HOME every run of a scenario uses under a work folder: paths recorded inside a template
// HOME that was built there stay valid in each run's copy.
std::filesystem::path run_home_of(const std::filesystem::path& work);

// Set-up steps that must hold: a failure ends the whole harness.
void must(bool holds, const std::string& what);

// The value of an {"ok":…} answer; null for an error, or when the host ended first.
base::codec::Json ask_ok(HostSession& host, const std::string& command, const base::codec::Json& args);

// Every kill point of the scenario, each followed by a clean start and the checks.
Tally run_scenario(const CrashScenario& scenario, const std::filesystem::path& work, unsigned seed);

// A host started and left to answer `get_last_restore_result`; its error text, empty when the
// start was clean.
std::string clean_start(const std::filesystem::path& home);

// Whether a wait status is that of a SIGKILL.
bool killed(int status);

// One run of `killed_run` on `home`, killed after `delay` unless it ended first; its wait status.
int run_killed_after(const std::filesystem::path& home,
                     const std::function<void(HostSession&, const std::filesystem::path&)>& killed_run,
                     std::chrono::microseconds delay);

// Runs statements on a database file while no host runs; a failure ends the harness.
void exec_sql(const std::filesystem::path& database, const std::string& sql);

// One subject and chapter with `questions` short-answer questions, the stem of question i
// `stem(i)` as plain text, written while no host runs.
void fill_small_bank(const std::filesystem::path& database, int questions,
                     const std::function<std::string(int)>& stem);

}  // namespace kevrano::crash
