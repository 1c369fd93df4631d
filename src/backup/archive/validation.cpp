/*
 * Decides whether an archive is what its manifest says, going from cheap checks to costly ones.
 * The directory data of the entries is held against the limits first, then the manifest is read
 * and parsed, and only then are the payloads decompressed and hashed. The entry index built in the
 * first pass drives the last one and is returned with the result. Sizes are counted again while
 * streaming, because the numbers in the ZIP directory are only claims. The descriptor is given up
 * in the final re-read, so that step must stay last.
 */
#include "backup/archive/validation.hpp"

#include <vector>

#include "backup/archive/names.hpp"
#include "backup/archive/open.hpp"
#include "base/ids.hpp"
#include "base/saturating.hpp"

namespace kevrano::backup {
namespace {

// Payloads and the manifest are read through a buffer of this size, so memory use for a payload
// does not grow with its length.
constexpr std::size_t kChunk = 128 * 1024;
// 1 MiB, or 1,048,576 bytes. Smaller entries skip the ratio test, since short repetitive files can
// compress very well without expanding to much.
constexpr std::uint64_t kRatioFloor = 1 << 20;

// Checks entry `i` without reading its content and adds its declared size to both running totals.
// The caller starts them at zero and passes the same two for the whole archive.
ArchiveResult<void> check_entry_metadata(base::zip::ZipReader& reader, std::size_t i, const BackupLimits& limits,
                                         std::uint64_t& all_total, std::uint64_t& payload_total) {
    const base::zip::ZipEntry& entry = reader.entries()[i];
    if (auto opened = reader.data_offset(i); !opened) return std::unexpected(archive_zip_error(opened.error().message));
    if (auto named = check_archive_entry_name(entry.name, limits); !named) return named;
    if (entry.encrypted())
        return std::unexpected(
            archive_rejected_error("encrypted backup entries are not supported: " + quoted_name(entry.name)));
    // Tests the link bits of the Unix file type. A regular file with mode 0100600 is 0x8180, which
    // leaves 0x8000 under the mask and passes; a link leaves 0xA000 and is refused.
    if ((entry.unix_mode() & 0xA000) == 0xA000)
        return std::unexpected(
            archive_rejected_error("symbolic links are not allowed in backups: " + quoted_name(entry.name)));
    const bool manifest = entry.name == kManifestName;
    if (manifest && entry.uncompressed_size > limits.max_manifest_bytes)
        return std::unexpected(
            archive_limit_error(std::string(kManifestName), limits.max_manifest_bytes, entry.uncompressed_size));
    if (!manifest && entry.uncompressed_size > limits.max_payload_file_bytes)
        return std::unexpected(archive_limit_error(entry.name, limits.max_payload_file_bytes, entry.uncompressed_size));
    // The zero test keeps the division valid. The division drops the fraction: 1,048,576 bytes
    // packed into 1,024 give 1024, and a quotient equal to the limit still passes.
    if (entry.uncompressed_size >= kRatioFloor && entry.compressed_size != 0 &&
        entry.uncompressed_size / entry.compressed_size > limits.max_compression_ratio)
        return std::unexpected(archive_rejected_error("suspicious compression ratio for " + quoted_name(entry.name)));
    // The sum stops at the largest value instead of wrapping, so huge declared sizes cannot add up
    // to a small total that would pass the limit.
    all_total = base::saturating_add(all_total, entry.uncompressed_size);
    const std::uint64_t all_limit = base::saturating_add(limits.max_total_payload_bytes, limits.max_manifest_bytes);
    if (all_total > all_limit) return std::unexpected(archive_limit_error("total uncompressed archive", all_limit, all_total));
    // The manifest counts towards the whole archive but not the payload. This second total keeps
    // payloads from using up the room that `all_limit` adds for the manifest.
    if (!manifest) {
        payload_total = base::saturating_add(payload_total, entry.uncompressed_size);
        if (payload_total > limits.max_total_payload_bytes)
            return std::unexpected(
                archive_limit_error("total backup payload", limits.max_total_payload_bytes, payload_total));
    }
    return {};
}

}  // namespace

// Hands out the buffer piece by piece. The span given to `chunk` is valid only during the call,
// because the next read overwrites it.
ArchiveResult<std::uint64_t> stream_archive_entry(base::zip::ZipReader& reader, std::size_t index, std::uint64_t limit,
                                                  std::string_view name, std::string_view context,
                                                  const EntryChunk& chunk) {
    auto stream = reader.open_entry(index);
    if (!stream) return std::unexpected(archive_zip_error(stream.error().message));
    std::vector<std::uint8_t> buffer(kChunk);
    std::uint64_t count = 0;
    for (;;) {
        auto got = stream->read(buffer);
        // The reader's own length check at the end: the caller compares and names the three sizes.
        if (!got && got.error().message == base::zip::kSizeMismatch) return count;
        if (!got) return std::unexpected(archive_io_error_text(std::string(context) + quoted_name(name), got.error().message));
        if (*got == 0) return count;
        count = base::saturating_add(count, *got);
        // Counted before `chunk` is called, so the callback never receives bytes beyond the limit.
        // An error it returns ends the stream and reaches the caller unchanged.
        if (count > limit) return std::unexpected(archive_limit_error(std::string(name), limit, count));
        if (auto done = chunk(std::span<const std::uint8_t>(buffer.data(), *got)); !done) return std::unexpected(done.error());
    }
}

// A byte count that differs from the ZIP directory is not an error here. The caller must compare
// `byte_count` itself before it relies on the digest.
ArchiveResult<HashedEntry> hash_archive_entry(base::zip::ZipReader& reader, std::size_t index, std::uint64_t limit,
                                              std::string_view name) {
    base::Sha256 hash;
    auto count = stream_archive_entry(reader, index, limit, name, "cannot verify archive entry ",
                                      [&](std::span<const std::uint8_t> bytes) -> ArchiveResult<void> {
                                          hash.update({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
                                          return {};
                                      });
    if (!count) return std::unexpected(count.error());
    return HashedEntry{*count, hash.finish_hex()};
}

// Keeps the whole content in memory, unlike the payload path, because it is parsed as one text. A
// length mismatch reported by the reader is an error here.
ArchiveResult<std::string> read_manifest_entry(base::zip::ZipReader& reader, std::size_t index, std::uint64_t limit) {
    auto stream = reader.open_entry(index);
    if (!stream) return std::unexpected(archive_zip_error(stream.error().message));
    std::string bytes;
    // The declared size is only a hint for the allocation and is capped by `limit`, so a false
    // number cannot reserve more than that.
    bytes.reserve(static_cast<std::size_t>(std::min(reader.entries()[index].uncompressed_size, limit)));
    std::vector<std::uint8_t> buffer(kChunk);
    // One byte more than allowed is enough to tell a full manifest from an oversized one. With a
    // limit of 10, up to 11 bytes are read: 10 pass, and the eleventh causes the limit error.
    const std::uint64_t cap = base::saturating_add(limit, 1);
    while (bytes.size() < cap) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), cap - bytes.size()));
        auto got = stream->read(std::span(buffer).first(want));
        if (!got)
            return std::unexpected(archive_io_error_text("cannot read archive entry " + quoted_name(kManifestName),
                                                         got.error().message));
        if (*got == 0) break;
        bytes.append(reinterpret_cast<const char*>(buffer.data()), *got);
    }
    if (bytes.size() > limit) return std::unexpected(archive_limit_error(std::string(kManifestName), limit, bytes.size()));
    return bytes;
}

