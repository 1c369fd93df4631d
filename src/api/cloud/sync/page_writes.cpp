/*
 * Writes a decided change of a pulled page and settles what becomes of it when the write fails.
 * Each attempt runs in a savepoint, so a failed one leaves no rows behind, and the kind of fault
 * picks the outcome: postponement to the page's end, a recorded conflict or wait, a fold, or an
 * error for the caller. Some outcomes depend on at_page_end_, since a postponed change cannot be
 * postponed again. A name clash at the end may first decide another postponed change from within
 * this write; writing_, decided_at_end_ and stepped_aside_ carry the state between those nested
 * calls.
 */
#include "api/cloud/sync/page_applier.hpp"

#include <algorithm>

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
#include "api/cloud/sync/page_identities.hpp"
#include "api/cloud/sync/prepared_changes.hpp"
#include "api/cloud/sync/pulled_rules.hpp"
#include "api/cloud/sync/states.hpp"
#include "api/cloud/sync/unheld_changes.hpp"
#include "api/db_calls.hpp"
#include "base/ids.hpp"
#include "base/result_macros.hpp"
#include "platform/file_replace.hpp"

namespace kevrano::api::cloud::sync {

// True means the change was written. False from the branches here means it was postponed or
// recorded as a conflict or wait, which is no error; a fold gives its own answer.
ApiResult<bool> PageApplier::write_under_savepoint(const RemoteEntity& change, const RemoteEntity& rewritten,
                                                   const LocalSide& local) {
    // A tag's deletion would take its links along: links local questions hold keep it back as
    // their rows keep a chapter back.
    if (change.deleted && change.entityKind == kKindTag) {
        // The links are looked up by the local id in `rewritten`, while postponing and recording
        // go by the cloud id in `change`. During the page a linked tag is only postponed; at its
        // end, links that remain turn the deletion into a conflict.
        ASSIGN_OR_RETURN(const std::string linked, local_dependants(connection_, kKindTag, rewritten.entityId));
        if (!linked.empty() && !at_page_end_) return to_page_end(change);
        if (!linked.empty()) return hold_deletion(change, rewritten, local);
    }
    // A fault returned here has already been rolled back, so the branches below can record their
    // outcome in the same transaction.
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
        // Only the copy gets the other name. If it fails too, its own fault is dropped and the
        // first clash goes on through the branches below.
        RemoteEntity apart = rewritten;
        ASSIGN_OR_RETURN(apart.payload, with_name_apart(connection_, change.entityKind, *rewritten.payload));
        ASSIGN_OR_RETURN(const auto still, try_write(apart));
        if (!still) return true;
    }
    if (is_name_clash(error) && !at_page_end_) {
        at_page_end_changes_.push_back(&change);
        return false;
    }
    // At the page's end the order matters: first let a holder that is leaving the name go, then
    // wait if the rest of the pull may free it, then try a fold, and record a conflict only when
    // none of these settles it.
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
    // From here on the fault is a missing parent: for a deletion, rows still refer to the entity;
    // for a write, something it refers to is not here yet.
    if (!is_missing_parent(error)) return std::unexpected(error);
    // Rows that still use it may leave it later in the page (a fold moves a chapter's questions
    // after deleting it): held only if they stay, whatever order the page holds.
    if (change.deleted && change.entityKind == kKindChapter && !at_page_end_ &&
        !may_be_open_.contains(entity_key(change.entityKind, change.entityId))) {
        return to_page_end(change);
    }
    if (change.deleted) return hold_deletion(change, rewritten, local);
    RETURN_IF_ERROR(wait(change, key, local, deferred_apply_message(error.message)));
    return false;
}

// Always false, so that a caller can return it directly as "not written". The list holds a
// pointer, so the change must stay in place until the page's end has been worked through.
bool PageApplier::to_page_end(const RemoteEntity& change) {
    at_page_end_changes_.push_back(&change);
    if (change.deleted) {
        deletions_at_end_.insert_or_assign(entity_key(change.entityKind, change.entityId), change.revision);
    }
    return false;
}

