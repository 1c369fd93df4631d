#include "host/host.hpp"

#include <istream>
#include <ostream>
#include <streambuf>
#include <string>

#include "api/command_runner.hpp"
#include "base/codec/json_text.hpp"

namespace kevrano::host {

namespace {

std::string envelope(const api::CommandAnswer& answer) {
    const std::string_view head = answer.ok ? "{\"ok\":" : "{\"err\":";
    std::string out;
    // One copy of an answer that may carry tens of MiB of images, into a buffer of its size.
    out.reserve(head.size() + answer.json.size() + 1);
    out.append(head).append(answer.json).push_back('}');
    return out;
}

std::string refusal(std::string_view reason) { return envelope(api::reject_with_text(reason)); }

enum class LineRead { line, too_long, end };

// One line without its "\n" into `line`; past `max_line` bytes the rest of the line is
// skipped without being kept, so an endless line cannot grow the process.
LineRead read_line(std::istream& in, std::string& line, std::size_t max_line) {
    line.clear();
    std::streambuf& source = *in.rdbuf();
    bool any = false;
    bool too_long = false;
    for (int c = source.sbumpc(); c != std::char_traits<char>::eof(); c = source.sbumpc()) {
        any = true;
        if (c == '\n') return too_long ? LineRead::too_long : LineRead::line;
        if (line.size() < max_line) {
            line.push_back(static_cast<char>(c));
        } else {
            too_long = true;
        }
    }
    if (too_long) return LineRead::too_long;
    return any ? LineRead::line : LineRead::end;
}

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

void serve(const api::CommandEnv& env, std::istream& in, std::ostream& out, std::size_t max_line) {
    constexpr std::size_t kKeptCapacity = 64 * 1024;
    std::string line;
    for (LineRead read; (read = read_line(in, line, max_line)) != LineRead::end;) {
        if (read == LineRead::too_long) {
            out << refusal("the line is longer than " + std::to_string(max_line) + " bytes") << '\n' << std::flush;
        } else {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            out << answer_line(env, line) << '\n' << std::flush;
        }
        // A large line's buffer goes back instead of staying with the process.
        if (line.capacity() > kKeptCapacity) std::string().swap(line);
    }
}

}  // namespace kevrano::host
