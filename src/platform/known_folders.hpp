#pragma once
// The desktop's standard folders, found the freedesktop way from the environment and the
// user's user-dirs.dirs file. Nothing is created or checked on disk: a folder that "cannot be
// determined" is one the environment does not name, and that is a value, not an exception.
//
// Relative values are ignored wherever they appear, as the base-directory rules ask.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kevrano::platform {

using FolderResult = std::expected<std::filesystem::path, std::string>;

// XDG_DOCUMENTS_DIR from the environment, else from $XDG_CONFIG_HOME/user-dirs.dirs, else
// $HOME/Documents.
FolderResult documents_folder();
// Roaming application data: $XDG_CONFIG_HOME, else $HOME/.config.
FolderResult roaming_app_data_folder();
// Local application data: $XDG_DATA_HOME, else $HOME/.local/share.
FolderResult local_app_data_folder();

// The XDG_DOCUMENTS_DIR that the text of a user-dirs.dirs file names, "$HOME" expanded to
// `home`; the last usable line wins. None when no line names an absolute folder.
std::optional<std::filesystem::path> documents_dir_from_user_dirs(std::string_view text,
                                                                  const std::filesystem::path& home);

}  // namespace kevrano::platform
