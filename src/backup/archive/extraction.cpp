/*
 * Unpacks a backup archive into a staging folder and hands the result back once the written bytes
 * match what validation saw. inspect_backup_archive opens and validates the archive, accepts the
 * staging folder and lets extract_all write manifest and payload through extract_verified_entry,
 * whose copy_entry hashes and writes the same chunks. The staging root must already be canonical
 * when it reaches these helpers, because the location of a new file is compared with it component
 * by component. Errors travel up as values, and a helper that fails leaves its partial file behind
 * for discard_failed_extraction to clear.
 */
#include "backup/archive/extraction.hpp"

#include <algorithm>
#include <vector>

#include "backup/archive/open.hpp"
#include "backup/archive/sources.hpp"
#include "backup/archive/staging.hpp"
#include "base/ids.hpp"
#include "platform/positional_io.hpp"
#include "platform/safe_files.hpp"

namespace kevrano::backup {
namespace {

namespace fs = std::filesystem;

// Hashing the very chunks that are written ties the digest to the output without a second read of
// the file. The destination serves the error texts alone; the bytes go to the descriptor.
ArchiveResult<void> copy_entry(base::zip::ZipReader& reader, const ArchiveEntryRecord& record, int fd,
                               const fs::path& destination, std::uint64_t limit, std::string_view expected_sha256_hex) {
    base::Sha256 hash;
    auto count = stream_archive_entry(reader, record.index, limit, record.name, "cannot extract ",
                                      [&](std::span<const std::uint8_t> chunk) -> ArchiveResult<void> {
                                          hash.update({reinterpret_cast<const char*>(chunk.data()), chunk.size()});
                                          if (auto written = platform::write_all(fd, chunk); !written)
                                              return std::unexpected(archive_path_io_error(
                                                  "cannot write restored file ", destination, written.error()));
                                          return {};
                                      });
    if (!count) return std::unexpected(count.error());
    if (*count != record.size)
        return std::unexpected(archive_integrity_error(record.name, "extracted size changed after archive validation"));
    if (hash.finish_hex() != expected_sha256_hex)
        return std::unexpected(archive_integrity_error(record.name, "extracted SHA-256 changed after archive validation"));
    return {};
}

ArchiveResult<void> extract_all(OpenedBackupArchive& opened, const ValidatedBackupArchive& validated,
                                const fs::path& root, const BackupLimits& limits, platform::FileOps& ops) {
    const auto manifest = validated.entry_index.find(kManifestName);
    if (manifest == validated.entry_index.end())
        return std::unexpected(archive_rejected_error("validated archive unexpectedly lost its manifest"));
    // The manifest cannot list itself, so its digest comes from the inspection result, and its
    // limit is the smaller one: 16 MiB by default against 2 GiB for a payload file.
    if (auto done = extract_verified_entry(opened.reader, manifest->second, root, limits.max_manifest_bytes,
                                           validated.inspection.manifest_sha256_hex, ops);
        !done)
        return done;
    std::vector<const BackupManifestFile*> files;
    for (const auto& file : validated.inspection.manifest.files) files.push_back(&file);
    std::ranges::sort(files, {}, [](const BackupManifestFile* f) -> const std::string& { return f->path; });
    for (const BackupManifestFile* file : files) {
        const auto record = validated.entry_index.find(file->path);
        if (record == validated.entry_index.end())
            return std::unexpected(archive_integrity_error(file->path, "validated payload entry disappeared"));
        if (auto done = extract_verified_entry(opened.reader, record->second, root, limits.max_payload_file_bytes,
                                               file->sha256_hex, ops);
            !done)
            return done;
    }
    // This gives up opened.file, so it has to come last; the reader works on a descriptor of its
    // own. The size and digest handed over are those taken at opening, which the re-read is
    // measured against.
    return recheck_archive_bytes(std::move(opened.file), opened.byte_size, opened.sha256_hex, limits.max_archive_bytes);
}

}  // namespace

ArchiveResult<void> extract_verified_entry(base::zip::ZipReader& reader, const ArchiveEntryRecord& record,
                                           const fs::path& staging_root, std::uint64_t limit,
                                           std::string_view expected_sha256_hex, platform::FileOps& ops) {
    const fs::path destination = staging_entry_path(staging_root, record.name);
    if (auto prepared = prepare_restore_destination(staging_root, destination); !prepared) return prepared;
    // Success is the bad case here: an entry that can be inspected already exists. Only
    // no_such_file_or_directory lets the work go on, because another error, such as denied
    // permission, leaves the question open.
    auto present = platform::inspect_entry(destination);
    if (present) return std::unexpected(archive_path_rejected("restore destination already exists: ", destination));
    if (present.error() != std::errc::no_such_file_or_directory)
        return std::unexpected(archive_path_io_error("cannot inspect path ", destination, present.error()));
    auto file = ops.create_new_file(destination);
    if (!file) return std::unexpected(archive_path_io_error("cannot create restored file ", destination, file.error()));
    // The path is asked of the descriptor, not of the name, because a folder on the way could have
    // been replaced by a link since the preparation. No archive bytes are written until this
    // location and the entry kind have been checked.
    auto final_path = platform::final_path_of_descriptor(file->get());
    if (!final_path)
        return std::unexpected(archive_path_io_error("cannot verify newly created restored file ", destination, final_path.error()));
    auto info = platform::inspect_entry(destination);
    if (!info)
        return std::unexpected(archive_path_io_error("cannot inspect newly created restored file ", destination, info.error()));
    if (!path_below(*final_path, staging_root) || info->kind != platform::EntryKind::regular)
        return std::unexpected(archive_path_rejected("restored file resolved outside the staging directory: ", destination));
    if (auto copied = copy_entry(reader, record, file->get(), destination, limit, expected_sha256_hex); !copied)
        return copied;
    // An error code comes back here, so a true value means failure, the reverse of the expected
    // results above.
    if (auto synced = ops.sync_descriptor(file->get()))
        return std::unexpected(archive_path_io_error("cannot sync restored file ", destination, synced));
    return {};
}

// The first error stays the result when the cleanup works. When that fails too, both texts are
// joined into a new rejection, so the caller learns the cause and also that files may remain.
BackupArchiveError discard_failed_extraction(const fs::path& staging_root, BackupArchiveError error) {
    auto cleaned = clean_restore_staging_directory(staging_root);
    if (cleaned) return error;
    return archive_rejected_error(format_backup_archive_error(error) +
                                  "; restore staging cleanup also failed and the directory must be treated as dirty: " +
                                  format_backup_archive_error(cleaned.error()));
}

ArchiveResult<ExtractedBackupArchive> inspect_backup_archive(const fs::path& archive_path,
                                                             const fs::path& staging_directory,
                                                             const BackupLimits& limits, platform::FileOps& ops) {
    auto opened = open_backup_archive_file(archive_path, limits);
    if (!opened) return std::unexpected(opened.error());
    auto validated = check_archive_against_manifest(opened->reader, opened->byte_size, opened->sha256_hex, limits);
    if (!validated) return std::unexpected(validated.error());
    // The staging folder is looked at once the archive has passed validation. Until this check
    // accepts it, a failure returns without any cleanup, since the folder may hold files that do
    // not belong to this extraction.
    auto root = check_restore_staging_directory(staging_directory);
    if (!root) return std::unexpected(root.error());
    if (auto extracted = extract_all(*opened, *validated, *root, limits, ops); !extracted)
        return std::unexpected(discard_failed_extraction(*root, std::move(extracted.error())));
    // Built before the return statement, which moves root away.
    fs::path database_path = staging_entry_path(*root, kDatabaseEntryName);
    return ExtractedBackupArchive{std::move(*root), std::move(database_path), std::move(validated->inspection)};
}

ArchiveResult<ExtractedBackupArchive> backup_extraction_job(fs::path archive_path, fs::path staging_directory,
                                                            platform::FileOps& ops) {
    return inspect_backup_archive(archive_path, staging_directory, kBackupLimits, ops);
}

}  // namespace kevrano::backup
