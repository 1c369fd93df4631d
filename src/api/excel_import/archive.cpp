/*
 * Decides from a ZIP's records whether it may be read as a workbook. check_xlsx_archive opens the
 * archive, bounds the record count, then walks the entries once, gathering normalised names in a
 * set and adding up unpacked sizes. Repeats and required parts are judged on those normalised
 * names, so two spellings of one path count as the same part. The first failed check ends the walk
 * with its own error code.
 */
#include "api/excel_import/archive.hpp"

#include <set>
#include <vector>

#include "base/unicode_text.hpp"
#include "base/zip/zip_reader.hpp"
#include "platform/fault_log.hpp"

namespace kevrano::api {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Where the leading drive ("C:") or UNC ("\\server\share") prefix and the root end.
std::size_t skip_prefix_and_root(std::string_view name) {
    std::size_t at = 0;
    // For "\\server\share\a" the first pass stops after "server" and steps over the separator, the
    // second stops after "share"; the loop at the end then skips the root, leaving "a". A drive
    // needs no root: "C:a" also leaves "a".
    if (name.size() >= 2 && is_separator(name[0]) && is_separator(name[1])) {
        at = 2;
        for (int component = 0; component < 2 && at <= name.size(); ++component) {
            while (at < name.size() && !is_separator(name[at])) ++at;
            if (component == 0 && at < name.size()) ++at;
        }
    } else if (name.size() >= 2 && name[1] == ':' &&
               ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
        at = 2;
    }
    while (at < name.size() && is_separator(name[at])) ++at;
    return at;
}

}  // namespace

bool has_xlsx_extension(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view extension = name.substr(dot + 1);
    return base::is_valid_utf8(extension) && ascii_iequals(extension, "xlsx");
}

// A trailing separator vanishes, so "xl/" and "xl" give the same name, and "/" gives an empty name
// rather than a refusal.
std::optional<std::string> normalize_xlsx_entry_name(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    std::vector<std::string_view> kept;
    std::size_t at = skip_prefix_and_root(name);
    while (at < name.size()) {
        std::size_t end = at;
        while (end < name.size() && !is_separator(name[end])) ++end;
        const std::string_view component = name.substr(at, end - at);
        // May land one past the end after the last component, which the loop condition takes as
        // finished.
        at = end + 1;
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            // Nothing is left to take back, so the path would climb above the archive's root:
            // "xl/../a.xml" becomes "a.xml", but "xl/../../a.xml" is refused.
            if (kept.empty()) return std::nullopt;
            kept.pop_back();
            continue;
        }
        kept.push_back(component);
    }
    std::string out;
    for (const auto component : kept) {
        if (!out.empty()) out += '/';
        out += component;
    }
    return out;
}

ApiResult<void> check_xlsx_archive(base::ByteView bytes) {
    auto reader = base::zip::ZipReader::open(base::zip::span_source(bytes));
    if (!reader) {
        // The reader's own message goes to the log; the user gets the fixed text below.
        platform::log_fault("XLSX_ARCHIVE_INVALID", reader.error().message);
        return std::unexpected(api_error("XLSX_ARCHIVE_INVALID",
                                         "Excel 文件不是有效的 Open XML 工作簿：文件已损坏或不完整，或者并非 .xlsx "
                                         "格式（例如改了扩展名的 .xls 或 .csv 文件）。请在 Excel 或 WPS 中打开它，另存为 "
                                         ".xlsx 工作簿后再导入。"));
    }
    // Counts raw records, which can exceed entries() when names repeat; the limit and the last
    // duplicate check both rely on that.
    const std::uint64_t count = reader->record_count();
    if (count == 0 || count > kXlsxMaxEntries)
        return std::unexpected(api_error("XLSX_PART_COUNT_INVALID", "Excel 文件部件数量必须在 1 到 " +
                                                                        std::to_string(kXlsxMaxEntries) + " 之间。"));
    std::set<std::string> names;
    std::uint64_t total = 0;
    const ApiError duplicate = api_error("XLSX_ARCHIVE_DUPLICATE_PART", "Excel 文件包含重复部件，已停止读取。");
    for (std::size_t index = 0; index < reader->entries().size(); ++index) {
        const auto& entry = reader->entries()[index];
        // Opened just for the reader's checks on the entry: the result is dropped and no content
        // is read from it.
        if (auto opened = reader->open_entry(index); !opened)
            return std::unexpected(api_error("XLSX_ARCHIVE_INVALID", "无法检查 Excel 部件：" + opened.error().message));
        auto name = normalize_xlsx_entry_name(entry.raw_name);
        if (!name) return std::unexpected(api_error("XLSX_ARCHIVE_PATH_UNSAFE", "Excel 文件包含不安全的内部路径。"));
        // The set compares exact bytes after normalising, so "xl\a.xml" collides with "xl/a.xml"
        // while "XL/a.xml" does not.
        if (!names.insert(std::move(*name)).second) return std::unexpected(duplicate);
        // The sum sticks at UINT64_MAX instead of wrapping round to a small total that would pass
        // the limit. A total of exactly 536870912 is still accepted.
        total = entry.uncompressed_size > UINT64_MAX - total ? UINT64_MAX : total + entry.uncompressed_size;
        if (total > kXlsxMaxUncompressedBytes)
            return std::unexpected(
                api_error("XLSX_ARCHIVE_TOO_LARGE", "Excel 文件解压后的内容超过 512 MB 安全上限。"));
    }
    // The reader keeps one entry per name; a record it folded away is a repeated part.
    if (count > reader->entries().size()) return std::unexpected(duplicate);
    // Case matters here: "XL/workbook.xml" does not count as the workbook part.
    if (!names.contains("[Content_Types].xml") || !names.contains("xl/workbook.xml"))
        return std::unexpected(api_error("XLSX_REQUIRED_PART_MISSING", "Excel 文件缺少必要的工作簿部件。"));
    return {};
}

}  // namespace kevrano::api