// Expects a reader at the start of its work and the size and digest of the whole file, which it
// only passes on into the result. It does not check those two against the file.
ArchiveResult<ValidatedBackupArchive> check_archive_against_manifest(base::zip::ZipReader& reader,
                                                                     std::uint64_t archive_byte_size,
                                                                     std::string archive_sha256_hex,
                                                                     const BackupLimits& limits) {
    if (reader.record_count() > limits.max_entries)
        return std::unexpected(archive_limit_error("archive entries", limits.max_entries, reader.record_count()));
    if (reader.prepended_bytes() != 0) return std::unexpected(archive_rejected_error("data appears before the ZIP archive"));
    std::uint64_t all_total = 0, payload_total = 0;
    ArchiveEntryIndex entry_index;
    std::vector<std::string> names;
    const auto& entries = reader.entries();
    // Finishes with every entry before any content is read, so an archive that breaks a limit in
    // its last entry costs no decompression.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (auto checked = check_entry_metadata(reader, i, limits, all_total, payload_total); !checked)
            return std::unexpected(checked.error());
        names.push_back(entries[i].name);
        if (!entry_index.emplace(entries[i].name, ArchiveEntryRecord{entries[i].name, i, entries[i].uncompressed_size}).second)
            return std::unexpected(archive_rejected_error("archive contains duplicate entry names"));
    }
    // The reader keeps the first of repeated names.
    if (reader.record_count() != entries.size())
        return std::unexpected(archive_rejected_error("archive contains duplicate entry names"));
    // Names can clash as a set even when each one passed on its own, so this needs the complete
    // list.
    if (auto set = check_archive_path_set(std::span<const std::string>(names)); !set) return std::unexpected(set.error());
    const auto manifest_entry = entry_index.find(kManifestName);
    if (manifest_entry == entry_index.end())
        return std::unexpected(archive_rejected_error("required entry " + quoted_name(kManifestName) + " is missing"));
    auto bytes = read_manifest_entry(reader, manifest_entry->second.index, limits.max_manifest_bytes);
    if (!bytes) return std::unexpected(bytes.error());
    // Taken from the raw bytes, not from the parsed manifest, so that it also covers spacing and
    // field order.
    std::string manifest_sha256_hex = base::sha256_hex(*bytes);
    auto manifest = read_backup_manifest(*bytes);
    if (!manifest) return std::unexpected(archive_manifest_json_error(manifest.error()));
    if (auto valid = validate_backup_manifest(*manifest, entry_index, limits); !valid) return std::unexpected(valid.error());
    // The keys are views into `manifest->files` and the values point to its elements, so the
    // manifest must stay unchanged until the loop below is done.
    std::map<std::string_view, const BackupManifestFile*> declared;
    for (const auto& file : manifest->files) declared.emplace(file.path, &file);
    std::uint64_t verified_total = 0;
    for (const auto& [name, record] : entry_index) {
        if (name == kManifestName) continue;
        const auto file = declared.find(name);
        if (file == declared.end()) return std::unexpected(archive_integrity_error(name, "entry is not declared by the manifest"));
        auto hashed = hash_archive_entry(reader, record.index, limits.max_payload_file_bytes, name);
        if (!hashed) return std::unexpected(hashed.error());
        // The streamed count must agree with both claims. If manifest and ZIP say 100 but the
        // stream ends after 90, the count of 90 is caught here, as the streaming function let it
        // through.
        if (hashed->byte_count != file->second->size_bytes || hashed->byte_count != record.size)
            return std::unexpected(archive_integrity_error(
                name, "size mismatch: manifest " + std::to_string(file->second->size_bytes) + ", ZIP " +
                          std::to_string(record.size) + ", actual " + std::to_string(hashed->byte_count)));
        if (hashed->sha256_hex != file->second->sha256_hex)
            return std::unexpected(archive_integrity_error(name, "SHA-256 hash does not match"));
        // Adds up bytes actually read, whereas the earlier total used declared sizes.
        verified_total = base::saturating_add(verified_total, hashed->byte_count);
        if (verified_total > limits.max_total_payload_bytes)
            return std::unexpected(
                archive_limit_error("total verified backup payload", limits.max_total_payload_bytes, verified_total));
    }
    // Read before the manifest is moved in the next statement, where its list would already be
    // empty.
    const std::uint64_t file_count = manifest->files.size();
    return ValidatedBackupArchive{{std::move(*manifest), std::move(manifest_sha256_hex), std::move(archive_sha256_hex),
                                   archive_byte_size, verified_total, file_count},
                                  std::move(entry_index)};
}

