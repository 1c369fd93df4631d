#include "api/cloud/sync/page.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "api/cloud/sync/apply.hpp"
#include "api/cloud/sync/blocked.hpp"
#include "api/cloud/sync/checks.hpp"
#include "api/cloud/sync/conflict_views.hpp"
#include "api/cloud/sync/conflicts.hpp"
#include "api/cloud/sync/folds.hpp"
#include "api/cloud/sync/kinds.hpp"
#include "api/cloud/sync/local_entities.hpp"
#include "api/cloud/sync/mappings.hpp"
#include "api/cloud/sync/page_identities.hpp"
#include "api/cloud/sync/prepared_changes.hpp"
#include "api/cloud/sync/pulled_rules.hpp"
#include "api/cloud/sync/states.hpp"
#include "api/cloud/sync/unheld_changes.hpp"
#include "api/db_calls.hpp"
#include "base/result_macros.hpp"
#include "platform/file_replace.hpp"

namespace kevrano::api::cloud::sync {

namespace {

constexpr std::string_view kStoreCursor = R"(
    INSERT INTO cloud_sync_meta (account_id, pull_cursor, updated_at_ms) VALUES (?, ?, ?)
    ON CONFLICT(account_id) DO UPDATE SET pull_cursor = excluded.pull_cursor, updated_at_ms = excluded.updated_at_ms)";

// The synchronised states of a page's keys and the pairings it is decided by.
struct DecisionBasis {
    SyncStates states;
    EntityIdMappings maps;
};

// Section B, one change at a time inside the apply transaction.
class PageApplier {
public:
    PageApplier(db::Connection& connection, const OpenDatabase& database, std::string_view account_id,
                LocalEntityMap local, DecisionBasis basis, const PageIdentities& identities, PulledPageCounts& counts,
                ClashesAtEnd clashes, bool more_pages)
        : connection_(connection),
          database_(database),
          account_(account_id),
          local_(std::move(local)),
          identities_(identities),
          counts_(counts),
          states_(std::move(basis.states)),
          maps_(std::move(basis.maps)),
          clashes_(clashes),
          more_pages_(more_pages) {}

    // What the page's changes are decided on besides its basis: the conflicts and the pushes.
    ApiResult<void> load(std::span<const RemoteEntity> changes, std::span<const std::optional<std::string>> texts) {
        ASSIGN_OR_RETURN(auto open, list_open_conflict_rows(connection_, account_));
        open_content_ = std::move(open.content);
        open_deferred_ = std::move(open.deferred);
        // Given up on, yet still completed when what it waits for comes after all.
        for (const std::string& key : open.given_up) {
            open_content_.erase(key);
            open_deferred_.insert(key);
        }
        may_be_open_ = open_content_;
        may_be_open_.insert(open_deferred_.begin(), open_deferred_.end());
        ASSIGN_OR_RETURN(waited_from_, list_waiting_local_digests(connection_, account_));
        ASSIGN_OR_RETURN(pushed_, load_pushed_digests(connection_, account_));
        ASSIGN_OR_RETURN(prepared_, prepare_changes(connection_, changes, texts));
        // What this page brings filed under a duplicate is filed under the one local entity.
        for (const auto& [key, local_id] : identities_.duplicates) maps_.cloud_to_local.insert_or_assign(key, local_id);
        resources_renamed_ = renames_kind(maps_, kKindResource);
        if (clashes_ == ClashesAtEnd::may_wait) {
            ASSIGN_OR_RETURN(const auto waits, list_name_waits(connection_, account_));
            for (const RemoteEntity& wait : waits) name_waits_.insert(entity_key(wait.entityKind, wait.entityId));
        }
        return {};
    }

    // Counted when it came in: this computer's own uploads coming back, and versions the page
    // already holds newer, bring nothing.
    ApiResult<void> apply(const RemoteEntity& change) {
        came_in_ = true;
        RETURN_IF_ERROR(decide(change));
        if (came_in_) ++counts_.pulled;
        return {};
    }

