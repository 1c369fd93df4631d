#include "api/cloud/sync/page.hpp"

#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "api/cloud/sync/apply.hpp"
#include "api/cloud/sync/checks.hpp"
#include "api/cloud/sync/conflicts.hpp"
#include "api/cloud/sync/kinds.hpp"
#include "api/cloud/sync/local_entities.hpp"
#include "api/cloud/sync/mappings.hpp"
#include "api/cloud/sync/states.hpp"
#include "api/db_calls.hpp"
#include "base/result_macros.hpp"

namespace kevrano::api::cloud::sync {

namespace {

using KeySet = std::unordered_set<std::string>;

constexpr std::string_view kStoreCursor = R"(
    INSERT INTO cloud_sync_meta (account_id, pull_cursor, updated_at_ms) VALUES (?, ?, ?)
    ON CONFLICT(account_id) DO UPDATE SET pull_cursor = excluded.pull_cursor, updated_at_ms = excluded.updated_at_ms)";

// The first local row of a natural-key query, or the cloud id itself.
ApiResult<std::string> first_id_or(db::Connection& connection, std::string_view sql, const std::string& fallback,
                                   const auto&... params) {
    ASSIGN_OR_RETURN(auto found, sql_optional<std::string>(connection, std::string(sql) + " LIMIT 1", params...));
    return found ? std::move(*found) : fallback;
}

ApiResult<std::string> matched_local_id(db::Connection& connection, const EntityIdMappings& maps,
                                        const RemoteEntity& change) {
    const std::string& cloud_id = change.entityId;
    const std::string_view kind = change.entityKind;
    if (change.deleted) return cloud_id;
    if (kind == kKindTag || kind == kKindSubject) {
        ASSIGN_OR_RETURN(const std::string_view key, required_payload_string(change, "nameKey"));
        return first_id_or(connection,
                           kind == kKindTag ? "SELECT id FROM tags WHERE name_key = ?"
                                            : "SELECT id FROM subjects WHERE name_key = ?",
                           cloud_id, key);
    }
    if (kind == kKindChapter) {
        ASSIGN_OR_RETURN(const std::string_view subject, required_payload_string(change, "subjectId"));
        ASSIGN_OR_RETURN(const std::string_view key, required_payload_string(change, "nameKey"));
        return first_id_or(connection, "SELECT id FROM chapters WHERE subject_id = ? AND name_key = ?", cloud_id,
                           map_cloud_id_to_local(maps, kKindSubject, subject), key);
    }
    if (kind == kKindResource) {
        ASSIGN_OR_RETURN(const std::string_view hex, required_payload_string(change, "sha256Hex"));
        // The digest as bytes, so that the unique index on sha256 serves; text that is no digest
        // matches nothing.
        const auto digest = decode_content_hash(hex);
        if (!digest) return cloud_id;
        return first_id_or(connection, "SELECT id FROM resources WHERE sha256 = ?", cloud_id, *digest);
    }
    return cloud_id;
}

// Section A: returns the page's identity merges.
ApiResult<KeySet> match_identities(const OpenDatabase& database, std::string_view account_id,
                                   const PullResponse& page) {
    return in_write_transaction(*database.pool, [&](db::Connection& connection) -> ApiResult<KeySet> {
        ASSIGN_OR_RETURN(auto maps, load_cloud_entity_mappings(connection, account_id));
        KeySet merges;
        for (const RemoteEntity& change : page.changes) {
            std::string key = entity_key(change.entityKind, change.entityId);
            if (maps.cloud_to_local.contains(key)) continue;
            ASSIGN_OR_RETURN(const std::string local_id, matched_local_id(connection, maps, change));
            if (local_id != change.entityId) merges.insert(std::move(key));
            RETURN_IF_ERROR(
                save_cloud_entity_mapping(connection, account_id, change.entityKind, local_id, change.entityId));
            insert_by_entity_key(maps, change.entityKind, local_id, change.entityId);
        }
        return merges;
    });
}

// Section B, one change at a time inside the apply transaction.
class PageApplier {
public:
    PageApplier(db::Connection& connection, const OpenDatabase& database, std::string_view account_id,
                LocalEntityMap local, const KeySet& merges, PulledPageCounts& counts)
        : connection_(connection),
          database_(database),
          account_(account_id),
          local_(std::move(local)),
          merges_(merges),
          counts_(counts) {}

    ApiResult<void> load() {
        ASSIGN_OR_RETURN(open_content_, list_open_conflict_keys(connection_, account_, kContentConflict));
        ASSIGN_OR_RETURN(open_deferred_, list_open_conflict_keys(connection_, account_, kDeferredApply));
        ASSIGN_OR_RETURN(states_, load_cloud_sync_states(connection_, account_));
        ASSIGN_OR_RETURN(maps_, load_cloud_entity_mappings(connection_, account_));
        resources_renamed_ = renames_kind(maps_, kKindResource);
        return {};
    }

