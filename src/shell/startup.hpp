#pragma once
// Building the application context before the window, on a thread of its own with a deep stack.
#include <cstddef>
#include <expected>
#include <string>
#include <utility>

#include "shell/app_context.hpp"

namespace kevrano::shell {

inline constexpr std::size_t kContextStackBytes = 8u << 20;

// Runs build_app_context on a thread with an 8 MiB stack and waits for it. The failure text
// says whether the thread could not start or the building failed.
enum class ContextFailure { no_thread, build_failed };
std::expected<AppContext, std::pair<ContextFailure, std::string>> build_context_on_large_stack(
    const EmbeddedAssets& assets);

}  // namespace kevrano::shell
