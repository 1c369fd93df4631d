#pragma once
// The target folder of a move: the rules it must meet before anything is built in it, the
// estimate of what the move copies, and the file steps that fill it.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "data_move/errors.hpp"
#include "data_move/tree.hpp"
#include "platform/file_replace.hpp"

namespace kevrano::data_move {

// The canonical target: absolute, an existing real folder, neither the current root nor
// nested with it, on no network share, empty and writable (a probe file is created, flushed
// and removed). `current_root` is canonical.
DataMoveResult<std::filesystem::path> check_move_target(platform::FileOps& ops,
                                                        const std::filesystem::path& current_root,
                                                        std::string_view target);

// Files and bytes of the five folders of the root, from metadata alone (saturating), as the
// move copies them: without the live database's SQLite companion files.
DataMoveResult<CopyCounters> estimate_data_root(const std::filesystem::path& root);

// Copies one folder of the live root into `target` (made here, or an existing empty folder).
DataMoveResult<CopyCounters> copy_data_component(platform::FileOps& ops, const std::filesystem::path& source,
                                                 const std::filesystem::path& target,
                                                 const std::optional<std::string>& skip);

// The target may hold nothing but entries named exactly as allowed.
DataMoveResult<void> check_move_target_unchanged(const std::filesystem::path& target,
                                                 std::span<const std::string_view> allowed);

// Nothing without a failure.
std::optional<DataMoveError> data_move_target_commit_failed(const std::error_code& error, std::string_view component);
std::optional<DataMoveError> data_move_staging_cleanup_failed(const std::error_code& error);

}  // namespace kevrano::data_move
