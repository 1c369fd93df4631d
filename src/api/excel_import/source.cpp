/*
 * Checks an Excel file chosen for import and reads it whole into memory. The checks go from cheap
 * to costly: the path text, the extension, the kind and size of the entry, then the bytes and
 * their archive structure. The first failure returns its own error, and nothing is written.
 */
#include "api/excel_import/source.hpp"

#include "api/excel_import/archive.hpp"
#include "base/result_macros.hpp"
#include "base/unicode_text.hpp"
#include "platform/safe_files.hpp"

namespace kevrano::api {
namespace {

ApiError source_size_invalid() {
    return api_error("XLSX_SOURCE_SIZE_INVALID", "Excel 文件必须大于 0 字节且不超过 100 MB。");
}

}  // namespace

ApiResult<XlsxSource> check_xlsx_source(std::string_view path_text) {
    const std::string path(base::path_argument(path_text));
    if (path.empty() || !path.starts_with('/'))
        return std::unexpected(validation_error("Excel 导入文件必须使用非空的绝对路径。"));
    if (!has_xlsx_extension(path)) return std::unexpected(validation_error("题库 Excel 导入只接受 .xlsx 文件。"));
    const auto entry = platform::inspect_entry(path);
    if (!entry) return std::unexpected(io_error("XLSX_SOURCE_UNAVAILABLE", "Excel 文件不存在或无法访问：", entry.error()));
    if (entry->kind != platform::EntryKind::regular)
        return std::unexpected(api_error("XLSX_SOURCE_UNSAFE", "所选 Excel 来源不是安全的真实文件。"));
    if (entry->size == 0 || entry->size > kXlsxSourceByteLimit) return std::unexpected(source_size_invalid());
    // The resolved path is used from here on, so the file name and path returned are those of the
    // file itself.
    const auto canonical = platform::final_path_of_file(path);
    if (!canonical) return std::unexpected(io_error("XLSX_SOURCE_UNAVAILABLE", "无法定位 Excel 文件：", canonical.error()));
    // One byte over the limit is requested: getting 104857601 bytes proves the file is too large
    // without reading further. The size is tested again because the file may have changed since it
    // was inspected.
    auto bytes = platform::read_file_prefix(*canonical, kXlsxSourceByteLimit + 1);
    if (!bytes) return std::unexpected(io_error("XLSX_SOURCE_READ_FAILED", "无法读取 Excel 文件：", bytes.error().code));
    if (bytes->empty() || bytes->size() > kXlsxSourceByteLimit) return std::unexpected(source_size_invalid());
    RETURN_IF_ERROR(check_xlsx_archive(base::as_bytes(*bytes)));
    std::string file_name = canonical->filename().string();
    if (file_name.empty() || !base::is_valid_utf8(file_name))
        return std::unexpected(validation_error("Excel 文件名包含无法安全保存的字符。"));
    return XlsxSource{base::to_utf8_lossy(canonical->string()), std::move(file_name), std::move(*bytes)};
}

}  // namespace kevrano::api
