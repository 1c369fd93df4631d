#include "api/cloud/conflict_list.hpp"

#include <tuple>

#include "api/cloud/requests.hpp"
#include "api/cloud/session_store.hpp"
#include "api/db_calls.hpp"
#include "base/result_macros.hpp"

namespace kevrano::api::cloud {

namespace {

struct ConflictRow {
    std::string id;
    std::string entity_kind;
    std::string entity_id;
    std::int64_t detected_at_ms = 0;
    std::string message;

    static constexpr auto columns() {
        return std::tuple{db::column("id", &ConflictRow::id), db::column("entity_kind", &ConflictRow::entity_kind),
                          db::column("entity_id", &ConflictRow::entity_id),
                          db::column("detected_at_ms", &ConflictRow::detected_at_ms),
                          db::column("message", &ConflictRow::message)};
    }
};

constexpr std::string_view kListOpenConflicts = R"(
    SELECT id, entity_kind, entity_id, detected_at_ms, message
    FROM cloud_sync_conflicts
    WHERE account_id = ? AND conflict_kind = 'content'
    AND resolved_at_ms IS NULL
    ORDER BY detected_at_ms DESC, id)";

}  // namespace

ApiResult<std::vector<CloudSyncConflictApi>> list_open_sync_conflicts(db::ConnectionPool& pool,
                                                                      std::string_view account_id) {
    ASSIGN_OR_RETURN(auto connection, checked(pool.acquire()));
    ASSIGN_OR_RETURN(auto rows, sql_all<ConflictRow>(*connection, kListOpenConflicts, std::string(account_id)));
    std::vector<CloudSyncConflictApi> conflicts;
    conflicts.reserve(rows.size());
    for (auto& row : rows) {
        conflicts.push_back({std::move(row.id), std::move(row.entity_kind), std::move(row.entity_id),
                             row.detected_at_ms, std::move(row.message)});
    }
    return conflicts;
}

ApiResult<std::vector<CloudSyncConflictApi>> list_open_sync_conflicts(CloudClientState& cloud,
                                                                      db::ConnectionPool& pool) {
    const CloudSessionSnapshot snapshot = snapshot_cloud_session(cloud);
    if (!snapshot.session) return std::unexpected(cloud_not_logged_in());
    return list_open_sync_conflicts(pool, snapshot.session->user.id);
}

}  // namespace kevrano::api::cloud
