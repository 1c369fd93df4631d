#pragma once
// The loaders the duplicate scan shares with the batch check.
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "api/error.hpp"
#include "api/questions/duplicate_records.hpp"
#include "db/pool.hpp"

namespace kevrano::api {

// Every active question of the bank, in the order the database gives them.
ApiResult<std::vector<DuplicateScanRow>> load_duplicate_scan_rows(db::Connection& connection, bool length_ordered);

// Cut plain texts of the active questions among `ids`; no ids, no query.
ApiResult<std::unordered_map<std::string, QuestionPlainTextRow>> load_plain_texts_by_ids(
    db::ConnectionPool& pool, std::span<const std::string> ids);

}  // namespace kevrano::api
