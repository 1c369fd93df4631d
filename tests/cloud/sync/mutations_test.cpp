/*
 * Checks which local entities and agreed states turn into push mutations. Entities and states are
 * matched by a key of kind and cloud id, and a set of open keys holds some of them back.
 * build_push_uploads walks the collected entities and takes the payloads it sends, while
 * build_push_deletions needs only the keys that exist locally. The test joins both results and
 * compares them with the expected list.
 */
#include "api/cloud/sync/mutations.hpp"

#include <gtest/gtest.h>

#include <map>
#include <unordered_set>

namespace kevrano::api::cloud::sync {
namespace {

using codec::Json;

// The content hash expected on a deletion, which carries no payload.
const std::string kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

LocalSyncEntity local_entity(std::string kind, std::string local_id, std::string cloud_id, std::string hash) {
    return LocalSyncEntity{std::move(kind), std::move(local_id), std::move(cloud_id), std::move(hash),
                           Json{{"id", "x"}}, {}};
}

TEST(PushMutations, DecidesUploadsAndDeletionsFromTheAgreedStates) {
    const std::string h1(64, '1');
    const std::string h2(64, '2');
    LocalEntityMap local;
    // Keyed by cloud id, as the states are, so local-s meets the state of cloud-s. std::move is
    // only a cast here, so entity_key still reads e's fields before emplace moves them out.
    auto put = [&](LocalSyncEntity e) { local.emplace(entity_key(e.entity_kind, e.cloud_id), std::move(e)); };
    put(local_entity("tag", "new", "new", h1));                 // never synchronised
    put(local_entity("tag", "same", "same", h1));               // unchanged
    put(local_entity("tag", "edited", "edited", h2));           // changed locally
    put(local_entity("tag", "revived", "revived", h1));         // service holds it deleted
    put(local_entity("tag", "conflicted", "conflicted", h2));   // open conflict
    put(local_entity("subject", "local-s", "cloud-s", h2));     // mapped: compared under its cloud id
    SyncStates states;
    auto state = [&](std::string kind, std::string id, std::int64_t revision, std::int64_t deleted, std::string hash) {
        states.emplace(entity_key(kind, id), CloudSyncStateRow{kind, id, revision, deleted, std::move(hash)});
    };
    state("tag", "same", 3, 0, h1);
    state("tag", "edited", 4, 0, h1);
    state("tag", "revived", 5, 1, h1);
    state("tag", "conflicted", 6, 0, h1);
    state("subject", "cloud-s", 7, 0, h1);
    state("tag", "gone", 8, 0, h1);           // deleted locally
    state("tag", "gone-too", 9, 2, h1);       // already deleted on the service
    state("chapter", "waiting", 10, 0, h1);   // deleted locally but a deferred apply is open
    // Without these keys "conflicted" would be uploaded, as h2 differs from the agreed h1, and
    // "waiting" would be deleted, as it has a state but no local entity.
    const std::unordered_set<std::string> open = {entity_key("tag", "conflicted"), entity_key("chapter", "waiting")};

    std::unordered_set<std::string> local_keys;
    for (const auto& [key, entity] : local) local_keys.insert(key);
    // The uploads empty payloads out of the map they are given, so they work on a copy and "local"
    // stays whole for the second build below.
    LocalEntityMap collected = local;
    auto mutations = build_push_uploads(collected, states, open);
    for (auto& deletion : build_push_deletions(local_keys, states, open)) mutations.push_back(std::move(deletion));
    // Holds pointers into mutations, so it is filled only after the last push_back; a later one
    // could move the elements.
    std::map<std::string, const PushMutation*> by_id;
    for (const auto& m : mutations) {
        by_id[m.entityId] = &m;
        EXPECT_EQ(m.mutationId.size(), 36u);
    }
    // Six local entities and three states without one make nine candidates. "same", "conflicted",
    // "gone-too" and "waiting" must yield nothing, which leaves five.
    ASSERT_EQ(by_id.size(), 5u);
    struct Expect {
        const char* id;
        std::int64_t base_revision;
        bool deleted;
        std::string hash;
    };
    // The base revision is that of the agreed state, or 0 where there is none. "revived" is sent
    // although its hash still matches, because its state is marked deleted.
    for (const Expect& e : {Expect{"new", 0, false, h1}, Expect{"edited", 4, false, h2}, Expect{"revived", 5, false, h1},
                            Expect{"cloud-s", 7, false, h2}, Expect{"gone", 8, true, kEmptyDigest}}) {
        ASSERT_TRUE(by_id.contains(e.id)) << e.id;
        const PushMutation& m = *by_id[e.id];
        EXPECT_EQ(m.baseRevision, e.base_revision) << e.id;
        EXPECT_EQ(m.deleted, e.deleted) << e.id;
        EXPECT_EQ(m.contentHash, e.hash) << e.id;
        EXPECT_EQ(m.payload.has_value(), !e.deleted) << e.id;
        // An upload took its payload; the collection keeps the ids and the digest.
        if (!e.deleted) { EXPECT_FALSE(collected.at(entity_key(m.entityKind, m.entityId)).payload) << e.id; }
    }
    EXPECT_TRUE(collected.at(entity_key("tag", "same")).payload) << "nothing taken from an entity not sent";
    LocalEntityMap again = local;
    EXPECT_NE(build_push_uploads(again, states, open)[0].mutationId, mutations[0].mutationId);
}

}  // namespace
}  // namespace kevrano::api::cloud::sync
