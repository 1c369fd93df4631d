#pragma once
// The core without a window: one command per line in, one answer per line out.
//   in:  {"cmd":"get_settings","args":{}}      ("args" may be left out)
//   out: {"ok":VALUE} or {"err":VALUE}, VALUE being exactly what the page would receive
#include <iosfwd>
#include <string>
#include <string_view>

#include "api/commands.hpp"

namespace kevrano::host {

// Answers one input line; never fails.
std::string answer_line(const api::CommandEnv& env, std::string_view line);

// Answers every line of `in` in order until end of input.
void serve(const api::CommandEnv& env, std::istream& in, std::ostream& out);

}  // namespace kevrano::host
