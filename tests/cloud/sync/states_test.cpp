/*
 * Drives the upsert and the two loads of cloud_sync_state through one pooled connection, and reads
 * the table directly through the database fixture to check what was stored. Entities carry a
 * digest from payload_digest, so a stored hash can be compared with a freshly computed one. Rows
 * of two accounts share the table, which shows that the loads keep accounts apart, and a revision
 * of 0 shows how a refusal by the table comes back.
 */
#include "api/cloud/sync/states.hpp"

#include <gtest/gtest.h>

#include "api/cloud/sync/kinds.hpp"
#include "support/command_database.hpp"

namespace kevrano::api::cloud::sync {
namespace {

using codec::Json;

const std::string kAccount(36, 'a');
const std::string kOther(36, 'b');

// No payload means a deletion. The braces evaluate left to right, so !payload is read before the
// payload is moved out, and the digest must then come from e.payload, not from the parameter.
RemoteEntity entity(std::string id, std::int64_t revision, std::optional<Json> payload) {
    RemoteEntity e{"tag", std::move(id), revision, 1, !payload, std::move(payload), ""};
    e.contentHash = payload_digest(e.payload);
    return e;
}

class SyncStatesTest : public ::testing::Test {
protected:
    db::Connection& connection() {
        // Taken from the pool on first use and kept for the whole test. It is declared after
        // database_, so it is destroyed before the pool it came from.
        if (!connection_) connection_.emplace(*database_.pool().acquire());
        return **connection_;
    }
    test::CommandDatabase database_;
    std::optional<db::PooledConnection> connection_;
};

TEST_F(SyncStatesTest, UpsertReplacesTheRowWholeAndStoresCanonicalPayload) {
    ASSERT_TRUE(upsert_cloud_sync_state(connection(), kAccount, entity("t1", 2, Json::parse(R"({"b":1.50,"a":"x"})"))));
    EXPECT_EQ(database_.value<std::string>(
                  "SELECT synced_payload_json FROM cloud_sync_state WHERE account_id = ? AND entity_id = 't1'", kAccount),
              R"({"a":"x","b":1.5})");
    ASSERT_TRUE(upsert_cloud_sync_state(connection(), kAccount, entity("t1", 5, std::nullopt)));
    // 51 is deleted 1 plus revision 5 times 10. The row is found only if the old payload is gone
    // and the hash is that of an absent payload, so nothing of revision 2 may remain.
    EXPECT_EQ(database_.value<std::int64_t>(
                  "SELECT deleted + server_revision * 10 FROM cloud_sync_state WHERE entity_id = 't1' "
                  "AND synced_payload_json IS NULL AND synced_hash = ?",
                  payload_digest(std::nullopt)),
              51);
}

TEST_F(SyncStatesTest, LoadsOnlyTheAccountsRowsUnderTheirKeys) {
    auto empty = load_cloud_sync_states(connection(), kAccount);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    ASSERT_TRUE(upsert_cloud_sync_state(connection(), kAccount, entity("t1", 3, Json{{"id", "t1"}})));
    ASSERT_TRUE(upsert_cloud_sync_state(connection(), kOther, entity("t2", 4, Json{{"id", "t2"}})));
    database_.exec("INSERT INTO cloud_sync_state (account_id, entity_kind, entity_id, server_revision, deleted, "
                   "synced_hash, updated_at_ms) VALUES (?, 'subject', 's9', 7, 1, ?, 1)",
                   kAccount, std::string(64, 'c'));
    auto states = load_cloud_sync_states(connection(), kAccount);
    ASSERT_TRUE(states);
    ASSERT_EQ(states->size(), 2u);
    const auto& tag = states->at(entity_key("tag", "t1"));
    EXPECT_EQ(tag.server_revision, 3);
    EXPECT_EQ(tag.deleted, 0);
    EXPECT_EQ(tag.synced_hash, payload_digest(Json{{"id", "t1"}}));
    EXPECT_NE(states->at(entity_key("subject", "s9")).deleted, 0);

    auto tags = load_cloud_sync_states_of_kind(connection(), kAccount, "tag");
    ASSERT_TRUE(tags);
    ASSERT_EQ(tags->size(), 1u) << "one kind, still only the account's";
    EXPECT_EQ(tags->at(entity_key("tag", "t1")).server_revision, 3);
}

TEST_F(SyncStatesTest, ATableCheckFailsAsDatabaseError) {
    auto refused = upsert_cloud_sync_state(connection(), kAccount, entity("t1", 0, Json{{"id", "t1"}}));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "DATABASE_ERROR");
}

}  // namespace
}  // namespace kevrano::api::cloud::sync
