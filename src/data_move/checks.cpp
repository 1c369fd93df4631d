#include "data_move/checks.hpp"

#include <string>

#include "base/result_macros.hpp"
#include "platform/safe_files.hpp"

namespace kevrano::data_move {

DataMoveError data_move_io_error(std::string_view label, const std::error_code& error) {
    return {DataMoveFault::io_error, std::string(label) + "：" + error.message()};
}

DataMoveResult<void> check_real_directory(const std::filesystem::path& path, std::string_view label) {
    const auto entry = platform::inspect_entry(path);
    if (!entry) {
        return std::unexpected(DataMoveError{DataMoveFault::directory_invalid,
                                             "无法检查" + std::string(label) + "：" + entry.error().message()});
    }
    if (entry->kind != platform::EntryKind::directory) {
        return std::unexpected(
            DataMoveError{DataMoveFault::directory_invalid, std::string(label) + "不是安全的真实目录。"});
    }
    return {};
}

DataMoveResult<std::filesystem::path> canonicalize_data_root(const std::filesystem::path& path,
                                                             std::string_view label) {
    RETURN_IF_ERROR(check_real_directory(path, label));
    auto canonical = platform::canonical_path(path);
    if (!canonical) return std::unexpected(data_move_io_error("无法规范化数据目录", canonical.error()));
    return std::move(*canonical);
}

}  // namespace kevrano::data_move
