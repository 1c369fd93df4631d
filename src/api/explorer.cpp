/*
 * Resolves a data folder or an exported file, looks up the program that opens it, and hands both
 * to a launcher as a launch plan. The command functions near the end take the launcher from the
 * env and delegate to the _with functions, which go in order: resolve the location, check the
 * program, build the plan, start it. A failed step returns its ApiError at once, so nothing is
 * started after a refusal. No state is kept here; the data-folder command reads the data root from
 * the command state under the shared gate.
 */
#include "api/explorer.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "api/command_runner.hpp"
#include "api/commands.hpp"
#include "api/path_text.hpp"
#include "api/state.hpp"
#include "base/result_macros.hpp"
#include "base/unicode_text.hpp"
#include "db/data_root.hpp"
#include "platform/desktop.hpp"
#include "platform/file_manager.hpp"
#include "platform/positional_io.hpp"
#include "platform/safe_files.hpp"

namespace kevrano::api {

namespace fs = std::filesystem;

namespace {

using platform::EntryKind;

constexpr std::string_view kOpenFolderFailed = "DATA_DIRECTORY_OPEN_FAILED";
constexpr std::string_view kOpenFileFailed = "PAPER_EXPORT_OPEN_FAILED";
constexpr std::string_view kRevealFailed = "PAPER_EXPORT_REVEAL_FAILED";
// Unavailable means the file could not be inspected or resolved; unsafe means it was reached but
// is no regular file or resolves to another extension.
constexpr std::string_view kFileUnavailable = "PAPER_EXPORT_FILE_UNAVAILABLE";
constexpr std::string_view kFileUnsafe = "PAPER_EXPORT_FILE_UNSAFE";

std::unexpected<ApiError> refuse(std::string_view code, std::string_view message) {
    return std::unexpected(api_error(code, std::string(message)));
}

// The head should end in a colon, because the explanation is appended to it directly.
std::unexpected<ApiError> refuse(std::string_view code, std::string_view head, const std::error_code& error) {
    return std::unexpected(api_error(code, std::string(head) + platform::explain_file_fault(code, error)));
}

const OpenerTexts& texts() { return opener_texts(platform::kThisDesktop); }

// The extension as the last name of the path carries it: after its last dot, none for a
// name that only starts with a dot; trailing separators do not count.
std::optional<std::string_view> extension_of(std::string_view path) {
    while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is the name.
    const std::string_view name = path.substr(path.rfind('/') + 1);
    const std::size_t dot = name.rfind('.');
    // "/out/a.tar.docx" gives "docx", ".docx" gives none because its dot is at 0, and "a." gives
    // an empty extension rather than none.
    if (name == ".." || dot == std::string_view::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

// Folds ASCII letters by hand, so the locale has no say: "/out/Plan.DOCX" passes, "/out/plan.doc"
// does not.
bool is_export_extension(std::string_view path) {
    const auto extension = extension_of(path);
    if (!extension || !base::is_valid_utf8(*extension)) return false;
    std::string folded(*extension);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return folded == "docx" || folded == "xlsx";
}

// open_data_directory's own lookup: links are followed, the target must be a regular file.
ApiResult<fs::path> folder_opener_program() {
    const auto program = platform::locate_program(platform::kOpenerProgram);
    if (!program) return refuse(kOpenFolderFailed, texts().no_program);
    // The target is judged but the path is returned as found, so a link to a regular file is
    // accepted here, while file_manager_program refuses it. A failed inspection and a wrong kind
    // share one message.
    const auto target = platform::inspect_target(*program);
    if (!target || target->kind != EntryKind::regular) return refuse(kOpenFolderFailed, texts().program_unusable);
    return *program;
}

// inspect_entry judges the entry itself, so a link standing in place of the data folder is refused
// even if it leads to a directory.
ApiResult<void> check_data_directory(const fs::path& folder) {
    const auto entry = platform::inspect_entry(folder);
    if (!entry) return refuse(kOpenFolderFailed, "无法检查数据目录：", entry.error());
    if (entry->kind != EntryKind::directory) return refuse(kOpenFolderFailed, "要打开的位置不是安全的真实目录。");
    return {};
}

ApiResult<void> start(const platform::Launcher& launch, const platform::LaunchPlan& plan, std::string_view code,
                      Opening opening, const fs::path& location) {
    if (auto started = launch(plan); !started)
        return std::unexpected(
            api_error(code, opening_failure_text(platform::kThisDesktop, opening, location, started.error())));
    return {};
}

// The folder of the file through xdg-open, when that program passes the checks.
std::optional<platform::ProgramCall> open_folder_of(const fs::path& file) {
    // The opener's refusal is dropped here; when gdbus is refused too, reveal_plan reports that
    // error instead.
    auto opener = file_manager_program(kRevealFailed, platform::kOpenerProgram);
    if (!opener) return std::nullopt;
    return platform::open_location_call(*opener, file.parent_path());
}

// With both programs the plan shows the item and keeps the folder as fallback; with gdbus alone it
// has no fallback; with the opener alone, opening the folder becomes the main call. With neither,
// the gdbus refusal is returned.
ApiResult<platform::LaunchPlan> reveal_plan(const fs::path& file) {
    auto gdbus = file_manager_program(kRevealFailed, platform::kDbusProgram);
    auto folder_call = open_folder_of(file);
    if (gdbus) return platform::LaunchPlan{platform::show_item_call(*gdbus, file), std::move(folder_call)};
    if (folder_call) return platform::LaunchPlan{std::move(*folder_call), std::nullopt};
    return std::unexpected(std::move(gdbus.error()));
}

}  // namespace

// The path is joined from the matching entry of a fixed list, not from the caller's text, so
// "../x" is refused. " export " is trimmed and gives data_root/export.
ApiResult<fs::path> data_directory_path(const fs::path& data_root, std::string_view component) {
    const std::string_view name = base::trim_unicode_white_space(component);
    if (name == "root") return data_root;
    for (std::string_view folder : db::kDataRootFolders) {
        if (name == folder) return data_root / folder;
    }
    return refuse("VALIDATION_ERROR", "要打开的数据目录类型无效。");
}

// The text checks come first, so an empty, relative or wrongly named path is refused before the
// file system is asked.
ApiResult<fs::path> validate_exported_file_path(std::string_view text) {
    const std::string_view trimmed = base::path_argument(text);
    if (trimmed.empty() || !fs::path(trimmed).is_absolute()) {
        return refuse("VALIDATION_ERROR", "导出文件必须使用非空的绝对路径。");
    }
    if (!is_export_extension(trimmed)) return refuse("VALIDATION_ERROR", "只能打开已导出的 .docx 或 .xlsx 文件。");
    const fs::path path(trimmed);
    const auto entry = platform::inspect_entry(path);
    if (!entry) return refuse(kFileUnavailable, "导出文件不存在或无法访问：", entry.error());
    if (entry->kind != EntryKind::regular) {
        return refuse(kFileUnsafe, "要打开的位置不是安全的普通文件。");
    }
    auto canonical = platform::final_path_of_file(path);
    if (!canonical) return refuse(kFileUnavailable, "无法解析导出文件路径：", canonical.error());
    // The extension is tested again because the resolved path, not the text given, is what the
    // callers hand to the opener.
    if (!is_export_extension(canonical->native())) {
        return refuse(kFileUnsafe, "导出文件解析后的类型不是 .docx 或 .xlsx。");
    }
    return std::move(*canonical);
}

// Both tables are static, so the returned reference stays valid after the call. The desktop is a
// parameter, so either wording can be had on either system.
const OpenerTexts& opener_texts(platform::Desktop desktop) {
    static constexpr OpenerTexts kWindows{"无法确定 Windows 系统目录，因此没有启动文件资源管理器。",
                                          "Windows 文件资源管理器程序不存在或无法访问。",
                                          "无法检查 Windows 文件资源管理器：",
                                          "Windows 文件资源管理器程序不存在或不是安全的普通文件。"};
    static constexpr OpenerTexts kLinux{"没有找到打开文件夹的程序，因此没有启动文件管理器。",
                                        "打开文件夹的程序不存在或无法访问。", "无法检查打开文件夹的程序：",
                                        "打开文件夹的程序不存在或不是安全的普通文件。"};
    return desktop == platform::Desktop::windows ? kWindows : kLinux;
}

// Windows names Explorer and passes on the system's reason; Linux names what was being opened and
// where it is, which is what the teacher can act on, and leaves out the opener's exit status.
std::string opening_failure_text(platform::Desktop desktop, Opening opening, const fs::path& location,
                                 const std::error_code& error) {
    if (desktop == platform::Desktop::windows) {
        const std::string_view head = opening == Opening::data_folder ? "无法打开 Windows 文件资源管理器："
                                      : opening == Opening::file      ? "无法通过 Windows 文件资源管理器打开导出文件："
                                                                      : "无法在 Windows 文件资源管理器中定位导出文件：";
        return std::string(head) + error.message();
    }
    switch (opening) {
        case Opening::data_folder:
            return "无法在文件管理器中打开这个文件夹，它位于 " + path_text_lossy(location) + "。";
        // For /out/a.docx the message names a.docx and gives /out as its folder.
        case Opening::file:
            return "无法打开“" + path_text_lossy(location.filename()) + "”，文件已保存在 " +
                   path_text_lossy(location.parent_path()) + "。";
        // Leaves for the return below the switch, which also covers a value outside the enum.
        case Opening::file_folder:
            break;
    }
    return "无法打开所在文件夹，文件已保存在 " + path_text_lossy(location) + "。";
}

// The caller passes its own code, so one lookup serves both opening and revealing.
ApiResult<fs::path> file_manager_program(std::string_view code, std::string_view name) {
    auto program = platform::locate_program(name);
    if (!program) return refuse(code, texts().no_program);
    const auto entry = platform::inspect_entry(*program);
    if (!entry) return refuse(code, texts().check_failed, entry.error());
    if (entry->kind != EntryKind::regular) return refuse(code, texts().not_regular);
    return std::move(*program);
}

// The opener is looked up last, so a bad component or folder is reported even where no opener is
// installed.
ApiResult<void> open_data_directory_with(const platform::Launcher& launch, const fs::path& data_root,
                                         std::string_view component) {
    ASSIGN_OR_RETURN(auto folder, data_directory_path(data_root, component));
    if (auto checked = check_data_directory(folder); !checked) return checked;
    auto opener = folder_opener_program();
    if (!opener) return std::unexpected(std::move(opener.error()));
    const platform::LaunchPlan plan{platform::open_location_call(*opener, folder), std::nullopt};
    return start(launch, plan, kOpenFolderFailed, Opening::data_folder, folder);
}

ApiResult<void> open_exported_file_with(const platform::Launcher& launch, std::string_view path) {
    ASSIGN_OR_RETURN(auto file, validate_exported_file_path(path));
    auto opener = file_manager_program(kOpenFileFailed, platform::kOpenerProgram);
    if (!opener) return std::unexpected(std::move(opener.error()));
    const platform::LaunchPlan plan{platform::open_location_call(*opener, file), std::nullopt};
    return start(launch, plan, kOpenFileFailed, Opening::file, file);
}

ApiResult<void> reveal_exported_file_with(const platform::Launcher& launch, std::string_view path) {
    ASSIGN_OR_RETURN(auto file, validate_exported_file_path(path));
    auto plan = reveal_plan(file);
    if (!plan) return std::unexpected(std::move(plan.error()));
    return start(launch, *plan, kRevealFailed, Opening::file_folder, file);
}

ApiResult<void> open_data_directory(const CommandEnv& env, std::string component) {
    // The guard is a named variable so that it lives until the launch call has returned; a
    // discarded temporary would release the gate at once.
    const auto guard = acquire_shared_gate(*env.state);
    return open_data_directory_with(env.launch, env.state->data_root, component);
}

// Reads nothing from env.state, so it needs no guard; the location comes whole from the request.
ApiResult<void> open_exported_file(const CommandEnv& env, std::string path) {
    return open_exported_file_with(env.launch, path);
}

ApiResult<void> reveal_exported_file(const CommandEnv& env, std::string path) {
    return reveal_exported_file_with(env.launch, path);
}

// ---- command table ----------------------------------------------------------------------------

namespace {

constexpr CommandEntry kRows[] = {
    {"open_data_directory", &run_command<&open_data_directory, "component">},
    {"open_exported_file", &run_command<&open_exported_file, "path">},
    {"reveal_exported_file", &run_command<&reveal_exported_file, "path">},
};

}  // namespace

// The span points into kRows, whose static storage outlives the call.
std::span<const CommandEntry> explorer_commands() { return kRows; }

}  // namespace kevrano::api
