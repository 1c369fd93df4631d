/*
 * Runs the commands that the shell answers itself: window control, events, the version, updates
 * and the print sheet. run_builtin splits the name into group and command and picks a handler,
 * which either answers through the reply at once or hands the reply on to the updater. The reply
 * may be used just once, so each path ends with a single answer or hand-over. Nothing is kept
 * here: lasting effects go to the window, event hub and updater that the host refers to.
 */
#include "shell/builtins.hpp"

#include <cmath>
#include <string>

#include "api/command_runner.hpp"
#include "shell/events.hpp"
#include "shell/updater_commands.hpp"
#include "shell/window.hpp"

namespace kevrano::shell {

namespace {

using base::codec::Json;
using Reply = std::function<void(api::CommandAnswer)>;

// The shared answer of commands without a result; the page's promise resolves with null.
const api::CommandAnswer kNull{true, "null"};

// The text of a JSON string argument, or the rejection of the call.
std::expected<std::string, api::CommandAnswer> string_argument(const Json& args, std::string_view key,
                                                               std::string_view command) {
    // Arguments that are not an object are treated like a missing key, so both get the same
    // rejection.
    const auto found = args.is_object() ? args.find(key) : args.end();
    if (found == args.end() || !found->is_string())
        return std::unexpected(api::reject_with_text(api::invalid_args(
            key, command, "command " + std::string(command) + " needs the text key " + std::string(key))));
    return found->get<std::string>();
}

void event_command(BuiltinHost& host, std::string_view command, const Json& args, const Reply& reply) {
    auto event = string_argument(args, "event", command);
    if (!event) return reply(event.error());
    if (!is_valid_event_name(*event))
        return reply(api::reject_with_text(api::invalid_args("event", command, "invalid event name " + *event)));
    // The id's decimal digits are already valid JSON. The page files its handler under this number
    // and sends it back as eventId to unlisten.
    if (command == "listen") return reply({true, std::to_string(host.events.listen(*event))});
    if (command == "unlisten") {
        const auto id = args.find("eventId");
        // A missing or unsuitable id removes nothing, yet the call still succeeds with null.
        if (id != args.end() && id->is_number_unsigned()) host.events.unlisten(id->get<std::uint32_t>());
        return reply(kNull);
    }
    // emit
    const auto payload = args.find("payload");
    // Without a payload the listeners receive null; otherwise the value is turned back into JSON
    // text for the queue.
    host.events.emit(*event, payload == args.end() ? "null" : base::codec::json_value_text(*payload));
    reply(kNull);
}

void window_command(BuiltinHost& host, std::string_view command, const Reply& reply) {
    MainWindow& window = host.window;
    if (command == "is_maximized") return reply({true, window.is_maximized() ? "true" : "false"});
    if (command == "minimize")
        window.minimize();
    else if (command == "toggle_maximize" || command == "internal_toggle_maximize")
        window.toggle_maximize();
    else if (command == "start_dragging")
        window.start_dragging();
    else if (command == "close")
        request_window_close(host);
    else if (command == "destroy") {
        reply(kNull);  // answered before the page goes away with the window
        return window.destroy();
    }
    reply(kNull);
}

// {widthMm, heightMm}: the sheet of the page's next print.
void print_sheet_command(BuiltinHost& host, const Json& args, const Reply& reply) {
    // A missing or non-numeric side becomes NaN, which leaves one check below to refuse absent,
    // mistyped and out-of-range sides alike.
    const auto side = [&args](std::string_view key) {
        const auto found = args.is_object() ? args.find(key) : args.end();
        return found != args.end() && found->is_number() ? found->get<double>() : std::nan("");
    };
    const double width = side("widthMm");
    const double height = side("heightMm");
    if (!is_printable_sheet(width, height))
        return reply(api::reject_with_text(api::invalid_args(
            "widthMm", "set_sheet", "command set_sheet needs widthMm and heightMm between 0 and 2000")));
    host.window.set_print_sheet({width, height});
    reply(kNull);
}

}  // namespace

// With a listener the window stays open and the decision is the page's, which closes it by calling
// the destroy command. Without one nobody would react to the event, so the window is destroyed
// directly.
void request_window_close(BuiltinHost& host) {
    if (host.events.has_listener(kCloseRequestedEvent))
        host.events.emit(kCloseRequestedEvent, "null");
    else
        host.window.destroy();
}

void run_builtin(BuiltinHost& host, std::string_view name, const Json& args, Reply reply) {
    // The name must have the form "plugin:group|command". In "plugin:window|close" the bar is at
    // 13, so the group is the 6 characters from 7, "window", and the command is "close". A name
    // shorter than 7 characters would make substr throw.
    const auto bar = name.find('|');
    const std::string_view group = name.substr(7, bar - 7);  // after "plugin:"
    const std::string_view command = name.substr(bar + 1);
    if (group == "window") return window_command(host, command, reply);
    if (group == "event") return event_command(host, command, args, reply);
    if (name == "plugin:app|version") {
        std::string text;
        // Written as a JSON string, with quotes and escapes, because the envelope inserts the
        // answer unchanged.
        base::codec::write_json_string(text, host.version);
        return reply({true, std::move(text)});
    }
    // The updater takes over the reply here and in the calls below, so nothing may answer through
    // it afterwards.
    if (name == "plugin:updater|check") return host.updater.check(std::move(reply));
    if (name == "plugin:updater|download_and_install") return host.updater.download_and_install(args, std::move(reply));
    if (name == "plugin:print|set_sheet") return print_sheet_command(host, args, reply);
    // The only resources the page holds are the updater's offers.
    if (name == "plugin:resources|close") return host.updater.close(args, std::move(reply));
    reply(api::reject_with_text("Command " + std::string(name) + " not found"));
}

}  // namespace kevrano::shell
