#include "api/resources/wps_clipboard.hpp"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <limits>
#include <unordered_set>

#include "api/missing_file.hpp"
#include "api/path_text.hpp"
#include "api/resources/managed_images.hpp"
#include "api/resources/resource_files.hpp"
#include "base/base64.hpp"
#include "base/bytes.hpp"
#include "base/result_macros.hpp"
#include "base/task_pools.hpp"
#include "docx/images.hpp"
#include "platform/huge_pages.hpp"
#include "platform/safe_files.hpp"

namespace kevrano::api {

namespace fs = std::filesystem;

namespace {

bool is_digits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return out;
}

ApiResult<fs::path> resolved_temp_folder() {
    std::error_code error;
    const fs::path temp = fs::temp_directory_path(error);
    if (error) return std::unexpected(io_error("WPS_CLIPBOARD_TEMP_UNAVAILABLE", "无法确认系统临时目录：", error));
    auto resolved = platform::canonical_path(temp);
    if (!resolved)
        return std::unexpected(io_error("WPS_CLIPBOARD_TEMP_UNAVAILABLE", "无法确认系统临时目录：", resolved.error()));
    return std::move(*resolved);
}

// The folder rules: directly in a ksohtml<digits> (or KSOHTML<digits>) folder that lies
// directly in the temporary folder, named wps<digits>.png, .jpg or .jpeg.
ApiResult<void> check_location(const fs::path& resolved, const fs::path& temp) {
    if (resolved == resolved.root_path()) return std::unexpected(validation_error("WPS 剪贴板图片缺少父目录。"));
    const fs::path parent = resolved.parent_path();
    if (parent == parent.root_path() || parent.parent_path() != temp)
        return std::unexpected(validation_error("只允许读取系统临时目录中的 WPS 剪贴板图片。"));
    const std::string folder = parent.filename().native();
    const bool ksohtml = folder.size() >= 8 && (folder.starts_with("ksohtml") || folder.starts_with("KSOHTML")) &&
                         is_digits(std::string_view(folder).substr(7));
    if (!ksohtml) return std::unexpected(validation_error("WPS 剪贴板图片不在受支持的 ksohtml 临时目录中。"));
    const std::string name = ascii_lower(path_text_strict(resolved.filename()).value_or(""));
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return std::unexpected(validation_error("WPS 剪贴板图片扩展名无效。"));
    const std::string_view stem = std::string_view(name).substr(0, dot);
    const std::string_view extension = std::string_view(name).substr(dot + 1);
    const bool safe_name = stem.starts_with("wps") && is_digits(stem.substr(3)) &&
                           (extension == "png" || extension == "jpg" || extension == "jpeg");
    if (!safe_name) return std::unexpected(validation_error("WPS 剪贴板图片文件名不符合安全规则。"));
    return {};
}

// Checks one path and reads its file into `buffer`, which then travels in the image's record.
ApiResult<ClipboardImageApi> read_one(const std::string& path, const fs::path& temp, std::uint64_t& total,
                                      std::string& buffer) {
    if (!path.starts_with('/')) return std::unexpected(validation_error("WPS 剪贴板图片路径必须是绝对路径。"));
    auto resolved = platform::canonical_path(path);
    if (!resolved)
        return std::unexpected(
            missing_file_error("WPS_CLIPBOARD_IMAGE_MISSING", "WPS 剪贴板临时图片已经失效：", resolved.error(),
                               "WPS 已经删除了这张临时图片。请在 WPS 中重新复制后再粘贴。"));
    RETURN_IF_ERROR(check_location(*resolved, temp));
    auto entry = platform::inspect_entry(*resolved);
    if (!entry)
        return std::unexpected(io_error("WPS_CLIPBOARD_IMAGE_UNREADABLE", "无法读取 WPS 剪贴板图片：", entry.error()));
    if (entry->kind != platform::EntryKind::regular || entry->size > kMaxClipboardFileBytes)
        return std::unexpected(validation_error("WPS 剪贴板图片不是普通文件或大小超过 4 MB。"));
    total = entry->size > std::numeric_limits<std::uint64_t>::max() - total ? std::numeric_limits<std::uint64_t>::max()
                                                                            : total + entry->size;
    if (total > kMaxClipboardTotalBytes)
        return std::unexpected(validation_error("本次 WPS 剪贴板图片总大小超过 32 MB。"));
    if (auto read = platform::read_file_prefix_into(*resolved, kMaxClipboardFileBytes + 1, buffer); !read) {
        const bool opening = read.error().stage == platform::ReadFailure::Stage::open;
        return std::unexpected(io_error("WPS_CLIPBOARD_IMAGE_UNREADABLE",
                                        opening ? "无法打开 WPS 剪贴板图片：" : "无法读取 WPS 剪贴板图片：",
                                        read.error().code));
    }
    if (buffer.size() > kMaxClipboardFileBytes)
        return std::unexpected(validation_error("WPS 剪贴板图片读取过程中超过 4 MB。"));
    auto probed = docx::probe_image_bytes(base::as_bytes(buffer));
    if (!probed)
        return std::unexpected(
            api_error("WPS_CLIPBOARD_IMAGE_INVALID", refused_image_text("WPS 剪贴板图片", probed.error(), base::as_bytes(buffer))));
    return ClipboardImageApi{path, std::move(probed->mime_type), {std::move(buffer)}, probed->width, probed->height};
}

// Room for the largest answer the limits allow, so that it is written in place (only a file that
// grows while it is read can still make it move).
std::size_t answer_size_bound(const std::vector<std::string>& paths) {
    std::size_t records = 2;
    for (const std::string& path : paths)
        records += codec::json_size_hint(ClipboardImageApi{path, "image/jpeg", {}, 0, 0}) + 1;
    // Each image's text rounds up by at most four characters.
    const std::size_t data = std::min(paths.size() * base::base64_encoded_size(kMaxClipboardFileBytes),
                                      base::base64_encoded_size(kMaxClipboardTotalBytes) + 4 * paths.size());
    return records + data;
}

}  // namespace

