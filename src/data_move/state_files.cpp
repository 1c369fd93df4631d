/*
 * Writes and reads the small JSON state files of a move, each written once and not replaced. A
 * write goes to a temporary file in the target folder, is flushed and closed, takes its final name
 * by a rename that refuses an existing one, and ends with a flush of the folder. A read checks
 * kind and size before loading the text, and decoding is a separate step shared by plans and
 * location records.
 */
#include "data_move/state_files.hpp"

#include <cstdint>
#include <span>
#include <string>

#include "base/ids.hpp"
#include "base/result_macros.hpp"
#include "data_move/checks.hpp"
#include "platform/positional_io.hpp"
#include "platform/safe_files.hpp"

namespace kevrano::data_move {

namespace fs = std::filesystem;

namespace {

DataMoveResult<void> state_exists(const fs::path& path) {
    return data_move_failure(DataMoveFault::state_exists, "数据迁移状态文件已存在：" + path.string());
}

// Flushing comes before the caller's rename, so the final name is not given to content that has
// yet to reach the disk. Both failures share one message.
DataMoveResult<void> write_and_flush(platform::FileOps& ops, int fd, std::string_view json) {
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(json.data()), json.size());
    std::error_code failed;
    if (auto written = platform::write_all(fd, bytes); !written) {
        failed = written.error();
    } else {
        failed = ops.sync_descriptor(fd);
    }
    if (failed) return std::unexpected(data_move_io_error("无法写入数据迁移状态", failed));
    return {};
}

// Turns a decoder failure into state_invalid with the decoder's detail, so the record types report
// broken text in the same way.
template <class Record>
DataMoveResult<Record> parse_state(std::string_view text) {
    auto decoded = base::codec::read_json_text<Record>(text);
    if (!decoded) return std::unexpected(data_move_state_undecodable(decoded.error()));
    return std::move(*decoded);
}

}  // namespace

DataMoveResult<void> write_data_move_state_text(platform::FileOps& ops, const fs::path& path, std::string_view json) {
    // An early answer that avoids a needless temporary file; the rename below is what actually
    // decides.
    if (platform::inspect_target(path) || ops.entry_exists(path)) return state_exists(path);
    if (json.size() > kDataMoveStateMaxBytes) {
        return data_move_failure(DataMoveFault::state_too_large, "数据迁移状态超过 2 MB 安全上限。");
    }
    const fs::path parent = path.parent_path();
    if (parent.empty() || !path.has_filename()) {
        return data_move_failure(DataMoveFault::state_path_invalid, "数据迁移状态缺少父目录。");
    }
    RETURN_IF_ERROR(check_real_directory(parent, "数据迁移状态父目录"));

    // The temporary file lies in the target's own folder because a rename works within one file
    // system. The fresh UUID keeps simultaneous writers apart.
    const fs::path temporary =
        parent / (".data-move-state-" + base::uuid_to_simple(base::new_uuid_v7_bytes()) + ".tmp");
    auto file = ops.create_new_file(temporary);
    if (!file) return std::unexpected(data_move_io_error("无法创建数据迁移状态临时文件", file.error()));
    // A temporary file whose write failed stays: readers pass over such names.
    RETURN_IF_ERROR(write_and_flush(ops, file->get(), json));
    // Closes the descriptor before the file gets its final name.
    file->reset();
    // Never replaces: a name that appeared since the first check wins and keeps its content.
    if (auto moved = ops.rename_no_replace(temporary, path)) {
        if (moved == std::errc::file_exists) {
            (void)ops.remove(temporary);
            // Losing the race gives the same state_exists as the first check, so callers need not
            // tell the two moments apart.
            return state_exists(path);
        }
        return std::unexpected(state_commit_error(ops, temporary, moved));
    }
    // The record counts as written only once its name is on the disk too.
    if (auto synced = ops.sync_directory(parent)) {
        // At this point the file already has its final name, so a second attempt at the same path
        // reports state_exists.
        return data_move_failure(DataMoveFault::state_commit_failed, "无法提交数据迁移状态：" + synced.message());
    }
    return {};
}

DataMoveResult<std::string> read_data_move_state_text(const fs::path& path) {
    auto entry = platform::inspect_entry(path);
    if (!entry) return std::unexpected(data_move_io_error("无法检查数据迁移状态", entry.error()));
    const auto unsafe = [] {
        return data_move_failure(DataMoveFault::state_invalid, "数据迁移状态不是安全的普通文件或超过大小上限。");
    };
    if (entry->kind != platform::EntryKind::regular || entry->size > kDataMoveStateMaxBytes) return unsafe();
    // The file may grow after its size was inspected. Asking for one byte more than the limit
    // reveals that: a file of exactly the limit passes, while a longer one yields limit + 1 bytes
    // and is refused instead of being cut short.
    auto read = platform::read_file_prefix(path, kDataMoveStateMaxBytes + 1);
    if (!read) return std::unexpected(data_move_io_error("无法读取数据迁移状态", read.error().code));
    if (read->size() > kDataMoveStateMaxBytes) return unsafe();
    return std::move(*read);
}

DataMoveError data_move_state_undecodable(std::string_view detail) {
    return {DataMoveFault::state_invalid, "数据迁移状态无法解析：" + std::string(detail)};
}

DataMoveResult<DataMovePlanFile> parse_data_move_plan(std::string_view text) {
    return parse_state<DataMovePlanFile>(text);
}

DataMoveResult<LocationRecord> parse_location_record(std::string_view text) {
    return parse_state<LocationRecord>(text);
}

// Decodes a move plan specifically; location records take the same text reader but go through
// parse_location_record.
DataMoveResult<DataMovePlanFile> read_data_move_state(const fs::path& path) {
    ASSIGN_OR_RETURN(const std::string text, read_data_move_state_text(path));
    return parse_data_move_plan(text);
}

// The result of the removal is ignored so that the caller learns the error that stopped the commit
// and not a later one from tidying up.
DataMoveError state_commit_error(platform::FileOps& ops, const fs::path& temporary, const std::error_code& error) {
    (void)ops.remove(temporary);
    return {DataMoveFault::state_commit_failed, "无法提交数据迁移状态：" + error.message()};
}

}  // namespace kevrano::data_move
