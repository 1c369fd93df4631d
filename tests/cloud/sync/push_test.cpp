/*
 * Checks how mutations are split into push batches and how far the pull cursor may move over the
 * client's own uploads, without a database. The batch tests build mutations of an exact byte size,
 * because the limits are decided by single bytes, and compare batch lengths, order and the size of
 * the final request text. The cursor test is a table of applied positions and the cursor expected
 * from them.
 */
#include "api/cloud/sync/push.hpp"

#include <gtest/gtest.h>

#include "base/ids.hpp"

namespace kevrano::api::cloud::sync {
namespace {

using codec::Json;

const std::string kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// A mutation whose compact JSON is exactly `size` bytes.
PushMutation mutation_of_size(std::uint64_t size) {
    // Measured first with an empty string; each 'x' then adds exactly one byte, as it needs no
    // escape. `size` must not be below the bare size, or the unsigned subtraction wraps.
    PushMutation m{base::new_uuid_v7(), "resource", "r", 0, false, Json{{"d", ""}}, kEmptyDigest, {}};
    const std::uint64_t bare = push_mutation_size(m);
    (*m.payload)["d"] = std::string(size - bare, 'x');
    return m;
}

// A refused list is recorded as a test failure and also gives an empty result, the same as nothing
// to send.
std::vector<std::size_t> batch_sizes(std::vector<PushMutation> mutations) {
    auto batches = batch_push_mutations(std::move(mutations));
    EXPECT_TRUE(batches) << (batches ? "" : batches.error().message);
    std::vector<std::size_t> sizes;
    if (batches) {
        for (const auto& b : *batches) sizes.push_back(b.size());
    }
    return sizes;
}

TEST(PushBatches, CountAndByteLimits) {
    struct Case {
        const char* reason;
        std::vector<std::uint64_t> sizes;
        std::vector<std::size_t> batches;
    };
    // The estimate is 32 plus size + 1 per item, against 17 MiB = 17'825'792. Two of 8'912'879
    // give 32 + 2 * 8'912'880, exactly the limit; one byte more on both gives 17'825'794 and a
    // split. A single item of 17'825'791 has an estimate above the limit, yet it still goes out
    // alone.
    const std::vector<Case> cases = {
        {"nothing to send", {}, {}},
        {"100 small ones fit one batch", std::vector<std::uint64_t>(100, 300), {100}},
        {"the 101st opens a second batch", std::vector<std::uint64_t>(101, 300), {100, 1}},
        {"the largest allowed item goes alone", {17'825'791}, {1}},
        {"two whose estimate is exactly 17 MiB share one", {8'912'879, 8'912'879}, {2}},
        {"two whose estimate passes it by two split", {8'912'880, 8'912'880}, {1, 1}},
        {"a small item after a full one starts a new batch", {17'825'791, 300}, {1, 1}},
    };
    for (const Case& c : cases) {
        std::vector<PushMutation> mutations;
        for (auto size : c.sizes) mutations.push_back(mutation_of_size(size));
        EXPECT_EQ(batch_sizes(std::move(mutations)), c.batches) << c.reason;
    }
}

TEST(PushBatches, KeepsTheOrderAndMeasuresTheSentText) {
    std::vector<PushMutation> mutations;
    for (int i = 0; i < 150; ++i) mutations.push_back(mutation_of_size(400 + i));
    // Collected now because the list is moved into the batching below.
    std::vector<std::string> ids;
    for (const auto& m : mutations) ids.push_back(m.mutationId);
    EXPECT_EQ(push_mutation_size(mutations[0]), codec::json_value_text(push_mutation_json(mutations[0])).size());
    auto batches = batch_push_mutations(std::move(mutations));
    ASSERT_TRUE(batches);
    std::vector<std::string> sent;
    for (const auto& batch : *batches) {
        for (const auto& m : batch) sent.push_back(m.mutationId);
        // The body is 19 bytes shorter than the estimate.
        std::uint64_t estimate = 32;
        for (const auto& m : batch) estimate += push_mutation_size(m) + 1;
        // The estimate counts a comma for each item, the text one fewer. The other 18 bytes are
        // the part of the 32 that the 14 bytes around the items leave unused.
        EXPECT_EQ(codec::json_value_text(push_request_body(batch)).size(), estimate - 19);
    }
    EXPECT_EQ(sent, ids);
}

TEST(PushBatches, OneItemOverTheLimitRefusesTheWholeList) {
    std::vector<PushMutation> mutations;
    for (int i = 0; i < 5; ++i) mutations.push_back(mutation_of_size(300));
    // One byte above the largest size the table accepts. The five small ones ahead of it would fit
    // a batch, but no partial result comes back.
    mutations.push_back(mutation_of_size(17'825'792));
    auto batches = batch_push_mutations(std::move(mutations));
    ASSERT_FALSE(batches);
    EXPECT_EQ(batches.error(), (ApiError{"CLOUD_SYNC_ITEM_TOO_LARGE", "单项题目或图片超过云同步传输上限。"}));
}

// Positions are the feed's after the pull's cursor 10 (0 for the first two rows).
TEST(OwnUploads, TheCursorPassesOnlyAnUnbrokenRunOfThemRightAfterIt) {
    struct Case {
        const char* reason;
        std::int64_t cursor;
        std::vector<AppliedUpload> applied;
        std::int64_t expected;
    };
    // From 10, positions 11, 12 and 14 give 12: moving to 14 would skip the change at 13, which
    // was made elsewhere and still has to be pulled. A position at or below the cursor is passed
    // over without breaking the run. The same entity twice at 11 counts once, while different
    // entities at one position stop the cursor.
    const Case cases[] = {
        {"a lone position may stand in for one not given yet", 0, {{1, "a"}}, 0},
        {"two entities at one position are not placed yet", 0, {{1, "a"}, {1, "b"}, {2, "c"}}, 0},
        {"an unbroken run, in any order", 10, {{13, "c"}, {11, "a"}, {12, "b"}}, 13},
        {"up to the first change made elsewhere", 10, {{11, "a"}, {12, "b"}, {14, "c"}, {15, "d"}}, 12},
        {"a change elsewhere right after the cursor", 10, {{12, "a"}, {13, "b"}}, 10},
        {"an unchanged upload answered with its older version", 10, {{4, "x"}, {11, "a"}, {12, "b"}}, 12},
        {"one version answered twice", 10, {{11, "a"}, {11, "a"}, {12, "b"}}, 12},
        {"nothing applied", 10, {}, 10},
    };
    for (const Case& c : cases) EXPECT_EQ(cursor_past_own_uploads(c.cursor, c.applied), c.expected) << c.reason;
}

}  // namespace
}  // namespace kevrano::api::cloud::sync
