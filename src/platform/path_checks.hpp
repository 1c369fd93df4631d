#pragma once
// Looking at paths without following a final link, and resolving folders.
#include <expected>
#include <filesystem>
#include <system_error>

namespace kevrano::platform {

// lstat: whether anything (a dangling link included) stands at the path. ENOENT and ENOTDIR
// mean nothing does; other failures are returned.
std::expected<bool, std::error_code> entry_present(const std::filesystem::path& path);

bool is_folder(const std::filesystem::path& path);

// Whether the folder lies on a network file system (NFS, SMB, SMB2 or CIFS), from statfs.
std::expected<bool, std::error_code> is_network_file_system(const std::filesystem::path& path);

// Whether the folder lies on a file system kept in memory (tmpfs, ramfs), gone at the next boot.
std::expected<bool, std::error_code> is_volatile_file_system(const std::filesystem::path& path);

}  // namespace kevrano::platform
