#include "api/cloud/sync/unheld_changes.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "api/cloud/sync/conflicts.hpp"
#include "api/cloud/sync/kinds.hpp"
#include "api/cloud/sync/local_entities.hpp"
#include "api/cloud/sync/mappings.hpp"
#include "api/cloud/sync/page_reader.hpp"
#include "api/cloud/sync/pulled_rules.hpp"
#include "api/cloud/sync/states.hpp"
#include "api/db_calls.hpp"
#include "base/result_macros.hpp"
#include "platform/fault_log.hpp"

namespace kevrano::api::cloud::sync {

namespace {

constexpr std::string_view kReasonMember = "unheld";
constexpr std::string_view kSyncedRevision =
    "SELECT server_revision FROM cloud_sync_state WHERE account_id = ? AND entity_kind = ? AND entity_id = ?";

bool names_an_entity(const RemoteEntity& entity) {
    return is_sync_kind(entity.entityKind) && !entity.entityId.empty() && entity.revision >= 1 &&
           entity.changeCursor >= 1;
}

// The cloud version as this computer keeps it: the reason alone, hashed as it is kept, so that it
// reads back as any stored version does.
RemoteEntity stand_in(const UnheldChange& change) {
    RemoteEntity entity = change.entity;
    entity.deleted = false;
    entity.payload = codec::Json{{std::string(kReasonMember), change.reason}};
    entity.contentHash = codec::content_digest(&*entity.payload);
    return entity;
}

}  // namespace

ApiResult<std::uint64_t> record_unheld_changes(db::Connection& connection, const OpenDatabase& database,
                                               std::string_view account_id, std::span<const UnheldChange> unheld) {
    std::vector<RemoteEntity> named;
    for (const UnheldChange& change : unheld) {
        if (names_an_entity(change.entity)) {
            platform::log_fault("cloud sync keeps the pulled " + change.entity.entityKind + " " +
                                    change.entity.entityId + " apart as a conflict",
                                change.fault);
            named.push_back(stand_in(change));
            continue;
        }
        platform::log_fault("cloud sync left out a pulled change that names no entity (cursor " +
                                std::to_string(change.entity.changeCursor) + ")",
                            change.fault);
    }
    if (named.empty()) return 0;
    std::uint64_t kept = 0;
    ASSIGN_OR_RETURN(const auto maps, load_cloud_entity_mappings_for_changes(connection, account_id, named));
    for (const RemoteEntity& entity : named) {
        ASSIGN_OR_RETURN(const auto synced,
                         sql_optional<std::int64_t>(connection, kSyncedRevision, std::string(account_id),
                                                    entity.entityKind, entity.entityId));
        // A later version of the entity in the same page went in already.
        if (synced && *synced >= entity.revision) continue;
        const std::string local_id = map_cloud_id_to_local(maps, entity.entityKind, entity.entityId);
        ASSIGN_OR_RETURN(const auto local,
                         collect_local_sync_entity(connection, database, maps, {}, entity.entityKind, local_id));
        const std::string reason = entity.payload->at(std::string(kReasonMember)).get<std::string>();
        RETURN_IF_ERROR(record_sync_conflict(connection, account_id, entity, kContentConflict,
                                             local ? &*local : nullptr,
                                             refused_version(entity.entityKind, "", reason).message));
        // The version the service holds now is the one a kept local version goes up over. Of an
        // entity this computer never held, nothing is agreed: keeping "the local version" of it
        // must not send its deletion.
        if (local || synced) RETURN_IF_ERROR(upsert_cloud_sync_state(connection, account_id, entity));
        ++kept;
    }
    return kept;
}

std::optional<ApiError> unheld_refusal(const RemoteEntity& entity) {
    if (!entity.payload || !entity.payload->is_object() || entity.payload->size() != 1) return std::nullopt;
    const auto reason = entity.payload->find(std::string(kReasonMember));
    if (reason == entity.payload->end() || !reason->is_string()) return std::nullopt;
    const auto& text = reason->get_ref<const std::string&>();
    if (std::ranges::find(kUnheldReasons, std::string_view(text)) == std::end(kUnheldReasons)) return std::nullopt;
    return refused_version(entity.entityKind, "", text);
}

}  // namespace kevrano::api::cloud::sync
