#include "api/cloud/sync/states.hpp"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "api/cloud/sync/checks.hpp"
#include "api/cloud/sync/kinds.hpp"
#include "api/db_calls.hpp"
#include "base/result_macros.hpp"

namespace kevrano::api::cloud::sync {

namespace {

constexpr std::string_view kUpsertState = R"(
    INSERT INTO cloud_sync_state
    (account_id, entity_kind, entity_id, server_revision, deleted, synced_hash, synced_payload_json, updated_at_ms)
    VALUES (?, ?, ?, ?, ?, ?, ?, ?)
    ON CONFLICT(account_id, entity_kind, entity_id) DO UPDATE SET
    server_revision = excluded.server_revision, deleted = excluded.deleted, synced_hash = excluded.synced_hash,
    synced_payload_json = excluded.synced_payload_json, updated_at_ms = excluded.updated_at_ms)";

constexpr std::string_view kLoadStates = R"(
    SELECT entity_kind, entity_id, server_revision, deleted, synced_hash
    FROM cloud_sync_state WHERE account_id = ?)";
constexpr std::string_view kLoadNamePlaces = R"(
    SELECT entity_id, ifnull(json_extract(synced_payload_json, '$.subjectId') || char(31), '') ||
    json_extract(synced_payload_json, '$.nameKey') AS place
    FROM cloud_sync_state WHERE account_id = ? AND entity_kind = ? AND deleted = 0
    AND json_type(synced_payload_json, '$.nameKey') = 'text')";

struct NamePlaceRow {
    std::string entity_id;
    std::string place;
    static constexpr auto columns() {
        return std::tuple{db::column("entity_id", &NamePlaceRow::entity_id), db::column("place", &NamePlaceRow::place)};
    }
};
constexpr std::string_view kLoadStatesOfKind = R"(
    SELECT entity_kind, entity_id, server_revision, deleted, synced_hash
    FROM cloud_sync_state WHERE account_id = ? AND entity_kind = ?)";

constexpr std::string_view kRecordPushed = R"(
    INSERT INTO cloud_sync_pushes (account_id, entity_kind, entity_id, pushed_hash, pushed_at_ms)
    VALUES (?, ?, ?, ?, ?)
    ON CONFLICT(account_id, entity_kind, entity_id) DO UPDATE SET
    pushed_hash = excluded.pushed_hash, pushed_at_ms = excluded.pushed_at_ms)";
constexpr std::string_view kStateDeleted =
    "SELECT deleted FROM cloud_sync_state WHERE account_id = ? AND entity_kind = ? AND entity_id = ?";
constexpr std::string_view kSyncedPayload = R"(
    SELECT synced_payload_json FROM cloud_sync_state WHERE account_id = ? AND entity_kind = ? AND entity_id = ?)";
constexpr std::string_view kForgetPushed =
    "DELETE FROM cloud_sync_pushes WHERE account_id = ? AND entity_kind = ? AND entity_id = ?";
constexpr std::string_view kLoadPushed =
    "SELECT entity_kind, entity_id, pushed_hash FROM cloud_sync_pushes WHERE account_id = ?";

struct PushedRow {
    std::string entity_kind;
    std::string entity_id;
    std::string pushed_hash;

    static constexpr auto columns() {
        return std::tuple{db::column("entity_kind", &PushedRow::entity_kind),
                          db::column("entity_id", &PushedRow::entity_id),
                          db::column("pushed_hash", &PushedRow::pushed_hash)};
    }
};

SyncStates keyed_states(std::vector<CloudSyncStateRow> rows) {
    SyncStates states;
    states.reserve(rows.size());
    for (auto& row : rows) {
        std::string key = entity_key(row.entity_kind, row.entity_id);
        states.emplace(std::move(key), std::move(row));
    }
    return states;
}

// Bound values per statement, well within SQLite's limit.
constexpr std::size_t kIdsPerStatement = 500;

}  // namespace

ApiResult<void> record_pushed_digests(db::ConnectionPool& pool, std::string_view account_id,
                                      const std::vector<PushMutation>& batch) {
    if (batch.empty()) return {};
    return in_write_transaction(pool, [&](db::Connection& connection) -> ApiResult<void> {
        const std::int64_t now = current_time_ms();
        for (const PushMutation& m : batch) {
            RETURN_IF_ERROR(sql_run(connection, kRecordPushed, std::string(account_id), m.entityKind, m.entityId,
                                    m.comparedHash.empty() ? m.contentHash : m.comparedHash, now));
        }
        return {};
    });
}

ApiResult<std::optional<bool>> read_cloud_deleted(db::Connection& executor, std::string_view account_id,
                                                  std::string_view kind, std::string_view cloud_id) {
    ASSIGN_OR_RETURN(const auto deleted, sql_optional<std::int64_t>(executor, kStateDeleted, std::string(account_id),
                                                                    std::string(kind), std::string(cloud_id)));
    if (!deleted) return std::nullopt;
    return *deleted != 0;
}

ApiResult<void> forget_pushed_digest(db::Connection& executor, std::string_view account_id, std::string_view kind,
                                     std::string_view id) {
    return sql_run(executor, kForgetPushed, std::string(account_id), std::string(kind), std::string(id));
}

ApiResult<PushedDigests> load_pushed_digests(db::Connection& executor, std::string_view account_id) {
    ASSIGN_OR_RETURN(auto rows, sql_all<PushedRow>(executor, kLoadPushed, std::string(account_id)));
    PushedDigests digests;
    digests.reserve(rows.size());
    for (auto& row : rows) digests.emplace(entity_key(row.entity_kind, row.entity_id), std::move(row.pushed_hash));
    return digests;
}

