/*
 * Builds a backup archive beside its destination and gives it the final name only after it has
 * been validated. Sources are listed and sorted first, then each is compared with its listing,
 * compressed and hashed in one pass, and the manifest is written last from the digests gathered on
 * the way. The finished file is synced, read back in full and compared with what was written
 * before the move. Listing and writing can also be called apart, which is why the writer checks
 * the sources again.
 */
#include "backup/archive/writer.hpp"

#include <algorithm>
#include <chrono>
#include <iterator>

#include "backup/archive/names.hpp"
#include "backup/archive/open.hpp"
#include "base/file_digest.hpp"
#include "base/ids.hpp"
#include "base/unicode_text.hpp"
#include "platform/positional_io.hpp"
#include "platform/safe_files.hpp"
#include "base/saturating.hpp"

namespace kevrano::backup {
namespace {

namespace fs = std::filesystem;

// The mode 0100600 is a regular file that only its owner can read and write. It is the same for
// all entries, so the permissions of the sources are not carried over. The name is held as a view
// and must outlive the use of the result.
base::zip::NewEntry entry_options(std::string_view name) {
    return {.name = name, .method = base::zip::kMethodDeflated, .unix_mode = 0100600};
}

bool is_absolute(const fs::path& path) { return path.native().starts_with('/'); }

// What the sources of one run share. All members but `payload_total` are references, so the
// writer, the sink, the limits and the callback must live as long as the run. The total carries on
// from one source to the next.
struct SourceRun {
    base::zip::ZipWriter& zip;
    const base::zip::PositionalFileSink& sink;
    const BackupLimits& limits;
    const std::function<bool(const BackupSourceFile&)>& may_leave_out_vanished;
    std::uint64_t payload_total = 0;
};

// True only when the entry is certainly missing. A failed look for another reason, such as denied
// access, counts as not vanished, so the source is not left out for it.
bool vanished(const fs::path& path) {
    auto info = platform::inspect_entry(path);
    return !info && info.error() == std::errc::no_such_file_or_directory;
}

// Nothing when the source is gone and may be left out.
ArchiveResult<std::optional<BackupManifestFile>> write_source(SourceRun& run, const BackupSourceFile& source) {
    // Returns with an entry complete in the ZIP, with nothing begun for a vanished source, or with
    // an error after which the archive is not usable, since an entry may be half written.
    const std::string& name = source.archive_name;
    const fs::path& path = source.source_path;
    // Only templates may be left out; a missing resource or database is an error. An unset
    // callback permits nothing, and a set one is asked last, once the path is known to be gone.
    const auto may_leave_out = [&] {
        return source.role == BackupFileRole::template_file && run.may_leave_out_vanished && vanished(path) &&
               run.may_leave_out_vanished(source);
    };
    auto again = platform::inspect_entry(path);
    // The file can disappear before this look or between it and the opening, so the question is
    // asked at both places. Both come before `begin_entry`, so a source left out leaves no trace
    // in the archive.
    if (!again && may_leave_out()) return std::nullopt;
    if (!again) return std::unexpected(archive_path_io_error("cannot re-check backup source ", path, again.error()));
    if (again->kind == platform::EntryKind::directory || again->kind == platform::EntryKind::symlink)
        return std::unexpected(archive_path_invalid_input("backup source changed into a non-file: ", path));
    auto file = open_regular_file(path, "cannot open backup source ", "cannot inspect opened backup source ",
                                  "opened backup source is not a regular file: ");
    if (!file && may_leave_out()) return std::nullopt;
    if (!file) return std::unexpected(file.error());
    if (auto started = run.zip.begin_entry(entry_options(name)); !started)
        return std::unexpected(archive_zip_error(started.error().message));
    if (auto size = check_written_archive_size(&run.sink, run.limits.max_archive_bytes); !size)
        return std::unexpected(size.error());
    // Asks the open descriptor, not the path, so the answer concerns the very file whose bytes are
    // read below.
    auto before = platform::inspect_descriptor(file->get());
    if (!before) return std::unexpected(archive_path_io_error("cannot inspect opened backup source ", path, before.error()));
    // The inode reveals a file replaced under the same name, even if the new one has an equal size
    // and time. Size and time reveal an edit in place.
    if (before->size != source.listed_size || before->inode != source.listed_inode ||
        before->modified_ns != source.listed_modified_ns)
        return std::unexpected(archive_integrity_error(name, "source file changed while the backup was being created"));
    if (before->size > run.limits.max_payload_file_bytes)
        return std::unexpected(archive_limit_error(name, run.limits.max_payload_file_bytes, before->size));
    // A forecast that refuses a source too large for the remaining room before its bytes are
    // copied. The real total is not touched here; it grows with the chunks below.
    std::uint64_t planned = 0;
    if (__builtin_add_overflow(run.payload_total, before->size, &planned))
        return std::unexpected(archive_rejected_error("total backup payload size overflows"));
    if (planned > run.limits.max_total_payload_bytes)
        return std::unexpected(archive_limit_error("total backup payload", run.limits.max_total_payload_bytes, planned));
    base::Sha256 hash;
    // The reader feeds `hash` while it delivers the chunks, so the digest covers the same bytes
    // that go into the ZIP without a second read.
    base::FileDigestReader reader(file->get(), hash);
    for (;;) {
        auto chunk = reader.next();
        if (!chunk) return std::unexpected(archive_path_io_error("cannot read backup source ", path, chunk.error()));
        if (chunk->empty()) break;
        // The size is tested again during the copy because the file may grow after it was
        // inspected. The count already includes this chunk, which is refused before it is written.
        if (reader.byte_count() > run.limits.max_payload_file_bytes)
            return std::unexpected(archive_limit_error(name, run.limits.max_payload_file_bytes, reader.byte_count()));
        run.payload_total = base::saturating_add(run.payload_total, chunk->size());
        if (run.payload_total > run.limits.max_total_payload_bytes)
            return std::unexpected(
                archive_limit_error("total backup payload", run.limits.max_total_payload_bytes, run.payload_total));
        if (auto written = run.zip.write(*chunk); !written)
            return std::unexpected(archive_io_error_text("cannot write " + name + " into backup archive", written.error().message));
        // Measured after each chunk, so that an archive growing past its limit is stopped early
        // and not only when it is complete.
        if (auto size = check_written_archive_size(&run.sink, run.limits.max_archive_bytes); !size)
            return std::unexpected(size.error());
    }
    const std::uint64_t count = reader.byte_count();
    auto after = platform::inspect_descriptor(file->get());
    if (!after) return std::unexpected(archive_path_io_error("cannot re-check opened backup source ", path, after.error()));
    // Three sizes must agree: before, after and bytes read. If 100 bytes were listed and 20 were
    // appended during the copy, the size afterwards is 120 and the source is refused. The time
    // catches a rewrite that keeps the length.
    if (count != after->size || count != before->size || after->modified_ns != before->modified_ns)
        return std::unexpected(archive_integrity_error(name, "source file changed while the backup was being created"));
    if (auto ended = run.zip.end_entry(); !ended) return std::unexpected(archive_zip_error(ended.error().message));
    return BackupManifestFile{name, source.role, count, hash.finish_hex()};
}

// Must follow the last source, because the text already holds their sizes and digests. Its bytes
// are not added to the payload total, just as validation leaves them out of it.
ArchiveResult<void> write_manifest_entry(base::zip::ZipWriter& zip, const base::zip::PositionalFileSink& sink,
                                         const std::string& encoded, const BackupLimits& limits) {
    if (auto started = zip.begin_entry(entry_options(kManifestName)); !started)
        return std::unexpected(archive_zip_error(started.error().message));
    if (auto size = check_written_archive_size(&sink, limits.max_archive_bytes); !size) return size;
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(encoded.data()), encoded.size());
    if (auto written = zip.write(bytes); !written)
        return std::unexpected(archive_io_error_text("cannot write backup manifest", written.error().message));
    if (auto ended = zip.end_entry(); !ended)
        return std::unexpected(archive_io_error_text("cannot write backup manifest", ended.error().message));
    return check_written_archive_size(&sink, limits.max_archive_bytes);
}

}  // namespace

