/*
 * Turns low-level results about files, the clock and UUIDs into DataMoveError values, so that
 * callers get a fault and a sentence for the user instead of a bare error code.
 * check_real_directory is the base of the folder checks: canonicalize_data_root runs it before
 * resolving links, and the bootstrap, operation and state file code runs it on folders it is about
 * to use. The functions share no state and change nothing on disk.
 */
#include "data_move/checks.hpp"

#include <limits>
#include <string>

#include "base/ids.hpp"
#include "base/result_macros.hpp"
#include "base/saturating.hpp"
#include "base/unicode_text.hpp"
#include "db/working_files.hpp"
#include "platform/directory_handle.hpp"
#include "platform/positional_io.hpp"
#include "platform/safe_files.hpp"

namespace kevrano::data_move {

DataMoveError data_move_io_error(std::string_view label, const std::error_code& error) {
    // The label is used twice: as the visible prefix and as the subject handed to
    // explain_file_fault.
    return {DataMoveFault::io_error, std::string(label) + "：" + platform::explain_file_fault(label, error)};
}

DataMoveResult<void> check_real_directory(const std::filesystem::path& path, std::string_view label) {
    const auto entry = platform::inspect_entry(path);
    if (!entry) {
        return data_move_failure(DataMoveFault::directory_invalid,
                                 "无法检查" + std::string(label) + "：" +
                                     platform::explain_file_fault(path.string(), entry.error()));
    }
    if (entry->kind != platform::EntryKind::directory) {
        return data_move_failure(DataMoveFault::directory_invalid, std::string(label) + "不是安全的真实目录。");
    }
    return {};
}

DataMoveResult<std::filesystem::path> canonicalize_data_root(const std::filesystem::path& path,
                                                             std::string_view label) {
    // The check must come before the resolving: once canonical_path has followed a link, its
    // result no longer shows that the given path was one.
    RETURN_IF_ERROR(check_real_directory(path, label));
    auto canonical = platform::canonical_path(path);
    if (!canonical) return std::unexpected(data_move_io_error("无法规范化数据目录", canonical.error()));
    return std::move(*canonical);
}

DataMoveResult<std::vector<std::string>> list_folder_names(const std::filesystem::path& folder,
                                                           std::string_view start_label, std::string_view entry_label) {
    auto handle = platform::DirectoryHandle::open(folder);
    if (!handle) return std::unexpected(data_move_io_error(start_label, handle.error()));
    auto names = handle->entry_names();
    if (!names) {
        // One call can fail in two phases, and while_reading picks the label: part-way through the
        // listing or before it began.
        return std::unexpected(
            data_move_io_error(names.error().while_reading ? entry_label : start_label, names.error().code));
    }
    return std::move(*names);
}

DataMoveResult<std::int64_t> data_move_ms_at(std::chrono::system_clock::time_point now) {
    const auto since = now.time_since_epoch();
    // Tested on the raw tick count because duration_cast truncates towards zero: a time 0.4 ms
    // before 1970 would become 0 and pass as valid.
    if (since.count() < 0) {
        return data_move_failure(DataMoveFault::clock_invalid, "系统时间无法用于数据迁移：系统时间早于 1970-01-01");
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return static_cast<std::int64_t>(ms);
}

DataMoveResult<std::int64_t> data_move_now_ms() { return data_move_ms_at(std::chrono::system_clock::now()); }

DataMoveResult<std::string> check_move_token(std::string_view text) {
    const auto parsed = base::parse_uuid(text);
    if (!parsed) return data_move_failure(DataMoveFault::validation, "数据迁移令牌不是有效 UUID。");
    // Parsing alone is not enough, because the token is compared as text and becomes part of file
    // names, so one UUID may have one spelling only. An upper-case UUID that parses is still
    // refused here, as its canonical form differs from the text.
    if (base::uuid_to_canonical(*parsed) != text) {
        return data_move_failure(DataMoveFault::validation, "数据迁移令牌必须使用规范小写 UUID 格式。");
    }
    return std::string(text);
}

DataMoveResult<std::string> check_recordable_path(const std::filesystem::path& path, std::string_view label) {
    const std::string& text = path.native();
    // Trimming serves the blank test alone; spaces at either end belong to the real name and stay
    // in the returned text.
    if (!base::is_valid_utf8(text) || base::trim_unicode_white_space(text).empty()) {
        return data_move_failure(DataMoveFault::path_invalid, std::string(label) + "包含当前系统无法安全记录的字符。");
    }
    return text;
}

DataMoveResult<void> check_data_move_plan(const DataMovePlanFile& plan, std::string_view token) {
    // Both identifiers are compared with the token asked for, so a well-formed plan that belongs
    // to another move is refused too.
    if (plan.version != 1 || plan.operation_id != token || plan.move_token != token) {
        return data_move_failure(DataMoveFault::plan_invalid, "数据迁移计划身份或版本无效。");
    }
    return {};
}

bool is_excluded_data_name(std::string_view name) {
    return name == ".staging" || db::is_working_file_name(name);
}


std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
    std::int64_t difference = 0;
    if (!__builtin_sub_overflow(a, b, &difference)) return difference;
    // Overflow needs a non-zero b, and its sign gives the direction: the maximum minus -1 stays at
    // the maximum, the minimum minus 1 stays at the minimum.
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace kevrano::data_move
