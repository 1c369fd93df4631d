/*
 * Carries a scheduled restore through to a recorded result, or settles one that stopped partway.
 * apply_pending_restore loads the journal into one ApplyContext and picks a branch from what the
 * operation folder holds: a terminal record, a switch to undo, a roll-back that was never
 * recorded, or none of these. The last branch verifies everything, renames the live components
 * into "old" and the candidate's into the data root, and lets finish_restore_switch keep or undo
 * the result. The journal is removed only after the terminal record and the last result are
 * written, so a stop in between can be picked up again.
 */
#include "restore/workflow/apply.hpp"

#include <exception>
#include <functional>
#include <limits>
#include <utility>

#include "backup/archive/errors.hpp"
#include "backup/archive/limits.hpp"
#include "backup/catalogue_record.hpp"
#include "base/task_pools.hpp"
#include "base/unicode_text.hpp"
#include "db/initialize.hpp"
#include "db/pool.hpp"
#include "platform/safe_files.hpp"
#include "restore/candidate/summary.hpp"
#include "restore/candidate/tree_digest.hpp"
#include "restore/workflow/maintenance_area.hpp"
#include "restore/workflow/state_files.hpp"
#include "restore/workflow/switch.hpp"

namespace kevrano::restore {

namespace fs = std::filesystem;

namespace {

using Outcome = RestoreResult<std::optional<RestoreResultApi>>;

// Only a prefix: clear_restore_journal adds a colon and the system's error text.
constexpr std::string_view kFinishedCleanupLabel = "恢复已经结束，但无法清除待执行标记";

// Every inspection error reads as absence here, not just a missing entry.
bool exists_following_links(const fs::path& path) { return platform::inspect_target(path).has_value(); }

// The wall clock can be set back between two readings, so a duration may be negative: end 4200 and
// start 5000 give -800.
std::int64_t saturating_difference(std::int64_t end, std::int64_t start) {
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(end, start, &difference)) {
        // Subtraction overflows only when the signs differ, so comparing the operands tells the
        // direction: the largest end minus a start of -1 stays at the maximum instead of wrapping.
        return end > start ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return difference;
}

// Where one apply works: the paths every step shares.
struct ApplyContext {
    fs::path data_root;
    fs::path restore_root;
    fs::path journal_path;
    // Comes from resolve_restore_operation_dir, so it is canonical and lies directly inside the
    // restore root.
    fs::path operation_dir;
    // Equal to both operation_id and restore_token of the journal; apply_pending_restore refuses a
    // journal where they differ.
    std::string operation_id;
    ActiveRestoreJournal journal;

