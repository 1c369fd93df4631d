#include "api/cloud/sync/mutations.hpp"

#include <utility>

#include "base/ids.hpp"

namespace kevrano::api::cloud::sync {

std::vector<PushMutation> build_push_uploads(LocalEntityMap& local, const SyncStates& states,
                                             const std::unordered_set<std::string>& open_conflict_keys) {
    std::vector<PushMutation> mutations;
    for (auto& [key, entity] : local) {
        if (open_conflict_keys.contains(key)) continue;
        std::int64_t base_revision = 0;
        if (auto state = states.find(key); state != states.end()) {
            if (state->second.deleted == 0 && state->second.synced_hash == entity.content_hash) continue;
            base_revision = state->second.server_revision;
        }
        mutations.push_back(PushMutation{base::new_uuid_v7(), entity.entity_kind, entity.cloud_id, base_revision,
                                         false, std::exchange(entity.payload, std::nullopt), entity.content_hash});
    }
    return mutations;
}

std::vector<PushMutation> build_push_deletions(const std::unordered_set<std::string>& local_keys,
                                               const SyncStates& states,
                                               const std::unordered_set<std::string>& open_conflict_keys) {
    std::vector<PushMutation> mutations;
    for (const auto& [key, state] : states) {
        if (local_keys.contains(key) || open_conflict_keys.contains(key) || state.deleted != 0) continue;
        mutations.push_back(PushMutation{base::new_uuid_v7(), state.entity_kind, state.entity_id,
                                         state.server_revision, true, std::nullopt, payload_digest(std::nullopt)});
    }
    return mutations;
}

}  // namespace kevrano::api::cloud::sync
