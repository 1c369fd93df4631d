#pragma once
// Hexadecimal text of bytes: digests, UUIDs, escapes of the JSON writer, random tokens.
#include <cstdint>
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

}  // namespace kevrano::base
