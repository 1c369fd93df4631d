#pragma once
// The directory switch of a restore: whole component folders move between the data root,
// the operation's "incoming", "old" and "failed-new"; nothing is copied or deleted, so an
// interrupted switch is undone by moving folders back.
#include <array>
#include <filesystem>
#include <string_view>

#include "platform/file_replace.hpp"
#include "restore/errors.hpp"

namespace kevrano::restore {

inline constexpr std::array<std::string_view, 3> kRestoreComponents = {"database", "resources", "templates"};

// The canonical path of `parent`/`name`, which must be a real folder directly inside it.
RestoreResult<std::filesystem::path> resolve_controlled_child_dir(const std::filesystem::path& parent,
                                                                  std::string_view name, std::string_view label);

// Moves a folder onto a name that must not exist, with up to 8 attempts 125 ms apart. The
// move never replaces, and both folders are flushed after it.
RestoreResult<void> rename_restore_directory(platform::FileOps& ops, const std::filesystem::path& source,
                                             const std::filesystem::path& target);

// Whether "old" of the operation holds a component: a switch begun and not finished.
RestoreResult<bool> inspect_old_directory(const std::filesystem::path& operation_dir);

// Puts "old"'s components back into the data root, the candidate's into "failed-new".
// Looks before each move, so it can run again after a failure and go on where it stopped.
RestoreResult<void> roll_back_restore_switch(platform::FileOps& ops, const std::filesystem::path& data_root,
                                             const std::filesystem::path& operation_dir);

}  // namespace kevrano::restore
