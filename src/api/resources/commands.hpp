#pragma once
// The command rows of the managed-resource area.
#include <span>

#include "api/commands.hpp"

namespace kevrano::api {

std::span<const CommandEntry> resource_commands();

}  // namespace kevrano::api
