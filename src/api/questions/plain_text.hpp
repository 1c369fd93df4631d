#pragma once
// The search caches beside a question's JSON columns are plain texts joined by one space.
#include <span>
#include <string>
#include <string_view>

namespace kevrano::api {

template <class Text>
std::string join_with_spaces(std::span<const Text> parts) {
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) joined.push_back(' ');
        joined.append(std::string_view(parts[i]));
    }
    return joined;
}

}  // namespace kevrano::api
