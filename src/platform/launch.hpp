#pragma once
// Starting another program by its full path with separate arguments, without a shell in
// between, waiting only briefly for its result.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace kevrano::platform {

struct ProgramCall {
    std::filesystem::path program;       // absolute; also passed as argument 0
    std::vector<std::string> arguments;  // the arguments after argument 0, each passed as is

    friend bool operator==(const ProgramCall&, const ProgramCall&) = default;
};

struct LaunchPlan {
    ProgramCall call;
    // Started when `call` ends unsuccessfully (non-zero exit or a signal).
    std::optional<ProgramCall> if_unsuccessful;

    friend bool operator==(const LaunchPlan&, const LaunchPlan&) = default;
};

// How a plan is started: the real launcher below, or a stand-in in tests.
using Launcher = std::function<std::expected<void, std::error_code>(const LaunchPlan&)>;

// Where `name` would be run from: the first absolute folder of PATH that holds an entry of
// that name, whatever the entry is (callers check it); when no folder does, `name` joined to
// the first absolute folder, so that the caller's check reports it missing. None when PATH is
// unset or names no absolute folder. Relative PATH entries are skipped.
std::optional<std::filesystem::path> locate_program(std::string_view name);

// How long launching waits for the started program's own result: openers such as xdg-open
// report there being nothing to open with only by their exit status, a moment after starting.
inline constexpr std::chrono::milliseconds kLaunchResultWait{2500};

// Starts the plan's program in a session of its own; when it cannot be executed, the fallback
// is started instead, and only when that fails too is the first failure returned. A background
// thread reaps the program and starts the fallback when the program ends unsuccessfully.
// Returns the outcome once the program (or its fallback) has ended within `wait`: success, or
// the last failure as an exit status or signal; a program still running then counts as started.
std::expected<void, std::error_code> launch_detached(const LaunchPlan& plan,
                                                     std::chrono::milliseconds wait = kLaunchResultWait);

// Blocks until every background thread of launch_detached has finished: its program and
// fallback have ended and been reaped. For tests, so that no reaper's spawn (which reads the
// environment) runs alongside what a later test does.
void wait_for_reapers();

// launch_detached, as a Launcher.
Launcher system_launcher();

}  // namespace kevrano::platform
