/*
 * Implements the pick commands: a constant describes the dialog, run_pick has it shown on a pool
 * thread, and the outcome comes back as path text, null for a cancel, or an ApiError built from
 * that constant's codes and messages. The backup and export save commands first work out a
 * DialogPlace from application state; the others start with none. That place is complete, and the
 * guard used to compute it is gone, before run_pick is entered. The free functions for names and
 * folders decide what a save dialog proposes and where it opens, and the table at the end ties
 * command names to functions.
 */
#include "api/dialogs.hpp"

#include <exception>
#include <system_error>

#include "api/command_runner.hpp"
#include "api/commands.hpp"
#include "api/path_text.hpp"
#include "api/settings.hpp"
#include "base/result_macros.hpp"
#include "base/task_pools.hpp"
#include "base/unicode_text.hpp"
#include "db/clock.hpp"
#include "db/data_root.hpp"
#include "platform/positional_io.hpp"

namespace kevrano::api {

namespace {

// How one pick command describes its dialog and names its two failures.
struct PickCommand {
    // Besides selecting the dialog, this decides in run_pick how the result becomes text:
    // choose_folder takes the strict conversion, the other kinds the lossy one.
    DialogKind kind;
    std::string_view title;
    std::string_view filter_name;  // empty: no filter
    // Read only when filter_name is set.
    std::string_view filter_extension;
    // Reported when the chosen entry is not a path, and also when a chosen folder fails the strict
    // text conversion.
    std::string_view path_code;
    // A prefix: failure() appends the detail with no separator, so the text brings its own colon.
    std::string_view path_message;
    // Reported when the dialog did not complete, when there is no facility, and when the pool job
    // throws.
    std::string_view job_code;
    std::string_view job_message;
};

constexpr PickCommand kDocxFile{
    .kind = DialogKind::open_file,
    .title = "选择要导入的 Word 文档",
    .filter_name = "Word 文档",
    .filter_extension = "docx",
    .path_code = "DOCX_DIALOG_PATH_INVALID",
    .path_message = "无法读取所选文件路径：",
    .job_code = "DOCX_DIALOG_TASK_FAILED",
    .job_message = "Word 文件选择窗口未能正常完成：",
};
constexpr PickCommand kXlsxFile{
    .kind = DialogKind::open_file,
    .title = "选择要导入的 Excel 题库",
    .filter_name = "Excel 工作簿",
    .filter_extension = "xlsx",
    .path_code = "XLSX_DIALOG_PATH_INVALID",
    .path_message = "无法读取所选文件路径：",
    .job_code = "XLSX_DIALOG_TASK_FAILED",
    .job_message = "Excel 文件选择窗口未能正常完成：",
};
constexpr PickCommand kDataDirectory{
    .kind = DialogKind::choose_folder,
    .title = "选择空的数据目标文件夹",
    .filter_name = "",
    .filter_extension = "",
    .path_code = "DATA_MOVE_DIALOG_PATH_INVALID",
    .path_message = "无法读取目标文件夹路径：",
    .job_code = "DATA_MOVE_DIALOG_TASK_FAILED",
    .job_message = "目标文件夹选择窗口未能正常完成：",
};
constexpr PickCommand kExportDirectory{
    .kind = DialogKind::choose_folder,
    .title = "选择默认导出文件夹",
    .filter_name = "",
    .filter_extension = "",
    .path_code = "EXPORT_DIRECTORY_PATH_INVALID",
    .path_message = "无法读取导出文件夹路径：",
    .job_code = "EXPORT_DIRECTORY_DIALOG_FAILED",
    .job_message = "导出文件夹选择窗口未能正常完成：",
};

constexpr PickCommand kBackupFile{
    .kind = DialogKind::open_file,
    .title = "选择要检查或恢复的题库备份",
    .filter_name = "RAdadu备份",
    .filter_extension = "rmz",
    .path_code = "BACKUP_DIALOG_PATH_INVALID",
    .path_message = "无法读取备份文件路径：",
    .job_code = "BACKUP_DIALOG_TASK_FAILED",
    .job_message = "备份文件选择窗口未能正常完成：",
};
// Uses the same two codes as kBackupFile, so a caller telling the two dialogs apart has to know
// which command it sent.
constexpr PickCommand kBackupSavePath{
    .kind = DialogKind::save_file,
    .title = "选择完整备份保存位置",
    .filter_name = "RAdadu备份",
    .filter_extension = "rmz",
    .path_code = "BACKUP_DIALOG_PATH_INVALID",
    .path_message = "无法读取备份文件路径：",
    .job_code = "BACKUP_DIALOG_TASK_FAILED",
    .job_message = "备份保存窗口未能正常完成：",
};

// An export save dialog: its description and the name it proposes when the page suggests none.
struct ExportSaveCommand {
    PickCommand pick;
    // Must be lower case, because ends_with_ascii_folded folds only the name it is compared with.
    // The filter_extension inside pick is the same extension without the dot.
    std::string_view extension;  // with the dot, as the proposed name ends
    // Returned unchanged by proposed_export_file_name, so it has to end with the extension
    // already.
    std::string_view default_name;
};

constexpr ExportSaveCommand kDocxSavePath{
    .pick =
        {
            .kind = DialogKind::save_file,
            .title = "选择 Word 导出位置",
            .filter_name = "Word 文档",
            .filter_extension = "docx",
            .path_code = "DOCX_DIALOG_PATH_INVALID",
            .path_message = "无法读取导出文件路径：",
            .job_code = "DOCX_DIALOG_TASK_FAILED",
            .job_message = "Word 保存位置窗口未能正常完成：",
        },
    .extension = ".docx",
    .default_name = "未命名试卷.docx",
};
constexpr ExportSaveCommand kXlsxSavePath{
    .pick =
        {
            .kind = DialogKind::save_file,
            .title = "选择 Excel 导出位置",
            .filter_name = "Excel 工作簿",
            .filter_extension = "xlsx",
            .path_code = "XLSX_DIALOG_PATH_INVALID",
            .path_message = "无法读取导出文件路径：",
            .job_code = "XLSX_DIALOG_TASK_FAILED",
            .job_message = "Excel 保存位置窗口未能正常完成：",
        },
    .extension = ".xlsx",
    .default_name = "RAdadu.xlsx",
};

// The limit applies before the extension is appended: 120 kept code points plus ".docx" make a
// name of 125.
constexpr std::size_t kProposedNameLength = 120;  // code points kept of a suggested name

// Stands in for path_message when a folder was chosen but its path has no strict text form; no
// detail is appended.
constexpr std::string_view kUnsafeFolderText = "所选路径包含无法安全传给界面的字符，请换一个文件夹后重试。";

// Where a dialog opens and what it proposes; both absent for most dialogs.
struct DialogPlace {
    std::optional<std::filesystem::path> folder;
    std::optional<std::string> name;
};

// Copies the constant's views into owned strings and takes over the place, so the request depends
// on neither afterwards.
DialogRequest request_of(const PickCommand& pick, DialogPlace place) {
    DialogRequest request;
    request.kind = pick.kind;
    request.title = pick.title;
    // A folder dialog has an empty filter name, which leaves the filter absent instead of present
    // with empty strings.
    if (!pick.filter_name.empty())
        request.filter = DialogFilter{std::string(pick.filter_name), std::string(pick.filter_extension)};
    request.starting_folder = std::move(place.folder);
    request.proposed_name = std::move(place.name);
    return request;
}

ApiError failure(std::string_view code, std::string_view message, std::string_view detail) {
    std::string text(message);
    text.append(detail);
    return api_error(code, std::move(text));
}

// Turns a missing facility into an ordinary not_completed failure, so the headless host answers
// with the command's job_code and never dereferences null.
DialogOutcome show_dialog(DialogFacility* facility, const DialogRequest& request) {
    if (!facility)
        return std::unexpected(DialogFailure{DialogFailure::Kind::not_completed, std::string(kNoDialogFacility)});
    return facility->show(request);
}

// The dialog waits on the pool for blocking work so no command worker waits for the user.
ApiResult<std::optional<std::string>> run_pick(const CommandEnv& env, const PickCommand& pick, DialogPlace place = {}) {
    // The pool job captures this by reference. That holds because run_blocking hands back the
    // job's result, so this frame is still alive while the dialog is showing.
    const DialogRequest request = request_of(pick, std::move(place));
    DialogOutcome outcome;
    try {
        outcome = base::run_blocking([facility = env.app.get(), &request] { return show_dialog(facility, request); });
    } catch (const std::exception& e) {
        // An exception is folded into the same error as a dialog that did not complete, so callers
        // see one code for both.
        return std::unexpected(failure(pick.job_code, pick.job_message, e.what()));
    } catch (...) {
        // Something not derived from std::exception carries no text to quote, hence the fixed
        // detail.
        return std::unexpected(failure(pick.job_code, pick.job_message, "the dialog job ended abnormally"));
    }
    if (!outcome) {
        const bool unreadable = outcome.error().kind == DialogFailure::Kind::unreadable_entry;
        return std::unexpected(unreadable ? failure(pick.path_code, pick.path_message, outcome.error().detail)
                                          : failure(pick.job_code, pick.job_message, outcome.error().detail));
    }
    // Cancelling is a success with an empty value, not an error.
    if (!*outcome) return std::optional<std::string>();
    // Files and save targets return here and cannot be refused for their text. A folder goes on to
    // the strict conversion, which can refuse it.
    if (pick.kind != DialogKind::choose_folder) return std::optional<std::string>(path_text_lossy(**outcome));
    auto text = path_text_strict(**outcome);
    if (!text) return std::unexpected(api_error(pick.path_code, std::string(kUnsafeFolderText)));
    return std::optional<std::string>(std::move(*text));
}

// Opening picks an existing file and needs no proposed name; saving gets one built from the
// current time.
enum class BackupName { none, timestamped };

// A dialog stays open as long as the user likes. Commands that need the command gate take what
// they need under a shared guard and release it before the dialog opens: a guard held through
// the dialog would make a waiting exclusive command wait for the user, and every command that
// arrives after it with it.

DialogPlace backup_place(AppState& state, BackupName name) {
    // Covers the read of data_root below and ends with this function.
    const base::SharedGuard guard = acquire_shared_gate(state);
    DialogPlace place{db::data_root_layout(state.data_root).backup_dir, std::nullopt};
    // Whole seconds by integer division: 1700000000999 ms gives "RAdadu备份_1700000000.rmz", so two
    // dialogs opened within one second propose the same name.
    if (name == BackupName::timestamped) place.name = backup_save_name(db::now_unix_ms() / 1000);
    return place;
}  // guard released before the dialog opens

// Gathers everything an export save dialog needs while the database access is held, and returns it
// by value so nothing in the result depends on that access.
ApiResult<DialogPlace> export_place(AppState& state, const ExportSaveCommand& save, std::string_view suggested) {
    std::string name = proposed_export_file_name(suggested, save.extension, save.default_name);
    // Stays in scope to the end of the function, keeping the pool and data_root usable for the
    // lines below. A failure here returns before any dialog opens.
    ASSIGN_OR_RETURN(const auto access, acquire_database(state));
    ASSIGN_OR_RETURN(auto settings, load_settings(*access.database.pool));
    auto folder = resolve_default_export_directory(settings.default_export_directory,
                                                   db::data_root_layout(state.data_root).export_dir);
    // An unusable configured folder ends the command with its error; the data root's export folder
    // replaces only a blank setting, not a broken one.
    if (!folder) return std::unexpected(std::move(folder.error()));
    return DialogPlace{std::move(*folder), std::move(name)};
}  // guard and database released before the dialog opens

ApiResult<std::optional<std::string>> pick_export_save_path(const CommandEnv& env, const ExportSaveCommand& save,
                                                            std::string_view suggested) {
    ASSIGN_OR_RETURN(auto place, export_place(*env.state, save, suggested));
    return run_pick(env, save.pick, std::move(place));
}

// All nine characters are ASCII, so testing single bytes never hits part of a multi-byte UTF-8
// character.
constexpr bool is_reserved_in_file_names(char c) {
    return c == '"' || c == '*' || c == '/' || c == ':' || c == '<' || c == '>' || c == '?' || c == '\\' || c == '|';
}

// Folds A to Z in the text only, so the suffix must be given in lower case: "Report.DOCX" ends
// with ".docx", but a suffix ".DOCX" would match nothing.
bool ends_with_ascii_folded(std::string_view text, std::string_view suffix) {
    // Keeps the unsigned subtraction below from wrapping when the text is shorter than the suffix.
    if (text.size() < suffix.size()) return false;
    const std::string_view tail = text.substr(text.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        const char c = tail[i] >= 'A' && tail[i] <= 'Z' ? static_cast<char>(tail[i] - 'A' + 'a') : tail[i];
        if (c != suffix[i]) return false;
    }
    return true;
}

}  // namespace

// The place is computed as an argument, so the shared guard is released before run_pick starts.
// The save variant below relies on the same order.
ApiResult<std::optional<std::string>> pick_backup_file(const CommandEnv& env) {
    return run_pick(env, kBackupFile, backup_place(*env.state, BackupName::none));
}
ApiResult<std::optional<std::string>> pick_backup_save_path(const CommandEnv& env) {
    return run_pick(env, kBackupSavePath, backup_place(*env.state, BackupName::timestamped));
}
ApiResult<std::optional<std::string>> pick_docx_save_path(const CommandEnv& env, std::string suggested_name) {
    return pick_export_save_path(env, kDocxSavePath, suggested_name);
}
ApiResult<std::optional<std::string>> pick_xlsx_save_path(const CommandEnv& env, std::string suggested_name) {
    return pick_export_save_path(env, kXlsxSavePath, suggested_name);
}

std::string proposed_export_file_name(std::string_view suggested, std::string_view extension,
                                      std::string_view default_name) {
    const std::string_view trimmed = base::trim_unicode_white_space(suggested);
    std::string name;
    std::size_t kept = 0;
    for (const char c : trimmed) {
        // UTF-8 continuation bytes have the form 10xxxxxx; every other byte opens a code point and
        // is the one counted.
        const bool starts_code_point = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        // Stops at the first byte of code point 121, before storing it, so the cut never splits a
        // character.
        if (starts_code_point && ++kept > kProposedNameLength) break;
        name.push_back(is_reserved_in_file_names(c) ? '_' : c);
    }
    // Each byte taken from the trimmed text yields one byte here, so the name is empty only when
    // the suggestion was blank.
    if (name.empty()) return std::string(default_name);
    // With ".docx", "a/b:c" becomes "a_b_c.docx", while "Final.DOCX" is kept as it is.
    if (!ends_with_ascii_folded(name, extension)) name.append(extension);
    return name;
}

ApiResult<std::filesystem::path> resolve_default_export_directory(std::string_view configured,
                                                                  const std::filesystem::path& fallback) {
    namespace fs = std::filesystem;
    const std::string_view trimmed = base::trim_unicode_white_space(configured);
    // The fallback passes through the same checks as a configured folder, so it too must be
    // absolute and exist.
    const fs::path candidate = trimmed.empty() ? fallback : fs::path(trimmed);
    constexpr std::string_view kInvalid = "EXPORT_DEFAULT_DIRECTORY_INVALID";
    constexpr std::string_view kUnavailable = "EXPORT_DEFAULT_DIRECTORY_UNAVAILABLE";
    // Tested before canonical(), which would otherwise resolve a relative path against the
    // process's current directory.
    if (!candidate.is_absolute())
        return std::unexpected(api_error(kInvalid, "设置中的默认导出目录不是完整绝对路径，请到系统设置中重新选择。"));
    std::error_code error;
    // Resolves symbolic links and needs the path to exist; a missing folder is reported as
    // unavailable and not created.
    fs::path canonical = fs::canonical(candidate, error);
    if (error)
        return std::unexpected(
            failure(kUnavailable, "设置中的默认导出目录当前不可用，请到系统设置中重新选择：",
                    platform::explain_file_fault(candidate.string(), error)));
    const fs::file_status status = fs::status(canonical, error);
    if (error)
        return std::unexpected(failure(kUnavailable, "无法读取设置中的默认导出目录：",
                                       platform::explain_file_fault(canonical.string(), error)));
    // A path that resolves but names a file gets the invalid code, unlike one that cannot be
    // resolved or read.
    if (!fs::is_directory(status))
        return std::unexpected(api_error(kInvalid, "设置中的默认导出位置不是文件夹，请到系统设置中重新选择。"));
    return canonical;
}

// Clamps negative input, so -5 gives "RAdadu备份_0.rmz" and no minus sign enters the name.
std::string backup_save_name(std::int64_t unix_seconds) {
    return "RAdadu备份_" + std::to_string(unix_seconds < 0 ? 0 : unix_seconds) + ".rmz";
}

// This and the three commands after it pass no place: they read no settings or data root and take
// no guard of their own.
ApiResult<std::optional<std::string>> pick_docx_file(const CommandEnv& env) { return run_pick(env, kDocxFile); }
ApiResult<std::optional<std::string>> pick_xlsx_file(const CommandEnv& env) { return run_pick(env, kXlsxFile); }
ApiResult<std::optional<std::string>> pick_data_directory(const CommandEnv& env) {
    return run_pick(env, kDataDirectory);
}
ApiResult<std::optional<std::string>> pick_export_directory(const CommandEnv& env) {
    return run_pick(env, kExportDirectory);
}

// ---- command table ----------------------------------------------------------------------------

namespace {

// A row names an argument only where its function takes a parameter besides the env.
constexpr CommandEntry kRows[] = {
    {"pick_backup_file", &run_command<&pick_backup_file>},
    {"pick_backup_save_path", &run_command<&pick_backup_save_path>},
    {"pick_data_directory", &run_command<&pick_data_directory>},
    {"pick_docx_file", &run_command<&pick_docx_file>},
    {"pick_docx_save_path", &run_command<&pick_docx_save_path, "suggestedName">},
    {"pick_export_directory", &run_command<&pick_export_directory>},
    {"pick_xlsx_file", &run_command<&pick_xlsx_file>},
    {"pick_xlsx_save_path", &run_command<&pick_xlsx_save_path, "suggestedName">},
};

}  // namespace

// The span points at a constant with static storage, so it stays valid for the whole run.
std::span<const CommandEntry> dialog_commands() { return kRows; }

}  // namespace kevrano::api
