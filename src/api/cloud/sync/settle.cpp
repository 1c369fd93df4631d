/*
 * Carries out a choice between the cloud and the local version of a conflicting entity, tries both
 * choices out without keeping their writes, and closes content conflicts whose two sides already
 * agree. The trial runs the same code as the real choice inside a savepoint it then undoes, so
 * what is offered and what is later carried out pass the same checks. The choice functions work on
 * the caller's connection, while the closing pass opens its own write transaction on the pool.
 */
#include "api/cloud/sync/settle.hpp"

#include "api/cloud/sync/apply.hpp"
#include "api/cloud/sync/blocked.hpp"
#include "api/cloud/sync/conflicts.hpp"
#include "api/cloud/sync/kinds.hpp"
#include "api/cloud/sync/local_entities.hpp"
#include "api/cloud/sync/mappings.hpp"
#include "api/cloud/sync/unheld_changes.hpp"
#include "api/db_calls.hpp"
#include "base/result_macros.hpp"

namespace kevrano::api::cloud::sync {

namespace {

constexpr std::string_view kKeepLocalState = R"(
    UPDATE cloud_sync_state SET deleted = 0, updated_at_ms = ?
    WHERE account_id = ? AND entity_kind = ? AND entity_id = ?)";

constexpr std::string_view kOpenContentRows = R"(
    SELECT id, entity_kind, entity_id, remote_payload_json, message FROM cloud_sync_conflicts
    WHERE account_id = ? AND conflict_kind = 'content' AND resolved_at_ms IS NULL)";
constexpr std::string_view kCloseRow = "UPDATE cloud_sync_conflicts SET resolved_at_ms = ? WHERE id = ?";

// A trial takes the image's row without its bytes: the file is the one step it would leave behind.
void without_image_bytes(RemoteEntity& entity) {
    if (entity.entityKind == kKindResource && entity.payload && entity.payload->is_object()) {
        entity.payload->erase("dataBase64");
    }
}

}  // namespace

// A trial differs only in leaving out image bytes: its rows are really written, and the caller has
// to roll them back. The conflict row itself is not closed here.
ApiResult<void> take_conflict_choice(db::Connection& connection, const OpenDatabase& database,
                                     std::string_view account_id, const ConflictPayloadRow& conflict,
                                     std::string_view resolution, bool trial) {
    ASSIGN_OR_RETURN(auto entity, conflict_cloud_version(connection, account_id, conflict));
    ASSIGN_OR_RETURN(auto maps, load_cloud_entity_mappings(connection, account_id));
    // Stands before the resolution is looked at, so a refusal here blocks the cloud choice as well
    // as the local one.
    if (conflict.message == kGaveUpMessage) {
        // Keeping "the local version" of something never here would push its deletion and take
        // the other computer's entity away everywhere.
        ASSIGN_OR_RETURN(auto refused, not_yet_here(connection, account_id, entity, maps));
        if (refused) return std::unexpected(std::move(*refused));
    }
    // Every value other than kUseCloud ends up here, an unknown one included. Only the agreed
    // state's deleted flag and time change; the local entity is not touched.
    if (resolution != kUseCloud) {
        return sql_run(connection, kKeepLocalState, current_time_ms(), std::string(account_id), conflict.entity_kind,
                       conflict.entity_id);
    }
    // A version this computer could not hold is not here to be taken.
    if (auto refused = unheld_refusal(entity)) return std::unexpected(std::move(*refused));
    ASSIGN_OR_RETURN(auto rewritten, remap_payload_references(entity, maps));
    if (trial) without_image_bytes(rewritten);
    // Undoes a half-applied entity while keeping what the surrounding transaction wrote earlier.
    // ROLLBACK TO leaves the savepoint on SQLite's stack, so the RELEASE has to follow on both
    // paths.
    RETURN_IF_ERROR(sql_run(connection, "SAVEPOINT cloud_choice_apply"));
    auto applied = apply_remote_entity(connection, database.paths, rewritten);
    if (!applied) RETURN_IF_ERROR(sql_run(connection, "ROLLBACK TO SAVEPOINT cloud_choice_apply"));
    RETURN_IF_ERROR(sql_run(connection, "RELEASE SAVEPOINT cloud_choice_apply"));
    if (!applied) {
        // Nothing is written; the teacher learns, from the bank as it was, what stands in the way
        // instead of SQLite's words.
        ASSIGN_OR_RETURN(auto blocked, blocked_cloud_version(connection, rewritten, applied.error()));
        return std::unexpected(std::move(blocked));
    }
    return {};
}

ApiResult<ConflictChoices> possible_conflict_choices(db::Connection& connection, const OpenDatabase& database,
                                                     std::string_view account_id, const ConflictPayloadRow& conflict) {
    ConflictChoices found;
    for (const std::string_view resolution : {kUseCloud, kKeepLocal}) {
        RETURN_IF_ERROR(sql_run(connection, "SAVEPOINT cloud_conflict_trial"));
        auto taken = take_conflict_choice(connection, database, account_id, conflict, resolution, true);
        // Runs after a success too, so the second choice is tried on the same rows as the first.
        RETURN_IF_ERROR(sql_run(connection, "ROLLBACK TO SAVEPOINT cloud_conflict_trial"));
        RETURN_IF_ERROR(sql_run(connection, "RELEASE SAVEPOINT cloud_conflict_trial"));
        if (taken) {
            found.choices.emplace_back(resolution);
        } else if (found.note.empty()) {
            // The first refusal is kept. With the cloud version refused and the local one
            // possible, the result is one choice plus the note saying why the other is absent.
            found.note = taken.error().message;
        }
    }
    return found;
}

ApiResult<std::uint64_t> close_conflicts_alike_on_both_sides(const OpenDatabase& database,
                                                            std::string_view account_id) {
    std::uint64_t closed = 0;
    RETURN_IF_ERROR(in_write_transaction(*database.pool, [&](db::Connection& connection) -> ApiResult<void> {
        const std::string account(account_id);
        ASSIGN_OR_RETURN(const auto rows, sql_all<ConflictPayloadRow>(connection, kOpenContentRows, account));
        if (rows.empty()) return {};
        // One load serves all rows, as the loop writes only to cloud_sync_conflicts.
        ASSIGN_OR_RETURN(const auto maps, load_cloud_entity_mappings(connection, account_id));
        for (const ConflictPayloadRow& row : rows) {
            ASSIGN_OR_RETURN(const auto cloud, conflict_cloud_version(connection, account_id, row));
            ASSIGN_OR_RETURN(const auto local,
                             collect_local_sync_entity(connection, database, maps, {}, row.entity_kind,
                                                       map_cloud_id_to_local(maps, row.entity_kind, row.entity_id)));
            // A cloud deletion agrees only with an entity missing here: deleted and absent closes
            // the row, deleted but present leaves it open. Otherwise both payloads must exist and
            // match, so a live cloud version with no local entity stays open.
            const bool alike = cloud.deleted ? !local
                                             : local && local->payload && cloud.payload &&
                                                   same_content_here(row.entity_kind, *local->payload, *cloud.payload, maps);
            if (!alike) continue;
            RETURN_IF_ERROR(sql_run(connection, kCloseRow, current_time_ms(), row.id));
            ++closed;
        }
        return {};
    }));
    return closed;
}

}  // namespace kevrano::api::cloud::sync
