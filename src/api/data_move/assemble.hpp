#pragma once
// The second phase of a move: the target is built into a complete data root from a data-move
// backup of the live root (database, resources, templates) and verified copies of "backup" and
// "export", then recorded as pending in the operation folder and in the bootstrap folder.
#include <filesystem>
#include <string_view>

#include "api/data_move/records.hpp"
#include "api/error.hpp"
#include "api/state.hpp"
#include "platform/file_replace.hpp"

namespace kevrano::api {

struct MoveTargetInputs {
    const OpenDatabase& database;
    std::string_view app_version;
    const std::filesystem::path& source_root;  // canonical
    const std::filesystem::path& target;       // canonical, checked empty
    std::string_view move_token;
    std::string_view expected_database_uuid;
};

// Everything is staged in ".move-incoming-{token}" inside the target and committed by moving
// the five folders in. Nothing is undone on failure; the live root gains only the archive.
ApiResult<void> assemble_move_target(platform::FileOps& ops, const MoveTargetInputs& inputs);

// Under the exclusive gate, parked on success: the caller then restarts the process.
ApiResult<ScheduleDataMoveResultApi> schedule_data_move_core(AppState& state, const ScheduleDataMoveRequestApi& request,
                                                             const std::filesystem::path& bootstrap_folder,
                                                             platform::FileOps& ops = platform::system_file_ops());

// The identity of the live bank; DATABASE_ERROR when it cannot be read.
ApiResult<std::string> read_database_uuid(const OpenDatabase& database);

}  // namespace kevrano::api
