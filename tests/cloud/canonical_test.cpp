/*
 * Checks the canonical JSON text and the digests made from it, which must match the service byte
 * for byte. The digest fixture is compared from both sides, with our code and with the Python
 * service double, so neither can drift unnoticed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/codec/json_text.hpp"
#include "cloud/cloud_fixture.hpp"

namespace kevrano::base::codec {
namespace {

// The fixture's digests were made by the service double, which shares no code with ours.
TEST(CanonicalJson, AgreesWithTheServiceDouble) {
    auto cases = parse_json(test::read_bytes(std::string(KEVRANO_FIXTURES_DIR) + "/cloud/digests.json"));
    ASSERT_TRUE(cases) << cases.error().message;
    // An empty fixture would let the loop below pass without checking anything.
    ASSERT_FALSE(cases->empty());
    for (const auto& c : *cases) {
        const Json& payload = c["payload"];
        // A null payload in the fixture stands for no payload. It still has a digest, but no
        // canonical text to compare.
        const Json* present = payload.is_null() ? nullptr : &payload;
        EXPECT_EQ(content_digest(present), c["digest"].get<std::string>()) << c["name"];
        if (present) {
            EXPECT_EQ(canonical_json_text(payload), c["canonical"].get<std::string>()) << c["name"];
        }
    }
}

TEST(CanonicalJson, TheServiceDoubleAgreesWithTheFixtureToo) {
    const std::string command = "python3 '" + std::string(KEVRANO_SOURCE_DIR) +
                                "/tests/support/cloud_service_double.py' --self-test > /dev/null";
    // The script reports a mismatch through its exit status, so python3 must be on the path.
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST(CanonicalJson, DiffersFromTheStoredFormOnlyInTheExponentSign) {
    // A positive exponent gains a plus sign, as in 1e16 and 1e+16. A negative one stays the same,
    // and whole numbers keep their ".0" in both forms.
    const struct {
        double value;
        const char* stored;
        const char* canonical;
    } cases[] = {
        {1e16, "1e16", "1e+16"}, {1.5e-7, "1.5e-7", "1.5e-7"}, {1e300, "1e300", "1e+300"}, {0.00001, "0.00001", "0.00001"},
        {2.0, "2.0", "2.0"},     {0.0, "0.0", "0.0"},         {-12.34, "-12.34", "-12.34"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_value_text(Json(c.value)), c.stored);
        EXPECT_EQ(canonical_json_text(Json(c.value)), c.canonical);
    }
}

}  // namespace
}  // namespace kevrano::base::codec
