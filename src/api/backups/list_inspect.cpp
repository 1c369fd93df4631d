/*
 * Answers the two backup commands that change nothing: listing reads the catalogue through the
 * open database, while inspection needs only the shared gate and hands the chosen file to the
 * blocking pool.
 */
#include "api/backups/list_inspect.hpp"

#include <exception>

#include "api/backups/catalogue.hpp"
#include "api/backups/output.hpp"
#include "api/db_calls.hpp"
#include "backup/archive/validation.hpp"
#include "base/result_macros.hpp"
#include "base/task_pools.hpp"
#include "base/unicode_text.hpp"

namespace kevrano::api {

ApiResult<std::vector<BackupRecordApi>> list_backups(const CommandEnv& env) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    ASSIGN_OR_RETURN(auto connection, checked(access.database.pool->acquire()));
    return list_backup_records(*connection, access.database.paths.backup_dir);
}

ApiResult<BackupArchiveInspectionApi> inspect_backup(const CommandEnv& env, std::string backup_path) {
    const auto guard = acquire_shared_gate(*env.state);
    std::filesystem::path path(std::string(base::path_argument(backup_path)));
    try {
        // The job takes the path by move and so owns it, borrowing nothing from this frame.
        auto inspection = base::run_blocking([path = std::move(path)]() mutable {
            return backup::backup_validation_job(std::move(path));
        });
        // An archive the validator turns down comes back as an error value; a job that throws
        // lands in the catch below instead, so the two failures keep separate codes.
        if (!inspection)
            return std::unexpected(
                api_error("BACKUP_ARCHIVE_REJECTED", backup::describe_chosen_backup_error(inspection.error())));
        return build_backup_inspection_api(*inspection);
    } catch (const std::exception& e) {
        return std::unexpected(
            api_error("BACKUP_INSPECTION_TASK_FAILED", std::string("备份检查任务未能正常完成：") + e.what()));
    }
}

}  // namespace kevrano::api