    ApiResult<void> apply(const RemoteEntity& change) {
        ++counts_.pulled;
        const std::string key = entity_key(change.entityKind, change.entityId);
        const LocalSide local = local_side(key);
        const auto state_found = states_.find(key);
        const CloudSyncStateRow* state = state_found == states_.end() ? nullptr : &state_found->second;
        const bool deferred = open_deferred_.contains(key);
        const bool in_conflict = open_content_.contains(key);

        if (is_superseded(change, state)) return {};
        if (!in_conflict && !deferred && is_own_echo(change, state)) return {};
        const bool synced_alive = state && state->deleted == 0;
        const bool may_overwrite = deferred || merges_.contains(key) ||
                                   (local ? synced_alive && state->synced_hash == local.content_hash() : !synced_alive);
        const bool equal = local ? !change.deleted && local.content_hash() == change.contentHash : change.deleted;
        if (in_conflict || (!may_overwrite && !equal)) return keep_conflict(change, key, local);

        ASSIGN_OR_RETURN(const auto remapped, remap_payload_references_unless_same(change, maps_, resources_renamed_));
        const RemoteEntity& rewritten = remapped ? *remapped : change;
        if (!equal) {
            // The decision rests on a collection made before this transaction: an edit saved in
            // between must not be overwritten.
            if (local && !written_.contains(key)) {
                ASSIGN_OR_RETURN(auto now, collect_local_sync_entity(connection_, database_, maps_, states_,
                                                                     change.entityKind, local_id(local, change)));
                if (!now || now->content_hash != local.content_hash()) {
                    return keep_conflict(change, key, now ? &*now : nullptr);
                }
            }
            ASSIGN_OR_RETURN(const bool written, write_under_savepoint(change, rewritten, local));
            if (!written) return {};
            written_.insert(key);
        }
        if (deferred) RETURN_IF_ERROR(resolve_deferred_apply(connection_, account_, change.entityKind, change.entityId));
        RETURN_IF_ERROR(record_state(change));
        if (change.deleted) {
            local_.erase(key);
            pulled_.erase(key);
        } else {
            pulled_.insert_or_assign(key, &change);
        }
        return {};
    }

private:
    // The local side of a key as the decisions see it: collected before the transaction, or left
    // by an earlier change of this page, which stands for itself instead of a copy of its payload.
    struct LocalSide {
        const LocalSyncEntity* collected = nullptr;
        const RemoteEntity* pulled = nullptr;

        explicit operator bool() const { return collected || pulled; }
        const std::string& content_hash() const { return pulled ? pulled->contentHash : collected->content_hash; }
    };

    LocalSide local_side(const std::string& key) const {
        if (const auto found = pulled_.find(key); found != pulled_.end()) return {nullptr, found->second};
        if (const auto found = local_.find(key); found != local_.end()) return {&found->second, nullptr};
        return {};
    }

    std::string local_id(const LocalSide& local, const RemoteEntity& change) const {
        return local.collected ? local.collected->local_id
                               : map_cloud_id_to_local(maps_, change.entityKind, change.entityId);
    }

    // The local entity a conflict keeps beside the pulled change, when there is one.
    std::optional<LocalSyncEntity> local_entity(const LocalSide& local, const RemoteEntity& change) const {
        if (local.collected) return *local.collected;
        if (!local.pulled) return std::nullopt;
        const RemoteEntity& pulled = *local.pulled;
        return LocalSyncEntity{pulled.entityKind, local_id(local, change), pulled.entityId, pulled.contentHash,
                               pulled.payload};
    }

    // Deletions sort before upserts, so a page may bring an entity's newer deletion before an older
    // version of it; that version is gone on the service and must not come back here.
    static bool is_superseded(const RemoteEntity& change, const CloudSyncStateRow* state) {
        return state && state->server_revision > change.revision;
    }

    // The service's feed echoes what this database pushed; a change that is exactly the agreed
    // version brings no news even when the bank was edited again meanwhile.
    static bool is_own_echo(const RemoteEntity& change, const CloudSyncStateRow* state) {
        return state && (state->deleted != 0) == change.deleted && state->synced_hash == change.contentHash &&
               state->server_revision >= change.revision;
    }

    ApiResult<void> keep_conflict(const RemoteEntity& change, const std::string& key, const LocalSide& local) {
        const auto entity = local_entity(local, change);
        return keep_conflict(change, key, entity ? &*entity : nullptr);
    }

    ApiResult<void> keep_conflict(const RemoteEntity& change, const std::string& key, const LocalSyncEntity* local) {
        RETURN_IF_ERROR(
            record_sync_conflict(connection_, account_, change, kContentConflict, local, kPulledConflictMessage));
        if (open_content_.insert(key).second) ++counts_.conflicts;
        return record_state(change);
    }

