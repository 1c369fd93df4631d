#pragma once
// An Excel workbook chosen on the page: the path and file checked, the file read whole, and the
// bytes checked as a ZIP package before any reader sees them.
#include <cstdint>
#include <string>
#include <string_view>

#include "api/error.hpp"

namespace kevrano::api {

inline constexpr std::uint64_t kXlsxSourceByteLimit = 104857600;

struct XlsxSource {
    std::string source_path;
    std::string file_name;
    std::string bytes;
};

ApiResult<XlsxSource> check_xlsx_source(std::string_view path);

}  // namespace kevrano::api