// True only for a version older than the postponed deletion of the same entity: with a deletion at
// revision 7 waiting, revision 5 is behind it, while 7 and 8 are not.
bool PageApplier::behind_waiting_deletion(const RemoteEntity& change, const std::string& key) const {
    const auto found = deletions_at_end_.find(key);
    return found != deletions_at_end_.end() && found->second > change.revision;
}

// Holds only for an entity revived in this page. A failed lookup counts as no, which leaves the
// change to the ordinary clash handling instead of ending the run.
bool PageApplier::kept_against_holder(const RemoteEntity& change, const std::string& key) {
    if (!revived_.contains(key)) return false;
    const auto first = remap_payload_references(change, maps_);
    if (!first) return false;
    const auto holder = find_name_holder(connection_, account_, maps_, *first);
    return holder && *holder && holder_keeps_name(**holder, change.entityId);
}

// The key joins open_deferred_ only once the conflict row is recorded, so the set never names a
// wait that failed to be stored.
ApiResult<void> PageApplier::wait(const RemoteEntity& change, const std::string& key, const LocalSide& local,
                                  std::string_view message) {
    const auto entity = local_entity(local, change);
    RETURN_IF_ERROR(record_conflict(change, key, kDeferredApply, entity ? &*entity : nullptr, message));
    open_deferred_.insert(key);
    return record_state(change);
}

// Waiting spreads along a chain of names: if B waits for its name and still holds the one A wants,
// A waits as well, even on the last page. Under ClashesAtEnd::decide nothing waits.
ApiResult<bool> PageApplier::waits_for_whole_pull(const RemoteEntity& change) {
    if (clashes_ == ClashesAtEnd::decide) return false;
    ASSIGN_OR_RETURN(const auto first, remap_payload_references(change, maps_));
    ASSIGN_OR_RETURN(const auto holder, find_name_holder(connection_, account_, maps_, first));
    return holder && (more_pages_ || name_waits_.contains(entity_key(change.entityKind, holder->cloud_id)));
}

// Two layers of result: the outer error means the savepoint or digest statements failed, the inner
// one is why the entity was refused, and an empty inner one means it was written.
ApiResult<std::optional<ApiError>> PageApplier::try_write(const RemoteEntity& rewritten) {
    RETURN_IF_ERROR(sql_run(connection_, "SAVEPOINT cloud_remote_entity_apply"));
    bool as_pulled = false;
    auto applied = apply_remote_entity(connection_, database_.paths, rewritten, platform::system_file_ops(),
                                       prepared_.question(rewritten), digests_kept_ ? &as_pulled : nullptr);
    if (applied && as_pulled && names_itself(rewritten)) RETURN_IF_ERROR(keep_digest(rewritten));
    // ROLLBACK TO undoes the rows but leaves the savepoint open, so the RELEASE below is needed
    // after a failure as well as after a success.
    if (!applied) RETURN_IF_ERROR(sql_run(connection_, "ROLLBACK TO SAVEPOINT cloud_remote_entity_apply"));
    RETURN_IF_ERROR(sql_run(connection_, "RELEASE SAVEPOINT cloud_remote_entity_apply"));
    if (applied) return std::nullopt;
    return std::optional<ApiError>(std::move(applied.error()));
}

// Whether the ids in a written question read the same here and in the cloud, which must hold
// before its pulled digest is kept. One id that maps to another value is enough for false.
bool PageApplier::names_itself(const RemoteEntity& written) const {
    if (resources_paired_otherwise_ || !written.payload) return false;
    // The change itself was written, so its ids stood for themselves toward this bank; the
    // upload step rewrites them toward the service's, which must leave them alike too.
    if (!stays_toward_local_ids(written, maps_, resources_renamed_)) return false;
    // A missing or non-string member counts as different, never as nothing to compare.
    const auto same = [&](const codec::Json& object, std::string_view member, std::string_view kind) {
        const auto id = object.find(member);
        return id != object.end() && id->is_string() &&
               map_local_id_to_cloud(maps_, kind, id->get_ref<const std::string&>()) == *id;
    };
    // An empty list passes and an absent one fails: `tags` as [] is fine, but a payload with no
    // `tags` at all gets no digest.
    const auto all_same = [&](const codec::Json& object, std::string_view list, std::string_view member,
                              std::string_view kind) {
        const auto parts = object.find(list);
        return parts != object.end() && parts->is_array() &&
               std::ranges::all_of(*parts, [&](const codec::Json& part) {
                   return part.is_object() && same(part, member, kind);
               });
    };
    const codec::Json& p = *written.payload;
    return p.is_object() && same(p, "id", kKindQuestion) && same(p, "subjectId", kKindSubject) &&
           same(p, "chapterId", kKindChapter) && all_same(p, "tags", "tagId", kKindTag) &&
           all_same(p, "resourceRefs", "resourceId", kKindResource);
}

