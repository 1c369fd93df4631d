#pragma once
// Where prepared moves live: ".data-move" in the data root holds one folder per prepared move,
// named by its token, with "plan.json" and, once scheduled, "scheduled.json".
#include <filesystem>
#include <optional>
#include <string_view>

#include "data_move/errors.hpp"
#include "platform/file_replace.hpp"

namespace kevrano::data_move {

inline constexpr std::string_view kDataMoveDirName = ".data-move";
inline constexpr std::string_view kPlanFileName = "plan.json";
inline constexpr std::string_view kScheduledFileName = "scheduled.json";

// ".data-move" of the root as built, or nothing when no move was ever prepared there;
// root_invalid when it is no real folder.
DataMoveResult<std::optional<std::filesystem::path>> data_move_root_path(const std::filesystem::path& data_root);

// A new, empty operation folder (an existing one is an error), ".data-move" made on demand.
DataMoveResult<std::filesystem::path> create_data_move_operation_dir(platform::FileOps& ops,
                                                                     const std::filesystem::path& data_root,
                                                                     std::string_view operation_id);

// The canonical path of the existing operation folder `name`, a real direct child of
// ".data-move": operation_path_invalid for anything that climbs or reaches out.
DataMoveResult<std::filesystem::path> resolve_data_move_operation_dir(const std::filesystem::path& maintenance_dir,
                                                                      std::string_view name);

// Deletes the operation folder with everything in it, links removed as links, after the same
// direct-child check.
DataMoveResult<void> remove_data_move_plan(const std::filesystem::path& maintenance_dir,
                                           const std::filesystem::path& operation_dir);

}  // namespace kevrano::data_move
