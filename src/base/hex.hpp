#pragma once
// Hexadecimal text of bytes: digests, UUIDs, escapes of the JSON writer, random tokens.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace kevrano::base {

// Two lower-case digits per byte, most significant first.
std::string hex_encode(std::span<const std::uint8_t> bytes);
std::string hex_encode(std::string_view bytes);
void append_hex_byte(std::string& out, std::uint8_t byte);

// 0 to 15 for a hex digit in either case, -1 for any other character.
constexpr int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

inline constexpr std::string_view kHexOddLength = "hex byte string has an odd length";
inline constexpr std::string_view kHexInvalidData = "hex byte string contains invalid data";

// Two digits per byte, high half first, either case; fails with one of the two texts above.
std::expected<std::string, std::string> hex_decode(std::string_view text);

}  // namespace kevrano::base
