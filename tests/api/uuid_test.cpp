/*
 * Checks two parsers of UUID text, each of which puts a label given by the caller at the front of
 * its error message. The canonical one takes only the lower-case hyphenated form, while the field
 * one also takes upper case, braces, the urn:uuid: prefix and bare digits.
 */
#include "api/uuid.hpp"

#include <gtest/gtest.h>

namespace kevrano::api {
namespace {

struct RefusedCase {
    const char* text;
    const char* message;
};

// The all-zero UUID passes as well, so no particular version or variant digit is demanded.
TEST(ParseCanonicalUuid, AcceptsOnlyCanonicalLowerCaseText) {
    for (const char* text : {"0192f3c4-5a6b-7c8d-9eaf-b0c1d2e3f405", "00000000-0000-0000-0000-000000000000"}) {
        const auto parsed = parse_canonical_uuid(text, "学科标识");
        ASSERT_TRUE(parsed.has_value()) << text;
        EXPECT_EQ(*parsed, text);
    }
}

TEST(ParseCanonicalUuid, RefusesOtherTextWithLabelledMessage) {
    // Two messages are told apart. Text that is a UUID in another spelling, even with a single
    // upper-case F, gets 格式无效; text that is no UUID, such as one ending in g or starting with a
    // space, gets 无效.
    const RefusedCase cases[] = {
        {"0192F3C4-5A6B-7C8D-9EAF-B0C1D2E3F405", "学科标识格式无效，请刷新后重试。"},
        {"0192f3c4-5a6b-7c8d-9eaF-b0c1d2e3f405", "学科标识格式无效，请刷新后重试。"},
        {"{0192f3c4-5a6b-7c8d-9eaf-b0c1d2e3f405}", "学科标识格式无效，请刷新后重试。"},
        {"urn:uuid:0192f3c4-5a6b-7c8d-9eaf-b0c1d2e3f405", "学科标识格式无效，请刷新后重试。"},
        {"0192f3c45a6b7c8d9eafb0c1d2e3f405", "学科标识格式无效，请刷新后重试。"},
        {"not-a-uuid", "学科标识无效，请刷新后重试。"},
        {"", "学科标识无效，请刷新后重试。"},
        {" 0192f3c4-5a6b-7c8d-9eaf-b0c1d2e3f405", "学科标识无效，请刷新后重试。"},
        {"0192f3c4-5a6b-7c8d-9eaf-b0c1d2e3f40g", "学科标识无效，请刷新后重试。"},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_canonical_uuid(c.text, "学科标识");
        ASSERT_FALSE(parsed.has_value()) << c.text;
        EXPECT_EQ(parsed.error(), (ApiError{"VALIDATION_ERROR", c.message})) << c.text;
    }
}

TEST(ParseUuidField, AcceptsEveryStandardFormAndRefusesTheRest) {
    for (const char* text : {"0192F3C4-5A6B-7C8D-9EAF-B0C1D2E3F405", "{0192f3c4-5a6b-7c8d-9eaf-b0c1d2e3f405}",
                             "urn:uuid:0192f3c4-5a6b-7c8d-9eaf-b0c1d2e3f405", "0192f3c45a6b7c8d9eafb0c1d2e3f405"}) {
        EXPECT_TRUE(parse_uuid_field(text, "试卷 ID").has_value()) << text;
    }
    // The leading space is refused, not trimmed.
    for (const char* text : {"", " 0192f3c4-5a6b-7c8d-9eaf-b0c1d2e3f405", "0192f3c4-5a6b-7c8d-9eaf-b0c1d2e3f40g"}) {
        const auto parsed = parse_uuid_field(text, "试卷 ID");
        ASSERT_FALSE(parsed.has_value()) << text;
        EXPECT_EQ(parsed.error(), (ApiError{"VALIDATION_ERROR", "试卷 ID 无效。"})) << text;
    }
}

}  // namespace
}  // namespace kevrano::api
