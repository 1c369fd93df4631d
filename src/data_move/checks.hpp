#pragma once
// The small checks every step of moving the data root trusts a folder only after.
#include <filesystem>
#include <string_view>
#include <system_error>

#include "api/error.hpp"

namespace kevrano::data_move {

// DATA_MOVE_IO_ERROR "{label}：{error}".
api::ApiError data_move_io_error(std::string_view label, const std::error_code& error);

// The entry itself (not followed) must be a folder and no link: DATA_MOVE_DIRECTORY_INVALID
// "无法检查{label}：{error}" or "{label}不是安全的真实目录。".
api::ApiResult<void> check_real_directory(const std::filesystem::path& path, std::string_view label);

// check_real_directory, then every link resolved; a failure to resolve is
// DATA_MOVE_IO_ERROR "无法规范化数据目录：{error}" whatever the label.
api::ApiResult<std::filesystem::path> canonicalize_data_root(const std::filesystem::path& path,
                                                             std::string_view label);

}  // namespace kevrano::data_move
