#pragma once
// Pairs the user declared distinct, held while both questions keep the versions they had.
#include "api/commands.hpp"
#include "api/error.hpp"
#include "api/questions/duplicate_records.hpp"

namespace kevrano::api {

ApiResult<void> ignore_question_duplicate(const CommandEnv& env, IgnoreQuestionDuplicateRequestApi request);

}  // namespace kevrano::api
