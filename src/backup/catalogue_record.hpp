#pragma once
// The backup catalogue's record as the page and the restore journal carry it, the row it is
// read from, the checks on the way, and the registration of a pre-restore backup in a
// restored database. Failures carry the page's code and Chinese message; the command layer
// passes them on as they are.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/codec/record.hpp"
#include "base/ids.hpp"
#include "db/sqlite.hpp"

namespace kevrano::db {
class ConnectionPool;
}

namespace kevrano::backup {

struct CatalogueError {
    std::string code;
    std::string message;

    friend bool operator==(const CatalogueError&, const CatalogueError&) = default;
};

template <class T>
using CatalogueResult = std::expected<T, CatalogueError>;

// DATABASE_ERROR with "本地数据库操作失败：" and the detail.
CatalogueError catalogue_database_error(std::string_view detail);

struct BackupRecordApi {
    std::string id;
    std::string backup_kind;
    std::string status;
    std::string display_filename;
    std::uint32_t format_version = 0;
    std::uint32_t database_schema_version = 0;
    std::string source_database_uuid;
    std::string source_app_version;
    std::optional<std::string> archive_sha256_hex;
    std::optional<std::string> manifest_sha256_hex;
    std::optional<std::uint64_t> archive_byte_size;
    std::uint64_t payload_file_count = 0;
    std::uint64_t payload_byte_size = 0;
    std::int64_t created_at = 0;
    std::optional<std::int64_t> completed_at;
    std::optional<bool> file_available;
    std::optional<std::string> error_code;
    std::optional<std::string> error_message;

    static constexpr auto codec() {
        using B = BackupRecordApi;
        using namespace base::codec;
        return record<B>(
            "BackupRecordApi", Strictness::lenient, field("id", &B::id), field("backupKind", &B::backup_kind),
            field("status", &B::status), field("displayFilename", &B::display_filename),
            field("formatVersion", &B::format_version), field("databaseSchemaVersion", &B::database_schema_version),
            field("sourceDatabaseUuid", &B::source_database_uuid), field("sourceAppVersion", &B::source_app_version),
            field("archiveSha256Hex", &B::archive_sha256_hex), field("manifestSha256Hex", &B::manifest_sha256_hex),
            field("archiveByteSize", &B::archive_byte_size), field("payloadFileCount", &B::payload_file_count),
            field("payloadByteSize", &B::payload_byte_size), field("createdAt", &B::created_at),
            field("completedAt", &B::completed_at), field("fileAvailable", &B::file_available),
            field("errorCode", &B::error_code), field("errorMessage", &B::error_message));
    }
    friend bool operator==(const BackupRecordApi&, const BackupRecordApi&) = default;
};

// The columns every catalogue query selects, in this order.
inline constexpr std::string_view kBackupRecordColumns =
    "id, backup_kind, status, archive_rel_path, display_filename, format_version, database_schema_version, "
    "source_database_uuid, source_app_version, archive_sha256, manifest_sha256, archive_byte_size, "
    "contents_summary_json, created_at_ms, completed_at_ms, error_code, error_message";

struct BackupRecordRow {
    std::string id;
    std::string backup_kind;
    std::string status;
    std::optional<std::string> archive_rel_path;
    std::string display_filename;
    std::int64_t format_version = 0;
    std::int64_t database_schema_version = 0;
    std::string source_database_uuid;
    std::string source_app_version;
    std::optional<db::Blob> archive_sha256;
    std::optional<db::Blob> manifest_sha256;
    std::optional<std::int64_t> archive_byte_size;
    std::string contents_summary_json;
    std::int64_t created_at_ms = 0;
    std::optional<std::int64_t> completed_at_ms;
    std::optional<std::string> error_code;
    std::optional<std::string> error_message;

    static constexpr auto columns() {
        using R = BackupRecordRow;
        using db::column;
        return std::tuple{column("id", &R::id),
                          column("backup_kind", &R::backup_kind),
                          column("status", &R::status),
                          column("archive_rel_path", &R::archive_rel_path),
                          column("display_filename", &R::display_filename),
                          column("format_version", &R::format_version),
                          column("database_schema_version", &R::database_schema_version),
                          column("source_database_uuid", &R::source_database_uuid),
                          column("source_app_version", &R::source_app_version),
                          column("archive_sha256", &R::archive_sha256),
                          column("manifest_sha256", &R::manifest_sha256),
                          column("archive_byte_size", &R::archive_byte_size),
                          column("contents_summary_json", &R::contents_summary_json),
                          column("created_at_ms", &R::created_at_ms),
                          column("completed_at_ms", &R::completed_at_ms),
                          column("error_code", &R::error_code),
                          column("error_message", &R::error_message)};
    }
};

CatalogueResult<BackupRecordApi> read_backup_record(const BackupRecordRow& row,
                                                    const std::filesystem::path& backup_folder);
CatalogueResult<std::optional<std::string>> sha256_blob_to_hex(const std::optional<db::Blob>& digest);
CatalogueResult<base::Sha256Digest> decode_sha256_hex(std::string_view text);
// One plain name component whose extension is "rmz" in any ASCII case.
bool is_backup_archive_name(std::string_view name);
// A regular file of that name directly in the folder, read without following a link.
bool backup_archive_file_available(const std::filesystem::path& backup_folder, std::string_view name);

// Adds a pre-restore backup's row and its "restore.success" log row to a restored database;
// running it again for the same backup changes nothing.
CatalogueResult<void> register_pre_restore_backup(db::ConnectionPool& pool, const BackupRecordApi& record,
                                                  std::string_view operation_id);

}  // namespace kevrano::backup
