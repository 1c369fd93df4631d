#pragma once
// Calls a command through the dispatcher, as the page does, and waits for its answer.
#include <future>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

// One call per argument set, each from its own thread, all released at one moment as the
// desktop's parallel page calls arrive; the answers in the order of the argument sets.
inline std::vector<std::string> call_at_once(const api::CommandEnv& env, const std::string& name,
                                             const std::vector<base::codec::Json>& args) {
    std::vector<std::string> answers(args.size());
    std::latch start(static_cast<std::ptrdiff_t>(args.size()));
    std::vector<std::jthread> threads;
    threads.reserve(args.size());
    for (std::size_t i = 0; i < args.size(); ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            answers[i] = call_command(env, name, args[i]);
        });
    threads.clear();
    return answers;
}

}  // namespace kevrano::test
