#pragma once
// The small checks every step of moving the data root trusts a folder, a path text, a token,
// a plan or a time stamp only after, and the rules every walk of a data root shares.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "data_move/errors.hpp"
#include "data_move/state_files.hpp"

namespace kevrano::data_move {

// The five folders of a data root, in the order every move handles them.
inline constexpr std::string_view kDataRootComponents[] = {"database", "resources", "templates", "backup", "export"};

// io_error "{label}：{error}".
DataMoveError data_move_io_error(std::string_view label, const std::error_code& error);

// The entry itself (not followed) must be a folder and no link: directory_invalid
// "无法检查{label}：{error}" or "{label}不是安全的真实目录。".
DataMoveResult<void> check_real_directory(const std::filesystem::path& path, std::string_view label);

// check_real_directory, then every link resolved; a failure to resolve is
// io_error "无法规范化数据目录：{error}" whatever the label.
DataMoveResult<std::filesystem::path> canonicalize_data_root(const std::filesystem::path& path, std::string_view label);

// The names in the folder (a link in its place refused): io_error with `start_label` when the
// listing cannot start, with `entry_label` when it fails part-way.
DataMoveResult<std::vector<std::string>> list_folder_names(const std::filesystem::path& folder,
                                                           std::string_view start_label, std::string_view entry_label);

// Unix milliseconds of the system clock, saturating at the int64 maximum; a clock before 1970
// is clock_invalid instead of 0.
DataMoveResult<std::int64_t> data_move_now_ms();
DataMoveResult<std::int64_t> data_move_ms_at(std::chrono::system_clock::time_point now);

// The text itself when it is a UUID in canonical lower-case hyphenated form; validation
// "数据迁移令牌不是有效 UUID。" or "数据迁移令牌必须使用规范小写 UUID 格式。" otherwise.
DataMoveResult<std::string> check_move_token(std::string_view text);

// The path's text as it is written into state files and shown: valid UTF-8 and not blank,
// else path_invalid "{label}包含当前系统无法安全记录的字符。". Nothing is stripped.
DataMoveResult<std::string> check_recordable_path(const std::filesystem::path& path, std::string_view label);

// Version 1, and operationId and moveToken both the token: plan_invalid otherwise.
DataMoveResult<void> check_data_move_plan(const DataMovePlanFile& plan, std::string_view token);

// Working files no walk of a data root counts, copies or digests: ".staging" and every working
// file name of db/working_files.hpp.
bool is_excluded_data_name(std::string_view name);

// Saturating at the bounds of the type.
std::int64_t saturating_sub(std::int64_t a, std::int64_t b);

}  // namespace kevrano::data_move
