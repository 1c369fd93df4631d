/*
 * Turns the differences between local entities and the last agreed states into mutations for the
 * service. Uploads and deletions are built separately from the same states, and both skip keys
 * with an open conflict. Uploads can then be reordered by the names they give up and take, which
 * works on the finished list because it reads names from the payloads already moved into it.
 */
#include "api/cloud/sync/mutations.hpp"

#include <unordered_map>
#include <utility>

#include "api/cloud/sync/kinds.hpp"
#include "base/ids.hpp"

namespace kevrano::api::cloud::sync {

std::vector<PushMutation> build_push_uploads(LocalEntityMap& local, const SyncStates& states,
                                             const std::unordered_set<std::string>& open_conflict_keys) {
    std::vector<PushMutation> mutations;
    for (auto& [key, entity] : local) {
        // Skipped before the payload is moved out, so such an entity keeps its payload in `local`.
        if (open_conflict_keys.contains(key)) continue;
        // Stays 0 for an entity that has no recorded state.
        std::int64_t base_revision = 0;
        if (auto state = states.find(key); state != states.end()) {
            // Equal content is skipped only while the agreed version is alive. After a deletion
            // the same content is sent again, based on the deletion's revision.
            if (state->second.deleted == 0 && state->second.synced_hash == entity.content_hash) continue;
            base_revision = state->second.server_revision;
        }
        auto payload = std::exchange(entity.payload, std::nullopt);
        std::string digest = entity.content_hash;
        std::string compared;
        // Older versions search a question by the tags' names its payload carries; the service
        // checks the digest of the payload as sent.
        if (payload && payload->is_object() && entity.entity_kind == kKindQuestion && !entity.tag_names.empty()) {
            (*payload)["tagsPlain"] = entity.tag_names;
            // Adding tagsPlain changes the digest, so the sent payload gets a fresh one and the
            // entity's content hash moves to `compared`. Otherwise `compared` stays empty.
            compared = std::exchange(digest, payload_digest(payload));
        }
        mutations.push_back(PushMutation{base::new_uuid_v7(), entity.entity_kind, entity.cloud_id, base_revision,
                                         false, std::move(payload), std::move(digest), std::move(compared)});
    }
    return mutations;
}

namespace {

// Joins subject and name so that one nameKey under two subjects gives two places, such as s1, the
// separator, then algebra. Without a subject the place is the nameKey alone.
std::string payload_name_place(const PushMutation& m) {
    if (!m.payload || !m.payload->is_object()) return {};
    const auto text = [&](const char* name) {
        const auto found = m.payload->find(name);
        return found != m.payload->end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    const std::string subject = text("subjectId");
    return (subject.empty() ? std::string() : subject + '\x1F') + text("nameKey");
}

}  // namespace

void order_freed_names_first(std::vector<PushMutation>& uploads, const NamePlaces& synced) {
    const std::size_t n = uploads.size();
    std::vector<std::string> takes(n), leaves(n);
    std::unordered_map<std::string, std::size_t> leaving;  // place -> uploads still to go that leave it
    for (std::size_t i = 0; i < n; ++i) {
        takes[i] = payload_name_place(uploads[i]);
        const auto was = synced.find(uploads[i].entityId);
        // Counts only entities whose place changes, so an upload never waits for itself.
        if (was != synced.end() && was->second != takes[i]) ++leaving[leaves[i] = was->second];
    }
    if (leaving.empty()) return;
    std::vector<PushMutation> ordered;
    std::vector<bool> sent(n, false);
    // Each pass sends whatever no longer waits; what waits in a ring (names swapped) goes as it was.
    for (bool moved = true; moved && ordered.size() < n;) {
        moved = false;
        for (std::size_t i = 0; i < n; ++i) {
            if (sent[i]) continue;
            const auto held = leaving.find(takes[i]);
            // Say B takes name x, which A gives up, and the list is B, A. The first pass skips B
            // and sends A, which lowers the count of x to 0; the second pass sends B.
            if (held != leaving.end() && held->second > 0) continue;
            if (!leaves[i].empty()) --leaving[leaves[i]];
            sent[i] = moved = true;
            ordered.push_back(std::move(uploads[i]));
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        // Uploads already sent were moved from, so the flag keeps them from being added again.
        if (!sent[i]) ordered.push_back(std::move(uploads[i]));
    }
    uploads = std::move(ordered);
}

std::vector<PushMutation> build_push_deletions(const std::unordered_set<std::string>& local_keys,
                                               const SyncStates& states,
                                               const std::unordered_set<std::string>& open_conflict_keys) {
    std::vector<PushMutation> mutations;
    for (const auto& [key, state] : states) {
        // A key absent from local_keys is read as a local deletion, so that set must cover each
        // entity still held.
        if (local_keys.contains(key) || open_conflict_keys.contains(key) || state.deleted != 0) continue;
        mutations.push_back(PushMutation{base::new_uuid_v7(), state.entity_kind, state.entity_id,
                                         state.server_revision, true, std::nullopt, payload_digest(std::nullopt)});
    }
    return mutations;
}

}  // namespace kevrano::api::cloud::sync
