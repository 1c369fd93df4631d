#pragma once
// The core without a window: one command per line in, one answer per line out.
//   in:  {"cmd":"get_settings","args":{}}      ("args" may be left out)
//   out: {"ok":VALUE} or {"err":VALUE}, VALUE being exactly what the page would receive
#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

#include "api/commands.hpp"

namespace kevrano::host {

// Answers one input line; never fails.
std::string answer_line(const api::CommandEnv& env, std::string_view line);

// The longest line that is read; a longer one is skipped unread and answered with a refusal.
inline constexpr std::size_t kMaxLineBytes = 64 * 1024 * 1024;

// Answers every line of `in` in order until end of input.
void serve(const api::CommandEnv& env, std::istream& in, std::ostream& out, std::size_t max_line = kMaxLineBytes);

}  // namespace kevrano::host
