#pragma once
// Native file and folder dialogs as commands see them: the description of one dialog, the
// facility through which the desktop shell shows it, and the eight pick commands.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "api/commands.hpp"
#include "api/error.hpp"

namespace kevrano::api {

struct CommandEnv;

enum class DialogKind { open_file, save_file, choose_folder };

struct DialogFilter {
    std::string name;
    std::string extension;  // one extension, without the dot
};

// Built anew for every call; nothing beyond these fields is set on the native dialog.
struct DialogRequest {
    DialogKind kind = DialogKind::open_file;
    std::string title;
    std::optional<DialogFilter> filter;
    std::optional<std::filesystem::path> starting_folder;
    std::optional<std::string> proposed_name;  // save dialogs only
};

struct DialogFailure {
    enum class Kind {
        unreadable_entry,  // the chosen entry is not a file-system path
        not_completed,     // the dialog could not be shown or did not finish
    };
    Kind kind = Kind::not_completed;
    std::string detail;
};

// The chosen path, or nothing when the user cancelled.
using DialogOutcome = std::expected<std::optional<std::filesystem::path>, DialogFailure>;

// What the shell offers commands for showing dialogs. show() blocks its caller until the dialog
// has been closed; commands call it from the pool for blocking work, never from the thread that
// runs the window. A command env without a facility (the headless host) shows no dialog.
class DialogFacility {
public:
    virtual ~DialogFacility() = default;
    virtual DialogOutcome show(const DialogRequest& request) = 0;
};

inline constexpr std::string_view kNoDialogFacility = "no dialog in the headless host";

// The commands: the chosen path as text, or null when cancelled. No command holds a gate guard
// while its dialog is open; those that take one release it before the dialog opens.
ApiResult<std::optional<std::string>> pick_docx_file(const CommandEnv& env);
ApiResult<std::optional<std::string>> pick_xlsx_file(const CommandEnv& env);
ApiResult<std::optional<std::string>> pick_data_directory(const CommandEnv& env);
ApiResult<std::optional<std::string>> pick_export_directory(const CommandEnv& env);
// Open the data root's backup folder; they wait for exclusive work under a shared guard but need
// no database, so they work while it is closed. The save dialog proposes backup_save_name(now).
ApiResult<std::optional<std::string>> pick_backup_file(const CommandEnv& env);
ApiResult<std::optional<std::string>> pick_backup_save_path(const CommandEnv& env);
// Need the open database (DATABASE_UNAVAILABLE, no dialog) for the settings' default export
// folder, resolved by resolve_default_export_directory; propose proposed_export_file_name.
ApiResult<std::optional<std::string>> pick_docx_save_path(const CommandEnv& env, std::string suggested_name);
ApiResult<std::optional<std::string>> pick_xlsx_save_path(const CommandEnv& env, std::string suggested_name);

// The suggestion trimmed of Unicode white space, cut to its first 120 code points with each of
// " * / : < > ? \ | replaced by _; then `default_name` when nothing is left, the text itself when
// it ends with `extension` (".docx"; ASCII case ignored), else the text with `extension` appended.
std::string proposed_export_file_name(std::string_view suggested, std::string_view extension,
                                      std::string_view default_name);

// The folder an export save dialog opens in: the trimmed configured folder, or `fallback` when
// that is empty, as the canonical path of an existing directory. EXPORT_DEFAULT_DIRECTORY_INVALID
// when the candidate is not absolute or not a folder, EXPORT_DEFAULT_DIRECTORY_UNAVAILABLE when
// it cannot be resolved or read.
ApiResult<std::filesystem::path> resolve_default_export_directory(std::string_view configured,
                                                                  const std::filesystem::path& fallback);

// "RAdadu备份_<seconds>.rmz"; a time before 1970 counts as 0 seconds.
std::string backup_save_name(std::int64_t unix_seconds);

// The command rows of this area, joined by the dispatcher.
std::span<const CommandEntry> dialog_commands();

}  // namespace kevrano::api
