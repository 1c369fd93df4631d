/*
 * Creates a full backup when the configured interval since the last usable automatic one has
 * passed, then removes automatic backups beyond the retention count. A run holds a process-wide
 * mutex from start to end, takes the exclusive database gate, reads the settings and leaves early
 * when backups are switched off or not yet due. A failed creation is logged and returned as an
 * error, while a failed clean-up only adds a warning. An earlier backup counts by its archive file
 * as well as its row, both for the due time and for the retention window.
 */
#include "api/backups/automatic.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <mutex>

#include "api/audit.hpp"
#include "api/backups/full_backup.hpp"
#include "api/db_calls.hpp"
#include "api/path_text.hpp"
#include "base/ids.hpp"
#include "base/result_macros.hpp"
#include "db/clock.hpp"
#include "platform/free_memory.hpp"
#include "platform/safe_files.hpp"
#include "base/saturating.hpp"

namespace kevrano::api {
namespace {

constexpr std::int64_t kDayMs = 86'400'000;

struct AutomaticSettings {
    std::int64_t enabled = 0;
    std::int64_t interval_days = 7;
    std::int64_t retention_count = 5;
    static constexpr auto columns() {
        using S = AutomaticSettings;
        return std::tuple{db::column("automatic_backup_enabled", &S::enabled),
                          db::column("automatic_backup_interval_days", &S::interval_days),
                          db::column("automatic_backup_retention_count", &S::retention_count)};
    }
};

struct AutomaticRow {
    std::string id;
    std::optional<std::int64_t> completed_at_ms;
    std::optional<std::string> archive_rel_path;
    static constexpr auto columns() {
        using R = AutomaticRow;
        return std::tuple{db::column("id", &R::id), db::column("completed_at_ms", &R::completed_at_ms),
                          db::column("archive_rel_path", &R::archive_rel_path)};
    }
};

// Newest first, which both readers rely on: the search for the last completion stops at the first
// usable row, and pruning keeps the first ones it meets.
constexpr std::string_view kReadyAutomaticRows =
    "SELECT id, completed_at_ms, archive_rel_path FROM backup_records WHERE backup_kind = 'automatic' AND "
    "status = 'ready' ORDER BY completed_at_ms DESC, id DESC";

bool usable(const std::filesystem::path& folder, const AutomaticRow& row) {
    return row.archive_rel_path && backup::backup_archive_file_available(folder, *row.archive_rel_path);
}

ApiResult<std::optional<std::int64_t>> last_usable_completion(db::Connection& c, const std::filesystem::path& folder) {
    ASSIGN_OR_RETURN(auto rows, sql_all<AutomaticRow>(c, kReadyAutomaticRows));
    // A newest backup whose archive is gone is passed over, so an older one sets the due time and
    // the next run comes sooner. With no usable row the result is empty, which makes a backup due
    // at once.
    for (const AutomaticRow& row : rows)
        if (row.completed_at_ms && usable(folder, row)) return row.completed_at_ms;
    return std::nullopt;
}

std::string pruned_name_error(std::string_view prefix, const std::string& name, const std::error_code& error) {
    return std::string(prefix) + "“" + name + "”：" + io_error_text(error);
}

// One automatic backup beyond the kept ones: its archive file, then its record; true when it was removed.
ApiResult<bool> prune_row(db::Connection& c, const std::filesystem::path& folder, const AutomaticRow& row,
                          platform::FileOps& ops) {
    // The name has to pass the check before it is joined to the folder, because the path operator
    // drops the folder when its right side is absolute. A row that does not pass is left in place
    // and not counted as pruned.
    if (!row.archive_rel_path || !backup::is_backup_archive_name(*row.archive_rel_path)) return false;
    const std::string& name = *row.archive_rel_path;
    const auto path = folder / name;
    auto info = platform::inspect_entry(path);
    // A file that is already missing is no failure: the row is still deleted below, which clears
    // the records of archives removed by hand. Any other error stops here, with the row kept.
    if (!info && info.error() != std::errc::no_such_file_or_directory)
        return std::unexpected(api_error("AUTOMATIC_BACKUP_PRUNE_CHECK_FAILED",
                                         pruned_name_error("无法检查过期自动备份", name, info.error())));
    if (info) {
        // A directory or symlink under an archive's name is not touched, and its row stays as
        // well.
        if (info->kind == platform::EntryKind::directory || info->kind == platform::EntryKind::symlink) return false;
        if (auto removed = ops.remove(path))
            return std::unexpected(
                api_error("AUTOMATIC_BACKUP_PRUNE_FAILED", pruned_name_error("无法删除过期自动备份", name, removed)));
    }
    // The row goes after the file. If removing the file fails, the row is still there for the next
    // pruning to try again; if this statement fails, the next pruning finds the file missing and
    // deletes only the row.
    RETURN_IF_ERROR(sql_run(c, "DELETE FROM backup_records WHERE id = ? AND backup_kind = 'automatic'", row.id));
    return true;
}

AutomaticBackupResultApi outcome_without_backup(std::string outcome, std::string message,
                                                std::optional<std::int64_t> last, std::optional<std::int64_t> next) {
    return {std::move(outcome), std::move(message), std::nullopt, 0, last, next, {}};
}

void log_automatic_failure(const OpenDatabase& database, std::string_view app_version, const ApiError& error) {
    // Logging is best effort: without a connection no row is written, and the result of the write
    // is dropped, since the caller returns the backup's own error either way.
    auto connection = database.pool->acquire();
    if (!connection) return;
    std::string details = "{\"message\":";
    codec::write_json_string(details, error.message);
    details += "}";
    (void)write_audit_log(**connection, AuditClock{app_version, db::now_unix_ms()},
                          {.action = "backup.automatic",
                           .entity_type = "backup",
                           .summary = "自动备份失败",
                           .level = "error",
                           .outcome = "failure",
                           .details_json = std::move(details),
                           .error_code = error.code});
}

// The archive layer speaks English; the teacher reads why the run stopped first. A text that
// already leads in Chinese (a full or read-only disk) stays as it is.
ApiError shown_in_chinese(ApiError error) {
    // In UTF-8 a first byte below 0x80 is ASCII, while “备” begins with 0xE5. The cast matters
    // where char is signed: there 0xE5 would read as -27 and pass for ASCII.
    if (error.code == "BACKUP_ARCHIVE_REJECTED" && !error.message.empty() &&
        static_cast<unsigned char>(error.message.front()) < 0x80)
        error.message =
            "自动备份没有完成：备份期间题库文件发生了变化或无法读取，下次自动备份时会再试。详细信息：" + error.message;
    return error;
}

// Automatic runs follow one another: a second one waits until the first has recorded its backup.
std::mutex& automatic_run_mutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

// Blocks while a run is going on, and keeps new runs out for as long as the caller holds the
// returned lock. The mutex is not recursive, so a thread that already holds it must not call this.
std::unique_lock<std::mutex> wait_for_automatic_backup() { return std::unique_lock(automatic_run_mutex()); }

PruneOutcome prune_automatic_backups(const OpenDatabase& database, std::int64_t retention_count,
                                     std::string_view app_version, platform::FileOps& ops) {
    PruneOutcome outcome;
    auto connection = checked(database.pool->acquire());
    if (!connection) return {0, connection.error()};
    db::Connection& c = **connection;
    auto rows = sql_all<AutomaticRow>(c, kReadyAutomaticRows);
    if (!rows) return {0, rows.error()};
    const auto& folder = database.paths.backup_dir;
    // Only a backup whose file is still usable holds a place among the kept ones, so archives
    // deleted by hand never push real backups out of the window.
    std::int64_t kept = 0;
    for (const AutomaticRow& row : *rows) {
        // With a retention of 2 and the rows A, B, C, D, where only B has lost its file, A and C
        // are kept, B is passed over with its row left in place, and D goes to prune_row.
        if (kept < retention_count) {
            if (usable(folder, row)) ++kept;
            continue;
        }
        auto removed = prune_row(c, folder, row, ops);
        // The first failure ends the loop, but the backups removed before it stay counted and are
        // still logged below.
        if (!removed) {
            outcome.failure = std::move(removed.error());
            break;
        }
        if (*removed && outcome.pruned < std::numeric_limits<std::uint32_t>::max()) ++outcome.pruned;
    }
    if (outcome.pruned > 0) {
        const std::string details = "{\"prunedCount\":" + std::to_string(outcome.pruned) +
                                    ",\"retentionCount\":" + std::to_string(retention_count) + "}";
        auto logged = write_audit_log(c, AuditClock{app_version, db::now_unix_ms()},
                                      {.action = "backup.prune",
                                       .entity_type = "backup",
                                       .summary = "清理过期自动备份",
                                       .details_json = details});
        // A pruning failure found earlier takes precedence over a failure to log, as only one can
        // be reported.
        if (!logged && !outcome.failure) outcome.failure = std::move(logged.error());
    }
    return outcome;
}

ApiResult<AutomaticBackupResultApi> run_automatic_backup_core(const CommandEnv& env, platform::FileOps& ops,
                                                              std::chrono::milliseconds gate_patience) {
    // Taken before the gate, so a run waiting for another one does not hold up commands in the
    // meantime.
    std::lock_guard one_run(automatic_run_mutex());
    ASSIGN_OR_RETURN(auto access, acquire_database_exclusive_when_free(*env.state, gate_patience));
    const OpenDatabase& database = access.database;
    std::optional<std::int64_t> last;
    AutomaticSettings settings;
    {
        // The inner block ends the use of this connection before the backup starts.
        ASSIGN_OR_RETURN(auto connection, checked(database.pool->acquire()));
        ASSIGN_OR_RETURN(settings, sql_one<AutomaticSettings>(
                                       *connection,
                                       "SELECT automatic_backup_enabled, automatic_backup_interval_days, "
                                       "automatic_backup_retention_count FROM app_settings WHERE singleton_id = 1"));
        ASSIGN_OR_RETURN(last, last_usable_completion(*connection, database.paths.backup_dir));
    }
    if (settings.enabled == 0) return outcome_without_backup("disabled", "自动备份已关闭。", last, std::nullopt);
    // Stored values outside the range are pulled in: 0 becomes 1 day and 1000 becomes 365. The
    // longest interval is then 31,536,000,000 ms, which needs the 64-bit type.
    const std::int64_t days = std::clamp<std::int64_t>(settings.interval_days, 1, 365);
    const std::int64_t interval_ms = days * kDayMs;
    const std::int64_t retention = std::clamp<std::int64_t>(settings.retention_count, 1, 50);
    const std::int64_t now = db::now_unix_ms();
    if (last) {
        // With 7 days the interval is 604,800,000 ms, so a backup completed at 1,000 is due at
        // 604,801,000. A run at exactly that time goes ahead, because the comparison is strict.
        const std::int64_t due = base::saturating_add(*last, interval_ms);
        if (now < due)
            return outcome_without_backup("not_due", "自动备份尚未到期，每 " + std::to_string(days) + " 天执行一次。",
                                          last, due);
    }
    const std::string name = "RAdadu_自动备份_" + std::to_string(now) + "_" + base::new_uuid_v7().substr(0, 8) + ".rmz";
    auto created =
        create_full_backup_beside_commands(access, database.paths.backup_dir / name, *env.state, "automatic", ops,
                                           gate_patience);
    // Reworded before the logging below, so the audit row and the returned error carry the same
    // text.
    if (!created) created = std::unexpected(shown_in_chinese(std::move(created.error())));
    if (!created) {
        // The failure row is written under the exclusive gate, as the rest of the run's rows.
        const bool held = access.guard.exclusive() && access.guard.owns_lock();
        // A guard that is not an owned exclusive one is dropped first; waiting for the exclusive
        // gate while still holding a shared one would be waiting for oneself. If the gate cannot
        // be had again, the row is skipped and the error is still returned.
        if (!held) access.guard.reset();
        if (held || take_database_gate_again(access, *env.state, true, gate_patience))
            log_automatic_failure(database, env.state->app_version, created.error());
        return std::unexpected(created.error());
    }
    // Reached only after a successful creation, so a failed run removes no older backup.
    const PruneOutcome pruned = prune_automatic_backups(database, retention, env.state->app_version, ops);
    // The next due time counts from the completion of the backup, or from the start of the run
    // when the record has none.
    const std::int64_t last_backup = created->record.completed_at.value_or(now);
    AutomaticBackupResultApi result{"created",
                                    pruned.pruned > 0 ? "自动备份已创建，并清理了 " + std::to_string(pruned.pruned) +
                                                            " 份过期自动备份。"
                                                      : "自动备份已创建并完成校验。",
                                    std::move(created->record),
                                    pruned.pruned,
                                    last_backup,
                                    base::saturating_add(last_backup, interval_ms),
                                    {}};
    // The new backup exists at this point, so the outcome stays “created” and the failed clean-up
    // is told as a warning.
    if (pruned.failure)
        result.warnings.push_back("新自动备份已经创建，但旧自动备份暂未清理：" + pruned.failure->message);
    return result;
}

// Freed memory is given back after a created backup and after any failure, which may come midway
// through the work. The outcomes “disabled” and “not_due” end before an archive is begun and skip
// it.
ApiResult<AutomaticBackupResultApi> run_automatic_backup(const CommandEnv& env) {
    auto result = run_automatic_backup_core(env);
    // The snapshot, the archive's buffers and digests are freed; the program need not keep them.
    if (!result || result->outcome == "created") platform::return_freed_memory();
    return result;
}

}  // namespace kevrano::api
