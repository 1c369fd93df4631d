#pragma once
// The command dispatcher: selects a command by its exact name and runs it, on the calling
// thread for the one synchronous command and as a task on the worker pool for the rest.
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/codec.hpp"
#include "api/state.hpp"
#include "platform/launch.hpp"

namespace kevrano::api {

class DialogFacility;
namespace cloud {
struct CloudClientState;
}

// What the process gives every command besides its JSON arguments.
struct CommandEnv {
    std::shared_ptr<AppState> state;
    // The shell's application handle: its native dialogs. None in the headless host, whose
    // dialog commands then fail without showing anything.
    std::shared_ptr<DialogFacility> app;
    // The cloud commands' shared state, built at start-up.
    std::shared_ptr<cloud::CloudClientState> cloud = nullptr;
    // How the file-manager commands start programs; tests give one that starts nothing.
    platform::Launcher launch = platform::system_launcher();
    // Ends this process and starts the program anew (a scheduled restore or move); none in
    // tests, where nothing restarts.
    std::function<void()> restart = nullptr;
};

// How a call is settled: resolved with the result's JSON text, or rejected with a JSON value
// (an ApiError object, or a JSON string for argument failures).
struct CommandAnswer {
    bool ok = false;
    std::string json;
};

struct CommandCall {
    std::string name;
    codec::Json args = codec::Json::object();
    bool bytes_payload = false;                // the page sent raw bytes instead of an arguments object
    std::function<void(CommandAnswer)> reply;  // called exactly once, on any thread
};

// A runner may move its arguments out of `call.args`.
using CommandRunner = CommandAnswer (*)(const CommandEnv&, CommandCall&);

// One row of an area's command table.
struct CommandEntry {
    std::string_view name;
    CommandRunner run;
    bool synchronous = false;  // answered on the calling thread; only for commands that never block
};

// True when the name is a command: the call then belongs to it and is answered by it.
// False for an unknown name: the call is dropped untouched and the caller answers it
// with unknown_command_rejection().
bool dispatch_command(const CommandEnv& env, CommandCall& call);

// The same, but the command runs on the calling thread: for a caller that would do nothing
// but wait for the answer (the headless host), so the call costs no hand-off to a worker.
bool run_command_here(const CommandEnv& env, CommandCall& call);

// The rejection the shell gives for a name no command has: the JSON string
// "Command {name} not found", a name of more than 128 characters cut to 128 and "…".
CommandAnswer unknown_command_rejection(std::string_view name);

// Whether a name selects a command, without running anything.
bool is_command_name(std::string_view name);

// Every command name, sorted.
std::vector<std::string_view> command_names();

// The ApiError as the JSON object {"code","message"}.
std::string write_api_error(const ApiError& error);

}  // namespace kevrano::api
