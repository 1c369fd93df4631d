#pragma once
// Reading catalogue rows as the page's records.
#include <filesystem>
#include <string_view>
#include <vector>

#include "api/error.hpp"
#include "backup/catalogue_record.hpp"
#include "db/sqlite.hpp"

namespace kevrano::api {

// Every row, newest first; one row that fails fails the whole list.
ApiResult<std::vector<backup::BackupRecordApi>> list_backup_records(db::Connection& connection,
                                                                    const std::filesystem::path& backup_folder);
// The row with this id; no row is a database failure.
ApiResult<backup::BackupRecordApi> read_backup_record_by_id(db::Connection& connection, std::string_view id,
                                                            const std::filesystem::path& backup_folder);

}  // namespace kevrano::api
