#pragma once
// File-system paths as the text the page receives.
#include <filesystem>
#include <optional>
#include <string>

namespace kevrano::api {

// Path bytes as text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string path_text_lossy(const std::filesystem::path& path);
// Path bytes as text, or nothing when they are not valid UTF-8.
std::optional<std::string> path_text_strict(const std::filesystem::path& path);

}  // namespace kevrano::api