// Walks the folders that the request names; an unset folder adds nothing, so the list may be
// empty. The snapshot is not part of it and the rest of the request is not checked here.
ArchiveResult<std::vector<BackupSourceFile>> list_managed_backup_sources(const BackupWriteRequest& request,
                                                                         const BackupLimits& limits) {
    std::vector<BackupSourceFile> sources;
    if (request.resources_directory)
        if (auto r = collect_backup_sources(*request.resources_directory, "resources", BackupFileRole::resource, limits,
                                            sources);
            !r)
            return std::unexpected(r.error());
    if (request.templates_directory)
        if (auto r = collect_backup_sources(*request.templates_directory, "templates", BackupFileRole::template_file,
                                            limits, sources);
            !r)
            return std::unexpected(r.error());
    return sources;
}

namespace {

// Examines only the values in the request and does not look up the paths on disk, so bad input
// fails before any folder is walked.
ArchiveResult<void> check_request(const BackupWriteRequest& request) {
    const fs::path& output = request.output_path;
    if (!is_absolute(output)) return std::unexpected(archive_path_not_absolute("backup output", output));
    if (auto extension = check_backup_extension(output); !extension) return std::unexpected(extension.error());
    if (!is_absolute(request.database_snapshot_path))
        return std::unexpected(archive_path_not_absolute("database snapshot", request.database_snapshot_path));
    // A version made only of white space counts as empty. The manifest later stores the trimmed
    // text.
    if (base::trim_unicode_white_space(request.application_version).empty())
        return std::unexpected(archive_invalid_input("application version cannot be empty"));
    // The prefixed form is refused by its own test, so the result does not depend on whether the
    // parser accepts it. The text goes into the manifest exactly as given.
    if (request.database_uuid.starts_with("urn:") || !base::parse_uuid(request.database_uuid))
        return std::unexpected(archive_invalid_input("database UUID is invalid"));
    return {};
}

}  // namespace

