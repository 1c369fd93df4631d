/*
 * Opens a workbook far enough to list its sheets and suggest one to import. inspect_excel_file
 * checks the source, opens the workbook over its bytes, collects the names and chooses among them,
 * stopping at the first error. header_key is the shared comparison form, used here for sheet names
 * and by the header search for column titles.
 */
#include "api/excel_import/inspection.hpp"

#include <algorithm>

#include "api/blocking_job.hpp"
#include "api/excel_import/source.hpp"
#include "base/name_key.hpp"
#include "base/result_macros.hpp"
#include "base/unicode_text.hpp"

namespace kevrano::api {

std::string header_key(std::string_view text) {
    // NFKC has already turned the full-width colon into ":".
    std::string key = base::remove_unicode_white_space(base::nfkc_lower_each_code_point(text));
    // Comes after NFKC so that full-width "－" and "＿" are removed as well: "Question＿Type："
    // becomes "questiontype". Erasing single bytes cannot harm other characters, as UTF-8 uses
    // ASCII bytes for ASCII alone.
    std::erase_if(key, [](char c) { return c == '-' || c == ':' || c == '_'; });
    return key;
}

ApiResult<base::xlsx::Workbook> open_xlsx_workbook(base::ByteView bytes) {
    auto workbook = base::xlsx::Workbook::open(bytes);
    // Tested before the general failure, so that this case reports the limits instead of the
    // reader's message.
    if (!workbook && workbook.error().kind == base::xlsx::XlsxErrorKind::shared_strings_over_limit)
        return std::unexpected(api_error(
            "XLSX_SHARED_STRINGS_TOO_LARGE",
            "Excel 文件的共享文本超过安全上限（最多 " + std::to_string(base::xlsx::kMaxSharedStrings) + " 项、" +
                std::to_string(base::xlsx::kMaxSharedStringBytes / 1048576) + " MB），已停止读取。"));
    if (!workbook) return std::unexpected(api_error("XLSX_OPEN_FAILED", "Excel 工作簿无法打开：" + workbook.error().message));
    return std::move(*workbook);
}

ApiResult<std::vector<std::string>> collect_sheet_names(const base::xlsx::Workbook& workbook) {
    std::vector<std::string> names;
    for (const auto& sheet : workbook.sheets()) names.push_back(sheet.name);
    if (names.empty() || names.size() > kXlsxMaxSheets)
        return std::unexpected(api_error("XLSX_SHEET_COUNT_INVALID",
                                         "Excel 工作表数量必须在 1 到 " + std::to_string(kXlsxMaxSheets) + " 之间。"));
    return names;
}

std::string choose_default_sheet(const std::vector<std::string>& names) {
    // Compared as a key, so "题 库" or "题-库" also matches; the first match is returned in its
    // original spelling.
    const auto found = std::ranges::find_if(names, [](const std::string& name) { return header_key(name) == "题库"; });
    if (found != names.end()) return *found;
    // The empty case does not arise from inspect_excel_file, where collect_sheet_names has already
    // refused an empty list.
    return names.empty() ? std::string("题库") : names.front();
}

ApiResult<ExcelWorkbookInspectionApi> inspect_excel_file(std::string_view path) {
    ASSIGN_OR_RETURN(XlsxSource source, check_xlsx_source(path));
    ASSIGN_OR_RETURN(const auto workbook, open_xlsx_workbook(base::as_bytes(source.bytes)));
    ASSIGN_OR_RETURN(auto names, collect_sheet_names(workbook));
    // chosen is a copy, made before names is moved into the result.
    std::string chosen = choose_default_sheet(names);
    return ExcelWorkbookInspectionApi{std::move(source.source_path), std::move(source.file_name), source.bytes.size(),
                                      std::move(names), std::move(chosen)};
}

ApiResult<ExcelWorkbookInspectionApi> inspect_excel_workbook(const CommandEnv& env, std::string input_path) {
    // guard is held until run_blocking_job has returned, so the shared gate covers the whole
    // inspection.
    const auto guard = acquire_shared_gate(*env.state);
    return run_blocking_job("XLSX_INSPECTION_TASK_FAILED", "Excel 检查任务未能正常完成：",
                            [path = std::move(input_path)] { return inspect_excel_file(path); });
}

}  // namespace kevrano::api
