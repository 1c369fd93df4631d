#include "api/cloud/sync/page_applier.hpp"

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

template <class Steps>
ApiResult<std::optional<bool>> PageApplier::written_apart(Steps&& steps) {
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

ApiResult<std::optional<bool>> PageApplier::fold_name_clash(const RemoteEntity& change) {
    if (change.entityKind == kKindQuestionType) return keep_types_apart(change);
    ASSIGN_OR_RETURN(const auto first, remap_payload_references(change, maps_));
    ASSIGN_OR_RETURN(const auto holder, find_name_holder(connection_, account_, maps_, first));
    if (!holder) return std::nullopt;
    // A holder whose own change waits for the teacher may hold the name here only: folding now
    // would take the pulled entity away on the service, where nothing else may bear its name, or
    // (a deleted one met by an edit here) lose that edit with the row the teacher has yet to settle.
    // The pulled one takes a name set apart instead of a row of its own, whose keeping of "the local
    // version" would delete it everywhere.
    const std::string holder_key = entity_key(change.entityKind, holder->cloud_id);
    if (open_content_.contains(holder_key) && (holder->live || both_changed_.contains(holder_key))) {
        return set_pulled_apart(first);
    }
    // The holder came back against the fold that would take its row: it keeps a row of its own
    // under a name set apart, and the pulled one takes the name.
    if (revived_.contains(entity_key(change.entityKind, holder->cloud_id)) &&
        !holder_keeps_name(*holder, change.entityId)) {
        return set_holder_apart(change, holder->local_id);
    }
    // Renamed or edited since it was made, or the holder bears the name by a rename here not sent
    // yet: a fold into a live holder would lose one of those acts once either name moves on, so the
    // pulled one takes a name set apart.
    if (holder->live) {
        ASSIGN_OR_RETURN(bool apart, changed_since_made(change));
        if (!apart) {
            ASSIGN_OR_RETURN(apart, agreed_under_another_name(connection_, account_, change, holder->cloud_id));
        }
        if (apart) return set_pulled_apart(first);
    }
    // A subject with no row here yet becomes one with the holder as a page of its own would have
    // matched it, whatever else the page holds; one whose row is here would bring its chapters
    // along, which only the teacher can sort out.
    if (change.entityKind == kKindSubject) {
        ASSIGN_OR_RETURN(const bool own_row, local_row_exists(connection_, kKindSubject, first.entityId));
        if (own_row) return std::nullopt;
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

ApiResult<std::optional<bool>> PageApplier::set_holder_apart(const RemoteEntity& change, const std::string& holder) {
    ASSIGN_OR_RETURN(const auto rewritten, remap_payload_references(change, maps_));
    return written_apart([&]() -> ApiResult<void> {
        RETURN_IF_ERROR(rename_local_row_apart(connection_, change.entityKind, holder));
        return apply_remote_entity(connection_, database_.paths, rewritten);
    });
}

ApiResult<bool> PageApplier::changed_since_made(const RemoteEntity& change) {
    // Any version after its first: every computer tells that alike from the pulled version alone.
    if (change.revision > 1) return true;
    return agreed_under_another_name(connection_, account_, change, change.entityId);
}

ApiResult<std::optional<bool>> PageApplier::set_pulled_apart(const RemoteEntity& rewritten) {
    RemoteEntity apart = rewritten;
    return written_apart([&]() -> ApiResult<void> {
        ASSIGN_OR_RETURN(apart.payload, with_name_apart(connection_, rewritten.entityKind, *rewritten.payload));
        return apply_remote_entity(connection_, database_.paths, apart);
    });
}

ApiResult<std::optional<bool>> PageApplier::keep_types_apart(const RemoteEntity& change) {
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

ApiResult<bool> PageApplier::fold_onto(const RemoteEntity& change, const std::string& own, const NameHolder& holder) {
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

ApiResult<void> PageApplier::fold_row(std::string_view kind, const std::string& from, const std::string& to) {
    forget_local(kind, map_local_id_to_cloud(maps_, kind, from));
    return fold_local_entity(connection_, account_, kind, from, to, maps_);
}

ApiResult<void> PageApplier::take_over_row(const RemoteEntity& change, const NameHolder& holder) {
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

void PageApplier::forget_local(std::string_view kind, const std::string& cloud_id) {
    const std::string key = entity_key(kind, cloud_id);
    local_.erase(key);
    pulled_.erase(key);
    open_content_.erase(key);
    open_deferred_.erase(key);
    both_changed_.erase(key);
    if (counted_.erase(key) > 0) --counts_.conflicts;
}

}  // namespace kevrano::api::cloud::sync
