#pragma once
// Extraction of a validated ".rmz" into an empty staging folder: "manifest.json" first, then
// every declared file in byte order of its path, each re-verified against validation, then the
// whole archive re-read. Any failure after the folder was accepted empties it again.
#include <filesystem>
#include <string_view>

#include "backup/archive/errors.hpp"
#include "backup/archive/limits.hpp"
#include "backup/archive/validation.hpp"
#include "platform/file_replace.hpp"

namespace kevrano::backup {

struct ExtractedBackupArchive {
    std::filesystem::path staging_directory;  // canonical
    std::filesystem::path database_path;
    BackupArchiveInspection inspection;
};

// Every created file and every flush goes through `ops`.
ArchiveResult<ExtractedBackupArchive> inspect_backup_archive(const std::filesystem::path& archive_path,
                                                             const std::filesystem::path& staging_directory,
                                                             const BackupLimits& limits, platform::FileOps& ops);
ArchiveResult<void> extract_verified_entry(base::zip::ZipReader& reader, const ArchiveEntryRecord& record,
                                           const std::filesystem::path& staging_root, std::uint64_t limit,
                                           std::string_view expected_sha256_hex, platform::FileOps& ops);
BackupArchiveError discard_failed_extraction(const std::filesystem::path& staging_root, BackupArchiveError error);
ArchiveResult<ExtractedBackupArchive> backup_extraction_job(std::filesystem::path archive_path,
                                                            std::filesystem::path staging_directory,
                                                            platform::FileOps& ops = platform::system_file_ops());

}  // namespace kevrano::backup
