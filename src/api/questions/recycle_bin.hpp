#pragma once
// The recycle bin: a question is recycled while deleted_at_ms holds a time; only recycled
// questions can be deleted for good.
#include <string>
#include <vector>

#include "api/commands.hpp"
#include "api/error.hpp"

namespace kevrano::api {

// Marks (recycled true) or unmarks the questions; one log row per call with a non-empty list.
ApiResult<void> set_questions_recycled(const CommandEnv& env, const std::vector<std::string>& ids, bool recycled);

ApiResult<void> move_questions_to_recycle(const CommandEnv& env, std::vector<std::string> ids);
ApiResult<void> restore_questions(const CommandEnv& env, std::vector<std::string> ids);
// Deletes only the named questions that are in the recycle bin; the schema's cascades take their
// options, tag links, image references and ignored duplicate pairs.
ApiResult<void> permanently_delete_questions(const CommandEnv& env, std::vector<std::string> ids);

}  // namespace kevrano::api
