#pragma once
// Opening an existing ".rmz" for reading: the path and file checks, the whole-file size and
// SHA-256, the strict structure check, and only then the general ZIP reader.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "backup/archive/errors.hpp"
#include "backup/archive/limits.hpp"
#include "base/zip/zip_reader.hpp"
#include "platform/descriptor.hpp"

namespace kevrano::backup {

struct OpenedBackupArchive {
    base::zip::ZipReader reader;
    platform::Descriptor file;  // the same open file, for the final re-hash
    std::uint64_t byte_size = 0;
    std::string sha256_hex;
};

struct HashedFile {
    std::uint64_t byte_count = 0;
    std::string sha256_hex;
};

ArchiveResult<OpenedBackupArchive> open_backup_archive_file(const std::filesystem::path& path,
                                                            const BackupLimits& limits);
// Reads the whole file from its start in 128 KiB chunks; more than `byte_limit` bytes is a
// LimitExceeded whose quantity is the label.
ArchiveResult<HashedFile> hash_archive_file(int fd, std::uint64_t byte_limit, std::string_view label);

// Opens a file for reading without following a final link or blocking on a FIFO, and refuses
// anything but a regular file (`not_regular` is the InvalidInput text's prefix).
ArchiveResult<platform::Descriptor> open_regular_file(const std::filesystem::path& path, std::string_view open_context,
                                                      std::string_view inspect_context, std::string_view not_regular);

}  // namespace kevrano::backup
