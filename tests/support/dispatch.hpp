#pragma once
// Calls a command through the dispatcher, as the page does, and waits for its answer.
#include <future>
#include <memory>
#include <string>

#include "api/commands.hpp"

namespace kevrano::test {

// The answer as the host prints it: {"ok":VALUE} or {"err":VALUE}; "<unknown command>" when
// the dispatcher does not know the name.
inline std::string call_command(const api::CommandEnv& env, std::string name,
                                base::codec::Json args = base::codec::Json::object()) {
    auto answer = std::make_shared<std::promise<api::CommandAnswer>>();
    auto settled = answer->get_future();
    api::CommandCall call{std::move(name), std::move(args), false,
                          [answer](api::CommandAnswer a) { answer->set_value(std::move(a)); }};
    if (!api::dispatch_command(env, call)) return "<unknown command>";
    const api::CommandAnswer result = settled.get();
    return (result.ok ? "{\"ok\":" : "{\"err\":") + result.json + "}";
}

}  // namespace kevrano::test