// Completes a list that was collected earlier, taking `managed` over by value. It checks the
// request itself because it can be called without `list_backup_sources`.
ArchiveResult<std::vector<BackupSourceFile>> add_snapshot_source(const BackupWriteRequest& request,
                                                                 std::vector<BackupSourceFile> managed,
                                                                 const BackupLimits& limits) {
    if (auto checked = check_request(request); !checked) return std::unexpected(checked.error());
    const fs::path& snapshot = request.database_snapshot_path;
    auto info = platform::inspect_entry(snapshot);
    if (!info) return std::unexpected(archive_path_io_error("cannot inspect database snapshot ", snapshot, info.error()));
    if (info->kind == platform::EntryKind::directory || info->kind == platform::EntryKind::symlink)
        return std::unexpected(archive_path_invalid_input("database snapshot must be a real regular file: ", snapshot));
    auto canonical = platform::canonical_path(snapshot);
    if (!canonical)
        return std::unexpected(archive_path_io_error("cannot canonicalize database snapshot ", snapshot, canonical.error()));
    // Size, inode and time come from the look above and are what `write_source` compares with
    // later. A snapshot modified after this point makes the backup fail.
    std::vector<BackupSourceFile> sources{{std::string(kDatabaseEntryName), *canonical, BackupFileRole::database,
                                           info->size, info->inode, info->modified_ns}};
    std::ranges::move(managed, std::back_inserter(sources));
    // Gives a fixed order by entry name, whatever order the folders were read in. Entries and
    // manifest records follow this order.
    std::ranges::sort(sources, {}, &BackupSourceFile::archive_name);
    // The views point into the strings of `sources`, so the list must be complete and sorted
    // before they are taken. The manifest name is included so that no source can clash with it.
    std::vector<std::string_view> names;
    for (const auto& source : sources) names.push_back(source.archive_name);
    names.push_back(kManifestName);
    if (auto set = check_archive_path_set(std::span<const std::string_view>(names)); !set)
        return std::unexpected(set.error());
    // The manifest needs one entry too. With a limit of 10, nine sources make ten entries and
    // pass, while ten would make eleven and are refused.
    if (sources.size() >= limits.max_entries)
        return std::unexpected(archive_limit_error("archive entries", limits.max_entries, sources.size() + 1));
    return sources;
}

// Checks the request before the folder walk, which can be long. The same check inside
// `add_snapshot_source` then repeats it cheaply.
ArchiveResult<std::vector<BackupSourceFile>> list_backup_sources(const BackupWriteRequest& request,
                                                                 const BackupLimits& limits) {
    if (auto checked = check_request(request); !checked) return std::unexpected(checked.error());
    auto managed = list_managed_backup_sources(request, limits);
    if (!managed) return std::unexpected(managed.error());
    return add_snapshot_source(request, std::move(*managed), limits);
}

