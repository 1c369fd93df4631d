#pragma once
// Native file and folder dialogs as commands see them: the description of one dialog, the
// facility through which the desktop shell shows it, and the pick commands that need nothing
// but the facility.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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

// The commands: the chosen path as text, or null when cancelled. None holds a gate guard.
ApiResult<std::optional<std::string>> pick_docx_file(const CommandEnv& env);
ApiResult<std::optional<std::string>> pick_xlsx_file(const CommandEnv& env);
ApiResult<std::optional<std::string>> pick_data_directory(const CommandEnv& env);
ApiResult<std::optional<std::string>> pick_export_directory(const CommandEnv& env);

// Path bytes as text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string path_text_lossy(const std::filesystem::path& path);
// Path bytes as text, or nothing when they are not valid UTF-8.
std::optional<std::string> path_text_strict(const std::filesystem::path& path);

}  // namespace kevrano::api
