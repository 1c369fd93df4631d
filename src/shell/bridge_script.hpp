#pragma once
// The script injected into the application's page before any of its own scripts: it defines
// window.__KEVRANO__ = {invoke, listen, bankExpected, desktop} over the "kevrano" script message handler.
#include <string>
#include <string_view>

namespace kevrano::shell {

inline constexpr std::string_view kMessageHandlerName = "kevrano";

// `invoke_key` travels with every message so the shell can tell its own bridge's calls.
// Messages: {"key","cmd","args"} for a call, {"key","pump":true} for the open call that the
// shell answers with the events queued for the page, [[event, payload], ...].
// `bank_expected`: the start will most likely end on the bank, so the page may prepare it at once.
// `desktop`: the desktop this build is for, "linux" or "windows", which the page's texts name.
std::string bridge_script(std::string_view invoke_key, bool bank_expected);

}  // namespace kevrano::shell
