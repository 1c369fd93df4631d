#pragma once
// The script injected into the application's page before any of its own scripts: it defines
// window.__KEVRANO__ = {invoke, listen} over the "kevrano" script message handler.
#include <string>
#include <string_view>

namespace kevrano::shell {

inline constexpr std::string_view kMessageHandlerName = "kevrano";

// `invoke_key` travels with every call so the shell can tell its own bridge's calls;
// `event_sink` names the hidden window function through which the shell delivers events.
std::string bridge_script(std::string_view invoke_key, std::string_view event_sink);

// The JavaScript statement that delivers one event: `payload_json` must be JSON text.
std::string event_delivery_script(std::string_view event_sink, std::string_view event, std::string_view payload_json);

}  // namespace kevrano::shell
