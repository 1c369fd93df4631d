#include "api/commands.hpp"

#include <array>
#include <cstring>
#include <exception>
#include <tuple>
#include <utility>

#include "api/command_runner.hpp"
#include "api/dialogs.hpp"
#include "api/questions/duplicate_cancel.hpp"
#include "lib/runtime.hpp"

namespace kevrano::api {

namespace {

// ---- command bodies that need nothing but their arguments --------------------------------

ApiResult<void> cancel_scan_command(const CommandEnv&, std::string scan_id) {
    return cancel_question_duplicate_scan(scan_id);
}

// ---- the table ---------------------------------------------------------------------------

using Runner = CommandAnswer (*)(const CommandEnv&, const CommandCall&);

struct CommandEntry {
    std::string_view name;
    Runner run;
    bool synchronous = false;
};

constexpr CommandEntry kCommands[] = {
    {"cancel_question_duplicate_scan", &run_command<&cancel_scan_command, "scanId">, true},
    {"pick_data_directory", &run_command<&pick_data_directory>},
    {"pick_docx_file", &run_command<&pick_docx_file>},
    {"pick_export_directory", &run_command<&pick_export_directory>},
    {"pick_xlsx_file", &run_command<&pick_xlsx_file>},
};

constexpr std::size_t kLongestName = 35;

// Entries grouped by name length, so a name is compared only with the few of its length.
struct Selector {
    std::array<std::array<std::uint16_t, 2>, kLongestName + 1> ranges{};  // [first, end) per length
    std::array<std::uint16_t, std::size(kCommands)> order{};
};

constexpr Selector make_selector() {
    Selector s;
    std::size_t next = 0;
    for (std::size_t length = 0; length <= kLongestName; ++length) {
        s.ranges[length][0] = static_cast<std::uint16_t>(next);
        for (std::size_t i = 0; i < std::size(kCommands); ++i)
            if (kCommands[i].name.size() == length) s.order[next++] = static_cast<std::uint16_t>(i);
        s.ranges[length][1] = static_cast<std::uint16_t>(next);
    }
    return s;
}

constexpr Selector kSelector = make_selector();
static_assert([] {
    for (const auto& c : kCommands)
        if (c.name.size() > kLongestName) return false;
    return true;
}());

const CommandEntry* select_command(std::string_view name) {
    if (name.size() > kLongestName) return nullptr;
    const auto& range = kSelector.ranges[name.size()];
    for (std::size_t k = range[0]; k < range[1]; ++k) {
        const CommandEntry& entry = kCommands[kSelector.order[k]];
        if (std::memcmp(entry.name.data(), name.data(), name.size()) == 0) return &entry;
    }
    return nullptr;
}

CommandAnswer run_guarded(const CommandEntry& entry, const CommandEnv& env, const CommandCall& call) {
    try {
        return entry.run(env, call);
    } catch (const std::exception& e) {
        return reject_with_text(std::string("command ") + call.name + " failed: " + e.what());
    } catch (...) {
        return reject_with_text(std::string("command ") + call.name + " failed");
    }
}

}  // namespace

std::string write_api_error(const ApiError& error) {
    std::string out;
    out.reserve(32 + error.code.size() + error.message.size());
    out.append("{\"code\":");
    codec::write_json_string(out, error.code);
    out.append(",\"message\":");
    codec::write_json_string(out, error.message);
    out.push_back('}');
    return out;
}

CommandAnswer unknown_command_rejection(std::string_view name) {
    return reject_with_text("Command " + std::string(name) + " not found");
}

bool is_command_name(std::string_view name) { return select_command(name) != nullptr; }

bool dispatch_command(const CommandEnv& env, CommandCall& call) {
    const CommandEntry* entry = select_command(call.name);
    if (!entry) return false;
    if (entry->synchronous) {
        call.reply(run_guarded(*entry, env, call));
        return true;
    }
    lib::worker_pool().spawn([entry, env, call = std::move(call)]() mutable {
        call.reply(run_guarded(*entry, env, call));
    });
    return true;
}

}  // namespace kevrano::api

namespace kevrano::api {

CommandAnswer reject_with_text(std::string_view text) {
    std::string out;
    codec::write_json_string(out, text);
    return CommandAnswer{false, std::move(out)};
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view failure) {
    std::string out = "invalid args `";
    out.append(key).append("` for command `").append(command).append("`: ").append(failure);
    return out;
}

}  // namespace kevrano::api
