/*
 * Converts between bytes and Base64 text, three bytes to four characters, writing into buffers
 * sized beforehand. Encoding looks digits up in the shared alphabet; decoding uses the reverse
 * table built from that same alphabet. The decoder strips the padding first, handles whole groups
 * in a fast loop, and then treats the two or three characters that may remain.
 */
#include "base/base64.hpp"

#include <array>
#include <cstdint>

namespace kevrano::base {
namespace {

// Built at compile time. Every byte outside the alphabet maps to -1, including '=' and white
// space, so the decoder needs no separate test for them.
constexpr std::array<std::int8_t, 256> kDigitValues = [] {
    std::array<std::int8_t, 256> values{};
    values.fill(-1);
    for (std::size_t i = 0; i < kBase64Alphabet.size(); ++i) {
        values[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<std::int8_t>(i);
    }
    return values;
}();

// The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
int digit_value(char c) { return kDigitValues[static_cast<unsigned char>(c)]; }

// Counts two at most. A third '=' stays in the data and is refused by the digit lookup.
std::size_t padding_of(std::string_view text) {
    if (text.ends_with("==")) return 2;
    return text.ends_with('=') ? 1 : 0;
}

}  // namespace

// The caller must provide room for base64_encoded_size(bytes.size()) characters; no terminator is
// written. For "Man" the group is 0x4D616E, whose 6-bit parts 19, 22, 5 and 46 give "TWFu".
void base64_encode_into(char* write, std::string_view bytes) {
    const auto byte = [&](std::size_t at) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])); };
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        write[0] = kBase64Alphabet[group >> 18];
        write[1] = kBase64Alphabet[(group >> 12) & 0x3F];
        write[2] = kBase64Alphabet[(group >> 6) & 0x3F];
        write[3] = kBase64Alphabet[group & 0x3F];
        write += 4;
    }
    const std::size_t rest = bytes.size() - i;
    if (rest != 0) {
        // The missing low bytes count as zero, which gives the zero spare bits the decoder insists
        // on. The single byte "M" (0x4D) gives digits 19 and 16, so "TQ==".
        std::uint32_t group = byte(i) << 16;
        if (rest == 2) group |= byte(i + 1) << 8;
        write[0] = kBase64Alphabet[group >> 18];
        write[1] = kBase64Alphabet[(group >> 12) & 0x3F];
        write[2] = rest == 2 ? kBase64Alphabet[(group >> 6) & 0x3F] : '=';
        write[3] = '=';
    }
}

std::string base64_encode(std::string_view bytes) {
    std::string out;
    // Written straight into a buffer of the final size: images of several MiB pass through here.
    // (The size handed to the writer may be the allocation's, larger than asked for.)
    const std::size_t length = base64_encoded_size(bytes.size());
    out.resize_and_overwrite(length, [&](char* write, std::size_t) {
        base64_encode_into(write, bytes);
        return length;
    });
    return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    const std::size_t padding = padding_of(text);
    const std::string_view data = text.substr(0, text.size() - padding);
    std::string out;
    bool valid = true;
    // The two extra bytes cover a final partial group; the callback returns the length really
    // written.
    out.resize_and_overwrite(data.size() / 4 * 3 + 2, [&](char* start, std::size_t) {
        char* write = start;
        std::size_t i = 0;
        // Whole groups of four characters, each three bytes.
        for (; i + 4 <= data.size(); i += 4) {
            const int a = digit_value(data[i]), b = digit_value(data[i + 1]), c = digit_value(data[i + 2]),
                      d = digit_value(data[i + 3]);
            // Valid digits are 0 to 63 and an invalid one is -1, so the sign of the OR checks all
            // four at once.
            if ((a | b | c | d) < 0) {
                valid = false;
                return std::size_t{0};
            }
            const auto bits = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6 | d);
            write[0] = static_cast<char>(bits >> 16);
            write[1] = static_cast<char>(bits >> 8);
            write[2] = static_cast<char>(bits);
            write += 3;
        }
        std::uint32_t bits = 0;
        const std::size_t count = data.size() - i;
        for (; i < data.size(); ++i) {
            const int value = digit_value(data[i]);
            if (value < 0) {
                valid = false;
                return std::size_t{0};
            }
            bits = bits << 6 | static_cast<std::uint32_t>(value);
        }
        // What the padding leaves: three characters carry two bytes and 2 spare bits, two carry
        // one byte and 4 spare bits. The spare bits must be zero, or two texts would name one value.
        if (count == 3) {
            if (bits & 0x03) valid = false;
            *write++ = static_cast<char>(bits >> 10);
            *write++ = static_cast<char>(bits >> 2);
        } else if (count == 2) {
            // "TQ==" gathers 0x4D0 and yields 0x4D; "TR==" gathers 0x4D1 and is refused for its
            // last bit.
            if (bits & 0x0F) valid = false;
            *write++ = static_cast<char>(bits >> 4);
        } else if (count == 1) {
            valid = false;
        }
        return static_cast<std::size_t>(write - start);
    });
    if (!valid) return std::nullopt;
    return out;
}

}  // namespace kevrano::base
