#pragma once
// The command rows of the question store.
#include <span>

#include "api/commands.hpp"

namespace kevrano::api {

std::span<const CommandEntry> question_commands();

}  // namespace kevrano::api
