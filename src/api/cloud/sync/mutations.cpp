#include "api/cloud/sync/mutations.hpp"

#include <type_traits>

#include "base/ids.hpp"

namespace kevrano::api::cloud::sync {

namespace {

// With a map it may change, each upload takes its entity's payload instead of a copy of it.
template <class Map>
void append_uploads(std::vector<PushMutation>& mutations, Map& local, const SyncStates& states,
                    const std::unordered_set<std::string>& open_conflict_keys) {
    for (auto& [key, entity] : local) {
        if (open_conflict_keys.contains(key)) continue;
        std::int64_t base_revision = 0;
        if (auto state = states.find(key); state != states.end()) {
            if (state->second.deleted == 0 && state->second.synced_hash == entity.content_hash) continue;
            base_revision = state->second.server_revision;
        }
        PushMutation upload{base::new_uuid_v7(), entity.entity_kind, entity.cloud_id, base_revision, false,
                            std::nullopt, entity.content_hash};
        if constexpr (std::is_const_v<Map>) {
            upload.payload = entity.payload;
        } else {
            upload.payload = std::move(entity.payload);
        }
        mutations.push_back(std::move(upload));
    }
}

// `local` is the collected map or the set of its keys: only membership counts.
template <class LocalKeys>
void append_deletions(std::vector<PushMutation>& mutations, const LocalKeys& local, const SyncStates& states,
                      const std::unordered_set<std::string>& open_conflict_keys) {
    for (const auto& [key, state] : states) {
        if (local.contains(key) || open_conflict_keys.contains(key) || state.deleted != 0) continue;
        mutations.push_back(PushMutation{base::new_uuid_v7(), state.entity_kind, state.entity_id,
                                         state.server_revision, true, std::nullopt, payload_digest(std::nullopt)});
    }
}

}  // namespace

std::vector<PushMutation> build_push_mutations(const LocalEntityMap& local, const SyncStates& states,
                                               const std::unordered_set<std::string>& open_conflict_keys) {
    std::vector<PushMutation> mutations;
    append_uploads(mutations, local, states, open_conflict_keys);
    append_deletions(mutations, local, states, open_conflict_keys);
    return mutations;
}

std::vector<PushMutation> build_push_uploads(LocalEntityMap& local, const SyncStates& states,
                                             const std::unordered_set<std::string>& open_conflict_keys) {
    std::vector<PushMutation> mutations;
    append_uploads(mutations, local, states, open_conflict_keys);
    return mutations;
}

std::vector<PushMutation> build_push_deletions(const std::unordered_set<std::string>& local_keys,
                                               const SyncStates& states,
                                               const std::unordered_set<std::string>& open_conflict_keys) {
    std::vector<PushMutation> mutations;
    append_deletions(mutations, local_keys, states, open_conflict_keys);
    return mutations;
}

}  // namespace kevrano::api::cloud::sync