// Reads the file again through the open descriptor, not through its path, so a different file
// placed under the same name is not what gets compared.
ArchiveResult<void> recheck_archive_bytes(platform::Descriptor file, std::uint64_t expected_byte_size,
                                          std::string_view expected_sha256_hex, std::uint64_t max_archive_bytes) {
    auto hashed = hash_archive_file(file.get(), max_archive_bytes, "backup archive");
    file.reset();
    if (!hashed) return std::unexpected(hashed.error());
    if (hashed->byte_count != expected_byte_size || hashed->sha256_hex != expected_sha256_hex)
        return std::unexpected(archive_integrity_error(
            "backup archive", "archive bytes changed while validation or extraction was running"));
    return {};
}

// The reader work must be over before the descriptor is moved into the re-read, which closes it. A
// change made during validation turns an otherwise good result into an error.
ArchiveResult<BackupArchiveInspection> validate_backup_archive(const std::filesystem::path& path,
                                                               const BackupLimits& limits) {
    auto opened = open_backup_archive_file(path, limits);
    if (!opened) return std::unexpected(opened.error());
    auto checked = check_archive_against_manifest(opened->reader, opened->byte_size, opened->sha256_hex, limits);
    if (!checked) return std::unexpected(checked.error());
    if (auto same = recheck_archive_bytes(std::move(opened->file), opened->byte_size, opened->sha256_hex,
                                          limits.max_archive_bytes);
        !same)
        return std::unexpected(same.error());
    return std::move(checked->inspection);
}

// Takes the path by value, so the job has its own copy, and applies the standard limits.
ArchiveResult<BackupArchiveInspection> backup_validation_job(std::filesystem::path path) {
    return validate_backup_archive(path, kBackupLimits);
}

}  // namespace kevrano::backup
