#pragma once
// The Excel fill-in template: a fixed seven-part workbook, written beside its destination,
// read back and checked, then moved into place without ever replacing a file.
#include <string>
#include <string_view>
#include <vector>

#include "api/commands.hpp"
#include "api/import_records.hpp"
#include "platform/file_replace.hpp"

namespace kevrano::api {

inline constexpr std::uint64_t kExcelTemplateMaxBytes = 8388608;

// "A", …, "Z", "AA", … for the 1-based column number.
std::string column_letters(std::size_t column);
std::string write_template_sheet_xml(const std::vector<std::vector<std::string>>& rows);
// The seven (entry name, bytes) pairs of the package, in order.
std::vector<std::pair<std::string, std::string>> excel_template_parts();

ApiResult<void> verify_excel_import_template(const std::filesystem::path& path, platform::FileOps& ops);
ApiResult<ExcelTemplateResultApi> write_excel_import_template(std::string_view output_path,
                                                              platform::FileOps& ops = platform::system_file_ops());
ApiResult<ExcelTemplateResultApi> create_excel_import_template(const CommandEnv& env, std::string output_path);

}  // namespace kevrano::api