ApiResult<codec::WrittenJson> read_wps_clipboard_files(const std::vector<std::string>& paths) {
    if (paths.empty() || paths.size() > kMaxClipboardPaths)
        return std::unexpected(
            validation_error("一次最多读取 " + std::to_string(kMaxClipboardPaths) + " 个 WPS 剪贴板图片。"));
    ASSIGN_OR_RETURN(const fs::path temp, resolved_temp_folder());
    std::unordered_set<std::string> seen;
    codec::WrittenJson answer;
    platform::reserve_with_huge_pages(answer.text, answer_size_bound(paths));
    answer.text.push_back('[');
    // One read buffer for every file: each image goes into the answer before the next is read,
    // so only the answer is fresh memory.
    std::string buffer;
    std::uint64_t total = 0;
    for (const std::string& path : paths) {
        if (!seen.insert(ascii_lower(path)).second)
            return std::unexpected(validation_error("WPS 剪贴板图片路径不能重复。"));
        ASSIGN_OR_RETURN(ClipboardImageApi image, read_one(path, temp, total, buffer));
        if (answer.text.size() > 1) answer.text.push_back(',');
        codec::write_json(answer.text, image);
        buffer = std::move(image.data.bytes);
    }
    answer.text.push_back(']');
    return answer;
}

ApiResult<codec::WrittenJson> read_wps_clipboard_images(const CommandEnv&, ReadWpsClipboardImagesRequestApi request) {
    try {
        return base::run_blocking([paths = std::move(request.paths)] { return read_wps_clipboard_files(paths); });
    } catch (const std::exception& e) {
        return std::unexpected(api_error("WPS_CLIPBOARD_IMAGE_TASK_FAILED",
                                         std::string("WPS 剪贴板图片读取任务未能正常完成：") + e.what()));
    } catch (...) {
        return std::unexpected(
            api_error("WPS_CLIPBOARD_IMAGE_TASK_FAILED", "WPS 剪贴板图片读取任务未能正常完成：task failed"));
    }
}

}  // namespace kevrano::api