    // What waits for the rest of its page: a tag deletion (sorted before the questions that may
    // drop the link) and a write whose name a local row still holds (a later change may rename it).
    // The deletions go first, so that a write meets a holder whose deletion is held as deleted, as
    // it meets a chapter's, whatever order the service fed the two in.
    ApiResult<void> finish() {
        at_page_end_ = true;
        std::ranges::stable_partition(at_page_end_changes_, [](const RemoteEntity* change) { return change->deleted; });
        for (const RemoteEntity* change : at_page_end_changes_) {
            if (decided_at_end_.insert(change).second) RETURN_IF_ERROR(decide(*change));
        }
        return {};
    }

private:
    ApiResult<void> decide(const RemoteEntity& change) {
        const std::string key = entity_key(change.entityKind, change.entityId);
        const LocalSide local = local_side(key);
        const auto state_found = states_.find(key);
        const CloudSyncStateRow* state = state_found == states_.end() ? nullptr : &state_found->second;
        const bool deferred = open_deferred_.contains(key);
        const bool in_conflict = open_content_.contains(key);

        came_in_ = !is_superseded(change, state);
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

    // The local side of a key as the decisions see it: collected before the transaction, or left
    // by an earlier change of this page, which stands for itself instead of a copy of its payload.
    struct LocalSide {
        const LocalSyncEntity* collected = nullptr;
        const RemoteEntity* pulled = nullptr;

        explicit operator bool() const { return collected || pulled; }
        const std::string& content_hash() const { return pulled ? pulled->contentHash : collected->content_hash; }
        // In cloud ids; none for an image the service already holds.
        const codec::Json* payload() const {
            const std::optional<codec::Json>* held = pulled      ? &pulled->payload
                                                     : collected ? &collected->payload
                                                                 : nullptr;
            return held && *held ? &**held : nullptr;
        }
    };

    enum class Agreement { none, same_content, no_news };

    // Versions that differ only in times, counters, the names of their tags or the cloud id of a tag
    // or chapter whose row here went on as another one (two of one name became one) are no
    // conflict: the pulled one holds the local content, or the local one that last agreed on (both
    // are written over), or the pulled one brings nothing new (the local edit stays).
    ApiResult<Agreement> agreement(const RemoteEntity& change, const LocalSide& local, bool synced_alive) {
        if (change.deleted || !change.payload) return Agreement::none;
        const codec::Json* here = local.payload();
        const auto same = [&](const codec::Json& a, const codec::Json& b) {
            return same_content_here(change.entityKind, a, b, maps_);
        };
        if (here && same(*here, *change.payload)) return Agreement::same_content;
        if (!synced_alive) return Agreement::none;
        ASSIGN_OR_RETURN(const auto synced,
                         read_synced_payload(connection_, account_, change.entityKind, change.entityId));
        if (!synced) return Agreement::none;
        if (same(*synced, *change.payload)) return Agreement::no_news;
        return here && same(*here, *synced) ? Agreement::same_content : Agreement::none;
    }

    LocalSide local_side(const std::string& key) const {
        if (const auto found = pulled_.find(key); found != pulled_.end()) return {nullptr, found->second};
        if (const auto found = local_.find(key); found != local_.end()) return {&found->second, nullptr};
        return {};
    }

    std::string local_id(const LocalSide& local, const RemoteEntity& change) const {
        return local.collected ? local.collected->local_id
                               : map_cloud_id_to_local(maps_, change.entityKind, change.entityId);
    }

    // A wait may overwrite the local entity it met, never an edit saved here since.
    bool edited_since_wait(const std::string& key, const LocalSide& local) const {
        if (!local.collected || written_.contains(key)) return false;
        const auto found = waited_from_.find(key);
        return found != waited_from_.end() && found->second != local.collected->content_hash;
    }

    // The local entity a conflict keeps beside the pulled change, when there is one.
    std::optional<LocalSyncEntity> local_entity(const LocalSide& local, const RemoteEntity& change) const {
        if (local.collected) return *local.collected;
        if (!local.pulled) return std::nullopt;
        const RemoteEntity& pulled = *local.pulled;
        return LocalSyncEntity{pulled.entityKind, local_id(local, change), pulled.entityId, pulled.contentHash,
                               pulled.payload};
    }

    // A duplicate is neither written nor a conflict: its state is kept as the service holds it, so
    // that the push deletes it on the service while the local entity stays with the lower id.
    ApiResult<void> take_as_agreed(const RemoteEntity& change, bool deferred) {
        if (deferred) RETURN_IF_ERROR(resolve_deferred_apply(connection_, account_, change.entityKind, change.entityId));
        return record_state(change);
    }

    // Deletions sort before upserts, so a page may bring an entity's newer deletion before an older
    // version of it; that version is gone on the service and must not come back here.
    static bool is_superseded(const RemoteEntity& change, const CloudSyncStateRow* state) {
        return state && state->server_revision > change.revision;
    }

    // The service's feed echoes what this database pushed; a change that is exactly the agreed
    // version brings no news even when the bank was edited again meanwhile, whatever its revision.
    static bool is_own_echo(const RemoteEntity& change, const CloudSyncStateRow* state) {
        return is_agreed_version(change, state);
    }

    bool is_pushed_echo(const RemoteEntity& change, const std::string& key) const {
        const auto found = pushed_.find(key);
        return found != pushed_.end() && found->second == change.contentHash;
    }

    ApiResult<void> keep_conflict(const RemoteEntity& change, const std::string& key, const LocalSide& local,
                                  std::string_view message = kPulledConflictMessage) {
        const auto entity = local_entity(local, change);
        return keep_conflict(change, key, entity ? &*entity : nullptr, message);
    }

    ApiResult<void> keep_conflict(const RemoteEntity& change, const std::string& key, const LocalSyncEntity* local,
                                  std::string_view message = kPulledConflictMessage) {
        RETURN_IF_ERROR(record_conflict(change, key, kContentConflict, local, message));
        if (open_content_.insert(key).second) {
            ++counts_.conflicts;
            counted_.insert(key);
        }
        return record_state(change);
    }

    // Only the page's own conflicts can open rows while it is applied, so an entity in none of
    // the page's open sets needs no look for its open row.
    ApiResult<void> record_conflict(const RemoteEntity& change, const std::string& key, std::string_view conflict_kind,
                                    const LocalSyncEntity* local, std::string_view message) {
        const bool none_open = may_be_open_.insert(key).second;
        if (none_open) return open_sync_conflict(connection_, account_, change, conflict_kind, local, message);
        return record_sync_conflict(connection_, account_, change, conflict_kind, local, message);
    }

    // The copy the decisions read follows the table, so that an entity met twice in one page is
    // decided on the state its first change left.
    // A pulled version also settles what was last pushed of the entity: it is that push, or what
    // the service holds instead of it or after it.
    ApiResult<void> record_state(const RemoteEntity& change) {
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

    // False when the write waits for a parent and became a deferred apply, or is held back as a
    // conflict: a name another local entity holds, or a deletion of what local rows still use.
    ApiResult<bool> write_under_savepoint(const RemoteEntity& change, const RemoteEntity& rewritten,
                                          const LocalSide& local) {
        // A tag's deletion would take its links along: links local questions hold keep it back as
        // their rows keep a chapter back.
        if (change.deleted && change.entityKind == kKindTag) {
            ASSIGN_OR_RETURN(const std::string linked, local_dependants(connection_, kKindTag, rewritten.entityId));
            if (!linked.empty() && !at_page_end_) {
                at_page_end_changes_.push_back(&change);
                return false;
            }
            if (!linked.empty()) return hold_deletion(change, rewritten, local);
        }
        ASSIGN_OR_RETURN(const auto failed, try_write(rewritten));
        if (!failed) return true;
        const ApiError& error = *failed;
        const std::string key = entity_key(change.entityKind, change.entityId);
        if (is_refused_version(error)) {
            RETURN_IF_ERROR(keep_conflict(change, key, local, error.message));
            return false;
        }
        // Kept against its fold: under a name set apart, alike on every computer, which the push
        // then sends.
        if (is_name_clash(error) && (identities_.kept_apart.contains(key) || kept_against_holder(change, key))) {
            RemoteEntity apart = rewritten;
            ASSIGN_OR_RETURN(apart.payload, with_name_apart(connection_, change.entityKind, *rewritten.payload));
            ASSIGN_OR_RETURN(const auto still, try_write(apart));
            if (!still) return true;
        }
        if (is_name_clash(error) && !at_page_end_) {
            at_page_end_changes_.push_back(&change);
            return false;
        }
        if (is_name_clash(error)) {
            ASSIGN_OR_RETURN(const bool passed, write_past_leaving_holder(change, rewritten));
            if (passed) return true;
            ASSIGN_OR_RETURN(const bool waits, waits_for_whole_pull(change));
            if (waits) {
                RETURN_IF_ERROR(wait(change, key, local, kNameWaitMessage));
                name_waits_.insert(key);
                return false;
            }
            ASSIGN_OR_RETURN(const auto folded, fold_name_clash(change));
            if (folded) return *folded;
            RETURN_IF_ERROR(keep_conflict(change, key, local, kNameClashMessage));
            return false;
        }
        if (!is_missing_parent(error)) return std::unexpected(error);
        if (change.deleted) return hold_deletion(change, rewritten, local);
        RETURN_IF_ERROR(wait(change, key, local, deferred_apply_message(error.message)));
        return false;
    }

    // Alive again after its deletion (a teacher kept it elsewhere) under the name of a lower live
    // one: folding it into that one would undo the keep, whatever order the computers sync in.
    bool kept_against_holder(const RemoteEntity& change, const std::string& key) {
        if (!revived_.contains(key)) return false;
        const auto first = remap_payload_references(change, maps_);
        if (!first) return false;
        const auto holder = find_name_holder(connection_, account_, maps_, *first);
        return holder && *holder && holder_keeps_name(**holder, change.entityId);
    }

    // The pulled version waits as a deferred apply; the state moves on to it, so the push holds
    // the entity back until the wait is settled.
    ApiResult<void> wait(const RemoteEntity& change, const std::string& key, const LocalSide& local,
                         std::string_view message) {
        const auto entity = local_entity(local, change);
        RETURN_IF_ERROR(record_conflict(change, key, kDeferredApply, entity ? &*entity : nullptr, message));
        open_deferred_.insert(key);
        return record_state(change);
    }

    bool waits_for_the_pull() const { return clashes_ == ClashesAtEnd::may_wait && more_pages_; }

    // A later page may rename the chapter or tag holding the name away, or the holder's own
    // rename is waiting for the rest of the pull (names passed round over several pages): the
    // clash is decided once the whole pull is in, on the bank it leaves.
    ApiResult<bool> waits_for_whole_pull(const RemoteEntity& change) {
        if (clashes_ == ClashesAtEnd::decide) return false;
        ASSIGN_OR_RETURN(const auto first, remap_payload_references(change, maps_));
        ASSIGN_OR_RETURN(const auto holder, find_name_holder(connection_, account_, maps_, first));
        return holder && (more_pages_ || name_waits_.contains(entity_key(change.entityKind, holder->cloud_id)));
    }

    // The write's own failure, if any; the savepoint's steps failing are an error of their own.
    ApiResult<std::optional<ApiError>> try_write(const RemoteEntity& rewritten) {
        RETURN_IF_ERROR(sql_run(connection_, "SAVEPOINT cloud_remote_entity_apply"));
        auto applied = apply_remote_entity(connection_, database_.paths, rewritten, platform::system_file_ops(),
                                           prepared_.question(rewritten));
        if (!applied) RETURN_IF_ERROR(sql_run(connection_, "ROLLBACK TO SAVEPOINT cloud_remote_entity_apply"));
        RETURN_IF_ERROR(sql_run(connection_, "RELEASE SAVEPOINT cloud_remote_entity_apply"));
        if (applied) return std::nullopt;
        return std::optional<ApiError>(std::move(applied.error()));
    }

    // A name held by a row whose own write waiting at the page's end leaves it is no clash: that
    // write goes first. Rows swapping names meet each other; the one being written then steps
    // aside until its own write comes back to it. True when the pulled version was written.
    ApiResult<bool> write_past_leaving_holder(const RemoteEntity& change, const RemoteEntity& rewritten) {
        const std::string_view kind = change.entityKind;
        ASSIGN_OR_RETURN(const auto first, remap_payload_references(change, maps_));
        ASSIGN_OR_RETURN(const auto holder, find_name_holder(connection_, account_, maps_, first));
        if (!holder) return false;
        ASSIGN_OR_RETURN(const RemoteEntity* leaving, waiting_write_leaving(*holder, change));
        if (!leaving) return false;
        const std::string key = entity_key(kind, change.entityId);
        const std::string holder_key = entity_key(kind, holder->cloud_id);
        if (writing_.contains(holder_key)) {
            ASSIGN_OR_RETURN(std::string name_key, move_name_key_aside(connection_, kind, holder->local_id));
            stepped_aside_.insert_or_assign(holder_key, std::pair{holder->local_id, std::move(name_key)});
        } else {
            writing_.insert(key);
            decided_at_end_.insert(leaving);
            auto decided = decide(*leaving);
            writing_.erase(key);
            RETURN_IF_ERROR(decided);
        }
        ASSIGN_OR_RETURN(const auto failed, try_write(rewritten));
        const auto aside = stepped_aside_.find(key);
        if (failed && aside != stepped_aside_.end()) {
            RETURN_IF_ERROR(put_name_key_back(connection_, kind, aside->second.first, aside->second.second));
        }
        if (aside != stepped_aside_.end()) stepped_aside_.erase(aside);
        return !failed;
    }

    // The holder's write of this page, not yet decided or being written, that gives it another name.
    ApiResult<const RemoteEntity*> waiting_write_leaving(const NameHolder& holder, const RemoteEntity& change) {
        const std::string holder_key = entity_key(change.entityKind, holder.cloud_id);
        ASSIGN_OR_RETURN(const std::string place, name_place(change, maps_));
        for (const RemoteEntity* waiting : at_page_end_changes_) {
            if (waiting->deleted || entity_key(waiting->entityKind, waiting->entityId) != holder_key) continue;
            if (decided_at_end_.contains(waiting) && !writing_.contains(holder_key)) continue;
            ASSIGN_OR_RETURN(const std::string waiting_place, name_place(*waiting, maps_));
            if (waiting_place != place) return waiting;
        }
        return nullptr;
    }

    // A chapter or tag whose name another local row holds: the two rows become one, as every
    // computer makes them. True when the pulled version was written (it keeps the name), false when
    // it is the other's duplicate (agreed, never written); none when nothing holds the name.
    ApiResult<std::optional<bool>> fold_name_clash(const RemoteEntity& change) {
        if (change.entityKind == kKindQuestionType) return keep_types_apart(change);
        ASSIGN_OR_RETURN(const auto first, remap_payload_references(change, maps_));
        ASSIGN_OR_RETURN(const auto holder, find_name_holder(connection_, account_, maps_, first));
        if (!holder) return std::nullopt;
        // A live holder whose own change waits for the teacher may hold the name here only:
        // folding now would take the pulled entity away on the service, where nothing else may
        // bear its name.
        if (holder->live && open_content_.contains(entity_key(change.entityKind, holder->cloud_id))) {
            return std::nullopt;
        }
        // The holder came back against the fold that would take its row: it keeps a row of its own
        // under a name set apart, and the pulled one takes the name.
        if (revived_.contains(entity_key(change.entityKind, holder->cloud_id)) &&
            !holder_keeps_name(*holder, change.entityId)) {
            return set_holder_apart(change, holder->local_id);
        }
        // A fold that cannot be made leaves the clash to the teacher, as before.
        const EntityIdMappings before = maps_;
        RETURN_IF_ERROR(sql_run(connection_, "SAVEPOINT cloud_name_fold"));
        auto folded = fold_onto(change, first.entityId, *holder);
        if (folded) {
            RETURN_IF_ERROR(sql_run(connection_, "RELEASE SAVEPOINT cloud_name_fold"));
            return std::optional<bool>(*folded);
        }
        RETURN_IF_ERROR(sql_run(connection_, "ROLLBACK TO SAVEPOINT cloud_name_fold"));
        RETURN_IF_ERROR(sql_run(connection_, "RELEASE SAVEPOINT cloud_name_fold"));
        maps_ = before;
        return std::nullopt;
    }

    // The holder under a name set apart, then the pulled version written.
    ApiResult<std::optional<bool>> set_holder_apart(const RemoteEntity& change, const std::string& holder) {
        ASSIGN_OR_RETURN(const auto rewritten, remap_payload_references(change, maps_));
        return written_apart([&]() -> ApiResult<void> {
            RETURN_IF_ERROR(rename_local_row_apart(connection_, change.entityKind, holder));
            return apply_remote_entity(connection_, database_.paths, rewritten);
        });
    }

    // True when the pulled type was written beside the one holding its name; none when nothing
    // holds it or the two cannot be kept apart (another of its keys is taken too).
    ApiResult<std::optional<bool>> keep_types_apart(const RemoteEntity& change) {
        ASSIGN_OR_RETURN(const auto holder, question_type_holding_name(connection_, change));
        if (!holder) return std::nullopt;
        ASSIGN_OR_RETURN(const bool holder_builtin, is_builtin_question_type(connection_, *holder));
        RemoteEntity apart = change;
        return written_apart([&]() -> ApiResult<void> {
            if (pulled_type_moves_aside(*holder, holder_builtin, change)) {
                ASSIGN_OR_RETURN(apart.payload, with_name_apart(connection_, kKindQuestionType, *change.payload));
            } else {
                RETURN_IF_ERROR(rename_local_row_apart(connection_, kKindQuestionType, *holder));
            }
            return apply_remote_entity(connection_, database_.paths, apart);
        });
    }

    // Two entities of one name kept apart by `steps` under a savepoint: true when they wrote the
    // pulled version, none when a name is still taken (nothing of them stays).
    template <class Steps>
    ApiResult<std::optional<bool>> written_apart(Steps&& steps) {
        RETURN_IF_ERROR(sql_run(connection_, "SAVEPOINT cloud_name_fold"));
        auto written = steps();
        if (written) {
            RETURN_IF_ERROR(sql_run(connection_, "RELEASE SAVEPOINT cloud_name_fold"));
            return std::optional<bool>(true);
        }
        RETURN_IF_ERROR(sql_run(connection_, "ROLLBACK TO SAVEPOINT cloud_name_fold"));
        RETURN_IF_ERROR(sql_run(connection_, "RELEASE SAVEPOINT cloud_name_fold"));
        if (!is_name_clash(written.error())) return std::unexpected(written.error());
        return std::nullopt;
    }

    // `own` is the pulled entity's local id.
    ApiResult<bool> fold_onto(const RemoteEntity& change, const std::string& own, const NameHolder& holder) {
        const std::string_view kind = change.entityKind;
        const std::string key = entity_key(kind, change.entityId);
        ASSIGN_OR_RETURN(const bool own_row, local_row_exists(connection_, kind, own));
        if (holder_keeps_name(holder, change.entityId)) {
            if (own_row) {
                RETURN_IF_ERROR(fold_row(kind, own, holder.local_id));
            } else {
                maps_.cloud_to_local.insert_or_assign(key, holder.local_id);
            }
            RETURN_IF_ERROR(take_as_agreed(change, open_deferred_.contains(key)));
            return false;
        }
        if (own_row) {
            RETURN_IF_ERROR(fold_row(kind, holder.local_id, own));
        } else {
            RETURN_IF_ERROR(take_over_row(change, holder));
        }
        ASSIGN_OR_RETURN(const auto rewritten, remap_payload_references(change, maps_));
        RETURN_IF_ERROR(apply_remote_entity(connection_, database_.paths, rewritten));
        return true;
    }

    ApiResult<void> fold_row(std::string_view kind, const std::string& from, const std::string& to) {
        forget_local(kind, map_local_id_to_cloud(maps_, kind, from));
        return fold_local_entity(connection_, account_, kind, from, to, maps_);
    }

    // The pulled entity has no row here yet: the row holding its name becomes its row, and the
    // cloud id that row stood for has none left (the push deletes it where the service holds it).
    ApiResult<void> take_over_row(const RemoteEntity& change, const NameHolder& holder) {
        const std::string_view kind = change.entityKind;
        forget_local(kind, holder.cloud_id);
        RETURN_IF_ERROR(drop_mapping_of_cloud(connection_, account_, kind, change.entityId));
        RETURN_IF_ERROR(drop_mapping_of_local(connection_, account_, kind, holder.local_id));
        RETURN_IF_ERROR(close_open_rows_of(connection_, account_, kind, holder.cloud_id));
        RETURN_IF_ERROR(save_cloud_entity_mapping(connection_, account_, kind, holder.local_id, change.entityId));
        insert_by_entity_key(maps_, kind, holder.local_id, change.entityId);
        // Later changes of the page filed under the other id find the row it folded into (not saved).
        if (holder.cloud_id != change.entityId) {
            maps_.cloud_to_local.insert_or_assign(entity_key(kind, holder.cloud_id), holder.local_id);
        }
        return {};
    }

    // A cloud id whose local row went in a fold: what the decisions kept of it.
    void forget_local(std::string_view kind, const std::string& cloud_id) {
        const std::string key = entity_key(kind, cloud_id);
        local_.erase(key);
        pulled_.erase(key);
        open_content_.erase(key);
        open_deferred_.erase(key);
        if (counted_.erase(key) > 0) --counts_.conflicts;
    }

    // No page can bring what would let this deletion through: the teacher decides.
    ApiResult<bool> hold_deletion(const RemoteEntity& change, const RemoteEntity& rewritten, const LocalSide& local) {
        ASSIGN_OR_RETURN(const std::string message,
                         held_deletion_message(connection_, change.entityKind, rewritten.entityId));
        RETURN_IF_ERROR(keep_conflict(change, entity_key(change.entityKind, change.entityId), local, message));
        return false;
    }

    db::Connection& connection_;
    const OpenDatabase& database_;
    std::string account_;
    LocalEntityMap local_;
    std::unordered_map<std::string, const RemoteEntity*> pulled_;  // the page outlives the applier
    const PageIdentities& identities_;
    PulledPageCounts& counts_;
    KeySet open_content_;
    KeySet open_deferred_;
    KeySet may_be_open_;  // open rows at the start, and every key given one since
    std::unordered_map<std::string, std::string> waited_from_;  // the local digest each wait began on
    KeySet written_;
    KeySet counted_;  // conflicts this page counted
    SyncStates states_;
    PushedDigests pushed_;
    EntityIdMappings maps_;
    PreparedChanges prepared_;
    bool resources_renamed_ = false;
    bool at_page_end_ = false;
    bool came_in_ = false;
    std::vector<const RemoteEntity*> at_page_end_changes_;
    std::unordered_set<const RemoteEntity*> decided_at_end_;
    KeySet writing_;  // waiting writes whose name's holder goes first
    // Rows whose name key stepped aside for a swap, by entity key: the row and the key it had.
    std::unordered_map<std::string, std::pair<std::string, std::string>> stepped_aside_;
    ClashesAtEnd clashes_;
    bool more_pages_;    // later pages of the same pull follow this one
    KeySet name_waits_;  // entities whose pulled version waits for the whole pull over its name
    KeySet revived_;     // tags and chapters pulled alive after a deletion this bank had heard of
};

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
    if (!applied && failed && db::reports_index_damage(*failed))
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
        ASSIGN_OR_RETURN(const std::uint64_t kept, record_unheld_changes(connection, database, account_id, page.unheld));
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
    ASSIGN_OR_RETURN(const PageIdentities identities, match_identities(database, account_id, page));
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
