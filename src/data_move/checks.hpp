#pragma once
// The small checks every step of moving the data root trusts a folder only after.
#include <filesystem>
#include <string_view>
#include <system_error>

#include "data_move/errors.hpp"

namespace kevrano::data_move {

// io_error "{label}：{error}".
DataMoveError data_move_io_error(std::string_view label, const std::error_code& error);

// The entry itself (not followed) must be a folder and no link: directory_invalid
// "无法检查{label}：{error}" or "{label}不是安全的真实目录。".
DataMoveResult<void> check_real_directory(const std::filesystem::path& path, std::string_view label);

// check_real_directory, then every link resolved; a failure to resolve is
// io_error "无法规范化数据目录：{error}" whatever the label.
DataMoveResult<std::filesystem::path> canonicalize_data_root(const std::filesystem::path& path, std::string_view label);

}  // namespace kevrano::data_move