    // The copy the decisions read follows the table, so that an entity met twice in one page is
    // decided on the state its first change left.
    ApiResult<void> record_state(const RemoteEntity& change) {
        RETURN_IF_ERROR(upsert_cloud_sync_state(connection_, account_, change));
        states_.insert_or_assign(entity_key(change.entityKind, change.entityId),
                                 CloudSyncStateRow{change.entityKind, change.entityId, change.revision,
                                                   change.deleted ? 1 : 0, change.contentHash});
        return {};
    }

    // False when the write waits for a parent and became a deferred apply.
    ApiResult<bool> write_under_savepoint(const RemoteEntity& change, const RemoteEntity& rewritten,
                                          const LocalSide& local) {
        RETURN_IF_ERROR(sql_run(connection_, "SAVEPOINT cloud_remote_entity_apply"));
        auto applied = apply_remote_entity(connection_, database_.paths, rewritten);
        if (applied) {
            RETURN_IF_ERROR(sql_run(connection_, "RELEASE SAVEPOINT cloud_remote_entity_apply"));
            return true;
        }
        RETURN_IF_ERROR(sql_run(connection_, "ROLLBACK TO SAVEPOINT cloud_remote_entity_apply"));
        RETURN_IF_ERROR(sql_run(connection_, "RELEASE SAVEPOINT cloud_remote_entity_apply"));
        if (!is_missing_parent(applied.error())) return std::unexpected(applied.error());
        const auto entity = local_entity(local, change);
        RETURN_IF_ERROR(record_sync_conflict(connection_, account_, change, kDeferredApply, entity ? &*entity : nullptr,
                                             deferred_apply_message(applied.error().message)));
        open_deferred_.insert(entity_key(change.entityKind, change.entityId));
        RETURN_IF_ERROR(record_state(change));
        return false;
    }

    db::Connection& connection_;
    const OpenDatabase& database_;
    std::string account_;
    LocalEntityMap local_;
    std::unordered_map<std::string, const RemoteEntity*> pulled_;  // the page outlives the applier
    const KeySet& merges_;
    PulledPageCounts& counts_;
    KeySet open_content_;
    KeySet open_deferred_;
    KeySet written_;
    SyncStates states_;
    EntityIdMappings maps_;
    bool resources_renamed_ = false;
};

// Each change's savepoint journals the pages its write touches; for the apply transaction that
// journal stays in memory instead of going page by page to a temporary file.
template <class Steps>
ApiResult<void> in_apply_transaction(db::ConnectionPool& pool, Steps&& steps) {
    ASSIGN_OR_RETURN(auto connection, checked(pool.acquire()));
    RETURN_IF_ERROR(sql_run(*connection, "PRAGMA temp_store = MEMORY"));
    auto applied = in_write_transaction(*connection, steps);
    // Outside any transaction now, so this cannot be refused; the pool's other users get the
    // connection as it was.
    (void)connection->execute("PRAGMA temp_store = DEFAULT");
    return applied;
}

ApiResult<void> store_cursor(db::Connection& connection, std::string_view account_id, std::int64_t cursor) {
    return sql_run(connection, kStoreCursor, account_id, cursor, current_time_ms());
}

}  // namespace

ApiResult<PulledPageCounts> apply_pulled_page(const OpenDatabase& database, std::string_view account_id,
                                              const PullResponse& page,
                                              const std::function<void()>& after_collection) {
    PulledPageCounts counts;
    counts.next_cursor = page.nextCursor;
    if (page.changes.empty()) {
        RETURN_IF_ERROR(in_write_transaction(*database.pool, [&](db::Connection& connection) {
            return store_cursor(connection, account_id, page.nextCursor);
        }));
        return counts;
    }
    ASSIGN_OR_RETURN(const KeySet merges, match_identities(database, account_id, page));
    counts.merged = merges.size();
    SyncStates states;
    {
        ASSIGN_OR_RETURN(auto connection, checked(database.pool->acquire()));
        ASSIGN_OR_RETURN(states, load_cloud_sync_states(*connection, account_id));
    }
    ASSIGN_OR_RETURN(auto local, collect_local_sync_entities_of(database, account_id, states, page.changes));
    if (after_collection) after_collection();
    RETURN_IF_ERROR(in_apply_transaction(*database.pool, [&](db::Connection& connection) -> ApiResult<void> {
        PageApplier applier(connection, database, account_id, std::move(local), merges, counts);
        RETURN_IF_ERROR(applier.load());
        for (const RemoteEntity& change : page.changes) RETURN_IF_ERROR(applier.apply(change));
        return store_cursor(connection, account_id, page.nextCursor);
    }));
    return counts;
}

}  // namespace kevrano::api::cloud::sync
