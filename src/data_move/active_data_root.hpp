#pragma once
// Which data root the application opens at start-up, and how a scheduled move of the data
// root is settled: the moved copy is switched to, or left aside while the old root stays.
//
// This build writes no location records yet: with none in the bootstrap folder the default
// data root is active and no move is pending.
#include <filesystem>
#include <optional>
#include <string>

#include "data_move/errors.hpp"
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
// regular database file: directory_invalid, io_error, location_database_missing or
// location_database_invalid otherwise. Changes nothing.
DataMoveResult<void> check_configured_data_root(const std::filesystem::path& root);

// No location record in the bootstrap folder (or no folder): the default root, untested, with
// no pending move. Record files that this build cannot interpret stop the start with
// location_state_invalid instead of silently falling back to the default root.
DataMoveResult<DataLocationState> resolve_active_data_root(const std::filesystem::path& bootstrap_folder,
                                                           std::filesystem::path default_data_root);

// Nothing when no move is pending. A pending move that failed (`failure` given) without an old
// root to return to is fallback_missing; recording an outcome is not possible in this build
// and fails with state_commit_failed, which leaves the move pending.
DataMoveResult<std::optional<MoveOutcome>> finish_pending_data_move(const std::filesystem::path& bootstrap_folder,
                                                                    const DataLocationState& state,
                                                                    const std::optional<std::string>& failure);

}  // namespace kevrano::data_move
