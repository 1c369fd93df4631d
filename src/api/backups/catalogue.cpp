/*
 * Turns rows of backup_records into the records the page shows, either the whole list or one row
 * by id. Both ways select the same column list and pass each row through to_record, which hands
 * the backup folder to the reader and turns its error into an API error. Nothing is written here,
 * so the caller chooses the connection, and with it the transaction the rows are seen in.
 */
#include "api/backups/catalogue.hpp"

#include "api/backups/output.hpp"
#include "api/db_calls.hpp"

namespace kevrano::api {

namespace {

// Built on the first call and reused. The id breaks ties, so two backups made in the same
// millisecond keep a fixed order.
const std::string& list_query() {
    static const std::string sql = "SELECT " + std::string(backup::kBackupRecordColumns) +
                                   " FROM backup_records ORDER BY created_at_ms DESC, id DESC";
    return sql;
}

const std::string& one_query() {
    static const std::string sql =
        "SELECT " + std::string(backup::kBackupRecordColumns) + " FROM backup_records WHERE id = ?";
    return sql;
}

ApiResult<backup::BackupRecordApi> to_record(const backup::BackupRecordRow& row, const std::filesystem::path& folder) {
    auto record = backup::read_backup_record(row, folder);
    if (!record) return std::unexpected(catalogue_api_error(std::move(record.error())));
    return std::move(*record);
}

}  // namespace

ApiResult<std::vector<backup::BackupRecordApi>> list_backup_records(db::Connection& connection,
                                                                    const std::filesystem::path& backup_folder) {
    auto rows = sql_all<backup::BackupRecordRow>(connection, list_query());
    if (!rows) return std::unexpected(rows.error());
    std::vector<backup::BackupRecordApi> records;
    records.reserve(rows->size());
    // The first row that cannot be read ends the loop, and the records gathered so far are
    // dropped.
    for (const auto& row : *rows) {
        auto record = to_record(row, backup_folder);
        if (!record) return std::unexpected(record.error());
        records.push_back(std::move(*record));
    }
    return records;
}

ApiResult<backup::BackupRecordApi> read_backup_record_by_id(db::Connection& connection, std::string_view id,
                                                            const std::filesystem::path& backup_folder) {
    auto row = sql_one<backup::BackupRecordRow>(connection, one_query(), std::string(id));
    if (!row) return std::unexpected(row.error());
    return to_record(*row, backup_folder);
}

}  // namespace kevrano::api
