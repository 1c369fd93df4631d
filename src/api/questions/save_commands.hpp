#pragma once
// The commands that store questions: one (new or edited), a list of up to 100 in one transaction,
// and a list of imported new questions under identifiers the import chose.
#include <string>
#include <vector>

#include "api/commands.hpp"
#include "api/error.hpp"
#include "api/questions/records.hpp"
#include "api/state.hpp"

namespace kevrano::api {

inline constexpr std::size_t kQuestionSaveBatchLimit = 100;

// One draft in its own transaction, read back after the commit.
ApiResult<QuestionApi> save_single_question(std::string_view app_version, const OpenDatabase& database,
                                            const QuestionDraftApi& draft);

ApiResult<QuestionApi> save_question(const CommandEnv& env, QuestionDraftApi draft);
ApiResult<QuestionApi> save_imported_question(const CommandEnv& env, QuestionDraftApi draft);
ApiResult<std::vector<QuestionApi>> save_questions(const CommandEnv& env, std::vector<QuestionDraftApi> drafts);
ApiResult<std::vector<std::string>> save_imported_questions(const CommandEnv& env,
                                                            std::vector<QuestionDraftApi> drafts);

}  // namespace kevrano::api
