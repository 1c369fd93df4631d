#pragma once
// Which data root the application opens at start-up, and how a scheduled move of the data
// root is settled: the moved copy is switched to, or left aside while the old root stays.
#include <filesystem>
#include <optional>
#include <string>

#include "data_move/errors.hpp"
#include "data_move/state_files.hpp"
#include "platform/file_replace.hpp"

namespace kevrano::data_move {

struct DataLocationState {
    std::filesystem::path data_root;             // as recorded, not canonicalised
    std::optional<LocationRecord> pending_move;  // the newest record when it is "pending"
};

struct MoveOutcome {
    std::string outcome;                     // "success" or "rolled_back"
    std::filesystem::path active_data_root;  // the root now in use
};

// The configured root must be a real folder with its five component folders and a non-empty
// regular database file: directory_invalid, io_error, location_database_missing or
// location_database_invalid otherwise. Changes nothing.
DataMoveResult<void> check_configured_data_root(const std::filesystem::path& root);

// No location record: the default root, untested, with no pending move. The newest record
// names the root otherwise: checked when its move is settled, as it stands when pending.
DataMoveResult<DataLocationState> resolve_active_data_root(const std::filesystem::path& bootstrap_folder,
                                                           std::filesystem::path default_data_root);

// Nothing when no move is pending. Otherwise appends the record that settles it: "completed"
// without `failure`, "rolled_back" to the old root with it (fallback_missing when the pending
// record names none, and nothing is written).
DataMoveResult<std::optional<MoveOutcome>> finish_pending_data_move(
    const std::filesystem::path& bootstrap_folder, const DataLocationState& state,
    const std::optional<std::string>& failure, platform::FileOps& ops = platform::system_file_ops());

}  // namespace kevrano::data_move
