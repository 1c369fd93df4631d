#include "api/cloud/sync/kinds.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kevrano::api::cloud::sync {
namespace {

RemoteEntity entity(std::string kind, std::string id, bool deleted) {
    RemoteEntity e;
    e.entityKind = std::move(kind);
    e.entityId = std::move(id);
    e.deleted = deleted;
    return e;
}

TEST(SyncKindRank, ParentsFirstForUpsertsChildrenFirstForDeletions) {
    const struct {
        const char* kind;
        std::uint64_t live;
        std::uint64_t deleted;
    } cases[] = {
        {"question_type", 0, 6}, {"subject", 1, 5},  {"chapter", 2, 4},
        {"tag", 3, 3},           {"resource", 4, 2}, {"question", 5, 1},
        // Kinds compare byte for byte: other letter case or a plural is unknown.
        {"Question", kUnknownKindRank, 0},
        {"questions", kUnknownKindRank, 0},
        {"", kUnknownKindRank, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sync_kind_rank(c.kind, false), c.live) << c.kind;
        EXPECT_EQ(sync_kind_rank(c.kind, true), c.deleted) << c.kind;
        EXPECT_EQ(is_sync_kind(c.kind), c.live != kUnknownKindRank) << c.kind;
    }
}

std::vector<std::string> ids_after_sort(std::vector<RemoteEntity> page) {
    sort_by_entity_kind(page);
    std::vector<std::string> ids;
    for (const auto& e : page) ids.push_back(e.entityId);
    return ids;
}

TEST(SortByEntityKind, IsStableOnTheSharedScale) {
    using Ids = std::vector<std::string>;
    const struct {
        const char* why;
        std::vector<RemoteEntity> page;
        Ids sorted;
    } cases[] = {
        {"a deleted question and a subject share key 1 and keep their order",
         {entity("question", "dq", true), entity("subject", "s", false), entity("question", "q", false)},
         {"dq", "s", "q"}},
        {"a deleted chapter goes before its deleted subject",
         {entity("subject", "ds", true), entity("chapter", "dc", true)},
         {"dc", "ds"}},
        {"deleted and changed tags share key 3", {entity("tag", "t1", true), entity("tag", "t2", false)}, {"t1", "t2"}},
        {"equal kinds keep the page's order",
         {entity("question", "b", false), entity("question", "a", false), entity("question_type", "t", false)},
         {"t", "b", "a"}},
        {"one change", {entity("question", "only", false)}, {"only"}},
        {"no change", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ids_after_sort(c.page), c.sorted) << c.why;
}

TEST(SortByEntityKind, SortsEntriesThatCarryAnEntity) {
    struct Deferred {
        std::string id;
        RemoteEntity entity;
    };
    std::vector<Deferred> list{{"1", entity("question", "q", false)}, {"2", entity("subject", "s", false)}};
    sort_by_entity_kind(list, &Deferred::entity);
    EXPECT_EQ(list[0].id, "2");
    EXPECT_EQ(list[1].id, "1");
}

TEST(EntityIdMappings, AnUnmappedIdStandsForItself) {
    EntityIdMappings m;
    EXPECT_EQ(map_local_id_to_cloud(m, "subject", "L"), "L");
    insert_by_entity_key(m, "subject", "L", "C");
    EXPECT_EQ(map_local_id_to_cloud(m, "subject", "L"), "C");
    EXPECT_EQ(map_cloud_id_to_local(m, "subject", "C"), "L");
    EXPECT_EQ(map_local_id_to_cloud(m, "chapter", "L"), "L");
    EXPECT_EQ(map_cloud_id_to_local(m, "chapter", "C"), "C");
    insert_by_entity_key(m, "subject", "L", "C2");
    EXPECT_EQ(map_local_id_to_cloud(m, "subject", "L"), "C2");
    EXPECT_EQ(entity_key("tag", "a\x1F" "b"), std::string("tag\x1F" "a\x1F" "b"));
}

TEST(CurrentTimeMs, IsZeroOutsideTheSigned64BitMilliseconds) {
    EXPECT_EQ(sync_time_ms_from(-1, 999'999'999), 0);
    EXPECT_EQ(sync_time_ms_from(1, 2'999'999), 1002);
    EXPECT_EQ(sync_time_ms_from(9'223'372'036'854'776, 0), 0);
    EXPECT_GT(current_time_ms(), 1'600'000'000'000);
}

TEST(SyncJsonErrors, CarryTheirCodesAndLabels) {
    EXPECT_EQ(sync_json_encoding_error("bad"), (ApiError{"CLOUD_SYNC_ENCODING_FAILED", "同步 JSON 无法编码：bad"}));
    const auto read = stored_sync_json_corrupted("[1,", "题目选项");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code, "CONTENT_CORRUPTED");
    EXPECT_TRUE(read.error().message.starts_with("题目选项 JSON 无法读取：")) << read.error().message;
    EXPECT_EQ(stored_sync_json_corrupted(R"({"a":1})", "题干").value(), codec::Json::parse(R"({"a":1})"));
}

}  // namespace
}  // namespace kevrano::api::cloud::sync
