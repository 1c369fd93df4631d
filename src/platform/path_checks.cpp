/*
 * Answers questions about a path with one system call each, opening nothing and keeping no state.
 * The two file-system questions share a statfs helper and compare its type number with short fixed
 * lists. They hand a failed call back as an error, while is_folder turns it into a plain no.
 */
#include "platform/path_checks.hpp"

#include <sys/stat.h>
#include <sys/vfs.h>

#include <cerrno>

namespace kevrano::platform {

std::expected<bool, std::error_code> entry_present(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) return true;
    // With a regular file at "a/b", asking for "a/b/c" gives ENOTDIR, which also means nothing
    // stands there.
    if (errno == ENOENT || errno == ENOTDIR) return false;
    return std::unexpected(std::error_code(errno, std::generic_category()));
}

bool is_folder(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

namespace {

std::expected<unsigned long, std::error_code> file_system_type(const std::filesystem::path& path) {
    struct statfs info {};
    if (::statfs(path.c_str(), &info) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    // Where f_type is a signed 32-bit field, 0xFF534D42 would widen to 0xFFFFFFFFFF534D42 and
    // match no constant; the mask drops the extended bits.
    return static_cast<unsigned long>(info.f_type) & 0xFFFFFFFFul;
}

}  // namespace

std::expected<bool, std::error_code> is_network_file_system(const std::filesystem::path& path) {
    constexpr unsigned long kNfs = 0x6969, kSmb = 0x517B, kSmb2 = 0xFE534D42, kCifs = 0xFF534D42;
    const auto type = file_system_type(path);
    if (!type) return std::unexpected(type.error());
    return *type == kNfs || *type == kSmb || *type == kSmb2 || *type == kCifs;
}

std::expected<bool, std::error_code> is_volatile_file_system(const std::filesystem::path& path) {
    constexpr unsigned long kTmpfs = 0x01021994, kRamfs = 0x858458F6;
    const auto type = file_system_type(path);
    if (!type) return std::unexpected(type.error());
    return *type == kTmpfs || *type == kRamfs;
}

}  // namespace kevrano::platform