ApiResult<void> upsert_cloud_sync_state(db::Connection& executor, std::string_view account_id,
                                        const RemoteEntity& entity) {
    std::optional<std::string> payload_text;
    if (entity.payload && !entity.payload->is_null()) payload_text = codec::canonical_json_text(*entity.payload);
    return upsert_cloud_sync_state(executor, account_id, entity, payload_text);
}

ApiResult<void> upsert_cloud_sync_state(db::Connection& executor, std::string_view account_id,
                                        const RemoteEntity& entity, const std::optional<std::string>& payload_text) {
    return sql_run(executor, kUpsertState, std::string(account_id), entity.entityKind, entity.entityId,
                   entity.revision, std::int64_t{entity.deleted ? 1 : 0}, entity.contentHash, payload_text,
                   current_time_ms());
}

ApiResult<SyncStates> load_cloud_sync_states(db::Connection& executor, std::string_view account_id) {
    ASSIGN_OR_RETURN(auto rows, sql_all<CloudSyncStateRow>(executor, kLoadStates, std::string(account_id)));
    return keyed_states(std::move(rows));
}

ApiResult<std::optional<codec::Json>> read_synced_payload(db::Connection& executor, std::string_view account_id,
                                                          std::string_view kind, std::string_view cloud_id) {
    ASSIGN_OR_RETURN(auto text,
                     sql_optional<std::optional<std::string>>(executor, kSyncedPayload, std::string(account_id),
                                                              std::string(kind), std::string(cloud_id)));
    if (!text || !*text) return std::optional<codec::Json>();
    auto payload = codec::parse_json(**text);
    if (!payload) return std::optional<codec::Json>();
    return std::optional<codec::Json>(std::move(*payload));
}

ApiResult<bool> agreed_under_another_name(db::Connection& executor, std::string_view account_id,
                                          const RemoteEntity& change, std::string_view cloud_id) {
    ASSIGN_OR_RETURN(const auto synced, read_synced_payload(executor, account_id, change.entityKind, cloud_id));
    if (!synced || !synced->is_object()) return false;
    ASSIGN_OR_RETURN(const std::string_view key, required_payload_string(change, "nameKey"));
    return synced->value("nameKey", std::string()) != key;
}

ApiResult<SyncStates> load_cloud_sync_states_of_kind(db::Connection& executor, std::string_view account_id,
                                                     std::string_view kind) {
    ASSIGN_OR_RETURN(auto rows, sql_all<CloudSyncStateRow>(executor, kLoadStatesOfKind, std::string(account_id),
                                                           std::string(kind)));
    return keyed_states(std::move(rows));
}

ApiResult<NamePlaces> load_synced_name_places(db::Connection& executor, std::string_view account_id,
                                              std::string_view kind) {
    ASSIGN_OR_RETURN(auto rows,
                     sql_all<NamePlaceRow>(executor, kLoadNamePlaces, std::string(account_id), std::string(kind)));
    NamePlaces places;
    for (NamePlaceRow& row : rows) places.insert_or_assign(std::move(row.entity_id), std::move(row.place));
    return places;
}

namespace {

ApiResult<void> load_states_of_ids(db::Connection& executor, std::string_view account_id, std::string_view kind,
                                   std::span<const std::string_view> ids, std::vector<CloudSyncStateRow>& rows) {
    for (std::size_t from = 0; from < ids.size(); from += kIdsPerStatement) {
        const auto part = ids.subspan(from, std::min(kIdsPerStatement, ids.size() - from));
        db::StatementBuilder built(
            "SELECT entity_kind, entity_id, server_revision, deleted, synced_hash FROM cloud_sync_state "
            "WHERE account_id = ");
        built.value(account_id).text(" AND entity_kind = ").value(kind).text(" AND entity_id IN (");
        built.values(part).text(")");
        ASSIGN_OR_RETURN(auto found, sql_all<CloudSyncStateRow>(executor, built));
        std::ranges::move(found, std::back_inserter(rows));
    }
    return {};
}

}  // namespace

ApiResult<SyncStates> load_cloud_sync_states_of(db::Connection& executor, std::string_view account_id,
                                                std::span<const RemoteEntity> changes) {
    std::map<std::string_view, std::set<std::string_view>> ids_by_kind;
    for (const RemoteEntity& change : changes) ids_by_kind[change.entityKind].insert(change.entityId);
    std::vector<CloudSyncStateRow> rows;
    for (const auto& [kind, ids] : ids_by_kind) {
        const std::vector<std::string_view> all(ids.begin(), ids.end());
        RETURN_IF_ERROR(load_states_of_ids(executor, account_id, kind, all, rows));
    }
    return keyed_states(std::move(rows));
}

ApiResult<SyncStates> load_cloud_sync_states_of_ids(db::Connection& executor, std::string_view account_id,
                                                    std::string_view kind, std::span<const std::string> cloud_ids) {
    const std::set<std::string_view> unique(cloud_ids.begin(), cloud_ids.end());
    const std::vector<std::string_view> all(unique.begin(), unique.end());
    std::vector<CloudSyncStateRow> rows;
    RETURN_IF_ERROR(load_states_of_ids(executor, account_id, kind, all, rows));
    return keyed_states(std::move(rows));
}

}  // namespace kevrano::api::cloud::sync
