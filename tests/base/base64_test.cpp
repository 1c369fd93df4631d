/*
 * Checks the Base64 encoder and decoder against each other and against fixed texts. The decoder is
 * strict: it accepts exactly what the encoder writes, so each byte string has one text. Refusal is
 * an empty optional, which differs from the empty string that "" decodes to.
 */
#include "base/base64.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kevrano::base {
namespace {

TEST(Base64, KnownVectorsBothWays) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    // The row of zero bytes gives its length explicitly, since a string built from the literal
    // alone would end at the first NUL. The last two rows reach the characters '+' and '/'.
    const Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\0\0\0", 3), "AAAA"},
        {"\xff\xff\xff", "////"},
        {"\xfb\xff", "+/8="},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(base64_encode(bytes), text);
        EXPECT_EQ(base64_decode(text), bytes) << text;
    }
}

// Every length around the padding boundaries, every byte value at every position in a group.
TEST(Base64, RoundTripsEveryLengthAndByte) {
    for (std::size_t length = 0; length <= 10; ++length) {
        for (int value = 0; value < 256; ++value) {
            std::string bytes(length, static_cast<char>(value));
            // The step of 37 makes neighbouring bytes differ, so swapped positions would show. The
            // cast wraps values above 255.
            for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(value + 37 * i);
            const std::string text = base64_encode(bytes);
            // Each started group of three bytes gives four characters: length 4 gives (4 + 2) / 3
            // * 4 = 8.
            ASSERT_EQ(text.size(), (length + 2) / 3 * 4);
            ASSERT_EQ(base64_decode(text), bytes) << text;
        }
    }
}

TEST(Base64, RefusesEveryTextTheEncoderDoesNotWrite) {
    struct Case {
        const char* why;
        std::string text;
    };
    // Spare bits are those in the last character that no byte uses. "fo" is "Zm8=", where '8' is
    // 60, binary 111100. '9' is 61 and sets the lower spare bit, '+' is 62 and sets the upper one.
    // Ignoring them would give several texts for the same bytes.
    const Case cases[] = {
        {"length not a multiple of four", "Zm9"},
        {"one character", "Z"},
        {"padding missing", "Zg"},
        {"one padding character of two missing", "Zg="},
        {"padding where none is due", "Zm9v===="},
        {"three padding characters", "Z==="},
        {"only padding", "===="},
        {"padding inside", "Zg==Zm9v"},
        {"padding then data", "Zm=v"},
        {"lower of two spare bits set", "Zm9="},
        {"upper of two spare bits set", "Zm+="},
        {"lowest of four spare bits set", "Zh=="},
        {"highest of four spare bits set", "ZI=="},
        {"spare bits set after a whole group", "Zm9vZm9="},
        {"line break inside", "Zm9v\nYmFy"},
        {"space inside", "Zm9v YmFy"},
        {"leading white space", " Zm9vYmE="},
        {"trailing line break", "Zm9vYmFy\n"},
        {"URL-safe alphabet", "-_8="},
        {"data URL prefix", "data:image/png;base64,Zm9v"},
        {"character above ASCII", "Zm9v\xc3\xa9Zg=="},
        {"NUL inside", std::string("Zm9v\0Zm9", 8)},
    };
    for (const auto& [why, text] : cases) EXPECT_EQ(base64_decode(text), std::nullopt) << why;
}

}  // namespace
}  // namespace kevrano::base
