#include "api/cloud/sync/page_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/cloud/sync/checks.hpp"
#include "base/ids.hpp"

namespace kevrano::api::cloud::sync {
namespace {

using codec::Json;

// A tag change at `cursor` whose payload text is `payload` (its digest that of the text as written).
std::string change(std::int64_t cursor, const std::string& payload, const std::string& kind = "tag") {
    return R"({"entityKind":")" + kind + R"(","entityId":"t)" + std::to_string(cursor) +
           R"(","revision":2,"changeCursor":)" + std::to_string(cursor) + R"(,"deleted":false,"payload":)" + payload +
           R"(,"contentHash":")" + base::sha256_hex(payload) + R"("})";
}

std::string page(const std::vector<std::string>& changes, std::int64_t next, const std::string& more = "false") {
    std::string text = R"({"changes":[)";
    for (std::size_t i = 0; i < changes.size(); ++i) text += (i ? "," : "") + changes[i];
    return text + R"(],"nextCursor":)" + std::to_string(next) + R"(,"hasMore":)" + more + "}";
}

const std::string kGood = R"({"id":"a"})";

TEST(PulledPageReader, AChangeThatCannotBeHeldIsSetApartInItsPlace) {
    struct Case {
        std::string name, payload, reason;
    };
    const std::vector<Case> cases = {
        {"nested 300 deep", R"({"x":)" + std::string(300, '[') + std::string(300, ']') + "}", std::string(kTooDeep)},
        {"nested 20,000 deep", std::string(20'000, '[') + std::string(20'000, ']'), std::string(kTooDeep)},
        {"NaN", R"({"x":NaN})", std::string(kNotANumber)},
        {"-Infinity", R"({"x":-Infinity})", std::string(kNotANumber)},
        {"1e999", R"({"x":1e999})", std::string(kNumberOutOfRange)},
        {"a lone surrogate", R"({"x":"\ud800"})", std::string(kBadText)},
        {"a lone trailing surrogate", R"({"x":"\udc00"})", std::string(kBadText)},
        {"bytes that are no UTF-8", "{\"x\":\"\xff\"}", std::string(kBadText)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = page({change(1, kGood), change(2, c.payload), change(3, kGood)}, 3);
        const auto read = read_pull_page_text(text);
        ASSERT_TRUE(read) << read.error();
        ASSERT_EQ(read->changes.size(), 2u);
        ASSERT_EQ(read->unheld.size(), 1u);
        const UnheldChange& unheld = read->unheld[0];
        EXPECT_EQ(unheld.before, 1u);
        EXPECT_EQ(unheld.reason, c.reason);
        EXPECT_EQ(unheld.entity.entityKind, "tag");
        EXPECT_EQ(unheld.entity.entityId, "t2");
        EXPECT_EQ(unheld.entity.revision, 2);
        EXPECT_EQ(unheld.entity.changeCursor, 2);
        EXPECT_FALSE(unheld.entity.payload);
        EXPECT_TRUE(validate_pull_page(*read, 0)) << "the page's order still holds";
    }
}

// The strict reader takes an integer past 64 bits as the nearest double: the page reads, its
// digest fails, and read change by change that change alone is set apart.
TEST(PulledPageReader, AnIntegerPast64BitsIsSetApartWhenItsDigestFails) {
    const std::string text = page({change(1, kGood), change(2, R"({"v":18446744073709551616})")}, 2);
    const auto strict = read_pull_page_text(text);
    ASSERT_TRUE(strict);
    EXPECT_TRUE(strict->unheld.empty());
    const auto checked = validate_pull_page(*strict, 0);
    ASSERT_FALSE(checked);
    EXPECT_TRUE(is_digest_mismatch(checked.error()));
    const auto apart = read_pull_page_apart(text);
    ASSERT_TRUE(apart);
    ASSERT_EQ(apart->changes.size(), 1u);
    ASSERT_EQ(apart->unheld.size(), 1u);
    EXPECT_EQ(apart->unheld[0].reason, kNumberOutOfRange);
    EXPECT_TRUE(validate_pull_page(*apart, 0));
    // Integers within 64 bits, signed or not, and floating point stay as they are.
    const auto held = read_pull_page_apart(
        page({change(1, R"({"a":18446744073709551615,"b":-9223372036854775808,"c":1e300,"d":"99999999999999999999"})")},
             1));
    ASSERT_TRUE(held);
    EXPECT_EQ(held->changes.size(), 1u);
    EXPECT_TRUE(held->unheld.empty());
}

// What the page itself says is read as strictly as ever: a page that is no page stays refused,
// with the strict reader's words.
TEST(PulledPageReader, APageThatIsNoPageIsStillRefused) {
    const std::string deep = change(1, std::string(300, '[') + std::string(300, ']'));
    for (const std::string& text : {
             R"({"changes":[)" + deep + R"(],"hasMore":false})",
             R"({"changes":[)" + deep + R"(],"nextCursor":"1","hasMore":false})",
             R"({"changes":[)" + deep + R"(],"nextCursor":1,"nextCursor":1,"hasMore":false})",
             R"({"changes":)" + deep + R"(,"nextCursor":1,"hasMore":false})",
             R"({"changes":[)" + deep + R"(,],"nextCursor":1,"hasMore":false})",
             R"({"changes":[)" + deep + R"(],"nextCursor":1,"hasMore":false} x)",
             R"({"changes":[)" + deep.substr(0, deep.size() - 1) + R"(],"nextCursor":1,"hasMore":false})",
         }) {
        const auto read = read_pull_page_text(text);
        EXPECT_FALSE(read) << text.substr(0, 80);
    }
}

// A change that names no entity keeps its place in the order when it tells its position, and a
// page of nothing else that announces more is refused rather than asked for again.
TEST(PulledPageReader, AChangeThatNamesNoEntityStillKeepsThePageInOrder) {
    const std::string unnamed = change(2, std::string(200, '[') + std::string(200, ']'), "no kind");
    const auto read = read_pull_page_text(page({change(1, kGood), unnamed}, 2));
    ASSERT_TRUE(read) << read.error();
    ASSERT_EQ(read->unheld.size(), 1u);
    EXPECT_TRUE(validate_pull_page(*read, 0));
    EXPECT_FALSE(validate_pull_page(*read, 2)) << "its position is not after the request's";
    const std::string nowhere = R"({"entityKind":"tag","payload":)" + std::string(200, '[') + std::string(200, ']') + "}";
    const auto lost = read_pull_page_text(page({nowhere}, 5, "true"));
    ASSERT_TRUE(lost) << lost.error();
    EXPECT_FALSE(validate_pull_page(*lost, 5));
}

// A push answer: the version of one result that cannot be held is set apart in its place, its
// id and state kept; what makes the answer no answer still refuses it.
TEST(PushAnswerReader, AVersionThatCannotBeHeldIsSetApartInItsResult) {
    const auto answer = [](const std::string& current) {
        return R"({"results":[{"mutationId":"m1","status":"conflict","current":)" + current +
               R"(},{"mutationId":"m2","status":"applied","current":)" + change(5, kGood) + "}]}";
    };
    for (const auto& [payload, reason] : std::vector<std::pair<std::string, std::string_view>>{
             {std::string(300, '[') + std::string(300, ']'), kTooDeep},
             {R"({"x":18446744073709551616})", kNumberOutOfRange},
             {R"({"x":"\ud800"})", kBadText}}) {
        SCOPED_TRACE(payload.substr(0, 40));
        const auto read = read_push_answer_text(answer(change(4, payload)));
        ASSERT_TRUE(read) << read.error();
        ASSERT_EQ(read->results.size(), 2u);
        EXPECT_EQ(read->results[0].mutationId, "m1");
        EXPECT_EQ(read->results[0].status, "conflict");
        EXPECT_FALSE(read->results[0].current);
        ASSERT_TRUE(read->results[0].unheld);
        EXPECT_EQ(read->results[0].unheld->reason, reason);
        EXPECT_EQ(read->results[0].unheld->entity.entityId, "t4");
        EXPECT_EQ(read->results[0].unheld->entity.revision, 2);
        EXPECT_FALSE(read->results[0].unheld->entity.payload);
        ASSERT_TRUE(read->results[1].current);
        EXPECT_TRUE(verify_remote_content_hash(*read->results[1].current));
    }
    const auto plain = read_push_answer_text(answer("null"));
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_FALSE(plain->results[0].current || plain->results[0].unheld);
    for (const std::string& text : std::vector<std::string>{R"({"results":{}})", R"({"result":[]})",
                                    R"({"results":[{"status":"applied","current":null}]})",
                                    R"({"results":[{"mutationId":1,"status":"applied"}]})",
                                    answer(change(4, std::string(300, '['))) + "x"}) {
        EXPECT_FALSE(read_push_answer_text(text)) << text;
    }
}

}  // namespace
}  // namespace kevrano::api::cloud::sync
