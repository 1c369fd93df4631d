#pragma once
// Handing a location to the desktop's file manager: a folder of the data root, an exported
// Word or Excel file to open with its application, or such a file shown in its folder.
//
// Every location is checked first, and so is the program that is started: it is looked up
// on PATH and must be an absolute path to a safe regular file. The program is started
// without waiting for it (through the launcher given, so tests start nothing).
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "api/commands.hpp"
#include "api/error.hpp"
#include "platform/desktop.hpp"
#include "platform/launch.hpp"

namespace kevrano::api {

struct CommandEnv;

// The folder of the data root that a component names ("root", "database", "backup",
// "export", "resources", "templates"; trimmed, case-sensitive), joined as given.
// VALIDATION_ERROR for any other component.
ApiResult<std::filesystem::path> data_directory_path(const std::filesystem::path& data_root,
                                                     std::string_view component);

// The canonical path of an existing .docx or .xlsx file (any folder), or VALIDATION_ERROR,
// PAPER_EXPORT_FILE_UNAVAILABLE or PAPER_EXPORT_FILE_UNSAFE.
ApiResult<std::filesystem::path> validate_exported_file_path(std::string_view text);

// The refusals of the opener program's checks, in the words of the desktop.
struct OpenerTexts {
    std::string_view no_program;        // PATH names no folder that holds it
    std::string_view program_unusable;  // the data-folder opener, followed, is no regular file
    std::string_view check_failed;      // followed by the reason
    std::string_view not_regular;
};
const OpenerTexts& opener_texts(platform::Desktop desktop);

// What was being handed to the desktop: a data folder, an exported file to open, or the folder
// to show such a file in.
enum class Opening { data_folder, file, file_folder };
// The message of a start that failed or of an opener that ended unsuccessfully.
std::string opening_failure_text(platform::Desktop desktop, Opening opening, const std::filesystem::path& location,
                                 const std::error_code& error);

// The file-manager program `name` as found on PATH, not followed if it is a link: refused
// (with `code`) when PATH names no folder, the entry cannot be read, or it is no regular file.
ApiResult<std::filesystem::path> file_manager_program(std::string_view code, std::string_view name);

// The bodies of open_data_directory, open_exported_file and reveal_exported_file, without the
// command gate: open_data_directory's caller holds the shared guard around the call.
ApiResult<void> open_data_directory_with(const platform::Launcher& launch, const std::filesystem::path& data_root,
                                         std::string_view component);
ApiResult<void> open_exported_file_with(const platform::Launcher& launch, std::string_view path);
// Shows the file selected through the file manager's D-Bus interface; when that cannot be
// started, or ends unsuccessfully, the file's folder is opened instead.
ApiResult<void> reveal_exported_file_with(const platform::Launcher& launch, std::string_view path);

// The commands, starting programs through the env's launcher. open_data_directory opens a
// folder of the state's data root under a shared guard of the command gate, so it waits for
// exclusive work and needs no open database; the file commands take no guard.
ApiResult<void> open_data_directory(const CommandEnv& env, std::string component);
ApiResult<void> open_exported_file(const CommandEnv& env, std::string path);
ApiResult<void> reveal_exported_file(const CommandEnv& env, std::string path);

// The command rows of this area, joined by the dispatcher.
std::span<const CommandEntry> explorer_commands();

}  // namespace kevrano::api
