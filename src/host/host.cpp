#include "host/host.hpp"

#include <istream>
#include <ostream>

#include "base/codec/json_text.hpp"
#include "api/command_runner.hpp"

namespace kevrano::host {

namespace {

std::string envelope(const api::CommandAnswer& answer) {
    std::string out = answer.ok ? "{\"ok\":" : "{\"err\":";
    out.append(answer.json).push_back('}');
    return out;
}

std::string refusal(std::string_view reason) { return envelope(api::reject_with_text(reason)); }

}  // namespace

std::string answer_line(const api::CommandEnv& env, std::string_view line) {
    // One level deeper than an arguments object may nest, for the envelope around it.
    auto parsed = base::codec::parse_json(line, base::codec::kArgumentDepthLimit + 1);
    if (!parsed) return refusal("the line is not JSON: " + parsed.error().message);
    if (!parsed->is_object()) return refusal("the line is not a JSON object");
    auto cmd = parsed->find("cmd");
    if (cmd == parsed->end() || !cmd->is_string()) return refusal("the line has no \"cmd\" string");

    api::CommandCall call;
    call.name = cmd->get<std::string>();
    if (auto args = parsed->find("args"); args != parsed->end()) {
        if (!args->is_object()) return refusal("\"args\" must be a JSON object");
        call.args = std::move(*args);
    }
    // One line at a time: the next is read only after this answer, so the command may as
    // well run here instead of on a worker this thread would only wait for.
    api::CommandAnswer answer;
    call.reply = [&answer](api::CommandAnswer a) { answer = std::move(a); };
    if (!api::run_command_here(env, call)) return envelope(api::unknown_command_rejection(call.name));
    return envelope(answer);
}

void serve(const api::CommandEnv& env, std::istream& in, std::ostream& out) {
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out << answer_line(env, line) << '\n' << std::flush;
    }
}

}  // namespace kevrano::host