namespace {

// Runs before the temporary file is created, since that file is placed in this same folder. A
// taken name is thus reported before any source is copied.
ArchiveResult<void> check_destination_folder(const fs::path& output_path) {
    const fs::path folder = output_path.parent_path();
    if (folder.empty() || !output_path.has_filename())
        return std::unexpected(archive_invalid_input("backup output path does not have a parent directory"));
    auto info = platform::inspect_entry(folder);
    if (!info) return std::unexpected(archive_path_io_error("cannot inspect backup output directory ", folder, info.error()));
    if (info->kind != platform::EntryKind::directory)
        return std::unexpected(archive_path_invalid_input("backup output parent must be a real directory: ", folder));
    auto exists = backup_destination_exists(output_path);
    if (!exists) return std::unexpected(exists.error());
    if (*exists)
        return std::unexpected(
            archive_path_invalid_input("backup destination already exists; choose a new filename: ", output_path));
    return {};
}

// Takes the archive from nothing to its final name. `created` tells the caller, also on failure,
// whether there is a temporary file to remove.
ArchiveResult<WrittenBackupArchive> write_and_commit(const fs::path& temporary, const BackupWriteRequest& request,
                                                     const std::vector<BackupSourceFile>& sources,
                                                     const BackupLimits& limits, platform::FileOps& ops,
                                                     bool& created) {
    auto written = write_backup_entries(temporary, request, sources, limits, ops, &created);
    if (!written) return std::unexpected(written.error());
    // Reads the file back from disk under the same limits that a later restore check would use, so
    // an archive that could not be validated never gets its final name.
    auto inspection = validate_backup_archive(temporary, limits);
    if (!inspection) return std::unexpected(inspection.error());
    // Validation proves that the archive agrees with itself; this proves that it agrees with what
    // was meant to be written.
    if (!(inspection->manifest == written->manifest) || inspection->manifest_sha256_hex != written->manifest_sha256_hex ||
        inspection->payload_byte_size != written->payload_byte_size)
        return std::unexpected(archive_integrity_error(
            std::string(kManifestName), "the completed archive did not match the data written by the creator"));
    // Writing can take long, so the name is looked up again for a clear message. Another process
    // could still take it right after this, which is why the move is the kind that does not
    // replace.
    auto exists = backup_destination_exists(request.output_path);
    if (!exists) return std::unexpected(exists.error());
    if (*exists)
        return std::unexpected(archive_path_invalid_input(
            "backup destination appeared while the archive was being created: ", request.output_path));
    // The file operations return an error code, so a true value here means failure, the reverse of
    // the result types used elsewhere.
    if (auto moved = ops.rename_no_replace(temporary, request.output_path))
        return std::unexpected(archive_path_io_error("cannot commit backup archive to ", request.output_path, moved));
    // The name must reach the disk before anyone records the archive.
    if (auto synced = ops.sync_directory(request.output_path.parent_path()))
        return std::unexpected(archive_path_io_error("cannot commit backup archive to ", request.output_path, synced));
    return WrittenBackupArchive{request.output_path, std::move(*inspection)};
}

}  // namespace

// Stays in the destination's folder so that the final rename does not cross file systems.
// "/b/home.rmz" becomes "/b/.home.", a fresh UUID and ".partial.rmz". A stem that is empty or not
// valid UTF-8 is replaced by "backup".
fs::path backup_temporary_path(const fs::path& output_path) {
    std::string stem = output_path.stem().native();
    if (stem.empty() || !base::is_valid_utf8(stem)) stem = "backup";
    return output_path.parent_path() / ("." + stem + "." + base::new_uuid_v7() + ".partial.rmz");
}

// Asks the file for its current size, so it counts compressed bytes and ZIP headers that have
// reached it, not the source bytes. A size equal to the limit passes.
ArchiveResult<void> check_written_archive_size(const base::zip::PositionalFileSink* sink,
                                               std::uint64_t max_archive_bytes) {
    if (sink == nullptr) return std::unexpected(archive_rejected_error("backup ZIP writer closed unexpectedly"));
    auto size = platform::descriptor_size(sink->fd());
    if (!size) return std::unexpected(archive_io_error("cannot inspect backup archive while writing", size.error()));
    if (*size > max_archive_bytes) return std::unexpected(archive_limit_error("backup archive", max_archive_bytes, *size));
    return {};
}

// Anything under the name counts, including a directory or a link. Only a definite "not found"
// gives false; other failures are returned, so an unreadable folder is not taken for a free name.
ArchiveResult<bool> backup_destination_exists(const fs::path& path) {
    auto info = platform::inspect_entry(path);
    if (info) return true;
    if (info.error() == std::errc::no_such_file_or_directory) return false;
    return std::unexpected(archive_path_io_error("cannot inspect path ", path, info.error()));
}

