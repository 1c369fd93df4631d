/*
 * Opens an archive in steps that go from cheap to costly, so that the ZIP reader starts on a file
 * whose size, digest and structure are already settled. open_backup_archive_file checks the path
 * and the directory entry, opens the file, hashes it whole and parses the central directory before
 * the reader is built. The result carries two descriptors: one owned by the reader and one kept
 * for hashing the archive again later.
 */
#include "backup/archive/open.hpp"


#include "backup/archive/names.hpp"
#include "backup/archive/zip_structure.hpp"
#include "base/file_digest.hpp"
#include "base/ids.hpp"
#include "platform/positional_io.hpp"
#include "platform/safe_files.hpp"

namespace kevrano::backup {

// The stage of the failure picks the text. A wrong kind of file is reported as invalid input
// without a system error code, while the other two stages pass their code on.
ArchiveResult<platform::Descriptor> open_regular_file(const std::filesystem::path& path, std::string_view open_context,
                                                      std::string_view inspect_context, std::string_view not_regular) {
    auto file = platform::open_regular_file(path);
    if (file) return std::move(*file);
    using Stage = platform::OpenFailure::Stage;
    switch (file.error().stage) {
        case Stage::kind:
            return std::unexpected(archive_path_invalid_input(not_regular, path));
        case Stage::inspect:
            return std::unexpected(archive_path_io_error(inspect_context, path, file.error().code));
        case Stage::open:
            break;
    }
    return std::unexpected(archive_path_io_error(open_context, path, file.error().code));
}

ArchiveResult<HashedFile> hash_archive_file(int fd, std::uint64_t byte_limit, std::string_view label) {
    base::Sha256 hash;
    base::FileDigestReader reader(fd, hash);
    for (;;) {
        auto piece = reader.next();
        if (!piece) return std::unexpected(archive_io_error("cannot hash " + std::string(label), piece.error()));
        if (piece->empty()) break;
        // The count is tested after each piece, so a file that keeps growing cannot hold the loop
        // for ever. The size reported is the count reached at that moment, which may be less than
        // the whole file.
        if (reader.byte_count() > byte_limit)
            return std::unexpected(archive_limit_error(std::string(label), byte_limit, reader.byte_count()));
    }
    return HashedFile{reader.byte_count(), hash.finish_hex()};
}

ArchiveResult<OpenedBackupArchive> open_backup_archive_file(const std::filesystem::path& path,
                                                            const BackupLimits& limits) {
    if (!path.native().starts_with('/')) return std::unexpected(archive_path_not_absolute("backup archive", path));
    if (auto extension = check_backup_extension(path); !extension) return std::unexpected(extension.error());
    auto info = platform::inspect_entry(path);
    if (!info) return std::unexpected(archive_path_io_error("cannot inspect backup archive ", path, info.error()));
    constexpr std::string_view kNotRegular = "backup archive must be a real regular file: ";
    if (info->kind != platform::EntryKind::regular)
        return std::unexpected(archive_path_invalid_input(kNotRegular, path));
    if (info->size > limits.max_archive_bytes)
        return std::unexpected(archive_limit_error("backup archive", limits.max_archive_bytes, info->size));
    auto file = open_regular_file(path, "cannot open backup archive ", "cannot inspect backup archive ", kNotRegular);
    if (!file) return std::unexpected(file.error());
    auto hashed = hash_archive_file(file->get(), limits.max_archive_bytes, "backup archive " + display_path(path));
    if (!hashed) return std::unexpected(hashed.error());
    // The size was taken by path before the file was opened. A different count means that the file
    // was replaced or resized in between, and the later steps rely on info->size being the true
    // length.
    if (hashed->byte_count != info->size)
        return std::unexpected(archive_integrity_error(display_path(path), "archive size changed while it was opened"));
    if (auto structure = parse_zip_central_directory(file->get(), info->size, limits); !structure)
        return std::unexpected(structure.error());
    // The reader's source takes ownership of the descriptor it is given, so it gets a duplicate
    // and the first one stays with the result.
    auto for_reader = platform::duplicate_descriptor(file->get());
    if (!for_reader) return std::unexpected(archive_path_io_error("cannot rewind backup archive ", path, for_reader.error()));
    auto source = base::zip::descriptor_source(std::move(*for_reader));
    if (!source) return std::unexpected(archive_zip_error(source.error().message));
    auto reader = base::zip::ZipReader::open(std::move(*source));
    if (!reader) return std::unexpected(archive_zip_error(reader.error().message));
    return OpenedBackupArchive{std::move(*reader), std::move(*file), info->size, std::move(hashed->sha256_hex)};
}

}  // namespace kevrano::backup
