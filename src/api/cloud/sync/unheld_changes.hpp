#pragma once
// The changes of a pulled page that this computer cannot hold (page_reader.hpp), each costing its
// own entity only: a named one becomes a content conflict that says why, under a stand-in of its
// cloud version that no choice ever writes; one that names no entity is left out and logged. The
// rest of the page, and every later one, applies as ever.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "api/cloud/records.hpp"
#include "api/error.hpp"
#include "api/state.hpp"

namespace kevrano::db {
class Connection;
}

namespace kevrano::api::cloud::sync {

// Inside the page's transaction; how many became conflicts.
ApiResult<std::uint64_t> record_unheld_changes(db::Connection& connection, const OpenDatabase& database,
                                               std::string_view account_id, std::span<const UnheldChange> unheld);

// The refusal a conflict's cloud version stands for when it is such a stand-in, none for a real
// version.
std::optional<ApiError> unheld_refusal(const RemoteEntity& entity);

}  // namespace kevrano::api::cloud::sync
