#pragma once
// A workbook's sheets as the page offers them before an import, and the key by which header
// titles and sheet names are compared.
#include <string>
#include <string_view>
#include <vector>

#include "api/commands.hpp"
#include "api/import_records.hpp"
#include "base/xlsx/workbook.hpp"

namespace kevrano::api {

inline constexpr std::size_t kXlsxMaxSheets = 20;

// NFKC, full lower-casing, then white space and "-", ":", "_", "：" dropped.
std::string header_key(std::string_view text);

ApiResult<base::xlsx::Workbook> open_xlsx_workbook(base::ByteView bytes);
ApiResult<std::vector<std::string>> collect_sheet_names(const base::xlsx::Workbook& workbook);
std::string choose_default_sheet(const std::vector<std::string>& names);

ApiResult<ExcelWorkbookInspectionApi> inspect_excel_file(std::string_view path);
ApiResult<ExcelWorkbookInspectionApi> inspect_excel_workbook(const CommandEnv& env, std::string input_path);

}  // namespace kevrano::api
