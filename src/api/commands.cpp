#include "api/commands.hpp"

#include <array>
#include <cstring>
#include <exception>
#include <tuple>
#include <utility>

#include "api/app_commands.hpp"
#include "api/command_runner.hpp"
#include "api/dialogs.hpp"
#include "api/explorer.hpp"
#include "api/question_types.hpp"
#include "api/questions/duplicate_cancel.hpp"
#include "api/settings.hpp"
#include "api/taxonomy.hpp"
#include "base/task_pools.hpp"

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
    {"app_initialize", &run_command<&app_initialize>},
    {"cancel_question_duplicate_scan", &run_command<&cancel_scan_command, "scanId">, true},
    {"create_chapter", &run_command<&create_chapter, "subjectId", "name">},
    {"create_initial_subject", &run_command<&create_initial_subject, "name">},
    {"create_subject", &run_command<&create_subject, "name">},
    {"create_tag", &run_command<&create_tag, "name">},
    {"delete_chapter", &run_command<&delete_chapter, "id">},
    {"delete_question_type", &run_command<&delete_question_type, "code">},
    {"delete_subject", &run_command<&delete_subject, "id">},
    {"delete_tag", &run_command<&delete_tag, "id">},
    {"get_settings", &run_command<&get_settings>},
    {"list_question_types", &run_command<&list_question_types>},
    {"open_data_directory", &run_command<&open_data_directory, "component">},
    {"open_exported_file", &run_command<&open_exported_file, "path">},
    {"pick_backup_file", &run_command<&pick_backup_file>},
    {"pick_backup_save_path", &run_command<&pick_backup_save_path>},
    {"pick_data_directory", &run_command<&pick_data_directory>},
    {"pick_docx_file", &run_command<&pick_docx_file>},
    {"pick_docx_save_path", &run_command<&pick_docx_save_path, "suggestedName">},
    {"pick_export_directory", &run_command<&pick_export_directory>},
    {"pick_xlsx_file", &run_command<&pick_xlsx_file>},
    {"pick_xlsx_save_path", &run_command<&pick_xlsx_save_path, "suggestedName">},
    {"retry_database_initialize", &run_command<&retry_database_initialize>},
    {"reveal_exported_file", &run_command<&reveal_exported_file, "path">},
    {"save_chapter_order", &run_command<&save_chapter_order, "subjectId", "items">},
    {"save_question_type", &run_command<&save_question_type, "request">},
    {"save_question_type_order", &run_command<&save_question_type_order, "items">},
    {"save_settings", &run_command<&save_settings, "settings">},
    {"save_subject_order", &run_command<&save_subject_order, "items">},
    {"update_chapter", &run_command<&update_chapter, "id", "name">},
    {"update_subject", &run_command<&update_subject, "id", "name">},
    {"update_tag", &run_command<&update_tag, "id", "name">},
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
    base::worker_pool().spawn([entry, env, call = std::move(call)]() mutable {
        call.reply(run_guarded(*entry, env, call));
    });
    return true;
}

bool run_command_here(const CommandEnv& env, CommandCall& call) {
    const CommandEntry* entry = select_command(call.name);
    if (!entry) return false;
    call.reply(run_guarded(*entry, env, call));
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
