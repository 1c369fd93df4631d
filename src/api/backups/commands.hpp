#pragma once
// The backup commands' table.
#include <span>

#include "api/commands.hpp"

namespace kevrano::api {

std::span<const CommandEntry> backup_commands();

}  // namespace kevrano::api
