#pragma once
// The last version of each entity on which this database and the service agree, per account:
// written from every pulled change and every push answer, read to decide the direction of a
// change.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "api/cloud/records.hpp"
#include "api/error.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"

namespace kevrano::api::cloud::sync {

struct CloudSyncStateRow {
    std::string entity_kind;
    std::string entity_id;  // the cloud id
    std::int64_t server_revision = 0;
    std::int64_t deleted = 0;  // any value but 0 counts as deleted
    std::string synced_hash;

    static constexpr auto columns() {
        return std::tuple{db::column("entity_kind", &CloudSyncStateRow::entity_kind),
                          db::column("entity_id", &CloudSyncStateRow::entity_id),
                          db::column("server_revision", &CloudSyncStateRow::server_revision),
                          db::column("deleted", &CloudSyncStateRow::deleted),
                          db::column("synced_hash", &CloudSyncStateRow::synced_hash)};
    }
};

// Keyed by entity key (kind, U+001F, cloud id).
using SyncStates = std::unordered_map<std::string, CloudSyncStateRow>;

// Whether the pulled change is exactly the version this database and the service last agreed on
// (this computer's own upload coming back, or a version it already holds).
inline bool is_agreed_version(const RemoteEntity& change, const CloudSyncStateRow* state) {
    return state && (state->deleted != 0) == change.deleted && state->synced_hash == change.contentHash;
}

// Replaces the key's row whole with the entity as the service sent it (cloud ids).
ApiResult<void> upsert_cloud_sync_state(db::Connection& executor, std::string_view account_id,
                                        const RemoteEntity& entity);
// The same with the payload's canonical text made already (none for a deletion).
ApiResult<void> upsert_cloud_sync_state(db::Connection& executor, std::string_view account_id,
                                        const RemoteEntity& entity, const std::optional<std::string>& payload_text);
ApiResult<SyncStates> load_cloud_sync_states(db::Connection& executor, std::string_view account_id);
// Whether the service held the cloud entity deleted as this database last heard; none when it
// never heard of it.
ApiResult<std::optional<bool>> read_cloud_deleted(db::Connection& executor, std::string_view account_id,
                                                  std::string_view kind, std::string_view cloud_id);
// The payload this database last agreed with the service on (cloud ids); none for a deletion,
// an entity it never heard of, or a stored text that no longer parses.
ApiResult<std::optional<codec::Json>> read_synced_payload(db::Connection& executor, std::string_view account_id,
                                                          std::string_view kind, std::string_view cloud_id);
// Whether cloud entity `cloud_id` (of the change's kind) was last agreed on under another name than
// the pulled change bears: a row here of the change's name bears it by a rename not sent yet.
// False when nothing was agreed on alive.
ApiResult<bool> agreed_under_another_name(db::Connection& executor, std::string_view account_id,
                                          const RemoteEntity& change, std::string_view cloud_id);
// The rows of one entity kind only.
ApiResult<SyncStates> load_cloud_sync_states_of_kind(db::Connection& executor, std::string_view account_id,
                                                     std::string_view kind);
// The rows of the changes' keys only: what a pulled page is decided on, at the cost of the page.
ApiResult<SyncStates> load_cloud_sync_states_of(db::Connection& executor, std::string_view account_id,
                                                std::span<const RemoteEntity> changes);
// The rows of some cloud ids of one kind.
ApiResult<SyncStates> load_cloud_sync_states_of_ids(db::Connection& executor, std::string_view account_id,
                                                    std::string_view kind, std::span<const std::string> cloud_ids);

// Where each live agreed subject, chapter or tag of the kind sits among its names (cloud id to
// name key, under its subject id and U+001F for a chapter), as the service last held it.
using NamePlaces = std::unordered_map<std::string, std::string>;
ApiResult<NamePlaces> load_synced_name_places(db::Connection& executor, std::string_view account_id,
                                              std::string_view kind);

// What this database last sent the service per entity (entity key to content hash), until the
// service's answer or the entity's next pulled version settles it: a pull that brings back
// exactly that content is this computer's own push whose answer was lost.
using PushedDigests = std::unordered_map<std::string, std::string>;

// Committed before the batch goes out, so that a push whose answer never arrives, the process
// killed meanwhile included, is still known when it comes back.
ApiResult<void> record_pushed_digests(db::ConnectionPool& pool, std::string_view account_id,
                                      const std::vector<PushMutation>& batch);
ApiResult<void> forget_pushed_digest(db::Connection& executor, std::string_view account_id, std::string_view kind,
                                     std::string_view id);
ApiResult<PushedDigests> load_pushed_digests(db::Connection& executor, std::string_view account_id);

}  // namespace kevrano::api::cloud::sync
