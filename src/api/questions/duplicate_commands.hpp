#pragma once
// The command rows of duplicate detection (the cancel command has its own table).
#include <span>

#include "api/commands.hpp"

namespace kevrano::api {

std::span<const CommandEntry> duplicate_commands();

}  // namespace kevrano::api
