#include "api/cloud/sync/checks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/ids.hpp"
#include "cloud/cloud_fixture.hpp"

namespace kevrano::api::cloud::sync {
namespace {

using codec::Json;

const std::string kEmptyDigest = base::sha256_hex("");

RemoteEntity live(std::string kind, std::string id, std::int64_t cursor, Json payload) {
    std::string digest = codec::content_digest(&payload);
    return RemoteEntity{std::move(kind), std::move(id), 1, cursor, false, std::move(payload), std::move(digest)};
}

RemoteEntity gone(std::string kind, std::string id, std::int64_t cursor) {
    return RemoteEntity{std::move(kind), std::move(id), 1, cursor, true, std::nullopt, kEmptyDigest};
}

template <class F>
RemoteEntity with(RemoteEntity e, F change) {
    change(e);
    return e;
}

std::string fault(const ApiResult<void>& result) {
    if (result) return "";
    EXPECT_EQ(result.error().code, "CLOUD_RESPONSE_INVALID");
    return result.error().message;
}

const Json kSubject = Json::parse(R"({"id":"s","nameKey":"k","n":1.50})");

TEST(ValidatePullPage, ReportsTheFirstFaultInItsOrder) {
    const std::string backward = "云服务返回了倒退的同步游标。";
    const std::string order = "云服务返回的同步变更顺序无效。";
    const std::string end = "云服务返回的同步游标与内容不一致。";
    const std::string stuck = "云服务返回了无法继续的同步分页。";
    const std::string digest = "云服务同步内容摘要不一致，已停止写入。";
    const std::string entity = "云服务返回的同步实体无效。";
    const RemoteEntity bad_hash = with(live("subject", "s", 12, kSubject), [](auto& e) { e.contentHash[0] ^= 1; });
    const struct {
        const char* why;
        PullResponse page;
        std::int64_t request;
        std::string message;
    } cases[] = {
        {"empty page at the request cursor", {{}, 10, false, {}}, 10, ""},
        {"empty page beyond it", {{}, 30, false, {}}, 10, ""},
        {"empty page announcing more", {{}, 30, true, {}}, 10, stuck},
        {"two changes ending at nextCursor, more to come",
         {{gone("tag", "t", 11), live("subject", "s", 14, kSubject)}, 14, true, {}},
         10,
         ""},
        {"backward nextCursor before the good changes", {{gone("tag", "t", 11)}, 9, false, {}}, 10, backward},
        {"first change at the request cursor", {{gone("tag", "t", 10)}, 10, false, {}}, 10, order},
        {"two changes at one cursor", {{gone("tag", "t", 11), gone("tag", "u", 11)}, 11, false, {}}, 10, order},
        {"nextCursor beyond the last change", {{gone("tag", "t", 11)}, 12, true, {}}, 10, end},
        {"a digest fault before a later order fault",
         {{gone("tag", "t", 11), bad_hash, gone("tag", "u", 5)}, 12, false, {}},
         10,
         digest},
        {"an unknown kind refuses the page", {{gone("Tag", "t", 11)}, 11, false, {}}, 10, entity},
    };
    for (const auto& c : cases) EXPECT_EQ(fault(validate_pull_page(c.page, c.request)), c.message) << c.why;
}

TEST(VerifyRemoteContentHash, RefusesMalformedEntities) {
    const std::string entity = "云服务返回的同步实体无效。";
    const std::string digest = "云服务同步内容摘要不一致，已停止写入。";
    const RemoteEntity good = live("subject", "s", 3, kSubject);
    std::string upper = good.contentHash;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const struct {
        const char* why;
        RemoteEntity e;
        std::string message;
    } cases[] = {
        {"good live entity", good, ""},
        {"deletion with the empty digest", gone("question", "q", 1), ""},
        {"deletion with a null payload", with(gone("question", "q", 1), [](auto& e) { e.payload = Json(); }), ""},
        {"an array payload passes here", live("tag", "t", 1, Json::array()), ""},
        {"revision 0", with(good, [](auto& e) { e.revision = 0; }), entity},
        {"cursor 0", with(good, [](auto& e) { e.changeCursor = 0; }), entity},
        {"negative cursor", with(good, [](auto& e) { e.changeCursor = -4; }), entity},
        {"kind in capitals", with(good, [](auto& e) { e.entityKind = "SUBJECT"; }), entity},
        {"unknown kind", with(good, [](auto& e) { e.entityKind = "paper"; }), entity},
        {"deletion with a payload", with(good, [](auto& e) { e.deleted = true; }), entity},
        {"live without payload", with(gone("tag", "t", 1), [](auto& e) { e.deleted = false; }), entity},
        {"upper-case digest", with(good, [&](auto& e) { e.contentHash = upper; }), digest},
        {"deletion with another digest", with(gone("tag", "t", 1), [&](auto& e) { e.contentHash = upper; }), digest},
    };
    for (const auto& c : cases) EXPECT_EQ(fault(verify_remote_content_hash(c.e)), c.message) << c.why;
}

// The digests were made by the service double, which shares no code with ours.
TEST(VerifyRemoteContentHash, AcceptsTheServiceDoublesDigests) {
    auto cases = codec::parse_json(test::read_bytes(std::string(KEVRANO_FIXTURES_DIR) + "/cloud/digests.json"));
    ASSERT_TRUE(cases);
    for (const auto& c : *cases) {
        const bool deleted = c["payload"].is_null();
        RemoteEntity e{"question", "q", 1, 1, deleted, deleted ? std::nullopt : std::optional<Json>(c["payload"]),
                       c["digest"].get<std::string>()};
        EXPECT_TRUE(verify_remote_content_hash(e)) << c["name"];
    }
    // Member order, blanks, 1.50 and a repeated name do not change what is hashed.
    auto received = codec::parse_json(R"({ "n" : 1.50, "id":"x", "nameKey":"k", "id" : "s" })");
    ASSERT_TRUE(received);
    EXPECT_EQ(codec::content_digest(&*received), live("subject", "s", 1, kSubject).contentHash);
}

TEST(PayloadHelpers, TakeMembersIdentitiesAndDigests) {
    const RemoteEntity subject = live("subject", "s", 1, kSubject);
    EXPECT_EQ(required_payload_string(subject, "nameKey").value(), "k");
    const std::string missing = "云端同步内容缺少 nameKey。";
    for (const RemoteEntity& e : {gone("subject", "s", 1), live("subject", "s", 1, Json::parse(R"({"nameKey":3})")),
                                  live("subject", "s", 1, Json::parse(R"({"nameKey":null})")),
                                  live("subject", "s", 1, Json::array())}) {
        const auto read = required_payload_string(e, "nameKey");
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), (ApiError{"CLOUD_RESPONSE_INVALID", missing}));
    }
    EXPECT_TRUE(check_remote_entity_identity("a", "a"));
    EXPECT_EQ(check_remote_entity_identity("a", "A").error().message, "云端同步实体标识与内容不一致。");

