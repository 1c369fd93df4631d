#include "platform/path_checks.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace kevrano::platform {

std::expected<bool, std::error_code> entry_present(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) return true;
    if (errno == ENOENT || errno == ENOTDIR) return false;
    return std::unexpected(std::error_code(errno, std::generic_category()));
}

bool is_folder(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace kevrano::platform
