#pragma once
// The blocking job of an Excel import: one sheet read into plain question rows below its header,
// with the counts and warnings the page shows. Nothing is looked up or interpreted.
#include <string>
#include <string_view>
#include <vector>

#include "api/import_records.hpp"

namespace kevrano::api {

inline constexpr std::size_t kXlsxMaxColumns = 128;
inline constexpr std::size_t kXlsxMaxLoadedRows = 5000;
inline constexpr std::size_t kTagNameMaxChars = 80;

struct PreparedExcelImport {
    std::string source_file_name;
    std::string source_bytes;
    ExcelImportAnalysisApi analysis;
};

// "(未填写)" and its variants count as nothing.
std::string clean_answer_text(std::string_view text);
std::vector<std::string> parse_option_lines(std::string_view text);
std::vector<std::string> split_tag_names(std::string_view text);

ApiResult<PreparedExcelImport> read_excel_import(const ExcelImportRequestApi& request);

}  // namespace kevrano::api
