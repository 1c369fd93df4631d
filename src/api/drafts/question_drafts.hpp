#pragma once
// The question editor's autosaved drafts: one row for the new question, one per edited question.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "api/commands.hpp"
#include "api/drafts/identity.hpp"
#include "api/error.hpp"

namespace kevrano::api {

// The draft of the question, or of the new question without an id; nothing when none is stored.
ApiResult<std::optional<QuestionDraftRecordApi>> get_question_draft(const CommandEnv& env,
                                                                    std::optional<std::string> question_id);
ApiResult<QuestionDraftRecordApi> save_question_draft(const CommandEnv& env, QuestionDraftApi draft);
ApiResult<std::vector<QuestionDraftRecordApi>> list_question_drafts(const CommandEnv& env);
ApiResult<void> delete_question_draft(const CommandEnv& env, std::optional<std::string> question_id);

std::span<const CommandEntry> question_draft_commands();

}  // namespace kevrano::api
