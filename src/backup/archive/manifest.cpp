/*
 * Reads and writes the manifest as JSON and checks it against the entries found in the ZIP.
 * Reading settles the shape of the record alone, so validate_backup_manifest has to run before its
 * contents are relied on. That function tests the header fields and the entry count first, then
 * passes each file to validate_file, with one set of seen paths shared across the loop. The first
 * broken rule ends the check.
 */
#include "backup/archive/manifest.hpp"

#include <set>

#include "backup/archive/names.hpp"
#include "base/ids.hpp"
#include "base/unicode_text.hpp"

namespace kevrano::backup {
namespace {

// Both prefixes are ten characters long, so the length test refuses a bare "resources/", while
// "resources/a", with 11, is a resource. The database is matched as one whole path.
std::optional<BackupFileRole> role_of_path(std::string_view path) {
    if (path == kDatabaseEntryName) return BackupFileRole::database;
    if (path.size() > 10 && path.starts_with("resources/")) return BackupFileRole::resource;
    if (path.size() > 10 && path.starts_with("templates/")) return BackupFileRole::template_file;
    return std::nullopt;
}

// Empty text passes, so the caller tests the length first.
bool is_lower_hex(std::string_view text) {
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The seen set holds views into the manifest's own path strings, so the manifest must stay
// unchanged for as long as the set is in use.
ArchiveResult<void> validate_file(const BackupManifestFile& file, const ArchiveEntryIndex& entry_index,
                                  const BackupLimits& limits, std::set<std::string_view>& seen) {
    if (auto named = check_archive_entry_name(file.path, limits); !named) return named;
    if (file.path == kManifestName)
        return std::unexpected(archive_rejected_error("manifest cannot list itself as a payload file"));
    if (!seen.insert(file.path).second)
        return std::unexpected(archive_rejected_error("manifest declares duplicate path " + quoted_name(file.path)));
    const auto expected = role_of_path(file.path);
    if (!expected) return std::unexpected(archive_rejected_error("unknown backup payload path " + quoted_name(file.path)));
    if (file.role != *expected)
        return std::unexpected(archive_rejected_error("manifest role does not match path " + quoted_name(file.path)));
    if (file.size_bytes > limits.max_payload_file_bytes)
        return std::unexpected(archive_limit_error(file.path, limits.max_payload_file_bytes, file.size_bytes));
    if (file.sha256_hex.size() != 64)
        return std::unexpected(
            archive_integrity_error(file.path, "SHA-256 must contain exactly 64 hexadecimal characters"));
    // Extraction compares digests as plain text, so a single spelling is accepted here and
    // upper-case digits are refused.
    if (!is_lower_hex(file.sha256_hex))
        return std::unexpected(archive_integrity_error(file.path, "SHA-256 must be lowercase hexadecimal"));
    const auto entry = entry_index.find(file.path);
    if (entry == entry_index.end())
        return std::unexpected(archive_integrity_error(file.path, "manifest entry is missing from ZIP archive"));
    if (entry->second.size != file.size_bytes)
        return std::unexpected(archive_integrity_error(file.path, "manifest size does not match ZIP metadata"));
    return {};
}

}  // namespace

std::expected<BackupManifest, std::string> read_backup_manifest(std::string_view bytes) {
    return base::codec::read_json_text<BackupManifest>(bytes);
}

std::string write_backup_manifest(const BackupManifest& manifest) { return base::codec::to_json_text(manifest); }

ArchiveResult<void> validate_backup_manifest(const BackupManifest& manifest, const ArchiveEntryIndex& entry_index,
                                             const BackupLimits& limits) {
    if (manifest.format != kBackupFormat)
        return std::unexpected(archive_rejected_error("manifest format is " + quoted_name(manifest.format) +
                                                      ", expected " + quoted_name(kBackupFormat)));
    if (manifest.version != kBackupFormatVersion)
        return std::unexpected(archive_unsupported_version(manifest.version, kBackupFormatVersion));
    if (base::trim_unicode_white_space(manifest.application_version).empty())
        return std::unexpected(archive_rejected_error("manifest application version is empty"));
    if (manifest.database_uuid.starts_with("urn:") || !base::parse_uuid(manifest.database_uuid))
        return std::unexpected(archive_rejected_error("manifest database UUID is invalid"));
    // The extra one stands for the manifest's own entry: three listed files need four ZIP entries.
    // Each listed path must also be unique, differ from the manifest's name and be found in the
    // index, so equal counts leave exactly one entry undeclared.
    if (manifest.files.size() + 1 != entry_index.size())
        return std::unexpected(archive_rejected_error("manifest file count does not match the ZIP payload"));
    std::set<std::string_view> seen;
    std::size_t databases = 0;
    for (const BackupManifestFile& file : manifest.files) {
        if (auto checked = validate_file(file, entry_index, limits, seen); !checked) return checked;
        if (file.path == kDatabaseEntryName) ++databases;
    }
    // Duplicates have been refused by now, so what this catches is a missing database. An empty
    // file list beside a ZIP with one entry passes the count test, skips the loop and fails here
    // with zero.
    if (databases != 1)
        return std::unexpected(archive_rejected_error("manifest must contain exactly one database at " +
                                                      quoted_name(kDatabaseEntryName)));
    return {};
}

}  // namespace kevrano::backup
