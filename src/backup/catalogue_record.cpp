/*
 * Turns stored backup rows into the record the page receives, and writes a pre-restore backup's
 * record into a restored database. Reading checks a row's summary JSON, version ranges, digests
 * and size in turn, and stops at the first failure; only then does it look for the archive on
 * disk. Registration goes the other way: it validates the record and decodes its hex digests
 * before taking a connection, then runs two inserts and a check between them in one transaction.
 * Digests are 32-byte blobs in the row and hex text in the record.
 */
#include "backup/catalogue_record.hpp"

#include <limits>

#include "backup/archive/names.hpp"
#include "base/hex.hpp"
#include "db/pool.hpp"
#include "platform/safe_files.hpp"

namespace kevrano::backup {
namespace {

// Held as a signed 64-bit value so that it compares directly with the row's int64 columns,
// negative ones included.
constexpr std::int64_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();

CatalogueError corrupted(std::string message) { return {"BACKUP_CATALOG_CORRUPTED", std::move(message)}; }

// Lenient on purpose of display: a summary that is no object, lacks the key, or holds a negative,
// fractional or text value counts as 0 and does not fail the record. So {"payloadFileCount":-3}
// reads as 0.
std::uint64_t summary_count(const base::codec::Json& summary, const char* key) {
    if (!summary.is_object()) return 0;
    const auto found = summary.find(key);
    if (found == summary.end() || !found->is_number_unsigned()) return 0;
    return found->get<std::uint64_t>();
}

// Keeps only success or failure of the statement. An insert that was ignored looks the same as one
// that added a row, which is why the registration counts matching rows afterwards.
template <class... A>
CatalogueResult<void> run(db::Connection& c, std::string_view sql, const A&... params) {
    auto done = c.execute(sql, params...);
    if (!done) return std::unexpected(catalogue_database_error(done.error().message));
    return {};
}

}  // namespace

CatalogueError catalogue_database_error(std::string_view detail) {
    return {"DATABASE_ERROR", "本地数据库操作失败：" + std::string(detail)};
}

// An absent digest is a success holding an empty optional; a digest that is present but not 32
// bytes long fails as corrupted.
CatalogueResult<std::optional<std::string>> sha256_blob_to_hex(const std::optional<db::Blob>& digest) {
    if (!digest) return std::optional<std::string>();
    if (digest->size() != 32) return std::unexpected(corrupted("备份记录中的 SHA-256 长度无效。"));
    return std::optional<std::string>(base::hex_encode(std::span<const std::uint8_t>(*digest)));
}

// Accepts exactly 64 lowercase hex digits, so a digest has a single spelling; uppercase fails.
// Each pair makes one byte: "1f" gives 1 * 16 + 15 = 31.
CatalogueResult<base::Sha256Digest> decode_sha256_hex(std::string_view text) {
    base::Sha256Digest digest{};
    const auto invalid = [] { return std::unexpected(catalogue_database_error("备份 SHA-256 格式无效")); };
    if (text.size() != 64) return invalid();
    for (std::size_t i = 0; i < 32; ++i) {
        const char hi = text[2 * i], lo = text[2 * i + 1];
        const auto lower_hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
        if (!lower_hex(hi) || !lower_hex(lo)) return invalid();
        digest[i] = static_cast<std::uint8_t>(base::hex_digit_value(hi) * 16 + base::hex_digit_value(lo));
    }
    return digest;
}

bool is_backup_archive_name(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) return false;
    return has_backup_extension(std::filesystem::path(std::string(name)));
}

// The name is checked before it is joined, because joining an absolute path would replace the
// folder altogether. A failed inspection, a directory or a link gives false, not an error.
bool backup_archive_file_available(const std::filesystem::path& backup_folder, std::string_view name) {
    if (!is_backup_archive_name(name)) return false;
    auto info = platform::inspect_entry(backup_folder / std::string(name));
    return info && info->kind == platform::EntryKind::regular;
}

CatalogueResult<BackupRecordApi> read_backup_record(const BackupRecordRow& row,
                                                    const std::filesystem::path& backup_folder) {
    auto summary = base::codec::read_json_text<base::codec::Json>(row.contents_summary_json);
    if (!summary) return std::unexpected(corrupted("备份记录摘要无法读取：" + summary.error()));
    // Both versions are range-checked here because they are narrowed to 32 bits below, where
    // 4294967296 would silently become 0.
    if (row.format_version < 0 || row.format_version > kMaxU32)
        return std::unexpected(catalogue_database_error("备份格式版本无效"));
    if (row.database_schema_version < 0 || row.database_schema_version > kMaxU32)
        return std::unexpected(catalogue_database_error("备份数据库版本无效"));
    auto archive_hex = sha256_blob_to_hex(row.archive_sha256);
    if (!archive_hex) return std::unexpected(archive_hex.error());
    auto manifest_hex = sha256_blob_to_hex(row.manifest_sha256);
    if (!manifest_hex) return std::unexpected(manifest_hex.error());
    std::optional<std::uint64_t> archive_size;
    if (row.archive_byte_size) {
        // A negative size must be refused before the cast, which would turn -1 into
        // 18446744073709551615. A NULL size stays absent.
        if (*row.archive_byte_size < 0) return std::unexpected(catalogue_database_error("备份文件大小无效"));
        archive_size = static_cast<std::uint64_t>(*row.archive_byte_size);
    }
    // Three states: absent when the row has no archive path, otherwise true or false for what is
    // on disk at this moment.
    std::optional<bool> available;
    if (row.archive_rel_path) available = backup_archive_file_available(backup_folder, *row.archive_rel_path);
    // The values are matched to BackupRecordApi's fields by position. Several neighbours share a
    // type, so a swapped pair would still compile.
    return BackupRecordApi{row.id,
                           row.backup_kind,
                           row.status,
                           row.display_filename,
                           static_cast<std::uint32_t>(row.format_version),
                           static_cast<std::uint32_t>(row.database_schema_version),
                           row.source_database_uuid,
                           row.source_app_version,
                           std::move(*archive_hex),
                           std::move(*manifest_hex),
                           archive_size,
                           summary_count(*summary, "payloadFileCount"),
                           summary_count(*summary, "payloadByteSize"),
                           row.created_at_ms,
                           row.completed_at_ms,
                           available,
                           row.error_code,
                           row.error_message};
}

