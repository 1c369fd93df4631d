/*
 * Carries a move from preview to acknowledgement, using an operation folder under the live root
 * for the plan and a bootstrap folder in local application data for the location records.
 * Preparing writes the plan and hands out its token; cancelling and scheduling both need that
 * token. Once a location record carries the token, the move can no longer be cancelled. The
 * outcome is read and acknowledged through the bootstrap folder alone, without the application
 * state.
 */
#include "api/data_move/commands.hpp"

#include <utility>

#include "api/command_runner.hpp"
#include "api/data_move/assemble.hpp"
#include "api/domain_errors.hpp"
#include "api/restore/commands.hpp"
#include "base/app_identity.hpp"
#include "base/ids.hpp"
#include "base/result_macros.hpp"
#include "base/saturating.hpp"
#include "base/unicode_text.hpp"
#include "data_move/checks.hpp"
#include "data_move/location_records.hpp"
#include "data_move/operation_dirs.hpp"
#include "data_move/state_files.hpp"
#include "data_move/target.hpp"
#include "platform/known_folders.hpp"

namespace kevrano::api {

namespace fs = std::filesystem;
namespace dm = data_move;

namespace {

// Half an hour: a plan prepared at 1,000,000 gets expires_at 2,800,000, which recheck_plan
// compares with the clock when the move is scheduled.
constexpr std::int64_t kPlanLifetimeMs = 1'800'000;

// Deletes a prepared operation's folder unless the preparation got as far as its plan.
class OperationDirGuard {
public:
    // Takes the paths by value and owns them, so the clean-up does not depend on the caller's
    // variables.
    OperationDirGuard(fs::path maintenance, fs::path operation)
        : maintenance_(std::move(maintenance)), operation_(std::move(operation)) {}
    // A copy would be armed as well and would delete the folder when it went out of scope, while
    // the original still guards it.
    OperationDirGuard(const OperationDirGuard&) = delete;
    OperationDirGuard& operator=(const OperationDirGuard&) = delete;
    ~OperationDirGuard() {
        // A destructor has no way to return an error, so the result is dropped and the caller sees
        // the failure that ended the preparation.
        if (armed_) (void)dm::remove_data_move_plan(maintenance_, operation_);
    }
    void disarm() { armed_ = false; }

private:
    fs::path maintenance_;
    fs::path operation_;
    bool armed_ = true;
};

// Takes the roots from the plan itself, so the page receives the exact strings that recheck_plan
// later expects back.
DataMovePreviewApi preview_of(const dm::DataMovePlanFile& plan) {
    return {plan.move_token,
            plan.expires_at,
            plan.source_data_root,
            plan.target_data_root,
            plan.estimated_file_count,
            plan.estimated_byte_size,
            {"执行时会冻结写入，创建一致的数据库快照并逐文件校验。", "迁移成功后软件会自动重启；旧数据目录会原样保留。",
             "目标目录必须保持为空；复制失败时不会切换当前数据位置。"},
            true};
}

}  // namespace

// Built from the local data folder and the bundle id, not from the data root, so the path stays
// the same when the root moves. It only forms the path and does not create the folder.
ApiResult<fs::path> data_move_bootstrap_folder() {
    auto local = platform::local_app_data_folder();
    if (!local) return std::unexpected(api_error("DATA_MOVE_BOOTSTRAP_PATH_FAILED", "无法确定数据目录引导位置：" + local.error()));
    return *local / base::kBundleId / "bootstrap";
}

ApiResult<DataMovePreviewApi> prepare_data_move(const CommandEnv& env, std::string target_data_root) {
    const std::string target_text(base::path_argument(target_data_root));
    // Held until the function returns, so the identity, the estimate and the plan are all taken
    // under the same exclusive access.
    ASSIGN_OR_RETURN(auto access, acquire_database_exclusive(*env.state));
    auto& ops = platform::system_file_ops();
    ASSIGN_OR_RETURN(const fs::path source,
                     to_api_result(dm::canonicalize_data_root(access.database.paths.root, "当前数据目录")));
    ASSIGN_OR_RETURN(const fs::path target, to_api_result(dm::check_move_target(ops, source, target_text)));
    ASSIGN_OR_RETURN(const std::string database_uuid, read_database_uuid(access.database));
    ASSIGN_OR_RETURN(const auto estimate, to_api_result(dm::estimate_data_root(source)));
    const std::string operation_id = base::new_uuid_v7();
    ASSIGN_OR_RETURN(const fs::path operation, to_api_result(dm::create_data_move_operation_dir(ops, source, operation_id)));
    // Set up as soon as the folder exists: from here on, each early return removes it again.
    OperationDirGuard guard(source / dm::kDataMoveDirName, operation);

    ASSIGN_OR_RETURN(const std::int64_t now, to_api_result(dm::data_move_now_ms()));
    ASSIGN_OR_RETURN(const std::string source_text, to_api_result(dm::check_recordable_path(source, "当前数据目录")));
    ASSIGN_OR_RETURN(const std::string target_recorded, to_api_result(dm::check_recordable_path(target, "目标数据目录")));
    // One id fills two fields of the plan, so the move token also serves to find the operation
    // folder. The expiry is added with saturation, so it cannot wrap round to a time in the past.
    const dm::DataMovePlanFile plan{1,
                                    operation_id,
                                    operation_id,
                                    now,
                                    base::saturating_add(now, kPlanLifetimeMs),
                                    source_text,
                                    target_recorded,
                                    database_uuid,
                                    estimate.file_count,
                                    estimate.byte_size};
    RETURN_IF_ERROR(to_api_result(dm::write_data_move_plan(ops, operation / dm::kPlanFileName, plan)));
    // Only after the plan has been written; a failed write returns above with the guard still
    // armed.
    guard.disarm();
    return preview_of(plan);
}

ApiResult<void> cancel_data_move(const CommandEnv& env, std::string move_token) {
    ASSIGN_OR_RETURN(const fs::path bootstrap, data_move_bootstrap_folder());
    ASSIGN_OR_RETURN(const std::string token, to_api_result(dm::check_move_token(move_token)));
    // Takes the gate alone and uses the root from the state, so cancelling does not ask for an
    // open database.
    auto gate = acquire_exclusive_gate(*env.state);
    ASSIGN_OR_RETURN(const fs::path source, to_api_result(dm::canonicalize_data_root(env.state->data_root, "当前数据目录")));
    ASSIGN_OR_RETURN(const auto maintenance, to_api_result(dm::data_move_root_path(source)));
    if (!maintenance) return std::unexpected(api_error("DATA_MOVE_PLAN_NOT_FOUND", "找不到待取消的数据迁移计划。"));
    ASSIGN_OR_RETURN(const fs::path operation, to_api_result(dm::resolve_data_move_operation_dir(*maintenance, token)));
    ASSIGN_OR_RETURN(const auto records, to_api_result(dm::read_data_location(bootstrap)));
    // A record with this token refuses the cancel whatever its state. The records are read under
    // the gate and before anything is deleted.
    for (const dm::LocationRecord& record : records) {
        if (record.operation_id == token) {
            return std::unexpected(
                api_error("DATA_MOVE_ALREADY_SCHEDULED", "数据迁移已经进入重启切换阶段，不能再取消。"));
        }
    }
    // The folder is removed only if it holds a readable plan that matches the token.
    ASSIGN_OR_RETURN(const auto plan, to_api_result(dm::read_data_move_state(operation / dm::kPlanFileName)));
    RETURN_IF_ERROR(to_api_result(dm::check_data_move_plan(plan, token)));
    return to_api_result(dm::remove_data_move_plan(*maintenance, operation));
}

ApiResult<ScheduleDataMoveResultApi> schedule_data_move(const CommandEnv& env, ScheduleDataMoveRequestApi request) {
    ASSIGN_OR_RETURN(const fs::path bootstrap, data_move_bootstrap_folder());
    ASSIGN_OR_RETURN(auto result, schedule_data_move_core(*env.state, request, bootstrap));
    // Reached only on success, when the pending record is written and the access parked; a failed
    // schedule returns above and the process keeps running.
    restart_after_maintenance(env);
    return result;
}

// An empty optional is a successful answer, distinct from a failure to find or read the records.
ApiResult<std::optional<DataMoveResultApi>> get_last_data_move_result(const CommandEnv&) {
    ASSIGN_OR_RETURN(const fs::path bootstrap, data_move_bootstrap_folder());
    return to_api_result(dm::load_last_data_move_result(bootstrap));
}

ApiResult<void> acknowledge_data_move_result(const CommandEnv&, std::string operation_id) {
    ASSIGN_OR_RETURN(const fs::path bootstrap, data_move_bootstrap_folder());
    return to_api_result(dm::acknowledge_data_move_record(platform::system_file_ops(), bootstrap, operation_id));
}

namespace {

// The text beside a function names its JSON argument. No row sets `synchronous`, so these commands
// are dispatched to the worker pool.
constexpr CommandEntry kRows[] = {
    {"acknowledge_data_move_result", &run_command<&acknowledge_data_move_result, "operationId">},
    {"cancel_data_move", &run_command<&cancel_data_move, "moveToken">},
    {"get_last_data_move_result", &run_command<&get_last_data_move_result>},
    {"prepare_data_move", &run_command<&prepare_data_move, "targetDataRoot">},
    {"schedule_data_move", &run_command<&schedule_data_move, "request">},
};

}  // namespace

// The table has static storage, so the span stays valid for the life of the program.
std::span<const CommandEntry> data_move_commands() { return kRows; }

}  // namespace kevrano::api
