#include "api/questions/question_commands.hpp"

#include "api/after_paint_checks.hpp"
#include "api/command_runner.hpp"
#include "api/questions/batch_edit.hpp"
#include "api/questions/listing.hpp"
#include "api/questions/overwrite_import.hpp"
#include "api/questions/reading.hpp"
#include "api/questions/recycle_bin.hpp"
#include "api/questions/save_commands.hpp"

namespace kevrano::api {

namespace {

// The first list of a start is what the teacher waits for: the checks that may take longer follow it.
ApiResult<QuestionPageApi> list_questions_then_checks(const CommandEnv& env, QuestionFiltersApi filters) {
    auto page = list_questions(env, std::move(filters));
    start_after_paint_checks(env.state);
    return page;
}

constexpr CommandEntry kRows[] = {
    {"batch_edit_questions", &run_command<&batch_edit_questions, "request">},
    {"get_question", &run_command<&get_question, "id">},
    {"list_questions", &run_command<&list_questions_then_checks, "filters">},
    {"move_questions_to_recycle", &run_command<&move_questions_to_recycle, "ids">},
    {"permanently_delete_questions", &run_command<&permanently_delete_questions, "ids">},
    {"restore_questions", &run_command<&restore_questions, "ids">},
    {"save_imported_question", &run_command<&save_imported_question, "draft">},
    {"save_imported_question_overwrites", &run_command<&save_imported_question_overwrites, "request">},
    {"save_imported_questions", &run_command<&save_imported_questions, "drafts">},
    {"save_question", &run_command<&save_question, "draft">},
    {"save_questions", &run_command<&save_questions, "drafts">},
};

}  // namespace

std::span<const CommandEntry> question_commands() { return kRows; }

}  // namespace kevrano::api
