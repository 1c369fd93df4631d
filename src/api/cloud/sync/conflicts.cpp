#include "api/cloud/sync/conflicts.hpp"

#include <optional>
#include <tuple>
#include <vector>

#include "api/cloud/sync/apply.hpp"
#include "api/cloud/sync/blocked.hpp"
#include "api/cloud/sync/checks.hpp"
#include "api/cloud/sync/kinds.hpp"
#include "api/cloud/sync/mappings.hpp"
#include "api/cloud/sync/page_identities.hpp"
#include "api/cloud/sync/pulled_rules.hpp"
#include "api/cloud/sync/states.hpp"
#include "api/db_calls.hpp"
#include "base/ids.hpp"
#include "base/result_macros.hpp"

namespace kevrano::api::cloud::sync {

namespace {

struct OpenRow {
    std::string conflict_kind;
    std::optional<std::string> local_payload_json;

    static constexpr auto columns() {
        return std::tuple{db::column("conflict_kind", &OpenRow::conflict_kind),
                          db::column("local_payload_json", &OpenRow::local_payload_json)};
    }
};

struct KeyRow {
    std::string entity_kind;
    std::string entity_id;

    static constexpr auto columns() {
        return std::tuple{db::column("entity_kind", &KeyRow::entity_kind),
                          db::column("entity_id", &KeyRow::entity_id)};
    }
};

struct DeferredRow {
    std::string conflict_kind;
    std::string message;
    std::string entity_kind;
    std::string entity_id;
    std::optional<std::string> local_payload_json;
    std::optional<std::string> remote_payload_json;

    static constexpr auto columns() {
        return std::tuple{db::column("conflict_kind", &DeferredRow::conflict_kind),
                          db::column("message", &DeferredRow::message),
                          db::column("entity_kind", &DeferredRow::entity_kind),
                          db::column("entity_id", &DeferredRow::entity_id),
                          db::column("local_payload_json", &DeferredRow::local_payload_json),
                          db::column("remote_payload_json", &DeferredRow::remote_payload_json)};
    }
};

constexpr std::string_view kNewestOpenRow = R"(
    SELECT conflict_kind, local_payload_json FROM cloud_sync_conflicts
    WHERE account_id = ? AND entity_kind = ? AND entity_id = ? AND resolved_at_ms IS NULL
    ORDER BY detected_at_ms DESC, id DESC LIMIT 1)";

constexpr std::string_view kUpdateOpenRows = R"(
    UPDATE cloud_sync_conflicts SET local_payload_json = ?, remote_payload_json = ?, detected_at_ms = ?,
        conflict_kind = ?, message = ?
    WHERE account_id = ? AND entity_kind = ? AND entity_id = ? AND resolved_at_ms IS NULL)";

constexpr std::string_view kInsertRow = R"(
    INSERT INTO cloud_sync_conflicts (id, account_id, entity_kind, entity_id, local_payload_json,
        remote_payload_json, detected_at_ms, conflict_kind, message)
    VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?))";

// Waiting rows: deferred applies and those given up on (their message tells them apart).
constexpr std::string_view kResolveDeferred = R"(
    UPDATE cloud_sync_conflicts SET resolved_at_ms = ?
    WHERE account_id = ? AND entity_kind = ? AND entity_id = ? AND resolved_at_ms IS NULL
        AND (conflict_kind = 'deferred_apply' OR (conflict_kind = 'content' AND message = ?)))";

constexpr std::string_view kGiveUp = R"(
    UPDATE cloud_sync_conflicts SET conflict_kind = 'content', detected_at_ms = ?, message = ?
    WHERE account_id = ? AND conflict_kind = 'deferred_apply' AND resolved_at_ms IS NULL AND detected_at_ms < ?)";

constexpr std::string_view kOpenKeys = R"(
    SELECT entity_kind, entity_id FROM cloud_sync_conflicts
    WHERE account_id = ? AND conflict_kind = ? AND resolved_at_ms IS NULL)";

constexpr std::string_view kOpenRows = R"(
    SELECT entity_kind, entity_id, conflict_kind, conflict_kind = 'content' AND message = ?1 AS given_up,
           conflict_kind = 'content' AND message IN (?2, ?3) AS both_changed
    FROM cloud_sync_conflicts WHERE account_id = ?4 AND resolved_at_ms IS NULL)";

struct OpenKeyRow {
    std::string entity_kind;
    std::string entity_id;
    std::string conflict_kind;
    std::int64_t given_up = 0;
    std::int64_t both_changed = 0;

    static constexpr auto columns() {
        return std::tuple{db::column("entity_kind", &OpenKeyRow::entity_kind),
                          db::column("entity_id", &OpenKeyRow::entity_id),
                          db::column("conflict_kind", &OpenKeyRow::conflict_kind),
                          db::column("given_up", &OpenKeyRow::given_up),
                          db::column("both_changed", &OpenKeyRow::both_changed)};
    }
};