// Reuses the text prepared for the page when there is one and otherwise digests the payload, which
// must be present; names_itself has checked that before the call.
ApiResult<void> PageApplier::keep_digest(const RemoteEntity& written) {
    const auto* text = prepared_.synced_text(written);
    const std::string digest = text && *text ? base::sha256_hex(**text) : codec::content_digest(&*written.payload);
    return keep_pulled_question_digest(connection_, written.entityId, written.entityId, digest);
}

// Frees a name whose holder has a postponed write that gives it up, then tries again. Swapped
// names show the need: A wants B's name and B wants A's. A's write decides B first; B finds A
// already in writing_, moves A's name key aside and is written; then A takes the name B left.
ApiResult<bool> PageApplier::write_past_leaving_holder(const RemoteEntity& change, const RemoteEntity& rewritten) {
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
        // Marked before the nested call, so that the search inside it does not pick this change
        // again.
        decided_at_end_.insert(leaving);
        auto decided = decide(*leaving);
        // Taken out before the error check, so a failed decision does not leave the key marked as
        // being written.
        writing_.erase(key);
        RETURN_IF_ERROR(decided);
    }
    ASSIGN_OR_RETURN(const auto failed, try_write(rewritten));
    const auto aside = stepped_aside_.find(key);
    if (failed && aside != stepped_aside_.end()) {
        // This row's key was moved aside for another's write; when its own write fails it would
        // otherwise stay without its name key.
        RETURN_IF_ERROR(put_name_key_back(connection_, kind, aside->second.first, aside->second.second));
    }
    if (aside != stepped_aside_.end()) stepped_aside_.erase(aside);
    return !failed;
}

// Finds the holder's postponed version that moves it off the wanted place, or null when there is
// none. Deletions do not count.
ApiResult<const RemoteEntity*> PageApplier::waiting_write_leaving(const NameHolder& holder,
                                                                  const RemoteEntity& change) {
    const std::string holder_key = entity_key(change.entityKind, holder.cloud_id);
    ASSIGN_OR_RETURN(const std::string place, name_place(change, maps_));
    for (const RemoteEntity* waiting : at_page_end_changes_) {
        if (waiting->deleted || entity_key(waiting->entityKind, waiting->entityId) != holder_key) continue;
        // A change already decided is passed over, except while its write is still under way
        // further up the call chain: that is the swap case, where the holder's row can step aside.
        if (decided_at_end_.contains(waiting) && !writing_.contains(holder_key)) continue;
        ASSIGN_OR_RETURN(const std::string waiting_place, name_place(*waiting, maps_));
        // The place of a chapter includes its subject, so a chapter that keeps its name but moves
        // to another subject also leaves it.
        if (waiting_place != place) return waiting;
    }
    return nullptr;
}

// The message is built from the local row's id, while the conflict is kept under the cloud id.
ApiResult<bool> PageApplier::hold_deletion(const RemoteEntity& change, const RemoteEntity& rewritten,
                                           const LocalSide& local) {
    ASSIGN_OR_RETURN(const std::string message,
                     held_deletion_message(connection_, change.entityKind, rewritten.entityId));
    RETURN_IF_ERROR(keep_conflict(change, entity_key(change.entityKind, change.entityId), local, message));
    return false;
}

}  // namespace kevrano::api::cloud::sync
