#pragma once
// Texts that tests build their inputs from.
#include <cstddef>
#include <string>
#include <string_view>

namespace kevrano::test {

// `part` written `times` times in a row, for texts at and over a length limit.
inline std::string repeat(std::string_view part, std::size_t times) {
    std::string out;
    out.reserve(part.size() * times);
    for (std::size_t i = 0; i < times; ++i) out.append(part);
    return out;
}

// How often `piece` stands in `text`, overlapping occurrences counted.
inline std::size_t count(std::string_view text, std::string_view piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

}  // namespace kevrano::test
