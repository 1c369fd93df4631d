#pragma once
// The one writer of ".rmz" archives: a new temporary file beside the destination, every
// source streamed once through SHA-256 and deflate, the finished file validated as exactly
// what was written, then moved to its name without ever replacing anything.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "backup/archive/errors.hpp"
#include "backup/archive/limits.hpp"
#include "backup/archive/sources.hpp"
#include "backup/archive/validation.hpp"
#include "base/zip/zip_writer.hpp"
#include "platform/file_replace.hpp"

namespace kevrano::backup {

struct BackupWriteRequest {
    std::filesystem::path output_path;
    std::filesystem::path database_snapshot_path;
    std::string application_version;
    std::string database_uuid;
    std::uint32_t database_schema_version = 0;
    std::optional<std::filesystem::path> resources_directory;
    std::optional<std::filesystem::path> templates_directory;
    // Whether a template file that is gone since it was listed may be left out of the archive:
    // the catalogue no longer names it, so the bank does not miss it. Unset: it fails the backup.
    std::function<bool(const BackupSourceFile&)> may_leave_out_vanished;
};

struct WrittenBackupArchive {
    std::filesystem::path archive_path;
    BackupArchiveInspection inspection;
};

struct WrittenBackupEntries {
    BackupManifest manifest;
    std::string manifest_sha256_hex;
    std::uint64_t payload_byte_size = 0;
};

// Every file step (create, flush, move, removal, folder flush) goes through `ops`. The same as
// list_backup_sources followed by write_listed_backup_archive.
ArchiveResult<WrittenBackupArchive> write_backup_archive(const BackupWriteRequest& request, const BackupLimits& limits,
                                                         platform::FileOps& ops);

// The snapshot and every managed file the archive is to hold, sorted by entry name, each as it
// is now. Reads metadata only.
ArchiveResult<std::vector<BackupSourceFile>> list_backup_sources(const BackupWriteRequest& request,
                                                                 const BackupLimits& limits);
// The same in two steps, for a snapshot made after the managed files were listed: the managed
// files as they are now, then the snapshot as it is now beside them.
ArchiveResult<std::vector<BackupSourceFile>> list_managed_backup_sources(const BackupWriteRequest& request,
                                                                         const BackupLimits& limits);
ArchiveResult<std::vector<BackupSourceFile>> add_snapshot_source(const BackupWriteRequest& request,
                                                                 std::vector<BackupSourceFile> managed,
                                                                 const BackupLimits& limits);
// The archive of exactly the listed files: one that vanished, or is no longer the file listed,
// fails the write.
ArchiveResult<WrittenBackupArchive> write_listed_backup_archive(const BackupWriteRequest& request,
                                                                const std::vector<BackupSourceFile>& sources,
                                                                const BackupLimits& limits, platform::FileOps& ops);

ArchiveResult<WrittenBackupEntries> write_backup_entries(const std::filesystem::path& temporary_path,
                                                         const BackupWriteRequest& request,
                                                         const std::vector<BackupSourceFile>& sources,
                                                         const BackupLimits& limits, platform::FileOps& ops,
                                                         bool* created = nullptr);
// The file under the writer, measured now; null means the writer holds no file.
ArchiveResult<void> check_written_archive_size(const base::zip::PositionalFileSink* sink,
                                               std::uint64_t max_archive_bytes);
ArchiveResult<bool> backup_destination_exists(const std::filesystem::path& path);
std::uint64_t manifest_timestamp_ms();
// ".{stem}.{uuid}.partial.rmz" beside the destination.
std::filesystem::path backup_temporary_path(const std::filesystem::path& output_path);

}  // namespace kevrano::backup
