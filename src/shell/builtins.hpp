#pragma once
// The shell's own commands ("plugin:group|command") that the page may send once they are granted:
// the title bar's window operations, the version, events, the print sheet and the updater. Main
// thread only.
#include <functional>
#include <string_view>

#include "api/commands.hpp"
#include "base/codec/json_text.hpp"

namespace kevrano::shell {

class MainWindow;
class EventHub;
class UpdaterCommands;

struct BuiltinHost {
    MainWindow& window;
    EventHub& events;
    UpdaterCommands& updater;
    std::string_view version;
};

// Asks to close: the page hears kevrano://close-requested when it listens for it; otherwise the
// window closes at once.
void request_window_close(BuiltinHost& host);

// Runs a built-in command; `reply` is called exactly once, on any thread.
void run_builtin(BuiltinHost& host, std::string_view name, const base::codec::Json& args,
                 std::function<void(api::CommandAnswer)> reply);

}  // namespace kevrano::shell
