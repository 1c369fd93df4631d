#pragma once
// "manifest.json": the record that lists every payload entry of an archive, its strict reader,
// its compact writer and the rules that tie it to the archive's entries.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "backup/archive/errors.hpp"
#include "backup/archive/limits.hpp"
#include "base/codec/record.hpp"

namespace kevrano::backup {

inline constexpr std::string_view kManifestName = "manifest.json";
inline constexpr std::string_view kDatabaseEntryName = "database/kevrano.sqlite3";
inline constexpr std::string_view kBackupFormat = "kevrano-rmz-backup";
inline constexpr std::uint32_t kBackupFormatVersion = 1;

enum class BackupFileRole { database, resource, template_file };
constexpr std::array<std::string_view, 3> enum_texts(BackupFileRole) { return {"database", "resource", "template"}; }

struct BackupManifestFile {
    std::string path;
    BackupFileRole role = BackupFileRole::resource;
    std::uint64_t size_bytes = 0;
    std::string sha256_hex;

    static constexpr auto codec() {
        using F = BackupManifestFile;
        using namespace base::codec;
        return record<F>("BackupManifestFile", Strictness::strict, field("path", &F::path), field("role", &F::role),
                         field("size_bytes", &F::size_bytes), field("sha256_hex", &F::sha256_hex));
    }
    friend bool operator==(const BackupManifestFile&, const BackupManifestFile&) = default;
};

struct BackupManifest {
    std::string format;
    std::uint32_t version = 0;
    std::uint64_t created_at_unix_ms = 0;
    std::string application_version;
    std::uint32_t database_schema_version = 0;
    std::string database_uuid;
    std::vector<BackupManifestFile> files;

    static constexpr auto codec() {
        using M = BackupManifest;
        using namespace base::codec;
        return record<M>("BackupManifest", Strictness::strict, field("format", &M::format),
                         field("version", &M::version), field("created_at_unix_ms", &M::created_at_unix_ms),
                         field("application_version", &M::application_version),
                         field("database_schema_version", &M::database_schema_version),
                         field("database_uuid", &M::database_uuid), field("files", &M::files));
    }
    friend bool operator==(const BackupManifest&, const BackupManifest&) = default;
};

// One ZIP entry as validation sees it.
struct ArchiveEntryRecord {
    std::string name;
    std::size_t index = 0;
    std::uint64_t size = 0;  // uncompressed, as the directory declares it
};
using ArchiveEntryIndex = std::map<std::string, ArchiveEntryRecord, std::less<>>;

// The JSON reader's message on failure.
std::expected<BackupManifest, std::string> read_backup_manifest(std::string_view bytes);
// Compact: no white space, keys in field order.
std::string write_backup_manifest(const BackupManifest& manifest);

ArchiveResult<void> validate_backup_manifest(const BackupManifest& manifest, const ArchiveEntryIndex& entry_index,
                                             const BackupLimits& limits);

}  // namespace kevrano::backup
