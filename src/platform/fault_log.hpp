#pragma once
// Where the English cause of every refusal a teacher reads in Chinese is kept: one line on
// standard error, "kevrano: {what}: {cause}", the one log this program writes.
#include <string_view>

namespace kevrano::platform {

void log_fault(std::string_view what, std::string_view cause);

}  // namespace kevrano::platform
