#pragma once
// The data-move commands: check a chosen folder and prepare the move, schedule it for the next
// start, cancel a prepared one, and read and acknowledge the outcome after the restart.
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "api/commands.hpp"
#include "api/data_move/records.hpp"

namespace kevrano::api {

ApiResult<DataMovePreviewApi> prepare_data_move(const CommandEnv& env, std::string target_data_root);
ApiResult<void> cancel_data_move(const CommandEnv& env, std::string move_token);
ApiResult<ScheduleDataMoveResultApi> schedule_data_move(const CommandEnv& env, ScheduleDataMoveRequestApi request);
ApiResult<std::optional<DataMoveResultApi>> get_last_data_move_result(const CommandEnv& env);
ApiResult<void> acknowledge_data_move_result(const CommandEnv& env, std::string operation_id);

// "bootstrap" in the application's folder of local data, where the location records live.
ApiResult<std::filesystem::path> data_move_bootstrap_folder();

std::span<const CommandEntry> data_move_commands();

}  // namespace kevrano::api
