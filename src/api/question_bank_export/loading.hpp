#pragma once
// The whole bank outside the recycle bin as QuestionApi values, in subject, chapter and type
// order, read by five statements on the caller's connection (inside its read transaction).
#include <vector>

#include "api/error.hpp"
#include "api/questions/records.hpp"
#include "db/sqlite.hpp"

namespace kevrano::api {

ApiResult<std::vector<QuestionApi>> load_bank_questions(db::Connection& connection);

}  // namespace kevrano::api
