#include "base/hex.hpp"

namespace kevrano::base {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

}  // namespace

void append_hex_byte(std::string& out, std::uint8_t byte) {
    out.push_back(kHexDigits[byte >> 4]);
    out.push_back(kHexDigits[byte & 0x0F]);
}

std::string hex_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) append_hex_byte(out, byte);
    return out;
}

std::string hex_encode(std::string_view bytes) {
    return hex_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::expected<std::string, std::string> hex_decode(std::string_view text) {
    if (text.size() % 2 != 0) return std::unexpected(std::string(kHexOddLength));
    std::string out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = hex_digit_value(text[i]);
        const int low = hex_digit_value(text[i + 1]);
        if (high < 0 || low < 0) return std::unexpected(std::string(kHexInvalidData));
        out.push_back(static_cast<char>(high * 16 + low));
    }
    return out;
}

}  // namespace kevrano::base
