#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks): image bytes across the
// command channel, signatures and keys of the updater.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kevrano::base {

inline constexpr std::string_view kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 4·⌈n/3⌉ characters for n bytes; empty bytes give empty text.
std::string base64_encode(std::string_view bytes);

constexpr std::size_t base64_encoded_size(std::size_t bytes) { return (bytes + 2) / 3 * 4; }

// Writes exactly base64_encoded_size(bytes.size()) characters at `out`, so that a caller can
// encode straight into a larger text.
void base64_encode_into(char* out, std::string_view bytes);

// The exact inverse of base64_encode: the length is a multiple of four, the text ends with
// exactly the padding the encoder writes, every other character is of the alphabet (no
// white space anywhere), and the unused low bits of the last data character are zero.
// Anything else gives nothing. Empty text decodes to empty bytes. Callers trim.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace kevrano::base