constexpr std::string_view kOpenDeferred = R"(
    SELECT conflict_kind, message, entity_kind, entity_id, local_payload_json, remote_payload_json FROM cloud_sync_conflicts
    WHERE account_id = ? AND resolved_at_ms IS NULL
        AND (conflict_kind = 'deferred_apply' OR (conflict_kind = 'content' AND message = ?))
    ORDER BY detected_at_ms, id)";

constexpr std::string_view kNameWaits = R"(
    SELECT conflict_kind, message, entity_kind, entity_id, local_payload_json, remote_payload_json
    FROM cloud_sync_conflicts
    WHERE account_id = ? AND conflict_kind = 'deferred_apply' AND resolved_at_ms IS NULL AND message = ?
    ORDER BY detected_at_ms, id)";

constexpr std::string_view kDeferredToContent = R"(
    UPDATE cloud_sync_conflicts SET conflict_kind = 'content', local_payload_json = ?, detected_at_ms = ?,
        message = ?
    WHERE account_id = ? AND entity_kind = ? AND entity_id = ? AND conflict_kind = 'deferred_apply'
        AND resolved_at_ms IS NULL)";

constexpr std::string_view kCountDeferred = R"(
    SELECT COUNT(*) FROM cloud_sync_conflicts
    WHERE account_id = ? AND conflict_kind = 'deferred_apply' AND resolved_at_ms IS NULL)";

std::optional<std::string> local_payload_text(const LocalSyncEntity* local) {
    if (!local || !local->payload) return std::nullopt;
    return codec::canonical_json_text(*local->payload);
}

std::string remote_envelope_text(const RemoteEntity& entity) {
    return stored_remote_envelope_text(envelope_of(entity));
}

struct DeferredItem {
    RemoteEntity entity;
    std::optional<std::string> local_payload_json;
    bool given_up = false;  // already a content conflict
};

// One waiting entity in its own transaction.
class Replayer {
public:
    Replayer(const OpenDatabase& database, std::string_view account_id, SyncStates states, EntityIdMappings maps)
        : database_(database), account_(account_id), states_(std::move(states)), maps_(std::move(maps)) {}

    ApiResult<void> replay(const DeferredItem& item, DeferredReplayOutcome& outcome) {
        std::optional<codec::Json> stored_local;
        if (item.local_payload_json) {
            ASSIGN_OR_RETURN(stored_local, stored_sync_json_corrupted(*item.local_payload_json, "等待补全时的本机内容"));
        }
        const RemoteEntity& remote = item.entity;
        ASSIGN_OR_RETURN(auto connection, checked(database_.pool->acquire()));
        ASSIGN_OR_RETURN(auto transaction,
                         checked(db::Transaction::begin(*connection, db::Transaction::Mode::immediate)));
        // Read inside the transaction: an edit saved since the run began is seen here.
        ASSIGN_OR_RETURN(const auto local,
                         collect_local_sync_entity(*connection, database_, account_, states_, remote.entityKind,
                                                   map_cloud_id_to_local(maps_, remote.entityKind, remote.entityId)));
        const bool already_pulled = local ? !remote.deleted && local->content_hash == remote.contentHash
                                          : remote.deleted;
        const bool local_unchanged = (local && local->payload) ? stored_local == local->payload : !stored_local;
        if (already_pulled) {
            RETURN_IF_ERROR(settle(*connection, remote));
        } else if (local_unchanged) {
            ASSIGN_OR_RETURN(const Written written, write_waiting(*connection, remote));
            // Still waiting for its parent: the row stays as it is.
            if (written == Written::waiting) return checked(transaction.rollback());
            if (written == Written::name_clash || written == Written::refused) {
                RETURN_IF_ERROR(record_sync_conflict(*connection, account_, remote, kContentConflict,
                                                     written == Written::refused && local ? &*local : nullptr,
                                                     written == Written::refused ? refusal_ : kNameClashMessage));
                RETURN_IF_ERROR(upsert_cloud_sync_state(*connection, account_, remote));
                RETURN_IF_ERROR(checked(transaction.commit()));
                ++outcome.became_conflicts;
                return {};
            }
            RETURN_IF_ERROR(settle(*connection, remote));
        } else if (item.given_up) {
            // Already before the teacher, who now sees the local content beside it.
            return checked(transaction.rollback());
        } else {
            RETURN_IF_ERROR(sql_run(*connection, kDeferredToContent, local_payload_text(local ? &*local : nullptr),
                                    current_time_ms(), kReplayConflictMessage, account_, remote.entityKind,
                                    remote.entityId));
            RETURN_IF_ERROR(checked(transaction.commit()));
            ++outcome.became_conflicts;
            return {};
        }
        RETURN_IF_ERROR(checked(transaction.commit()));
        ++outcome.completed;
        return {};
    }

private:
    enum class Written { done, waiting, name_clash, refused };

