#pragma once
// Validation of a ".rmz": every entry against the limits, "manifest.json" read and checked,
// every payload streamed through SHA-256 against the manifest, and the whole file re-read at
// the end to prove it did not change meanwhile. Read-only.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "backup/archive/errors.hpp"
#include "backup/archive/limits.hpp"
#include "backup/archive/manifest.hpp"
#include "base/zip/zip_reader.hpp"

namespace kevrano::backup {

struct BackupArchiveInspection {
    BackupManifest manifest;
    std::string manifest_sha256_hex;
    std::string archive_sha256_hex;
    std::uint64_t archive_byte_size = 0;
    std::uint64_t payload_byte_size = 0;
    std::uint64_t payload_file_count = 0;
};

struct ValidatedBackupArchive {
    BackupArchiveInspection inspection;
    ArchiveEntryIndex entry_index;
};

ArchiveResult<BackupArchiveInspection> validate_backup_archive(const std::filesystem::path& path,
                                                               const BackupLimits& limits);
ArchiveResult<ValidatedBackupArchive> check_archive_against_manifest(base::zip::ZipReader& reader,
                                                                     std::uint64_t archive_byte_size,
                                                                     std::string archive_sha256_hex,
                                                                     const BackupLimits& limits);
// Streams an entry's decompressed bytes, at most `limit`, through one buffer to `chunk`; the number
// of bytes read. A length that differs from the directory's ends the stream without an error: the
// caller compares the sizes. `context` names a read failure.
using EntryChunk = std::function<ArchiveResult<void>(std::span<const std::uint8_t>)>;
ArchiveResult<std::uint64_t> stream_archive_entry(base::zip::ZipReader& reader, std::size_t index, std::uint64_t limit,
                                                  std::string_view name, std::string_view context,
                                                  const EntryChunk& chunk);
struct HashedEntry {
    std::uint64_t byte_count = 0;
    std::string sha256_hex;
};
ArchiveResult<HashedEntry> hash_archive_entry(base::zip::ZipReader& reader, std::size_t index, std::uint64_t limit,
                                              std::string_view name);
ArchiveResult<std::string> read_manifest_entry(base::zip::ZipReader& reader, std::size_t index, std::uint64_t limit);
// Closes `file` whatever the outcome.
ArchiveResult<void> recheck_archive_bytes(platform::Descriptor file, std::uint64_t expected_byte_size,
                                          std::string_view expected_sha256_hex, std::uint64_t max_archive_bytes);

ArchiveResult<BackupArchiveInspection> backup_validation_job(std::filesystem::path path);

}  // namespace kevrano::backup