CatalogueResult<void> register_pre_restore_backup(db::ConnectionPool& pool, const BackupRecordApi& record,
                                                  std::string_view operation_id) {
    // Besides the kind and status, this proves that the four optionals dereferenced below hold
    // values.
    if (record.backup_kind != "pre_restore" || record.status != "ready" || !record.archive_sha256_hex ||
        !record.manifest_sha256_hex || !record.archive_byte_size || !record.completed_at)
        return std::unexpected(
            CatalogueError{"RESTORE_BACKUP_RECORD_INVALID", "恢复前备份记录不完整，无法登记到恢复后的题库。"});
    auto archive_digest = decode_sha256_hex(*record.archive_sha256_hex);
    if (!archive_digest) return std::unexpected(archive_digest.error());
    auto manifest_digest = decode_sha256_hex(*record.manifest_sha256_hex);
    if (!manifest_digest) return std::unexpected(manifest_digest.error());
    // The record's size is unsigned, while the column is bound as a signed 64-bit integer;
    // anything above its maximum cannot be stored.
    if (*record.archive_byte_size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::unexpected(CatalogueError{"VALIDATION_ERROR", "恢复前备份大小超出数据库记录范围。"});
    const auto size = static_cast<std::int64_t>(*record.archive_byte_size);
    // The two payload keys are the ones read_backup_record looks up, so the counts survive the
    // round trip through the restored database.
    const std::string summary = "{\"payloadByteSize\":" + std::to_string(record.payload_byte_size) +
                                ",\"payloadFileCount\":" + std::to_string(record.payload_file_count) +
                                ",\"restoredCatalogueRecord\":true}";
    const db::Blob archive_blob(archive_digest->begin(), archive_digest->end());
    const db::Blob manifest_blob(manifest_digest->begin(), manifest_digest->end());
    auto connection = pool.acquire();
    if (!connection) return std::unexpected(catalogue_database_error(connection.error().message));
    // Immediate mode takes SQLite's write lock at the start, so no other writer can change the
    // rows between the insert and the count below. Both inserts take effect only with the commit
    // at the end.
    auto transaction = db::Transaction::begin(**connection, db::Transaction::Mode::immediate);
    if (!transaction) return std::unexpected(catalogue_database_error(transaction.error().message));
    db::Connection& c = **connection;
    // A row already there under this id is left as it is. The filename fills both archive_rel_path
    // and display_filename, and the completion time also serves as the time of last verification.
    if (auto inserted = run(c,
                            "INSERT OR IGNORE INTO backup_records (id, backup_kind, status, archive_rel_path, "
                            "display_filename, format_version, database_schema_version, source_database_uuid, "
                            "source_app_version, archive_sha256, manifest_sha256, archive_byte_size, "
                            "contents_summary_json, created_at_ms, completed_at_ms, last_verified_at_ms, error_code, "
                            "error_message) VALUES (?, 'pre_restore', 'ready', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                            "NULL, NULL)",
                            record.id, record.display_filename, record.display_filename,
                            static_cast<std::int64_t>(record.format_version),
                            static_cast<std::int64_t>(record.database_schema_version), record.source_database_uuid,
                            record.source_app_version, archive_blob, manifest_blob, size, summary, record.created_at,
                            *record.completed_at, *record.completed_at);
        !inserted)
        return inserted;
    // Tells a repeated registration from a clash. A row with this id must agree in kind, status,
    // path, both digests and size; otherwise the count is 0 and the function returns before
    // logging or committing. Versions and timestamps are not compared.
    auto count = c.query_one<std::int64_t>(
        "SELECT COUNT(*) FROM backup_records WHERE id = ? AND backup_kind = 'pre_restore' AND status = 'ready' AND "
        "archive_rel_path = ? AND archive_sha256 = ? AND manifest_sha256 = ? AND archive_byte_size = ?",
        record.id, record.display_filename, archive_blob, manifest_blob, size);
    if (!count) return std::unexpected(catalogue_database_error(count.error().message));
    if (*count != 1)
        return std::unexpected(
            CatalogueError{"RESTORE_BACKUP_RECORD_CONFLICT", "恢复后的题库存在同标识但内容不同的备份记录。"});
    std::string details = "{\"archiveByteSize\":" + std::to_string(size) + ",\"preRestoreBackupFilename\":";
    // The filename goes through the JSON writer because a quote or backslash in it would break the
    // text; the size is a plain number and needs no escaping.
    base::codec::write_json_string(details, record.display_filename);
    details += '}';
    if (auto logged = run(c,
                          "INSERT OR IGNORE INTO operation_logs (id, occurred_at_ms, level, action, entity_type, "
                          "entity_id, outcome, summary, details_json, app_version) VALUES (?, ?, 'info', "
                          "'restore.success', 'backup', ?, 'success', '恢复成功并登记恢复前备份', ?, ?)",
                          std::string(operation_id), *record.completed_at, record.id, details,
                          record.source_app_version);
        !logged)
        return logged;
    if (auto committed = transaction->commit(); !committed)
        return std::unexpected(catalogue_database_error(committed.error().message));
    return {};
}

}  // namespace kevrano::backup
