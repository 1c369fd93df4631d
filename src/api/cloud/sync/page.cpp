#include "api/cloud/sync/page.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "api/cloud/sync/apply.hpp"
#include "api/cloud/sync/blocked.hpp"
#include "api/cloud/sync/changed_questions.hpp"
#include "api/cloud/sync/checks.hpp"
#include "api/cloud/sync/conflict_views.hpp"
#include "api/cloud/sync/conflicts.hpp"
#include "api/cloud/sync/folds.hpp"
#include "api/cloud/sync/kinds.hpp"
#include "api/cloud/sync/local_entities.hpp"
#include "api/cloud/sync/mappings.hpp"
#include "api/cloud/sync/page_applier.hpp"
#include "api/cloud/sync/page_identities.hpp"
#include "api/cloud/sync/prepared_changes.hpp"
#include "api/cloud/sync/pulled_rules.hpp"
#include "api/cloud/sync/states.hpp"
#include "api/cloud/sync/unheld_changes.hpp"
#include "api/db_calls.hpp"
#include "base/result_macros.hpp"
#include "platform/file_replace.hpp"

namespace kevrano::api::cloud::sync {

ApiResult<void> PageApplier::load(std::span<const RemoteEntity> changes,
                                  std::span<const std::optional<std::string>> texts) {
    ASSIGN_OR_RETURN(auto open, list_open_conflict_rows(connection_, account_));
    open_content_ = std::move(open.content);
    open_deferred_ = std::move(open.deferred);
    // Given up on, yet still completed when what it waits for comes after all.
    for (const std::string& key : open.given_up) {
        open_content_.erase(key);
        open_deferred_.insert(key);
    }
    both_changed_ = std::move(open.both_changed);
    may_be_open_ = open_content_;
    may_be_open_.insert(open_deferred_.begin(), open_deferred_.end());
    ASSIGN_OR_RETURN(waited_from_, list_waiting_local_digests(connection_, account_));
    ASSIGN_OR_RETURN(pushed_, load_pushed_digests(connection_, account_));
    ASSIGN_OR_RETURN(prepared_, prepare_changes(connection_, changes, texts));
    // What this page brings filed under a duplicate is filed under the one local entity.
    for (const auto& [key, local_id] : identities_.duplicates) maps_.cloud_to_local.insert_or_assign(key, local_id);
    resources_renamed_ = renames_kind(maps_, kKindResource);
    const std::string resource_prefix = entity_key(kKindResource, "");
    resources_paired_otherwise_ =
        resources_renamed_ || std::ranges::any_of(maps_.local_to_cloud, [&](const auto& pair) {
            return pair.first.starts_with(resource_prefix) &&
                   std::string_view(pair.first).substr(resource_prefix.size()) != pair.second;
        });
    ASSIGN_OR_RETURN(digests_kept_, pulled_digests_may_be_kept(connection_, account_));
    if (clashes_ == ClashesAtEnd::may_wait) {
        ASSIGN_OR_RETURN(const auto waits, list_name_waits(connection_, account_));
        for (const RemoteEntity& wait : waits) name_waits_.insert(entity_key(wait.entityKind, wait.entityId));
    }
    return {};
}

ApiResult<void> PageApplier::apply(const RemoteEntity& change) {
    came_in_ = true;
    RETURN_IF_ERROR(decide(change));
    if (came_in_) ++counts_.pulled;
    return {};
}

ApiResult<void> PageApplier::finish() {
    at_page_end_ = true;
    std::ranges::stable_partition(at_page_end_changes_, [](const RemoteEntity* change) { return change->deleted; });
    for (const RemoteEntity* change : at_page_end_changes_) {
        if (decided_at_end_.insert(change).second) RETURN_IF_ERROR(decide(*change));
    }
    return {};
}

ApiResult<void> PageApplier::decide(const RemoteEntity& change) {
    const std::string key = entity_key(change.entityKind, change.entityId);
    const LocalSide local = local_side(key);
    const auto state_found = states_.find(key);
    const CloudSyncStateRow* state = state_found == states_.end() ? nullptr : &state_found->second;
    const bool deferred = open_deferred_.contains(key);
    const bool in_conflict = open_content_.contains(key);

    came_in_ = !is_superseded(change, state) && !behind_waiting_deletion(change, key);
    if (!came_in_) return {};
    if (identities_.revived.contains(key) ||
        (!change.deleted && state && state->deleted != 0 && state->server_revision < change.revision &&
         (change.entityKind == kKindTag || change.entityKind == kKindChapter))) {
        revived_.insert(key);
    }
    if (identities_.duplicates.contains(key)) {
        if (identities_.held_by_lower.contains(key) && waits_for_the_pull()) {
            name_waits_.insert(key);
            return wait(change, key, local, kNameWaitMessage);
        }
        return take_as_agreed(change, deferred);
    }
    // The page deletes it, and its row is another entity's now: none of its versions may touch that
    // row or hold a row open on it.
    if (identities_.handed_on.contains(key)) return take_as_agreed(change, deferred);
    // Its join with a row never synchronised waits for the whole pull, which may still delete it.
    if (identities_.joins_at_pull_end.contains(key)) {
        name_waits_.insert(key);
        return wait(change, key, local, kNameWaitMessage);
    }
    // One kept apart goes onto a row of its own even where its version is the one agreed on.
    const bool echo = !identities_.kept_apart.contains(key) && is_own_echo(change, state);
    came_in_ = in_conflict || deferred || !(echo || is_pushed_echo(change, key));
    if (!in_conflict && !deferred && echo) {
        // Sent twice or answered twice, the echo may come back under a newer revision: the
        // next push must be based on it.
        return state->server_revision < change.revision ? record_state(change) : ApiResult<void>{};
    }
    // A push the service applied whose answer was lost: edits saved since stay pending and go
    // out next, based on this revision.
    if (!in_conflict && !deferred && is_pushed_echo(change, key)) return record_state(change);
    const bool synced_alive = state && state->deleted == 0;
    const bool edited_while_waiting = deferred && edited_since_wait(key, local);
    bool may_overwrite = (deferred && !edited_while_waiting) || identities_.merges.contains(key) ||
                         (local ? synced_alive && state->synced_hash == local.content_hash() : !synced_alive);
    const bool equal = local ? !change.deleted && local.content_hash() == change.contentHash : change.deleted;
    if (!in_conflict && !may_overwrite && !equal && !edited_while_waiting) {
        ASSIGN_OR_RETURN(const Agreement agreed, agreement(change, local, synced_alive));
        // Nothing of the content changed on the cloud side: the local edit stays and goes out
        // next, based on this revision.
        if (agreed == Agreement::no_news) return record_state(change);
        may_overwrite = agreed == Agreement::same_content;
    }
    if (!in_conflict && may_overwrite && !equal && change.entityKind == kKindQuestion && local.collected) {
        ASSIGN_OR_RETURN(const bool asks, drops_link_to_tag_renamed_here(change, local));
        if (asks) return keep_conflict(change, key, local, kPulledConflictMessage);
    }
    if (in_conflict || (!may_overwrite && !equal)) {
        return keep_conflict(change, key, local,
                             edited_while_waiting ? kReplayConflictMessage : kPulledConflictMessage);
    }

    ASSIGN_OR_RETURN(const auto remapped, remap_payload_references_unless_same(change, maps_, resources_renamed_));
    const RemoteEntity& rewritten = remapped ? *remapped : change;
    if (!equal) {
        // The decision rests on a collection made before this transaction: an edit saved in
        // between must not be overwritten.
        if (local && !written_.contains(key)) {
            ASSIGN_OR_RETURN(auto now, collect_local_sync_entity(connection_, database_, maps_, states_,
                                                                 change.entityKind, local_id(local, change)));
            // A tag renamed earlier in the page rewrote the search text only: no edit.
            const bool edited =
                !now || (now->content_hash != local.content_hash() &&
                         !(now->payload && local.payload() && same_content(*now->payload, *local.payload())));
            if (edited) {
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

ApiResult<PageApplier::Agreement> PageApplier::agreement(const RemoteEntity& change, const LocalSide& local,
                                                         bool synced_alive) {
    if (change.deleted || !change.payload) return Agreement::none;
    const codec::Json* here = local.payload();
    const auto same = [&](const codec::Json& a, const codec::Json& b) {
        return same_content_here(change.entityKind, a, b, maps_);
    };
    if (here && same(*here, *change.payload)) return Agreement::same_content;
    if (!synced_alive) return Agreement::none;
    ASSIGN_OR_RETURN(const auto synced, read_synced_payload(connection_, account_, change.entityKind, change.entityId));
    if (!synced) return Agreement::none;
    if (same(*synced, *change.payload)) return Agreement::no_news;
    return here && same(*here, *synced) ? Agreement::same_content : Agreement::none;
}

namespace {

// The cloud ids of the tags a question payload links.
std::unordered_set<std::string> linked_tags(const codec::Json* payload) {
    std::unordered_set<std::string> ids;
    if (!payload || !payload->is_object()) return ids;
    const auto tags = payload->find("tags");
    if (tags == payload->end() || !tags->is_array()) return ids;
    for (const codec::Json& tag : *tags) {
        const auto id = tag.is_object() ? tag.find("tagId") : tag.end();
        if (tag.is_object() && id != tag.end() && id->is_string()) ids.insert(id->get<std::string>());
    }
    return ids;
}

}  // namespace

ApiResult<bool> PageApplier::drops_link_to_tag_renamed_here(const RemoteEntity& change, const LocalSide& local) {
    const auto pulled = linked_tags(change.payload ? &*change.payload : nullptr);
    // The links as the bank holds them: a collected question may carry its digest alone.
    ASSIGN_OR_RETURN(const auto links, sql_all<std::string>(connection_,
                                                             "SELECT tag_id FROM question_tags WHERE question_id = ?",
                                                             local_id(local, change)));
    for (const std::string& tag_here : links) {
        const std::string tag = map_local_id_to_cloud(maps_, kKindTag, tag_here);
        if (pulled.contains(tag)) continue;
        // Held here against its deletion elsewhere, which the question's version may carry out.
        ASSIGN_OR_RETURN(const auto deleted, read_cloud_deleted(connection_, account_, kKindTag, tag));
        if (deleted == std::optional<bool>(true)) return true;
        ASSIGN_OR_RETURN(const auto synced, read_synced_payload(connection_, account_, kKindTag, tag));
        if (!synced || !synced->is_object()) continue;
        ASSIGN_OR_RETURN(const auto here,
                         sql_optional<std::string>(connection_, "SELECT name_key FROM tags WHERE id = ?", tag_here));
        if (here && *here != synced->value("nameKey", std::string())) return true;
    }
    return false;
}

PageApplier::LocalSide PageApplier::local_side(const std::string& key) const {
    if (const auto found = pulled_.find(key); found != pulled_.end()) return {nullptr, found->second};
    if (const auto found = local_.find(key); found != local_.end()) return {&found->second, nullptr};
    return {};
}

std::string PageApplier::local_id(const LocalSide& local, const RemoteEntity& change) const {
    return local.collected ? local.collected->local_id
                           : map_cloud_id_to_local(maps_, change.entityKind, change.entityId);
}

bool PageApplier::edited_since_wait(const std::string& key, const LocalSide& local) const {
    if (!local.collected || written_.contains(key)) return false;
    const auto found = waited_from_.find(key);
    return found != waited_from_.end() && found->second != local.collected->content_hash;
}

std::optional<LocalSyncEntity> PageApplier::local_entity(const LocalSide& local, const RemoteEntity& change) const {
    if (local.collected) return *local.collected;
    if (!local.pulled) return std::nullopt;
    const RemoteEntity& pulled = *local.pulled;
    return LocalSyncEntity{pulled.entityKind, local_id(local, change), pulled.entityId, pulled.contentHash,
                           pulled.payload};
}

ApiResult<void> PageApplier::take_as_agreed(const RemoteEntity& change, bool deferred) {
    if (deferred) RETURN_IF_ERROR(resolve_deferred_apply(connection_, account_, change.entityKind, change.entityId));
    return record_state(change);
}

bool PageApplier::is_pushed_echo(const RemoteEntity& change, const std::string& key) const {
    const auto found = pushed_.find(key);
    return found != pushed_.end() && found->second == change.contentHash;
}

ApiResult<void> PageApplier::keep_conflict(const RemoteEntity& change, const std::string& key, const LocalSide& local,
                                           std::string_view message) {
    const auto entity = local_entity(local, change);
    return keep_conflict(change, key, entity ? &*entity : nullptr, message);
}

ApiResult<void> PageApplier::keep_conflict(const RemoteEntity& change, const std::string& key,
                                           const LocalSyncEntity* local, std::string_view message) {
    RETURN_IF_ERROR(record_conflict(change, key, kContentConflict, local, message));
    if (message == kPulledConflictMessage || message == kReplayConflictMessage) both_changed_.insert(key);
    if (open_content_.insert(key).second) {
        ++counts_.conflicts;
        counted_.insert(key);
    }
    return record_state(change);
}

ApiResult<void> PageApplier::record_conflict(const RemoteEntity& change, const std::string& key,
                                             std::string_view conflict_kind, const LocalSyncEntity* local,
                                             std::string_view message) {
    const bool none_open = may_be_open_.insert(key).second;
    if (none_open) return open_sync_conflict(connection_, account_, change, conflict_kind, local, message);
    return record_sync_conflict(connection_, account_, change, conflict_kind, local, message);
}

ApiResult<void> PageApplier::record_state(const RemoteEntity& change) {
    if (const auto* text = prepared_.synced_text(change)) {
        RETURN_IF_ERROR(upsert_cloud_sync_state(connection_, account_, change, *text));
    } else {
        RETURN_IF_ERROR(upsert_cloud_sync_state(connection_, account_, change));
    }
    if (pushed_.erase(entity_key(change.entityKind, change.entityId)) > 0) {
        RETURN_IF_ERROR(forget_pushed_digest(connection_, account_, change.entityKind, change.entityId));
    }
    states_.insert_or_assign(entity_key(change.entityKind, change.entityId),
                             CloudSyncStateRow{change.entityKind, change.entityId, change.revision,
                                               change.deleted ? 1 : 0, change.contentHash});
    return {};
}

namespace {

constexpr std::string_view kStoreCursor = R"(
    INSERT INTO cloud_sync_meta (account_id, pull_cursor, updated_at_ms) VALUES (?, ?, ?)
    ON CONFLICT(account_id) DO UPDATE SET pull_cursor = excluded.pull_cursor, updated_at_ms = excluded.updated_at_ms)";

// Each change's savepoint journals the pages its write touches; for the apply transaction that
// journal stays in memory instead of going page by page to a temporary file.
template <class Steps>
ApiResult<void> in_apply_transaction(db::ConnectionPool& pool, Steps&& steps) {
    ASSIGN_OR_RETURN(auto connection, checked(pool.acquire()));
    RETURN_IF_ERROR(sql_run(*connection, "PRAGMA temp_store = MEMORY"));
    std::optional<db::SqlError> failed;
    auto applied = detail::write_once(*connection, steps, &failed);
    // The page's steps take its state and cannot run twice; with the damaged keyword index marked
    // for its rebuild, the next sync's pull of the same page goes through.
    if (!applied && failed && db::reports_damage(*failed))
        (void)mark_search_index_for_repair(pool, *connection, *failed);
    // Outside any transaction now, so this cannot be refused; the pool's other users get the
    // connection as it was.
    (void)connection->execute("PRAGMA temp_store = DEFAULT");
    return applied;
}

// The keys whose every change of the page is the agreed version, with nothing open on them: the
// applier takes those as they are, on nothing the bank holds.
KeySet agreed_changes(KeySet open, const SyncStates& states, std::span<const RemoteEntity> changes) {
    KeySet agreed;
    for (const RemoteEntity& change : changes) {
        std::string key = entity_key(change.entityKind, change.entityId);
        const auto state = states.find(key);
        if (is_agreed_version(change, state == states.end() ? nullptr : &state->second) && !open.contains(key)) {
            agreed.insert(std::move(key));
        } else {
            open.insert(key);
            agreed.erase(key);
        }
    }
    return agreed;
}

ApiResult<void> store_cursor(db::Connection& connection, std::string_view account_id, std::int64_t cursor) {
    return sql_run(connection, kStoreCursor, account_id, cursor, current_time_ms());
}

}  // namespace

ApiResult<PulledPageCounts> apply_pulled_page(const OpenDatabase& database, std::string_view account_id,
                                              const PullResponse& page, const std::function<void()>& after_collection,
                                              ClashesAtEnd clashes, std::span<const std::optional<std::string>> payload_texts) {
    PulledPageCounts counts;
    counts.next_cursor = page.nextCursor;
    // What the page could not hold costs its own entities only.
    const auto set_apart = [&](db::Connection& connection) -> ApiResult<void> {
        ASSIGN_OR_RETURN(const std::uint64_t kept,
                         record_unheld_changes(connection, database, account_id, page.unheld));
        counts.conflicts += kept;
        return {};
    };
    if (page.changes.empty()) {
        RETURN_IF_ERROR(in_write_transaction(*database.pool, [&](db::Connection& connection) -> ApiResult<void> {
            RETURN_IF_ERROR(set_apart(connection));
            return store_cursor(connection, account_id, page.nextCursor);
        }));
        return counts;
    }
    const bool names_may_wait = clashes == ClashesAtEnd::may_wait && page.hasMore;
    ASSIGN_OR_RETURN(const PageIdentities identities, match_identities(database, account_id, page, names_may_wait));
    counts.merged = identities.merges.size();
    // Only a sync writes states and pairings, and it holds the operation lock: what the page is
    // decided on inside the apply transaction is what is read here.
    DecisionBasis basis;
    {
        ASSIGN_OR_RETURN(auto connection, checked(database.pool->acquire()));
        ASSIGN_OR_RETURN(basis.states, load_cloud_sync_states_of(*connection, account_id, page.changes));
        ASSIGN_OR_RETURN(basis.maps, load_cloud_entity_mappings_for_changes(*connection, account_id, page.changes));
    }
    KeySet undecided = identities.open_or_waiting;
    undecided.insert(identities.kept_apart.begin(), identities.kept_apart.end());
    const KeySet agreed = agreed_changes(std::move(undecided), basis.states, page.changes);
    ASSIGN_OR_RETURN(auto local,
                     collect_local_sync_entities_of(database, basis.maps, basis.states, page.changes, agreed));
    if (after_collection) after_collection();
    RETURN_IF_ERROR(in_apply_transaction(*database.pool, [&](db::Connection& connection) -> ApiResult<void> {
        PageApplier applier(connection, database, account_id, std::move(local), std::move(basis), identities, counts,
                            clashes, page.hasMore);
        RETURN_IF_ERROR(applier.load(page.changes, payload_texts));
        for (const RemoteEntity& change : page.changes) RETURN_IF_ERROR(applier.apply(change));
        RETURN_IF_ERROR(applier.finish());
        RETURN_IF_ERROR(set_apart(connection));
        return store_cursor(connection, account_id, page.nextCursor);
    }));
    return counts;
}

ApiResult<PulledPageCounts> apply_name_waits(const OpenDatabase& database, std::string_view account_id,
                                             std::int64_t cursor) {
    PullResponse waits;
    waits.nextCursor = cursor;
    {
        ASSIGN_OR_RETURN(auto connection, checked(database.pool->acquire()));
        ASSIGN_OR_RETURN(waits.changes, list_name_waits(*connection, account_id));
    }
    if (waits.changes.empty()) return PulledPageCounts{.next_cursor = cursor};
    sort_by_entity_kind(waits.changes);
    return apply_pulled_page(database, account_id, waits, {}, ClashesAtEnd::decide);
}

}  // namespace kevrano::api::cloud::sync
