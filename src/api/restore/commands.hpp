#pragma once
// The restore commands: check a chosen backup and prepare it, schedule it for the next start,
// cancel a prepared one, and read and acknowledge the outcome after the restart.
#include <optional>
#include <span>
#include <string>

#include "api/commands.hpp"
#include "api/restore/records.hpp"

namespace kevrano::api {

ApiResult<RestorePreviewApi> prepare_restore(const CommandEnv& env, std::string backup_path);
ApiResult<ScheduleRestoreResultApi> schedule_restore(const CommandEnv& env, ScheduleRestoreRequestApi request);
ApiResult<void> cancel_restore(const CommandEnv& env, std::string restore_token);
ApiResult<std::optional<RestoreResultApi>> get_last_restore_result(const CommandEnv& env);
ApiResult<void> acknowledge_restore_result(const CommandEnv& env, std::string operation_id);

// After 800 ms on a thread of its own, asks the process to restart (env.restart); at once
// when no thread can be started.
void restart_after_maintenance(const CommandEnv& env);

std::span<const CommandEntry> restore_commands();

}  // namespace kevrano::api
