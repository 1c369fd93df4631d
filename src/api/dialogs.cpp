#include "api/dialogs.hpp"

#include <exception>

#include "api/commands.hpp"
#include "lib/runtime.hpp"

namespace kevrano::api {

namespace {

// How one pick command describes its dialog and names its two failures.
struct PickCommand {
    DialogKind kind;
    std::string_view title;
    std::string_view filter_name;  // empty: no filter
    std::string_view filter_extension;
    std::string_view path_code;
    std::string_view path_message;
    std::string_view job_code;
    std::string_view job_message;
};

constexpr PickCommand kDocxFile{DialogKind::open_file,        "选择要导入的 Word 文档",
                                "Word 文档",                   "docx",
                                "DOCX_DIALOG_PATH_INVALID",    "无法读取所选文件路径：",
                                "DOCX_DIALOG_TASK_FAILED",     "Word 文件选择窗口未能正常完成："};
constexpr PickCommand kXlsxFile{DialogKind::open_file,        "选择要导入的 Excel 题库",
                                "Excel 工作簿",                "xlsx",
                                "XLSX_DIALOG_PATH_INVALID",    "无法读取所选文件路径：",
                                "XLSX_DIALOG_TASK_FAILED",     "Excel 文件选择窗口未能正常完成："};
constexpr PickCommand kDataDirectory{DialogKind::choose_folder,     "选择空的数据目标文件夹",
                                     "",                            "",
                                     "DATA_MOVE_DIALOG_PATH_INVALID", "无法读取目标文件夹路径：",
                                     "DATA_MOVE_DIALOG_TASK_FAILED",  "目标文件夹选择窗口未能正常完成："};
constexpr PickCommand kExportDirectory{DialogKind::choose_folder,       "选择默认导出文件夹",
                                       "",                              "",
                                       "EXPORT_DIRECTORY_PATH_INVALID", "无法读取导出文件夹路径：",
                                       "EXPORT_DIRECTORY_DIALOG_FAILED", "导出文件夹选择窗口未能正常完成："};

constexpr std::string_view kUnsafeFolderText = "所选路径包含无法安全传给界面的字符，请换一个文件夹后重试。";

DialogRequest request_of(const PickCommand& pick) {
    DialogRequest request;
    request.kind = pick.kind;
    request.title = pick.title;
    if (!pick.filter_name.empty())
        request.filter = DialogFilter{std::string(pick.filter_name), std::string(pick.filter_extension)};
    return request;
}

ApiError failure(std::string_view code, std::string_view message, std::string_view detail) {
    std::string text(message);
    text.append(detail);
    return api_error_with_message(code, std::move(text));
}

DialogOutcome show_dialog(DialogFacility* facility, const DialogRequest& request) {
    if (!facility) return std::unexpected(DialogFailure{DialogFailure::Kind::not_completed, std::string(kNoDialogFacility)});
    return facility->show(request);
}

// The dialog waits on the pool for blocking work so no command worker waits for the user.
ApiResult<std::optional<std::string>> run_pick(const CommandEnv& env, const PickCommand& pick) {
    const DialogRequest request = request_of(pick);
    DialogOutcome outcome;
    try {
        outcome = lib::run_blocking([facility = env.app.get(), &request] { return show_dialog(facility, request); });
    } catch (const std::exception& e) {
        return std::unexpected(failure(pick.job_code, pick.job_message, e.what()));
    } catch (...) {
        return std::unexpected(failure(pick.job_code, pick.job_message, "the dialog job ended abnormally"));
    }
    if (!outcome) {
        const bool unreadable = outcome.error().kind == DialogFailure::Kind::unreadable_entry;
        return std::unexpected(unreadable ? failure(pick.path_code, pick.path_message, outcome.error().detail)
                                          : failure(pick.job_code, pick.job_message, outcome.error().detail));
    }
    if (!*outcome) return std::optional<std::string>();
    if (pick.kind != DialogKind::choose_folder) return std::optional<std::string>(path_text_lossy(**outcome));
    auto text = path_text_strict(**outcome);
    if (!text) return std::unexpected(new_api_error(pick.path_code, kUnsafeFolderText));
    return std::optional<std::string>(std::move(*text));
}

// Length of the valid UTF-8 sequence at `at`, or of its longest valid prefix negated (at least
// one byte is consumed either way), so an invalid sequence is replaced once, not per byte.
int utf8_sequence(std::string_view s, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    int length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return -1;
    }
    for (int k = 1; k < length; ++k) {
        if (at + k >= s.size()) return -k;
        const unsigned char next = byte(at + k);
        const unsigned char lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
        if (next < lo || next > hi) return -k;
    }
    return length;
}

}  // namespace

ApiResult<std::optional<std::string>> pick_docx_file(const CommandEnv& env) { return run_pick(env, kDocxFile); }
ApiResult<std::optional<std::string>> pick_xlsx_file(const CommandEnv& env) { return run_pick(env, kXlsxFile); }
ApiResult<std::optional<std::string>> pick_data_directory(const CommandEnv& env) {
    return run_pick(env, kDataDirectory);
}
ApiResult<std::optional<std::string>> pick_export_directory(const CommandEnv& env) {
    return run_pick(env, kExportDirectory);
}

std::string path_text_lossy(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const int n = utf8_sequence(bytes, at);
        if (n > 0) out.append(bytes, at, static_cast<std::size_t>(n));
        else out.append("\xEF\xBF\xBD");
        at += static_cast<std::size_t>(n > 0 ? n : -n);
    }
    return out;
}

std::optional<std::string> path_text_strict(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    for (std::size_t at = 0; at < bytes.size();) {
        const int n = utf8_sequence(bytes, at);
        if (n < 0) return std::nullopt;
        at += static_cast<std::size_t>(n);
    }
    return bytes;
}

}  // namespace kevrano::api