    fs::path terminal_path() const { return operation_dir / kTerminalFileName; }
    std::optional<std::string> backup_filename() const {
        // A fresh journal passes verification without a backup only in rescue mode, and results
        // then carry no filename.
        if (!journal.pre_restore_backup) return std::nullopt;
        return journal.pre_restore_backup->display_filename;
    }
};

// Only a thrown std::exception is given `fault` and `label`. A failure that the job returns keeps
// its own fault and message.
template <class T>
RestoreResult<T> run_job(RestoreFault fault, std::string_view label, std::function<RestoreResult<T>()> job) {
    try {
        return base::run_blocking(std::move(job));
    } catch (const std::exception& failure) {
        return restore_failure(fault, std::string(label) + failure.what());
    }
}

// Turns a comparison into a result, so a verification step can hand it straight back to its
// caller.
RestoreResult<void> check(bool holds, RestoreFault fault, std::string message) {
    if (holds) return {};
    return restore_failure(fault, std::move(message));
}

// ---- a finished or interrupted run ----------------------------------------------------------

Outcome record_recorded_terminal(platform::FileOps& ops, const ApplyContext& context) {
    // The outcome was settled by an earlier run that stopped before its journal was gone. The data
    // folders are not touched again; only the steps that follow the terminal record in
    // record_restore_outcome are repeated.
    auto terminal = read_restore_state<RestoreResultApi>(context.terminal_path());
    if (!terminal) return std::unexpected(terminal.error());
    // A record of another operation must not be published as this one's result. Returning here
    // leaves the journal in place.
    if (terminal->operation_id != context.operation_id) {
        return restore_failure(RestoreFault::terminal_invalid, "恢复终态记录与待执行恢复身份不一致。");
    }
    // The earlier run may have written this file already. write_last_restore_result accepts an
    // existing result with the same operation id and outcome, so repeating the step does no harm.
    if (auto written = write_last_restore_result(ops, context.restore_root, *terminal); !written) {
        return std::unexpected(written.error());
    }
    // Comes last because the journal is what leads a later start back here; clearing it before the
    // last result is written would lose that result.
    if (auto cleared = clear_restore_journal(ops, context.journal_path, "无法清除已完成的恢复标记"); !cleared) {
        return std::unexpected(cleared.error());
    }
    return std::optional(std::move(*terminal));
}

// Describes both an interrupted switch undone now and a roll-back that an earlier run completed.
// The duration covers only the work of this start, not the time spent before the interruption.
RestoreResultApi interrupted_result(const ApplyContext& context, std::int64_t duration_ms) {
    RestoreResultApi result;
    result.operation_id = context.operation_id;
    result.outcome = "rolled_back";
    result.pre_restore_backup_filename = context.backup_filename();
    result.duration_ms = duration_ms;
    result.warnings = {"上次恢复在完成切换前被中断；软件启动时已优先恢复原数据。"};
    result.error_message = "恢复过程被异常关机或进程中断，未启用备份中的数据。";
    return result;
}

// `roll_back` is false when the folders are already back in place and just the recording is
// outstanding.
Outcome record_interrupted_switch(platform::FileOps& ops, const ApplyContext& context, bool roll_back) {
    // Read before any folder moves, so an unusable clock stops the run with the disk unchanged.
    auto t0 = restore_now_ms();
    if (!t0) return std::unexpected(t0.error());
    if (roll_back) {
        if (auto rolled = roll_back_restore_switch(ops, context.data_root, context.operation_dir); !rolled) {
            // Nothing has been recorded at this point and the journal stays, so the next start
            // examines the folders and tries the roll-back again.
            return restore_failure(RestoreFault::interrupted_rollback_failed,
                                   "检测到上次恢复在目录切换中中断，自动回滚失败：" + rolled.error().message +
                                       "。新旧目录均保持原状，软件不会创建空数据库。");
        }
    }
    auto t1 = restore_now_ms();
    // A failure here leaves a completed roll-back without a record, a state that
    // finished_unrecorded_rollback looks for at the next start.
    if (!t1) return std::unexpected(t1.error());
    auto recorded = record_restore_outcome(ops, context.terminal_path(), context.restore_root, context.journal_path,
                                           interrupted_result(context, saturating_difference(*t1, *t0)),
                                           "无法清除已回滚的恢复标记");
    if (!recorded) return std::unexpected(recorded.error());
    return std::optional(std::move(*recorded));
}

// A roll-back that finished but could not be recorded leaves "old" empty and the candidate's
// components in "failed-new"; applying again from an incomplete "incoming" would fail at
// every start and keep the bank closed for good.
RestoreResult<bool> finished_unrecorded_rollback(const fs::path& operation_dir) {
    const fs::path failed_new = operation_dir / kFailedNewDirName;
    // Tested without following links, so a link in this place goes on to the folder check below
    // instead of passing for an absent folder.
    if (!platform::inspect_entry(failed_new)) return false;
    auto resolved = resolve_controlled_child_dir(operation_dir, kFailedNewDirName, "失败候选保留目录");
    if (!resolved) return std::unexpected(resolved.error());
    for (std::string_view component : kRestoreComponents) {
        // One component is enough, since the candidate's folders are switched in one at a time and
        // the interruption may have come after the first.
        if (platform::inspect_entry(*resolved / component)) return true;
    }
    // With no component set aside, the caller treats the journal as fresh and verifies the
    // candidate again in full.
    return false;
}

// ---- checks of a fresh journal --------------------------------------------------------------

bool plain_file_name(std::string_view name) {
    // The name comes from the journal and is joined to the backup folder, so it must be a single
    // component: "set.bak" passes, while "", "..", "a/set.bak" and "a\set.bak" are refused.
    const fs::path path(name);
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\\') == std::string_view::npos && base::is_valid_utf8(name) && path.filename() == path;
}

// Ties the journal's backup record to the file on disk before the live data is moved. The steps
// build on each other: the name is checked before it becomes part of a path, and the entry's kind
// before the archive is opened.
RestoreResult<void> verify_pre_restore_backup(const fs::path& data_root, const backup::BackupRecordApi& record) {
    if (record.backup_kind != "pre_restore" || record.status != "ready" || record.file_available != true) {
        return restore_failure(RestoreFault::safety_backup_invalid, "恢复前安全备份记录不是可用的完整备份。");
    }
    if (!plain_file_name(record.display_filename)) {
        return restore_failure(RestoreFault::safety_backup_path_invalid, "恢复前安全备份文件名包含不安全路径。");
    }
    auto backup_dir = resolve_controlled_child_dir(data_root, "backup", "备份目录");
    if (!backup_dir) return std::unexpected(backup_dir.error());
    const fs::path file = *backup_dir / record.display_filename;
    auto entry = platform::inspect_entry(file);
    if (!entry) {
        return restore_failure(RestoreFault::safety_backup_missing, "恢复前安全备份不存在：" + error_text(entry.error()));
    }
    // inspect_entry reports a link as a link, so a link to a valid archive is refused too.
    if (entry->kind == platform::EntryKind::directory || entry->kind == platform::EntryKind::symlink) {
        return restore_failure(RestoreFault::safety_backup_invalid, "恢复前安全备份不是安全的普通文件。");
    }
    // The archive is validated again in full, which also yields the digests and manifest values
    // compared below.
    auto inspection = run_archive_inspection_task(file);
    if (!inspection) return std::unexpected(inspection.error());
    // Both digests are optional in the record; these two tests must precede the comparison that
    // dereferences them.
    if (!record.archive_sha256_hex) {
        return restore_failure(RestoreFault::safety_backup_invalid, "恢复前安全备份缺少归档摘要。");
    }
    if (!record.manifest_sha256_hex) {
        return restore_failure(RestoreFault::safety_backup_invalid, "恢复前安全备份缺少清单摘要。");
    }
    // The digests cover the contents. The remaining fields make sure that the record, which is
    // later entered in the restored database's catalogue, describes this same archive.
    const bool unchanged = *record.archive_sha256_hex == inspection->archive_sha256_hex &&
                           *record.manifest_sha256_hex == inspection->manifest_sha256_hex &&
                           record.archive_byte_size == inspection->archive_byte_size &&
                           record.source_database_uuid == inspection->manifest.database_uuid &&
                           record.format_version == inspection->manifest.version &&
                           record.database_schema_version == inspection->manifest.database_schema_version;
    return check(unchanged, RestoreFault::safety_backup_changed,
                 "恢复前安全备份与创建完成时的摘要不一致，已停止数据切换。");
}

// Accepts exactly two combinations: a safety backup without rescue mode, or rescue mode without a
// backup. Having both, or neither, is refused, since it is then unclear what protects the current
// data.
RestoreResult<void> verify_switch_safety(const ApplyContext& context) {
    const auto& journal = context.journal;
    if (!journal.pre_restore_backup && journal.rescue_mode) {
        // In rescue mode the live folders themselves are the only copy of the current data, so
        // each component must resolve as a folder that can be moved into "old".
        for (std::string_view component : kRestoreComponents) {
            auto live = resolve_controlled_child_dir(context.data_root, component, "待救援的当前数据目录");
            if (!live) return std::unexpected(live.error());
        }
        return {};
    }
    if (journal.pre_restore_backup && !journal.rescue_mode) {
        return verify_pre_restore_backup(context.data_root, *journal.pre_restore_backup);
    }
    return restore_failure(RestoreFault::safety_mode_invalid, "恢复安全备份状态与救援模式不一致。");
}

// Runs before anything is moved, so a failure leaves the live data where it was. The journal
// serves as the reference: the plan must agree with it first, then the archive, the candidate's
// files and the candidate's database are each measured anew and compared with it.
RestoreResult<void> verify_pending_restore(const ApplyContext& context) {
    const auto& journal = context.journal;
    auto plan = read_restore_state<RestorePlanFile>(context.operation_dir / kPlanFileName);
    if (!plan) return std::unexpected(plan.error());
    if (auto identity = check_plan_identity(*plan, context.operation_id); !identity) return identity;
    if (auto same = check(plan->archive_sha256_hex == journal.archive_sha256_hex &&
                              plan->source_database_uuid == journal.source_database_uuid &&
                              plan->incoming_summary == journal.incoming_summary &&
                              plan->incoming_tree_sha256_hex == journal.incoming_tree_sha256_hex,
                          RestoreFault::journal_mismatch, "恢复计划与重启切换记录不一致，已停止恢复。");
        !same) {
        return same;
    }
    // The operation folder holds its own copy of the archive, which could have changed since the
    // journal was written.
    auto inspection = run_archive_inspection_task(context.operation_dir / kSourceArchiveName);
    if (!inspection) return std::unexpected(inspection.error());
    if (auto same = check(inspection->archive_sha256_hex == journal.archive_sha256_hex &&
                              inspection->manifest.database_uuid == journal.source_database_uuid,
                          RestoreFault::archive_changed, "受控备份副本在重启前发生变化，已停止恢复。");
        !same) {
        return same;
    }
    auto incoming = resolve_controlled_child_dir(context.operation_dir, kIncomingDirName, "恢复候选根目录");
    if (!incoming) return std::unexpected(incoming.error());
    // The tree digest covers the extracted files, which the archive check above says nothing
    // about.
    auto digest = run_candidate_hash_task(*incoming);
    if (!digest) return std::unexpected(digest.error());
    if (auto same = check(*digest == journal.incoming_tree_sha256_hex, RestoreFault::candidate_changed,
                          "恢复候选文件与确认时的完整摘要不一致，已停止恢复。");
        !same) {
        return same;
    }
    // Computed from the candidate's database rather than taken from the plan, so the figures
    // reported after a success rest on real contents.
    auto summary = summarize_restore_candidate(*incoming, journal.source_database_uuid);
    if (!summary) return std::unexpected(summary.error());
    if (auto same = check(*summary == journal.incoming_summary, RestoreFault::candidate_changed,
                          "恢复候选数据库摘要与确认时不一致，已停止恢复。");
        !same) {
        return same;
    }
    // Left to the end because it may validate a second whole archive, which is pointless for a
    // candidate that has already failed.
    return verify_switch_safety(context);
}

// ---- the switch ----------------------------------------------------------------------------

struct SwitchDirs {
    fs::path incoming;
    // Receives the live components during the switch and still holds them after a success, as the
    // result's warning tells the user.
    fs::path old;
};

// Makes both ends of the switch ready without moving a component. It also copes with an "old"
// folder that exists already, whether empty or partly filled.
RestoreResult<SwitchDirs> prepare_switch(platform::FileOps& ops, const ApplyContext& context) {
    auto incoming = resolve_controlled_child_dir(context.operation_dir, kIncomingDirName, "恢复候选根目录");
    if (!incoming) return std::unexpected(incoming.error());
    const fs::path old = context.operation_dir / kOldDirName;
    bool any_kept = false;
    // A component already in "old" means that a switch has begun and "incoming" may be incomplete.
    // The full candidate is therefore summarized only while nothing has been kept.
    for (std::string_view component : kRestoreComponents) any_kept = any_kept || exists_following_links(old / component);
    if (!any_kept) {
        // Only success matters here; the value is dropped. It is the last look at the candidate
        // before live folders start to move.
        auto summary = summarize_restore_candidate(*incoming, context.journal.source_database_uuid);
        if (!summary) return std::unexpected(summary.error());
        if (!exists_following_links(old)) {
            std::error_code error = ops.create_directory(old);
            // Puts the entry for "old" on disk before live data is renamed into it, so a power
            // loss cannot leave moved folders under a parent that was never made durable.
            if (!error) error = ops.sync_directory(context.operation_dir);
            if (error) {
                return restore_failure(RestoreFault::old_directory_create_failed,
                                       "无法创建原数据保留目录：" + error_text(error));
            }
        }
    }
    // The existence tests above follow links and would accept a link to a folder. This check
    // applies to a new and an existing "old" alike.
    if (auto real = check_restore_real_directory(old, "原数据保留目录"); !real) return std::unexpected(real.error());
    auto canonical_old = resolve_controlled_child_dir(context.operation_dir, kOldDirName, "原数据保留目录");
    if (!canonical_old) return std::unexpected(canonical_old.error());
    return SwitchDirs{std::move(*incoming), std::move(*canonical_old)};
}

// Moves `component` from `source_parent` to `target` unless the target already holds it.
RestoreResult<void> move_component(platform::FileOps& ops, std::string_view component, const fs::path& target_parent,
                                   std::string_view target_label, const fs::path& source_parent,
                                   std::string_view source_label, bool refuse_both) {
    const fs::path target = target_parent / component;
    // A target that exists counts as moved by an earlier pass, which lets the sequence be
    // repeated; it must still resolve as a proper child folder.
    if (exists_following_links(target)) {
        auto placed = resolve_controlled_child_dir(target_parent, component, target_label);
        if (!placed) return std::unexpected(placed.error());
        // When live data goes to "old", both sides may exist, because the data root may already
        // hold the candidate's component. When the candidate moves in, both existing means that
        // the folder in the data root is not the one from "incoming", and skipping the move would
        // keep the wrong data.
        if (refuse_both && exists_following_links(source_parent / component)) {
            return restore_failure(RestoreFault::switch_state_ambiguous,
                                   "恢复组件“" + std::string(component) + "”同时出现在正式目录和暂存目录。");
        }
        return {};
    }
    auto source = resolve_controlled_child_dir(source_parent, component, source_label);
    if (!source) return std::unexpected(source.error());
    return rename_restore_directory(ops, *source, target);
}

// Works in two full passes: every live component goes to "old" before the first candidate
// component comes in. With components A and B the order is old/A, old/B, then A and B from
// "incoming", so old and new data never share the data root.
RestoreResult<void> move_restore_components(platform::FileOps& ops, const fs::path& data_root, const SwitchDirs& dirs) {
    for (std::string_view component : kRestoreComponents) {
        if (auto moved = move_component(ops, component, dirs.old, "已保留的原数据目录", data_root, "当前数据目录", false);
            !moved) {
            return moved;
        }
    }
    // Passes true for `refuse_both`: after the first pass, a name present in both places cannot be
    // explained by a completed move.
    for (std::string_view component : kRestoreComponents) {
        if (auto moved =
                move_component(ops, component, data_root, "切换后的正式数据目录", dirs.incoming, "恢复候选目录", true);
            !moved) {
            return moved;
        }
    }
    return {};
}

// Opens the restored database under the safety backup's own version and enters the backup
// in its catalogue; the database is closed again before the caller opens it.
RestoreResult<void> register_backup_in_restored_database(platform::FileOps& ops, const ApplyContext& context) {
    // Rescue mode has no record and does not come here; finish_restore_switch handles it in
    // another branch.
    const auto& record = context.journal.pre_restore_backup;
    if (!record) return restore_failure(RestoreFault::backup_record_missing, "恢复前备份记录不存在。");
    auto opened = db::initialize_database(context.data_root, record->source_app_version, ops);
    if (!opened) {
        return restore_failure(RestoreFault::database_error,
                               "本地数据库操作失败：" + db::describe_database_initialization_error(opened.error()));
    }
    auto registered = backup::register_pre_restore_backup(*opened->pool, *record, context.operation_id);
    // Closed before the registration result is examined, so the failure path does not leave the
    // pool open either.
    opened->pool->close();
    if (!registered) {
        return std::unexpected(RestoreError{RestoreFault::database_error, registered.error().message});
    }
    return {};
}

// Turns the switch's result into a recorded outcome. A failed switch that could be undone is still
// a valid result, "rolled_back"; the caller gets an error only if the clock, the roll-back or the
// recording fails.
Outcome finish_restore_switch(platform::FileOps& ops, const ApplyContext& context, std::int64_t start_ms,
                              RestoreResult<RestoreCandidateSummary> switched) {
    // An error here returns with no terminal record written and the journal in place, so the next
    // start decides from the state of the folders.
    auto end_ms = restore_now_ms();
    if (!end_ms) return std::unexpected(end_ms.error());
    RestoreResultApi result;
    result.operation_id = context.operation_id;
    result.pre_restore_backup_filename = context.backup_filename();
    result.duration_ms = saturating_difference(*end_ms, start_ms);
    if (!switched) {
        // The components may be spread over the data root, "old" and "incoming" after a partial
        // switch. If they cannot be put back, no outcome is recorded and the message names the
        // folder that holds them.
        if (auto rolled = roll_back_restore_switch(ops, context.data_root, context.operation_dir); !rolled) {
            return restore_failure(RestoreFault::rollback_failed,
                                   "恢复切换失败（" + switched.error().message + "），自动回滚也失败（" +
                                       rolled.error().message + "）。所有新旧目录均保留在“" +
                                       context.operation_dir.string() + "”，软件不会创建空数据库。");
        }
        result.outcome = "rolled_back";
        result.warnings = {"恢复切换失败，软件已把切换前的数据目录恢复到原位置。"};
        // Keeps the reason the switch failed, which would otherwise be hidden by the successful
        // roll-back.
        result.error_message = switched.error().message;
    } else {
        result.outcome = "success";
        result.restored_database_uuid = context.journal.source_database_uuid;
        result.summary = to_data_summary_api(*switched);
        result.warnings = {"恢复前的原始数据目录保留在 " + (context.operation_dir / kOldDirName).string() + "。"};
        if (context.journal.rescue_mode) {
            result.warnings.push_back(
                "本次为损坏数据库救援恢复：无法生成标准恢复前备份，切换前的全部数据目录已原样隔离保留。");
        } else if (auto registered = register_backup_in_restored_database(ops, context); !registered) {
            // The restored data is already in place and has been checked, so a missing catalogue
            // entry only adds a warning and the outcome stays "success".
            result.warnings.push_back("恢复已成功，但恢复前备份未能显示在备份历史中：" + registered.error().message);
        }
    }
    auto recorded = record_restore_outcome(ops, context.terminal_path(), context.restore_root, context.journal_path,
                                           std::move(result), kFinishedCleanupLabel);
    if (!recorded) return std::unexpected(recorded.error());
    return std::optional(std::move(*recorded));
}

// Errors before the lambda go straight to the caller because no component has moved. Inside it
// they are captured in `switched`, so that finish_restore_switch can undo the moves.
Outcome apply_fresh_journal(platform::FileOps& ops, const ApplyContext& context) {
    if (auto verified = verify_pending_restore(context); !verified) return std::unexpected(verified.error());
    // Taken after verification, so the reported duration leaves out the time spent hashing and
    // validating.
    auto start_ms = restore_now_ms();
    if (!start_ms) return std::unexpected(start_ms.error());
    // From here on a failure is undone, not passed on.
    auto switched = [&]() -> RestoreResult<RestoreCandidateSummary> {
        auto dirs = prepare_switch(ops, context);
        if (!dirs) return std::unexpected(dirs.error());
        if (auto moved = move_restore_components(ops, context.data_root, *dirs); !moved) {
            return std::unexpected(moved.error());
        }
        // Reads the database at its final place. A candidate that passed in "incoming" but fails
        // here is rolled back like a failed move.
        return summarize_restore_candidate(context.data_root, context.journal.source_database_uuid);
    }();
    return finish_restore_switch(ops, context, *start_ms, std::move(switched));
}

}  // namespace

RestoreError restore_archive_rejected(const backup::BackupArchiveError& error) {
    return {RestoreFault::archive_rejected, backup::describe_chosen_backup_error(error)};
}

// Keeps two failures apart: an archive that validation turns down gives archive_rejected, while an
// exception in the job gives inspection_task_failed.
RestoreResult<backup::BackupArchiveInspection> run_archive_inspection_task(const fs::path& archive) {
    return run_job<backup::BackupArchiveInspection>(
        RestoreFault::inspection_task_failed, "恢复备份检查任务未能正常完成：",
        [archive]() -> RestoreResult<backup::BackupArchiveInspection> {
            auto inspected = backup::validate_backup_archive(archive, backup::kBackupLimits);
            if (!inspected) return std::unexpected(restore_archive_rejected(inspected.error()));
            return std::move(*inspected);
        });
}

// Errors from the hashing itself pass through unchanged; candidate_hash_task_failed stands for a
// thrown exception.
RestoreResult<std::string> run_candidate_hash_task(const fs::path& candidate_root) {
    return run_job<std::string>(RestoreFault::candidate_hash_task_failed, "恢复候选摘要任务未能正常完成：",
                                [candidate_root] { return hash_restore_candidate_tree(candidate_root); });
}

// The order makes each stop recoverable. After the terminal record alone, or after both files, the
// next start goes through record_recorded_terminal and completes the rest; once the journal is
// gone, nothing is pending.
RestoreResult<RestoreResultApi> record_restore_outcome(platform::FileOps& ops, const fs::path& terminal,
                                                       const fs::path& restore_root, const fs::path& journal,
                                                       RestoreResultApi result, std::string_view cleanup_label) {
    if (auto written = write_restore_terminal(ops, terminal, result); !written) return std::unexpected(written.error());
    // Fails while another operation's result is still unacknowledged. The journal then stays, and
    // later starts retry from the terminal record until that result has been cleared.
    if (auto last = write_last_restore_result(ops, restore_root, result); !last) return std::unexpected(last.error());
    if (auto cleared = clear_restore_journal(ops, journal, cleanup_label); !cleared) {
        return std::unexpected(cleared.error());
    }
    return result;
}

// An empty optional means that nothing was pending. The checks run from the outside in, and no
// path is built from the journal's contents until its identity has been validated.
Outcome apply_pending_restore(const fs::path& data_root, platform::FileOps& ops) {
    auto restore_root = restore_root_path(data_root);
    if (!restore_root) return std::unexpected(restore_root.error());
    if (!*restore_root) return std::nullopt;
    ApplyContext context;
    context.data_root = data_root;
    context.restore_root = **restore_root;
    context.journal_path = context.restore_root / kJournalFileName;
    // Absence is settled before reading, so a journal that exists but cannot be read or parsed is
    // an error and not "nothing pending".
    if (!exists_following_links(context.journal_path)) return std::nullopt;
    auto journal = read_restore_state<ActiveRestoreJournal>(context.journal_path);
    if (!journal) return std::unexpected(journal.error());
    if (journal->version != 1) {
        return restore_failure(RestoreFault::journal_version_unsupported, "待执行恢复使用了当前软件不支持的状态版本。");
    }
    // The id becomes a folder name below. Requiring a canonical UUID rules out separators and
    // "..".
    auto operation_id = validate_restore_token(journal->operation_id);
    if (!operation_id) return std::unexpected(operation_id.error());
    if (journal->restore_token != *operation_id) {
        return restore_failure(RestoreFault::journal_invalid, "待执行恢复的身份字段不一致。");
    }
    auto operation_dir = resolve_restore_operation_dir(context.restore_root, *operation_id);
    if (!operation_dir) return std::unexpected(operation_dir.error());
    context.operation_id = std::move(*operation_id);
    context.operation_dir = std::move(*operation_dir);
    context.journal = std::move(*journal);

    // Must come before the look at "old": a successful restore keeps the original data there, so a
    // finished switch whose journal was not yet cleared could otherwise be taken for an
    // interrupted one and undone.
    if (exists_following_links(context.terminal_path())) return record_recorded_terminal(ops, context);
    auto begun = inspect_old_directory(context.operation_dir);
    if (!begun) return std::unexpected(begun.error());
    if (*begun) return record_interrupted_switch(ops, context, true);
    // Asked only when "old" shows no switch in progress; it separates a completed roll-back from a
    // journal that was never applied.
    auto rolled_back = finished_unrecorded_rollback(context.operation_dir);
    if (!rolled_back) return std::unexpected(rolled_back.error());
    if (*rolled_back) return record_interrupted_switch(ops, context, false);
    return apply_fresh_journal(ops, context);
}

}  // namespace kevrano::restore
