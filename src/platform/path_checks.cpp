#include "platform/path_checks.hpp"

#include <sys/stat.h>
#include <sys/vfs.h>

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

std::expected<bool, std::error_code> is_network_file_system(const std::filesystem::path& path) {
    struct statfs info {};
    if (::statfs(path.c_str(), &info) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    constexpr unsigned long kNfs = 0x6969, kSmb = 0x517B, kSmb2 = 0xFE534D42, kCifs = 0xFF534D42;
    const auto type = static_cast<unsigned long>(info.f_type) & 0xFFFFFFFFul;
    return type == kNfs || type == kSmb || type == kSmb2 || type == kCifs;
}

}  // namespace kevrano::platform
