/*
 * Binds four duplicate-detection command names to their handlers in one constant table; each row
 * also names the argument its handler takes.
 */
#include "api/questions/duplicate_commands.hpp"

#include "api/command_runner.hpp"
#include "api/questions/duplicate_check.hpp"
#include "api/questions/duplicate_ignores.hpp"
#include "api/questions/duplicate_scan.hpp"

namespace kevrano::api {

namespace {

constexpr CommandEntry kRows[] = {
    {"check_question_duplicate", &run_command<&check_question_duplicate, "draft">},
    {"check_question_duplicates_batch", &run_command<&check_question_duplicates_batch, "request">},
    {"ignore_question_duplicate", &run_command<&ignore_question_duplicate, "request">},
    {"scan_question_duplicates", &run_command<&scan_question_duplicates, "request">},
};

}  // namespace

// The span stays valid for the whole run, since the table it views has static storage.
std::span<const CommandEntry> duplicate_commands() { return kRows; }

}  // namespace kevrano::api
