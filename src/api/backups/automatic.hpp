#pragma once
// The automatic backup: the page calls it once after a healthy start; it decides from the
// settings and the catalogue whether a backup is due, makes it, and prunes the oldest
// automatic backups beyond the retention count. It holds the exclusive gate for the settings, the
// catalogue, the snapshot with its file list, the catalogue row and the pruning, but not while the
// archive is written: the other commands go on meanwhile.
#include <chrono>
#include <cstdint>
#include <mutex>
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

// How long the run waits for a free gate before it queues for its turn; the teacher's commands
// should not wait behind it.
inline constexpr std::chrono::milliseconds kAutomaticBackupGatePatience{30'000};

ApiResult<AutomaticBackupResultApi> run_automatic_backup_core(
    const CommandEnv& env, platform::FileOps& ops = platform::system_file_ops(),
    std::chrono::milliseconds gate_patience = kAutomaticBackupGatePatience);
ApiResult<AutomaticBackupResultApi> run_automatic_backup(const CommandEnv& env);

// Held by every automatic run from its start to its answer. A command that parks the command gate
// for a restart (scheduling a restore or a data-root move) takes it before the gate: a backup
// writing its archive with the gate open records it first, and a run that starts later waits
// behind the parked gate before it writes anything. Without it the restart would leave that
// archive without its catalogue row, never listed and never pruned.
[[nodiscard]] std::unique_lock<std::mutex> wait_for_automatic_backup();

}  // namespace kevrano::api
