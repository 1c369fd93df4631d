#pragma once
// The one operation that writes a verified full backup: a consistent snapshot of the live
// database (VACUUM INTO) checked on its own connection, the archive written and validated on
// the blocking pool, then its catalogue row and log row in one transaction. Callers hold the
// exclusive command gate for the whole call.
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "api/backups/records.hpp"
#include "api/commands.hpp"
#include "api/state.hpp"
#include "platform/file_replace.hpp"

namespace kevrano::api {

struct FullBackupResult {
    BackupRecordApi record;
    std::string output_path_text;
};

// kind: "manual", "automatic", "pre_restore" or "data_move". Every file step goes through ops.
ApiResult<FullBackupResult> create_full_backup(const std::filesystem::path& output_path, const OpenDatabase& database,
                                               std::string_view app_version, std::string_view kind,
                                               platform::FileOps& ops = platform::system_file_ops());

ApiResult<BackupCreateResultApi> create_backup(const CommandEnv& env, std::string output_path);

}  // namespace kevrano::api
