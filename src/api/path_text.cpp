/*
 * Both conversions start from the path's native bytes, a std::string on POSIX; only the strict one
 * can refuse.
 */
#include "api/path_text.hpp"

#include "base/unicode_text.hpp"

namespace kevrano::api {

std::string path_text_lossy(const std::filesystem::path& path) { return base::to_utf8_lossy(path.native()); }

std::optional<std::string> path_text_strict(const std::filesystem::path& path) {
    if (!base::is_valid_utf8(path.native())) return std::nullopt;
    return path.native();
}

}  // namespace kevrano::api
