#pragma once
// The automatic backup: the page calls it once after a healthy start; it decides from the
// settings and the catalogue whether a backup is due, makes it, and prunes the oldest
// automatic backups beyond the retention count. It holds the exclusive gate for the settings, the
// catalogue, the snapshot with its file list, the catalogue row and the pruning, but not while the
// archive is written: the other commands go on meanwhile.
#include <cstdint>
#include <optional>
#include <string_view>

#include "api/backups/records.hpp"
#include "api/commands.hpp"
#include "platform/file_replace.hpp"

namespace kevrano::api {

struct PruneOutcome {
    std::uint32_t pruned = 0;          // files and rows removed, also when a later row failed
    std::optional<ApiError> failure;   // the row that stopped the pruning, or the log row
};

PruneOutcome prune_automatic_backups(const OpenDatabase& database, std::int64_t retention_count,
                                     std::string_view app_version, platform::FileOps& ops);

ApiResult<AutomaticBackupResultApi> run_automatic_backup_core(const CommandEnv& env,
                                                              platform::FileOps& ops = platform::system_file_ops());
ApiResult<AutomaticBackupResultApi> run_automatic_backup(const CommandEnv& env);

}  // namespace kevrano::api
