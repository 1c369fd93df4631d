/*
 * Builds a complete data root in the chosen target and records it as pending, under one
 * maintenance access. schedule_data_move_core checks the stored plan again, passes its folders to
 * assemble_move_target, then summarizes and hashes the result. The location record comes last, so
 * it is written only for a target that got through those steps. Backup, extraction, copying and
 * commit work through one FileOps and one staging folder, and the move token ties together the
 * archive, the staging folder, the plan and the record.
 */
#include "api/data_move/assemble.hpp"

#include <array>
#include <exception>
#include <optional>
#include <span>
#include <string>

#include "api/backups/automatic.hpp"
#include "api/backups/full_backup.hpp"
#include "api/db_calls.hpp"
#include "api/domain_errors.hpp"
#include "base/result_macros.hpp"
#include "backup/archive/extraction.hpp"
#include "backup/archive/limits.hpp"
#include "base/ids.hpp"
#include "base/task_pools.hpp"
#include "data_move/checks.hpp"
#include "data_move/location_records.hpp"
#include "data_move/operation_dirs.hpp"
#include "data_move/state_files.hpp"
#include "data_move/target.hpp"
#include "data_move/tree.hpp"
#include "platform/safe_files.hpp"
#include "restore/candidate/prepare.hpp"
#include "restore/candidate/summary.hpp"

