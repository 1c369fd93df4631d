// The steps of writing a new file beside its target and moving it in without replacing.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_replace.hpp"

namespace kevrano::platform {

namespace fs = std::filesystem;

namespace {

std::error_code errno_code() { return {errno, std::generic_category()}; }

}  // namespace

std::expected<Descriptor, std::error_code> FileOps::create_new_file(const fs::path& path) {
    // O_EXCL makes the open fail with EEXIST when anything, even a dangling link, already has the
    // name.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(errno_code());
    return Descriptor(fd);
}

std::error_code FileOps::sync_descriptor(int fd) { return ::fsync(fd) == 0 ? std::error_code() : errno_code(); }

std::expected<Descriptor, std::error_code> FileOps::open_for_reading(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno_code());
    return Descriptor(fd);
}

// A hard link cannot be made over an existing name, so link fails with EEXIST where a plain rename
// would overwrite. If the unlink fails, the file stays under both names and the error is returned.
std::error_code link_then_unlink(const fs::path& from, const fs::path& to) {
    if (::link(from.c_str(), to.c_str()) != 0) return errno_code();
    if (::unlink(from.c_str()) != 0) return errno_code();
    return {};
}

std::error_code FileOps::rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    // EINVAL comes from file systems that do not support RENAME_NOREPLACE and ENOSYS from kernels
    // without renameat2. Any other error, such as EEXIST for a taken target, goes back unchanged.
    if (errno == EINVAL || errno == ENOSYS) return link_then_unlink(from, to);
    return errno_code();
}

std::error_code FileOps::create_directory(const fs::path& path) {
    return ::mkdir(path.c_str(), 0755) == 0 ? std::error_code() : errno_code();
}

}  // namespace kevrano::platform
