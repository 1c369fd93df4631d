#pragma once
// Which data root the application opens at start-up, and how a scheduled move of the data
// root is settled: the moved copy is switched to, or left aside while the old root stays.
//
// This build writes no location records yet: with none in the bootstrap folder the default
// data root is active and no move is pending.
#include <filesystem>
#include <optional>
#include <string>

#include "api/error.hpp"
#include "data_move/state_files.hpp"

namespace kevrano::data_move {

struct DataLocationState {
    std::filesystem::path data_root;             // as recorded, not canonicalised
    std::optional<LocationRecord> pending_move;  // the newest record when it is "pending"
};

struct MoveOutcome {
    std::string outcome;                                      // "success" or "rolled_back"
    std::filesystem::path active_data_root;                   // the root now in use
    std::optional<std::filesystem::path> retained_data_root;  // the old root, kept, after "success"
    std::string note;                                         // the fixed sentence for the user
};

// The configured root must be a real folder with its five component folders and a non-empty
// regular database file: DATA_MOVE_DIRECTORY_INVALID, DATA_MOVE_IO_ERROR,
// DATA_LOCATION_DATABASE_MISSING or DATA_LOCATION_DATABASE_INVALID otherwise. Changes nothing.
api::ApiResult<void> check_configured_data_root(const std::filesystem::path& root);

// No location record in the bootstrap folder (or no folder): the default root, untested, with
// no pending move. Record files that this build cannot interpret stop the start with
// DATA_LOCATION_STATE_INVALID instead of silently falling back to the default root.
api::ApiResult<DataLocationState> resolve_active_data_root(const std::filesystem::path& bootstrap_folder,
                                                           std::filesystem::path default_data_root);

// Nothing when no move is pending. A pending move that failed (`failure` given) without an old
// root to return to is DATA_MOVE_FALLBACK_MISSING; recording an outcome is not possible in
// this build and fails with DATA_MOVE_STATE_COMMIT_FAILED, which leaves the move pending.
api::ApiResult<std::optional<MoveOutcome>> finish_pending_data_move(const std::filesystem::path& bootstrap_folder,
                                                                    const DataLocationState& state,
                                                                    const std::optional<std::string>& failure);

}  // namespace kevrano::data_move