    // The parent it waited for may have brought a local entity of its name along (the parent was
    // another computer's duplicate of a local one): then it is matched by name again, as a page
    // matches, and folds into that entity, or is a duplicate that is only agreed, never written.
    ApiResult<Written> write_waiting(db::Connection& connection, const RemoteEntity& remote) {
        ASSIGN_OR_RETURN(Written written, write_under_savepoint(connection, remote));
        if (written != Written::name_clash) return written;
        ASSIGN_OR_RETURN(const bool duplicate, match_waiting_identity(connection, account_, remote));
        ASSIGN_OR_RETURN(maps_, load_cloud_entity_mappings(connection, account_));
        if (duplicate) return Written::done;
        return write_under_savepoint(connection, remote);
    }

    ApiResult<Written> write_under_savepoint(db::Connection& connection, const RemoteEntity& remote) {
        ASSIGN_OR_RETURN(const auto rewritten, remap_payload_references(remote, maps_));
        RETURN_IF_ERROR(sql_run(connection, "SAVEPOINT cloud_deferred_apply"));
        auto applied = apply_remote_entity(connection, database_.paths, rewritten);
        if (!applied) RETURN_IF_ERROR(sql_run(connection, "ROLLBACK TO SAVEPOINT cloud_deferred_apply"));
        RETURN_IF_ERROR(sql_run(connection, "RELEASE SAVEPOINT cloud_deferred_apply"));
        if (applied) return Written::done;
        if (is_missing_parent(applied.error())) return Written::waiting;
        if (is_name_clash(applied.error())) return Written::name_clash;
        if (is_refused_version(applied.error())) {
            refusal_ = applied.error().message;
            return Written::refused;
        }
        return std::unexpected(applied.error());
    }

    ApiResult<void> settle(db::Connection& connection, const RemoteEntity& remote) {
        RETURN_IF_ERROR(upsert_cloud_sync_state(connection, account_, remote));
        return resolve_deferred_apply(connection, account_, remote.entityKind, remote.entityId);
    }

    const OpenDatabase& database_;
    std::string account_;
    SyncStates states_;
    EntityIdMappings maps_;
    std::string refusal_;  // the words of the last refused write
};

}  // namespace

std::string deferred_apply_message(std::string_view error) {
    return "云端内容等待依赖数据后自动补全：" + std::string(error);
}

bool is_missing_parent(const ApiError& error) {
    return error.code == "DATABASE_ERROR" && (error.message.find("FOREIGN KEY constraint failed") != std::string::npos ||
                                              error.message.find("(code: 787)") != std::string::npos);
}

ApiResult<void> open_sync_conflict(db::Connection& connection, std::string_view account_id,
                                   const RemoteEntity& entity, std::string_view conflict_kind,
                                   const LocalSyncEntity* local, std::string_view message) {
    return sql_run(connection, kInsertRow, base::new_uuid_v7(), std::string(account_id), entity.entityKind,
                   entity.entityId, local_payload_text(local), remote_envelope_text(entity), current_time_ms(),
                   conflict_kind, message);
}

ApiResult<void> record_sync_conflict(db::Connection& connection, std::string_view account_id,
                                     const RemoteEntity& entity, std::string_view conflict_kind,
                                     const LocalSyncEntity* local, std::string_view message) {
    const std::string account(account_id);
    ASSIGN_OR_RETURN(const auto open, sql_optional<OpenRow>(connection, kNewestOpenRow, account, entity.entityKind,
                                                            entity.entityId));
    if (!open) return open_sync_conflict(connection, account_id, entity, conflict_kind, local, message);
    // A repeated deferral keeps the local content seen at the first one: the replay compares
    // against it.
    const bool again_deferred = open->conflict_kind == kDeferredApply && conflict_kind == kDeferredApply;
    const std::optional<std::string> local_text = again_deferred ? open->local_payload_json : local_payload_text(local);
    return sql_run(connection, kUpdateOpenRows, local_text, remote_envelope_text(entity), current_time_ms(),
                   conflict_kind, message, account, entity.entityKind, entity.entityId);
}

ApiResult<void> resolve_deferred_apply(db::Connection& connection, std::string_view account_id,
                                       std::string_view kind, std::string_view cloud_id) {
    return sql_run(connection, kResolveDeferred, current_time_ms(), account_id, kind, cloud_id, kGaveUpMessage);
}

