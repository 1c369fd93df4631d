/*
 * Tests the registry that remembers which duplicate-question scans were cancelled. An id enters
 * through cancel_question_duplicate_scan or register_cancelled_scan, and ensure_scan_not_cancelled
 * then turns it into an error for the scan. The registry outlives a single call and is shared by
 * the tests, so the fixture resets it around them. The cases pin its bound of 256 ids with the
 * oldest leaving first, its refusal of non-canonical ids, and its answers once poisoned.
 */
#include "api/questions/duplicate_cancel.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

namespace kevrano::api {
namespace {

const ApiError kCancelled{"DUPLICATE_SCAN_CANCELLED", "重复题检查已取消。"};
const ApiError kUnavailable{"DATABASE_ERROR", "本地数据库操作失败：重复检查取消状态暂时不可用。"};

// A distinct canonical id per number.
std::string scan_id(unsigned number) {
    // The id text has 36 characters, plus one for the terminating zero. The number fills the last
    // group as 12 hex digits, so 256 ends in 000000000100.
    char text[37];
    std::snprintf(text, sizeof text, "0192f3c4-5a6b-7c8d-9eaf-%012x", number);
    return text;
}

// Any error yields true, but one other than kCancelled also fails the test, so an unavailable
// registry cannot pass for a cancelled scan.
bool is_cancelled(const std::string& id) {
    const auto checked = ensure_scan_not_cancelled(id);
    if (checked) return false;
    EXPECT_EQ(checked.error(), kCancelled);
    return true;
}

class DuplicateCancel : public ::testing::Test {
protected:
    // A test may leave the registry poisoned or full, which would change the results of whatever
    // runs next in this process.
    void SetUp() override { testing_hooks::reset_registry(); }
    void TearDown() override { testing_hooks::reset_registry(); }
};

TEST_F(DuplicateCancel, CancelledIdStaysCancelled) {
    EXPECT_FALSE(is_cancelled(scan_id(1)));
    ASSERT_TRUE(cancel_question_duplicate_scan(scan_id(1)).has_value());
    EXPECT_TRUE(is_cancelled(scan_id(1)));
    // Asking again shows that a check does not use up the entry.
    EXPECT_TRUE(is_cancelled(scan_id(1)));
    EXPECT_FALSE(is_cancelled(scan_id(2)));
}

TEST_F(DuplicateCancel, ScanWithoutIdIsNeverCancelled) {
    ASSERT_TRUE(cancel_question_duplicate_scan(scan_id(1)).has_value());
    EXPECT_TRUE(ensure_scan_not_cancelled(std::nullopt).has_value());
    testing_hooks::poison_registry();
    EXPECT_TRUE(ensure_scan_not_cancelled(std::nullopt).has_value());
}

TEST_F(DuplicateCancel, OldestIdIsForgottenAfter256Newer) {
    ASSERT_TRUE(cancel_question_duplicate_scan(scan_id(0)).has_value());
    // Ids 0 to 255 fill exactly 256 places, so id 0 is still known. Id 256 is the first to push
    // one out.
    for (unsigned n = 1; n <= 255; ++n) {
        ASSERT_TRUE(register_cancelled_scan(scan_id(n)).has_value());
    }
    EXPECT_TRUE(is_cancelled(scan_id(0)));

    ASSERT_TRUE(register_cancelled_scan(scan_id(256)).has_value());
    EXPECT_FALSE(is_cancelled(scan_id(0)));
    EXPECT_TRUE(is_cancelled(scan_id(1)));
    EXPECT_TRUE(is_cancelled(scan_id(256)));
}

TEST_F(DuplicateCancel, CancellingTwiceKeepsOneEntryAndItsAge) {
    ASSERT_TRUE(cancel_question_duplicate_scan(scan_id(0)).has_value());
    ASSERT_TRUE(cancel_question_duplicate_scan(scan_id(0)).has_value());
    // A duplicate entry would take a slot: 255 newer ids must still leave id 0 and id 1 in place.
    for (unsigned n = 1; n <= 255; ++n) {
        ASSERT_TRUE(register_cancelled_scan(scan_id(n)).has_value());
    }
    EXPECT_TRUE(is_cancelled(scan_id(0)));
    EXPECT_TRUE(is_cancelled(scan_id(1)));

    // Re-cancelling does not refresh: the next new id still pushes id 0 out.
    ASSERT_TRUE(cancel_question_duplicate_scan(scan_id(0)).has_value());
    ASSERT_TRUE(register_cancelled_scan(scan_id(256)).has_value());
    EXPECT_FALSE(is_cancelled(scan_id(0)));
    EXPECT_TRUE(is_cancelled(scan_id(1)));
}

TEST_F(DuplicateCancel, NonCanonicalIdIsRefusedAndNotRegistered) {
    struct Case {
        const char* text;
        const char* message;
    };
    // The first two are the id of number 7 in upper case and in braces, and get the format
    // message; the third is no UUID at all and gets the other one.
    const Case cases[] = {
        {"0192F3C4-5A6B-7C8D-9EAF-000000000007", "重复检查任务标识格式无效，请刷新后重试。"},
        {"{0192f3c4-5a6b-7c8d-9eaf-000000000007}", "重复检查任务标识格式无效，请刷新后重试。"},
        {"scan-7", "重复检查任务标识无效，请刷新后重试。"},
    };
    for (const auto& c : cases) {
        const auto result = cancel_question_duplicate_scan(c.text);
        ASSERT_FALSE(result.has_value()) << c.text;
        EXPECT_EQ(result.error(), (ApiError{"VALIDATION_ERROR", c.message})) << c.text;
        EXPECT_FALSE(is_cancelled(c.text));
    }
    // The canonical spelling of the refused ids must be unknown too, which rules out normalizing
    // before registering.
    EXPECT_FALSE(is_cancelled(scan_id(7)));
}

TEST_F(DuplicateCancel, PoisonedRegistryRefusesBothOperations) {
    ASSERT_TRUE(cancel_question_duplicate_scan(scan_id(1)).has_value());
    testing_hooks::poison_registry();

    // Id 1 was registered before the poisoning and id 2 was not; both get the database error, so
    // even a known id is no longer reported as cancelled.
    for (unsigned n : {1u, 2u}) {
        const auto cancelled = cancel_question_duplicate_scan(scan_id(n));
        ASSERT_FALSE(cancelled.has_value());
        EXPECT_EQ(cancelled.error(), kUnavailable);

        const auto checked = ensure_scan_not_cancelled(scan_id(n));
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error(), kUnavailable);
    }
}

}  // namespace
}  // namespace kevrano::api