namespace kevrano::api {

namespace fs = std::filesystem;
namespace dm = data_move;

namespace {

// Sends a fault chosen here through the same conversion as errors returned by the data_move layer,
// so both reach the caller in one form.
ApiError move_error(dm::DataMoveFault fault, std::string message) {
    return to_api_error(dm::DataMoveError{fault, std::move(message)});
}

// Extraction can fail in two ways that stay apart: an error returned for the archive becomes
// archive_rejected, while an exception out of the task becomes extract_task_failed. The catch
// keeps such an exception from leaving a function whose callers only look at the result.
ApiResult<backup::ExtractedBackupArchive> extract_into_staging(platform::FileOps& ops, const fs::path& archive,
                                                               const fs::path& staging) {
    try {
        auto extracted = base::run_blocking(
            [&] { return backup::inspect_backup_archive(archive, staging, backup::kBackupLimits, ops); });
        if (!extracted) {
            return std::unexpected(
                move_error(dm::DataMoveFault::archive_rejected, backup::describe_backup_archive_error(extracted.error())));
        }
        // The explicit move is needed because the dereferenced value is an lvalue and would
        // otherwise be copied.
        return std::move(*extracted);
    } catch (const std::exception& failure) {
        return std::unexpected(
            move_error(dm::DataMoveFault::extract_task_failed, std::string("数据迁移解包任务未能正常完成：") + failure.what()));
    }
}

// The extraction leaves its "manifest.json" at the staging root; only that regular file goes, so
// the staging folder can be removed as the empty folder it must then be.
void remove_extracted_manifest(platform::FileOps& ops, const fs::path& staging) {
    const fs::path manifest = staging / "manifest.json";
    auto entry = platform::inspect_entry(manifest);
    // A failed removal is not reported here; the leftover file would keep the staging folder from
    // being empty when commit_components removes it next.
    if (entry && entry->kind == platform::EntryKind::regular) (void)ops.remove(manifest);
}

// Commits by renaming each component out of staging, which lies inside the target, so no file is
// copied again. The renames are separate steps: if the third fails, the first two already stand in
// the target and the rest are still in staging.
ApiResult<void> commit_components(platform::FileOps& ops, const fs::path& staging, const fs::path& target) {
    for (std::string_view component : dm::kDataRootComponents) {
        RETURN_IF_ERROR(to_api_result(dm::check_real_directory(staging / component, "目标候选目录")));
        // The variant that does not replace is used so that an entry which has appeared under a
        // component's name stops the commit instead of being overwritten.
        const std::error_code moved = ops.rename_no_replace(staging / component, target / component);
        // Called after successful renames too; an empty result means the loop goes on.
        if (auto failed = dm::data_move_target_commit_failed(moved, component)) {
            return std::unexpected(to_api_error(*failed));
        }
    }
    remove_extracted_manifest(ops, staging);
    const auto removed_dir = platform::remove_empty_directory(staging);
    const std::error_code removed = removed_dir ? std::error_code() : removed_dir.error();
    if (auto failed = dm::data_move_staging_cleanup_failed(removed)) return std::unexpected(to_api_error(*failed));
    // The five names must survive a power loss before the move is recorded anywhere.
    if (auto synced = ops.sync_directory(target)) {
        return std::unexpected(to_api_error(dm::data_move_io_error("无法将迁移文件安全写入磁盘", synced)));
    }
    return {};
}

// `skip` names one entry to leave out of the copy; nullopt copies the component without an
// exception.
ApiResult<void> copy_component(platform::FileOps& ops, const fs::path& source, const fs::path& staging,
                               std::string_view component, const std::optional<std::string>& skip) {
    RETURN_IF_ERROR(to_api_result(dm::copy_data_component(ops, source / component, staging / component, skip)));
    return {};
}

// Keeps the plan with the folder it was read from, so the pending record is later written beside
// the very plan that was checked.
struct PreparedMove {
    dm::DataMovePlanFile plan;
    fs::path operation;  // canonical
};

// The plan as stored, checked against the request, the clock and the live bank.
ApiResult<PreparedMove> recheck_plan(const fs::path& source_root, const ScheduleDataMoveRequestApi& request,
                                             const OpenDatabase& database) {
    ASSIGN_OR_RETURN(const auto maintenance, to_api_result(dm::data_move_root_path(source_root)));
    // The lookup can succeed and still give no folder; that counts as a missing plan, not as an
    // I/O error.
    if (!maintenance) return std::unexpected(move_error(dm::DataMoveFault::plan_not_found, "找不到数据迁移计划。"));
    ASSIGN_OR_RETURN(const fs::path operation,
                     to_api_result(dm::resolve_data_move_operation_dir(*maintenance, request.move_token)));
    ASSIGN_OR_RETURN(auto plan, to_api_result(dm::read_data_move_state(operation / dm::kPlanFileName)));
    RETURN_IF_ERROR(to_api_result(dm::check_data_move_plan(plan, request.move_token)));
    ASSIGN_OR_RETURN(const std::int64_t now, to_api_result(dm::data_move_now_ms()));
    // The last millisecond still counts: with expires_at 2,800,000 a call at 2,800,000 passes and
    // one at 2,800,001 is refused.
    if (now > plan.expires_at) {
        return std::unexpected(
            move_error(dm::DataMoveFault::plan_expired, "数据迁移确认已过期，请重新选择目标目录。"));
    }
    // Both roots are compared as exact text, so the request must repeat the strings of the
    // preview; another spelling of the same folder is refused.
    if (request.expected_source_data_root != plan.source_data_root ||
        request.expected_target_data_root != plan.target_data_root) {
        return std::unexpected(move_error(dm::DataMoveFault::confirmation_mismatch,
                                          "数据迁移确认的源目录或目标目录与预检结果不一致。"));
    }
    // The folder can be the same while the database in it has been exchanged since the preview, so
    // the identity is read again from the open database.
    ASSIGN_OR_RETURN(const std::string live_uuid, read_database_uuid(database));
    if (live_uuid != plan.source_database_uuid) {
        return std::unexpected(
            move_error(dm::DataMoveFault::source_changed, "当前题库身份与预检时不一致，已停止迁移。"));
    }
    return PreparedMove{std::move(plan), operation};
}

// The pending record; "scheduled.json" first, then the bootstrap folder, and the former goes
// again when the latter fails so that no half-recorded move is left.
ApiResult<void> record_pending_move(platform::FileOps& ops, const fs::path& bootstrap_folder,
                                    const fs::path& operation, dm::LocationRecord record) {
    const fs::path scheduled = operation / dm::kScheduledFileName;
    RETURN_IF_ERROR(to_api_result(dm::write_location_record(ops, scheduled, record)));
    if (auto appended = dm::append_location_record(ops, bootstrap_folder, record); !appended) {
        (void)ops.remove(scheduled);
        // The caller gets the error of the append, whatever came of removing the first record.
        return std::unexpected(to_api_error(appended.error()));
    }
    return {};
}

}  // namespace

// prepare_data_move stores this value in the plan and recheck_plan compares against a fresh
// reading, so both sides come from the same query on the one app_meta row. Failing to get a
// connection and failing to read the row are both reported as database errors.
ApiResult<std::string> read_database_uuid(const OpenDatabase& database) {
    auto connection = database.pool->acquire();
    if (!connection) return std::unexpected(database_error_from_text(connection.error().message));
    auto uuid = (*connection)->query_one<std::string>("SELECT database_uuid FROM app_meta WHERE singleton_id = 1");
    if (!uuid) return std::unexpected(database_error_from_text(uuid.error().message));
    return std::move(*uuid);
}

// The order matters: the database is extracted, prepared and identified before the other folders
// are copied, and nothing leaves staging until all of that has succeeded. The inputs are mostly
// references and views, so what they refer to must outlive the call.
ApiResult<void> assemble_move_target(platform::FileOps& ops, const MoveTargetInputs& inputs) {
    const std::string archive_name = ".data-move-" + std::string(inputs.move_token) + ".rmz";
    const fs::path archive = inputs.database.paths.backup_dir / archive_name;
    RETURN_IF_ERROR(create_full_backup(archive, inputs.database, inputs.app_version, "data_move", ops));
    const std::string staging_name = ".move-incoming-" + std::string(inputs.move_token);
    const fs::path staging = inputs.target / staging_name;
    // create_directory returns an error code, so a true value here means failure.
    if (auto created = ops.create_directory(staging)) {
        return std::unexpected(move_error(dm::DataMoveFault::target_create_failed, "无法创建目标暂存目录：" + created.message()));
    }
    ASSIGN_OR_RETURN(const auto extracted, extract_into_staging(ops, archive, staging));
    ASSIGN_OR_RETURN(const auto summary,
                     to_api_result(restore::prepare_candidate_database(ops, extracted, inputs.app_version)));
    // Ties the prepared copy to the bank the plan was made for, before time is spent on copying
    // "backup" and "export".
    if (summary.database_uuid != inputs.expected_database_uuid) {
        return std::unexpected(
            move_error(dm::DataMoveFault::database_identity_mismatch, "目标暂存数据库身份与当前题库不一致。"));
    }
    // The archive made above is named as the entry to skip, so this move's own working file is not
    // carried into the new root.
    RETURN_IF_ERROR(copy_component(ops, inputs.source_root, staging, "backup", archive_name));
    RETURN_IF_ERROR(copy_component(ops, inputs.source_root, staging, "export", std::nullopt));
    // Just before the commit the staging folder is the one name expected in the target; after it,
    // the expected names are the data root components.
    const std::array<std::string_view, 1> staged = {staging_name};
    RETURN_IF_ERROR(to_api_result(dm::check_move_target_unchanged(inputs.target, staged)));
    RETURN_IF_ERROR(commit_components(ops, staging, inputs.target));
    return to_api_result(dm::check_move_target_unchanged(inputs.target, dm::kDataRootComponents));
}

ApiResult<ScheduleDataMoveResultApi> schedule_data_move_core(AppState& state, const ScheduleDataMoveRequestApi& request,
                                                             const fs::path& bootstrap_folder, platform::FileOps& ops) {
    // Refused before any waiting or locking, so an unconfirmed request does not disturb running
    // work.
    if (!request.confirmed_keep_old_data) {
        return std::unexpected(api_error("VALIDATION_ERROR", "必须明确确认迁移完成后保留旧数据目录。"));
    }
    RETURN_IF_ERROR(to_api_result(dm::check_move_token(request.move_token)));
    // The returned value is kept until the function ends. Being declared before the access, it is
    // also destroyed after it.
    const auto no_automatic_backup = wait_for_automatic_backup();
    MaintenanceAccess access = acquire_maintenance_access(state);
    if (!access.database) {
        return std::unexpected(api_error("DATABASE_UNAVAILABLE",
                                         "当前数据库不可用，不能执行数据目录迁移。请先用备份救援或修复数据库。"));
    }
    // Refers into `access`, so it must not be used once the access has been moved away at the end.
    const OpenDatabase& database = *access.database;
    ASSIGN_OR_RETURN(const fs::path source, to_api_result(dm::canonicalize_data_root(database.paths.root, "当前数据目录")));
    ASSIGN_OR_RETURN(const auto prepared, recheck_plan(source, request, database));
    const dm::DataMovePlanFile& plan = prepared.plan;
    // The target comes from the stored plan and is checked again, because the folder may have
    // changed since the preview.
    ASSIGN_OR_RETURN(const fs::path target, to_api_result(dm::check_move_target(ops, source, plan.target_data_root)));
    ASSIGN_OR_RETURN(const std::int64_t started, to_api_result(dm::data_move_now_ms()));
    RETURN_IF_ERROR(assemble_move_target(
        ops, {database, state.app_version, source, target, request.move_token, plan.source_database_uuid}));
    // Only success or failure matters here; the summary itself is not kept.
    RETURN_IF_ERROR(to_api_result(restore::summarize_restore_candidate(target, plan.source_database_uuid)));
    // Hashed after the last change to the target. Its counts, not the plan's estimates, go into
    // the record and the answer.
    ASSIGN_OR_RETURN(const auto digest, to_api_result(dm::hash_data_root_tree(target)));
    ASSIGN_OR_RETURN(const std::int64_t finished, to_api_result(dm::data_move_now_ms()));

    dm::LocationRecord record;
    record.record_id = base::new_uuid_v7();
    ASSIGN_OR_RETURN(record.created_at, to_api_result(dm::next_location_record_time(bootstrap_folder)));
    // cancel_data_move searches the records for this id and refuses the token once it finds it.
    record.operation_id = request.move_token;
    record.state = "pending";
    // The new root is recorded as the active one and the present root as its fallback.
    ASSIGN_OR_RETURN(record.active_data_root, to_api_result(dm::check_recordable_path(target, "目标数据目录")));
    ASSIGN_OR_RETURN(const std::string fallback, to_api_result(dm::check_recordable_path(source, "原数据目录")));
    record.fallback_data_root = fallback;
    record.source_database_uuid = plan.source_database_uuid;
    record.target_tree_sha256_hex = digest.digest_hex;
    record.copied_file_count = digest.file_count;
    record.copied_byte_size = digest.byte_size;
    // Covers assembly, summary and hashing, but not the plan checks: started at 5,000 and finished
    // at 9,500 gives 4,500 ms.
    record.duration_ms = dm::saturating_sub(finished, started);
    RETURN_IF_ERROR(record_pending_move(ops, bootstrap_folder, prepared.operation, record));

    // Earlier returns drop the access with the function. Here it is handed to the state instead,
    // so it outlasts this call after the pending record has been written.
    park_maintenance_lease(state, std::move(access));
    return ScheduleDataMoveResultApi{request.move_token, plan.source_data_root, plan.target_data_root,
                                     digest.file_count, digest.byte_size, true};
}

}  // namespace kevrano::api