ApiResult<std::unordered_map<std::string, std::string>> list_waiting_local_digests(db::Connection& connection,
                                                                                   std::string_view account_id) {
    ASSIGN_OR_RETURN(const auto rows, sql_all<DeferredRow>(connection, kOpenDeferred, account_id, kGaveUpMessage));
    std::unordered_map<std::string, std::string> digests;
    for (const DeferredRow& row : rows) {
        if (!row.local_payload_json) continue;
        ASSIGN_OR_RETURN(const auto payload, stored_sync_json_corrupted(*row.local_payload_json, "等待补全时的本机内容"));
        digests.insert_or_assign(entity_key(row.entity_kind, row.entity_id), codec::content_digest(&payload));
    }
    return digests;
}

ApiResult<std::uint64_t> give_up_deferred_applies(const OpenDatabase& database, std::string_view account_id,
                                                  std::int64_t before_ms) {
    ASSIGN_OR_RETURN(auto connection, checked(database.pool->acquire()));
    ASSIGN_OR_RETURN(const std::int64_t changed, sql_changes(*connection, kGiveUp, current_time_ms(), kGaveUpMessage,
                                                             account_id, before_ms));
    return static_cast<std::uint64_t>(changed);
}

ApiResult<std::unordered_set<std::string>> list_open_conflict_keys(db::Connection& connection,
                                                                   std::string_view account_id,
                                                                   std::string_view conflict_kind) {
    ASSIGN_OR_RETURN(const auto rows, sql_all<KeyRow>(connection, kOpenKeys, account_id, conflict_kind));
    std::unordered_set<std::string> keys;
    keys.reserve(rows.size());
    for (const KeyRow& row : rows) keys.insert(entity_key(row.entity_kind, row.entity_id));
    return keys;
}

ApiResult<OpenConflictKeys> list_open_conflict_rows(db::Connection& connection, std::string_view account_id) {
    ASSIGN_OR_RETURN(const auto rows, sql_all<OpenKeyRow>(connection, kOpenRows, kGaveUpMessage, kPulledConflictMessage,
                                                          kReplayConflictMessage, account_id));
    OpenConflictKeys keys;
    for (const OpenKeyRow& row : rows) {
        std::string key = entity_key(row.entity_kind, row.entity_id);
        if (row.given_up != 0) keys.given_up.insert(key);
        if (row.both_changed != 0) keys.both_changed.insert(key);
        (row.conflict_kind == kDeferredApply ? keys.deferred : keys.content).insert(std::move(key));
    }
    return keys;
}

ApiResult<std::vector<RemoteEntity>> list_name_waits(db::Connection& connection, std::string_view account_id) {
    ASSIGN_OR_RETURN(const auto rows, sql_all<DeferredRow>(connection, kNameWaits, account_id, kNameWaitMessage));
    std::vector<RemoteEntity> waits;
    waits.reserve(rows.size());
    for (const DeferredRow& row : rows) {
        ASSIGN_OR_RETURN(auto entity, conflict_record_corrupted(row.entity_kind, row.entity_id,
                                                                row.remote_payload_json.value_or("")));
        waits.push_back(std::move(entity));
    }
    return waits;
}

ApiResult<DeferredReplayOutcome> replay_deferred_applies(const OpenDatabase& database, std::string_view account_id) {
    std::vector<DeferredRow> rows;
    SyncStates states;
    EntityIdMappings maps;
    {
        ASSIGN_OR_RETURN(auto connection, checked(database.pool->acquire()));
        ASSIGN_OR_RETURN(rows, sql_all<DeferredRow>(*connection, kOpenDeferred, account_id, kGaveUpMessage));
        if (rows.empty()) return DeferredReplayOutcome{};
        ASSIGN_OR_RETURN(states, load_cloud_sync_states(*connection, account_id));
        ASSIGN_OR_RETURN(maps, load_cloud_entity_mappings(*connection, account_id));
    }
    std::vector<DeferredItem> items;
    items.reserve(rows.size());
    for (DeferredRow& row : rows) {
        // Decided when the pull that met it is in, as a page decides its clashes.
        if (row.message == kNameWaitMessage) continue;
        ASSIGN_OR_RETURN(auto entity, conflict_record_corrupted(row.entity_kind, row.entity_id,
                                                                row.remote_payload_json.value_or("")));
        items.push_back({std::move(entity), std::move(row.local_payload_json), row.conflict_kind != kDeferredApply});
    }
    sort_by_entity_kind(items, &DeferredItem::entity);

    DeferredReplayOutcome outcome;
    Replayer replayer(database, account_id, std::move(states), std::move(maps));
    for (const DeferredItem& item : items) RETURN_IF_ERROR(replayer.replay(item, outcome));
    ASSIGN_OR_RETURN(auto connection, checked(database.pool->acquire()));
    ASSIGN_OR_RETURN(const std::int64_t waiting, sql_one<std::int64_t>(*connection, kCountDeferred, account_id));
    outcome.still_waiting = static_cast<std::uint64_t>(waiting);
    return outcome;
}

}  // namespace kevrano::api::cloud::sync