// A clock set before 1970 gives zero. Without that, -1 would turn into 18,446,744,073,709,551,615
// when converted to unsigned.
std::uint64_t manifest_timestamp_ms() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Leaves a complete, synced file at `temporary_path` but does not validate or rename it. On
// failure the partial file stays, and `created`, which may be null, tells the caller to remove it.
ArchiveResult<WrittenBackupEntries> write_backup_entries(const fs::path& temporary_path,
                                                         const BackupWriteRequest& request,
                                                         const std::vector<BackupSourceFile>& sources,
                                                         const BackupLimits& limits, platform::FileOps& ops,
                                                         bool* created) {
    auto file = ops.create_new_file(temporary_path);
    if (!file)
        return std::unexpected(archive_path_io_error("cannot create backup temporary file ", temporary_path, file.error()));
    // Set directly after the creation, so each later failure is reported with the flag already
    // true. If the name was taken, it stays false and the other file is left alone.
    if (created) *created = true;
    // The sink works on the descriptor owned by `file`. Locals are destroyed in reverse order, so
    // the writer and the sink go before the descriptor is closed.
    base::zip::PositionalFileSink sink(file->get());
    base::zip::ZipWriter zip(sink);
    SourceRun run{zip, sink, limits, request.may_leave_out_vanished};
    std::vector<BackupManifestFile> files;
    files.reserve(sources.size());
    for (const BackupSourceFile& source : sources) {
        auto written = write_source(run, source);
        if (!written) return std::unexpected(written.error());
        // Only sources really written are recorded, so the manifest never names a template that
        // was left out.
        if (*written) files.push_back(std::move(**written));
    }
    BackupManifest manifest{std::string(kBackupFormat),
                            kBackupFormatVersion,
                            manifest_timestamp_ms(),
                            std::string(base::trim_unicode_white_space(request.application_version)),
                            request.database_schema_version,
                            request.database_uuid,
                            std::move(files)};
    const std::string encoded = write_backup_manifest(manifest);
    // The same limit that validation applies to this entry, tested before the manifest is written.
    if (encoded.size() > limits.max_manifest_bytes)
        return std::unexpected(archive_limit_error(std::string(kManifestName), limits.max_manifest_bytes, encoded.size()));
    std::string manifest_sha256_hex = base::sha256_hex(encoded);
    if (auto put = write_manifest_entry(zip, sink, encoded, limits); !put) return std::unexpected(put.error());
    // Writes the ZIP's central directory, without which the entries cannot be found. It must come
    // before the sync, or the end of the archive would not be covered by it.
    if (auto finished = zip.finish(); !finished) return std::unexpected(archive_zip_error(finished.error().message));
    if (auto synced = ops.sync_descriptor(file->get()))
        return std::unexpected(archive_io_error("cannot sync completed backup archive", synced));
    // The central directory has added bytes since the last size check, so the finished file is
    // measured once more.
    auto size = platform::descriptor_size(file->get());
    if (!size) return std::unexpected(archive_io_error("cannot inspect completed backup temporary file", size.error()));
    if (*size > limits.max_archive_bytes)
        return std::unexpected(archive_limit_error("backup archive", limits.max_archive_bytes, *size));
    return WrittenBackupEntries{std::move(manifest), std::move(manifest_sha256_hex), run.payload_total};
}

// For a list made beforehand with `list_backup_sources` or `add_snapshot_source`. Time may pass
// between listing and writing; a source that changed meanwhile is refused, not stored in its new
// state.
ArchiveResult<WrittenBackupArchive> write_listed_backup_archive(const BackupWriteRequest& request,
                                                                const std::vector<BackupSourceFile>& sources,
                                                                const BackupLimits& limits, platform::FileOps& ops) {
    const fs::path& output = request.output_path;
    if (auto folder = check_destination_folder(output); !folder) return std::unexpected(folder.error());
    const fs::path temporary = backup_temporary_path(output);
    bool created = false;
    auto result = write_and_commit(temporary, request, sources, limits, ops, created);
    // Only a file this run created is removed; after the move the name is gone anyway.
    if (!result && created) (void)ops.remove(temporary);
    return result;
}

// Lists and writes in one call. A failure while listing returns before the temporary file exists,
// so there is nothing to clean up.
ArchiveResult<WrittenBackupArchive> write_backup_archive(const BackupWriteRequest& request, const BackupLimits& limits,
                                                         platform::FileOps& ops) {
    auto sources = list_backup_sources(request, limits);
    if (!sources) return std::unexpected(sources.error());
    return write_listed_backup_archive(request, *sources, limits, ops);
}

}  // namespace kevrano::backup
