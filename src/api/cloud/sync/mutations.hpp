#pragma once
// Which local changes go to the service: an upload for every local entity whose content differs
// from the agreed version (or that the service lacks or holds as deleted), a deletion for every
// agreed entity gone locally; nothing for an entity with an open conflict.
#include <string>
#include <unordered_set>
#include <vector>

#include "api/cloud/records.hpp"
#include "api/cloud/sync/local_entities.hpp"
#include "api/cloud/sync/states.hpp"

namespace kevrano::api::cloud::sync {

// An upload moves its entity's payload out of `local` (the map keeps ids and digests). A deletion
// needs only to know which entities still exist locally, so it takes their entity keys.
std::vector<PushMutation> build_push_uploads(LocalEntityMap& local, const SyncStates& states,
                                             const std::unordered_set<std::string>& open_conflict_keys);
// Uploads of subjects, chapters or tags reordered so that one that leaves a name goes before one
// that takes it (a new entity or a rename onto it): a computer that applies them in the service's
// order never meets the name held twice. `synced` is where each agreed entity's name was.
void order_freed_names_first(std::vector<PushMutation>& uploads, const NamePlaces& synced);

std::vector<PushMutation> build_push_deletions(const std::unordered_set<std::string>& local_keys,
                                               const SyncStates& states,
                                               const std::unordered_set<std::string>& open_conflict_keys);

}  // namespace kevrano::api::cloud::sync
