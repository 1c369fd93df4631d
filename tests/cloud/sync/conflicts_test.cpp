#include "api/cloud/sync/conflicts.hpp"

#include <gtest/gtest.h>

#include <string>

#include "api/cloud/sync/kinds.hpp"
#include "support/command_database.hpp"

namespace kevrano::api::cloud::sync {
namespace {

using codec::Json;

const std::string kAccount = "00000000-0000-7000-8000-0000000000aa";
const std::string kOther = "00000000-0000-7000-8000-0000000000bb";
const std::string kSubject = "00000000-0000-7000-8000-000000000001";
const std::string kChapter = "00000000-0000-7000-8000-000000000002";

RemoteEntity remote(std::string kind, std::string id, std::optional<Json> payload, std::int64_t revision = 1) {
    const bool deleted = !payload;
    std::string digest = codec::content_digest(payload ? &*payload : nullptr);
    return RemoteEntity{std::move(kind), std::move(id), revision, 1, deleted, std::move(payload), digest};
}

Json chapter_payload() {
    return {{"id", kChapter}, {"subjectId", kSubject}, {"name", "c"}, {"nameKey", "c"},
            {"sortOrder", 1},  {"createdAtMs", 5},      {"updatedAtMs", 6}};
}

LocalSyncEntity local_with(Json payload) {
    return LocalSyncEntity{"chapter", kChapter, kChapter, codec::content_digest(&payload), std::move(payload), {}};
}

class SyncConflicts : public ::testing::Test {
protected:
    void record(const RemoteEntity& e, std::string_view kind, const LocalSyncEntity* local, std::string_view message) {
        auto connection = db.pool().acquire();
        ASSERT_TRUE(connection);
        const auto recorded = record_sync_conflict(**connection, kAccount, e, kind, local, message);
        ASSERT_TRUE(recorded) << recorded.error().message;
    }
    std::string column(std::string_view name) {
        return db.value<std::string>("SELECT " + std::string(name) + " FROM cloud_sync_conflicts");
    }
    test::CommandDatabase db;
};

TEST_F(SyncConflicts, OneOpenRowPerEntity) {
    const LocalSyncEntity first = local_with(Json{{"v", 1}});
    const LocalSyncEntity second = local_with(Json{{"v", 2}});
    record(remote("chapter", kChapter, chapter_payload()), kDeferredApply, &first, "wait 1");
    const std::string id = column("id");
    record(remote("chapter", kChapter, chapter_payload(), 2), kDeferredApply, &second, "wait 2");
    EXPECT_EQ(column("id"), id);
    EXPECT_EQ(column("local_payload_json"), R"({"v":1})") << "a deferral over a deferral keeps the first local text";
    EXPECT_EQ(column("message"), "wait 2");
    EXPECT_NE(column("remote_payload_json").find(R"("revision":2)"), std::string::npos);

    record(remote("chapter", kChapter, chapter_payload(), 3), kContentConflict, &second, "both");
    EXPECT_EQ(column("id"), id);
    EXPECT_EQ(column("conflict_kind"), "content");
    EXPECT_EQ(column("local_payload_json"), R"({"v":2})");
    EXPECT_EQ(db.value<std::int64_t>("SELECT COUNT(*) FROM cloud_sync_conflicts"), 1);

    auto connection = db.pool().acquire();
    const auto keys = list_open_conflict_keys(**connection, kAccount, kContentConflict);
    EXPECT_EQ(keys.value(), (std::unordered_set<std::string>{entity_key("chapter", kChapter)}));
    EXPECT_TRUE(list_open_conflict_keys(**connection, kOther, kContentConflict)->empty());
}

TEST_F(SyncConflicts, ReplayWaitsCompletesOrTurnsIntoAConflict) {
    const RemoteEntity waiting = remote("chapter", kChapter, chapter_payload());
    record(waiting, kDeferredApply, nullptr, deferred_apply_message("FOREIGN KEY constraint failed"));
    const auto detected = db.value<std::int64_t>("SELECT detected_at_ms FROM cloud_sync_conflicts");

    auto outcome = replay_deferred_applies(db.open_database(), kAccount);
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_EQ((std::tuple{outcome->completed, outcome->became_conflicts, outcome->still_waiting}),
              (std::tuple{0u, 0u, 1u}));
    EXPECT_EQ(db.value<std::int64_t>("SELECT detected_at_ms FROM cloud_sync_conflicts"), detected);

    // The chapter was created locally with other content meanwhile: a conflict with that content.
    db.exec("INSERT INTO subjects (id, name, name_key, sort_order, created_at_ms, updated_at_ms) "
            "VALUES (?, 's', 's', 1, 1, 1)",
            kSubject);
    db.exec("INSERT INTO chapters (id, subject_id, name, name_key, sort_order, created_at_ms, updated_at_ms) "
            "VALUES (?, ?, 'mine', 'mine', 1, 1, 1)",
            kChapter, kSubject);
    outcome = replay_deferred_applies(db.open_database(), kAccount);
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_EQ((std::tuple{outcome->completed, outcome->became_conflicts, outcome->still_waiting}),
              (std::tuple{0u, 1u, 0u}));
    EXPECT_EQ(column("conflict_kind"), "content");
    EXPECT_EQ(column("message"), kReplayConflictMessage);
    EXPECT_NE(column("local_payload_json").find("mine"), std::string::npos);

    // A waiting deletion of an entity that is gone settles without an apply.
    record(remote("tag", kSubject, std::nullopt), kDeferredApply, nullptr, "wait");
    outcome = replay_deferred_applies(db.open_database(), kAccount);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->completed, 1u);
}

TEST_F(SyncConflicts, AnAlteredEnvelopeStopsTheReplayBeforeAnyWrite) {
    db.exec("INSERT INTO subjects (id, name, name_key, sort_order, created_at_ms, updated_at_ms) "
            "VALUES (?, 's', 's', 1, 1, 1)",
            kSubject);
    record(remote("chapter", kChapter, chapter_payload()), kDeferredApply, nullptr, "wait");
    record(remote("tag", kSubject, std::nullopt), kDeferredApply, nullptr, "wait");
    db.exec("UPDATE cloud_sync_conflicts SET remote_payload_json = replace(remote_payload_json, 'e3b0', 'ffff')");
    const auto outcome = replay_deferred_applies(db.open_database(), kAccount);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message, "云服务同步内容摘要不一致，已停止写入。");
    EXPECT_EQ(db.value<std::int64_t>("SELECT COUNT(*) FROM chapters"), 0);
    EXPECT_EQ(db.value<std::int64_t>("SELECT COUNT(*) FROM cloud_sync_conflicts WHERE resolved_at_ms IS NULL"), 2);
}

}  // namespace
}  // namespace kevrano::api::cloud::sync
