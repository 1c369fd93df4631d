#pragma once
// The two read-only backup commands: the whole catalogue, newest first, and the full check of
// any ".rmz" without extracting it (which works with the database closed).
#include <string>
#include <vector>

#include "api/backups/records.hpp"
#include "api/commands.hpp"
#include "api/records.hpp"

namespace kevrano::api {

ApiResult<std::vector<BackupRecordApi>> list_backups(const CommandEnv& env);
ApiResult<BackupArchiveInspectionApi> inspect_backup(const CommandEnv& env, std::string backup_path);

}  // namespace kevrano::api