    const std::string hex = base::sha256_hex("x");
    const auto decoded = decode_content_hash(hex);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, base::sha256_of_bytes("x"));
    std::string upper = hex;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(decode_content_hash(upper).value(), *decoded);
    const struct {
        std::string text;
        const char* message;
    } bad[] = {
        {hex.substr(1), "云端摘要长度无效。"},
        {hex + "0", "云端摘要长度无效。"},
        {"g" + hex.substr(1), "云端摘要格式无效。"},
        {"\xC3\xA9" + hex.substr(2), "云端摘要格式无效。"},
    };
    for (const auto& b : bad) EXPECT_EQ(decode_content_hash(b.text).error().message, b.message) << b.text;
}

TEST(StoredRemoteEntity, ReadsBackAndChecksAgain) {
    const auto deletion = conflict_record_corrupted(
        "tag", "t", R"({"contentHash":")" + kEmptyDigest + R"(","deleted":true,"payload":null,"revision":4})");
    ASSERT_TRUE(deletion) << deletion.error().message;
    EXPECT_EQ(*deletion, (RemoteEntity{"tag", "t", 4, 1, true, std::nullopt, kEmptyDigest}));

    const RemoteEntity subject = live("subject", "s", 9, kSubject);
    const auto again = conflict_record_corrupted("subject", "s", stored_remote_envelope_text(envelope_of(subject)));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->payload, subject.payload);

    const ApiError corrupted{"CLOUD_CONFLICT_CORRUPTED", "同步冲突记录无法读取。"};
    EXPECT_EQ(conflict_record_corrupted("tag", "t", R"({"contentHash":"x","deleted":true})").error(), corrupted);
    EXPECT_EQ(conflict_record_corrupted("tag", "t", "[").error(), corrupted);
    EXPECT_EQ(conflict_record_corrupted("tag", "t", R"({"contentHash":"x","deleted":true,"revision":1})")
                  .error()
                  .message,
              "云服务同步内容摘要不一致，已停止写入。");
}

}  // namespace
}  // namespace kevrano::api::cloud::sync
