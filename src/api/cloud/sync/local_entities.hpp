#pragma once
// The local question bank as the service knows it: one payload per entity of the six kinds,
// rewritten into cloud ids and hashed.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "api/cloud/payloads.hpp"
#include "api/cloud/sync/kinds.hpp"
#include "api/cloud/sync/states.hpp"
#include "api/error.hpp"
#include "api/state.hpp"

namespace kevrano::api::cloud::sync {

struct LocalSyncEntity {
    std::string entity_kind;
    std::string local_id;  // code of a question type, id of the others
    std::string cloud_id;
    std::string content_hash;
    std::optional<codec::Json> payload;  // none only for a resource the service already holds
    // A question's tags' names as its search text holds them: sent beside its payload for older
    // versions, never part of its digest (a tag's rename must not touch every question it carries).
    std::string tag_names{};
};

// Keyed by entity key (kind, U+001F, cloud id).
using LocalEntityMap = std::unordered_map<std::string, LocalSyncEntity>;

// Whether an entity, by its key and content hash, keeps its payload in a collection: one that will
// not be sent needs only its hash. Called on several threads at once.
using KeepPayload = std::function<bool(const std::string& key, const std::string& content_hash)>;

// Every entity of the bank, or of one kind only (each entry is the same either way), on one
// pooled connection outside any transaction. A resource with a live synchronised state stands in
// with that state's hash: its file is not read. With `keep`, the entries it refuses hold no payload.
ApiResult<LocalEntityMap> collect_local_sync_entities(const OpenDatabase& database, std::string_view account_id,
                                                      const SyncStates& states,
                                                      std::optional<std::string_view> only_kind = std::nullopt,
                                                      const KeepPayload& keep = {});

// The entity keys of every local entity of one kind, from the ids alone: all a deletion needs to
// know. A question in the recycle bin still exists.
ApiResult<std::unordered_set<std::string>> collect_local_entity_keys(const OpenDatabase& database,
                                                                     std::string_view account_id,
                                                                     std::string_view kind);

// The same for one entity, on the caller's connection (so inside its transaction): what a
// decision taken on an earlier collection must still find before it overwrites the entity.
// None when the entity is gone.
ApiResult<std::optional<LocalSyncEntity>> collect_local_sync_entity(db::Connection& connection,
                                                                    const OpenDatabase& database,
                                                                    std::string_view account_id,
                                                                    const SyncStates& states, std::string_view kind,
                                                                    std::string_view local_id);

// The same with the mappings the caller loaded inside its transaction.
ApiResult<std::optional<LocalSyncEntity>> collect_local_sync_entity(db::Connection& connection,
                                                                    const OpenDatabase& database,
                                                                    const EntityIdMappings& maps,
                                                                    const SyncStates& states, std::string_view kind,
                                                                    std::string_view local_id);

// Only the entries that a whole-bank collection holds under the keys (kind and cloud id) of
// `changes`, each collected alone: what a pulled page is decided on, at the cost of its own
// entities instead of the whole bank's. Keys in `agreed` are left out (nothing is decided on them).
// `maps` are the pairings loaded for the changes (load_cloud_entity_mappings_for_changes).
ApiResult<LocalEntityMap> collect_local_sync_entities_of(const OpenDatabase& database, const EntityIdMappings& maps,
                                                         const SyncStates& states,
                                                         std::span<const RemoteEntity> changes,
                                                         const std::unordered_set<std::string>& agreed = {});

// Writes the payload (its own id member still local), rewrites it into cloud ids and puts the
// entity with its content hash into the map.
ApiResult<void> encode_local_payload(LocalEntityMap& map, const EntityIdMappings& maps, std::string_view kind,
                                     std::string local_id, codec::Json payload);

}  // namespace kevrano::api::cloud::sync
