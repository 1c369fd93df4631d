#include "data_move/checks.hpp"

#include <string>

#include "platform/safe_files.hpp"

namespace kevrano::data_move {

api::ApiError data_move_io_error(std::string_view label, const std::error_code& error) {
    return api::api_error_with_message("DATA_MOVE_IO_ERROR", std::string(label) + "：" + error.message());
}

api::ApiResult<void> check_real_directory(const std::filesystem::path& path, std::string_view label) {
    const auto entry = platform::inspect_entry(path);
    if (!entry) {
        return std::unexpected(api::api_error_with_message(
            "DATA_MOVE_DIRECTORY_INVALID", "无法检查" + std::string(label) + "：" + entry.error().message()));
    }
    if (entry->kind != platform::EntryKind::directory) {
        return std::unexpected(
            api::api_error_with_message("DATA_MOVE_DIRECTORY_INVALID", std::string(label) + "不是安全的真实目录。"));
    }
    return {};
}

api::ApiResult<std::filesystem::path> canonicalize_data_root(const std::filesystem::path& path,
                                                             std::string_view label) {
    if (auto checked = check_real_directory(path, label); !checked) return std::unexpected(std::move(checked.error()));
    auto canonical = platform::canonical_path(path);
    if (!canonical) return std::unexpected(data_move_io_error("无法规范化数据目录", canonical.error()));
    return std::move(*canonical);
}

}  // namespace kevrano::data_move
