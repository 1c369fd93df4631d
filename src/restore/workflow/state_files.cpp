/*
 * Writes restore state as new files and reads it back as size-checked text. A write checks target,
 * size and parent folder, fills and flushes a temporary file, moves it to its final name and then
 * flushes the folder; that order keeps the final name from appearing before its content is on
 * disk. The text read goes to the header's decoding template, which reports a record it cannot
 * decode through restore_state_undecodable.
 */
#include "restore/workflow/state_files.hpp"

#include <span>
#include <string>

#include "base/ids.hpp"
#include "platform/positional_io.hpp"
#include "platform/safe_files.hpp"

namespace kevrano::restore {

namespace fs = std::filesystem;

namespace {

std::unexpected<RestoreError> state_io_error(std::string_view label, const std::error_code& error) {
    return std::unexpected(restore_io_error(label, error));
}

}  // namespace

// A failed lookup and an entry of another kind give the same fault, so a caller cannot tell them
// apart by code; the message differs, with `label` naming the folder.
RestoreResult<void> check_restore_real_directory(const fs::path& path, std::string_view label) {
    auto entry = platform::inspect_entry(path);
    if (!entry) {
        return restore_failure(RestoreFault::directory_invalid,
                               "无法检查" + std::string(label) + "：" +
                                   platform::explain_file_fault(path.string(), entry.error()));
    }
    if (entry->kind != platform::EntryKind::directory) {
        return restore_failure(RestoreFault::directory_invalid, std::string(label) + "不是安全的真实目录。");
    }
    return {};
}

RestoreResult<void> write_restore_state_text(platform::FileOps& ops, const fs::path& target, std::string_view json) {
    if (platform::inspect_target(target) || ops.entry_exists(target)) {
        return restore_failure(RestoreFault::state_exists, "恢复状态文件已存在：" + target.string());
    }
    if (json.size() > kRestoreStateMaxBytes) {
        return restore_failure(RestoreFault::state_too_large, "恢复状态超过 2 MB 安全上限。");
    }
    const fs::path parent = target.parent_path();
    // A bare `active.json` has no parent and `dir/` has no file name; both end here before
    // anything is created.
    if (parent.empty() || !target.has_filename()) {
        return restore_failure(RestoreFault::state_path_invalid, "恢复状态路径缺少父目录。");
    }
    if (auto real = check_restore_real_directory(parent, "恢复状态父目录"); !real) return real;

    // Lying beside the target keeps the move inside one folder, and the fresh UUID keeps two
    // writers from sharing a temporary name.
    const fs::path temporary = parent / (".restore-state-" + base::new_uuid_v7() + ".tmp");
    auto file = ops.create_new_file(temporary);
    if (!file) return state_io_error("无法创建恢复状态临时文件", file.error());
    const auto bytes = std::as_bytes(std::span(json.data(), json.size()));
    // The flush runs only after a complete write, so this holds the first error; the file is
    // closed before it is removed or moved.
    std::error_code failed;
    if (auto written = platform::write_all(file->get(), std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                                   bytes.size()));
        !written) {
        failed = written.error();
    } else {
        failed = ops.sync_descriptor(file->get());
    }
    file->reset();
    if (failed) {
        (void)ops.remove(temporary);
        return restore_failure(RestoreFault::state_write_failed, "无法写入恢复状态：" + error_text(failed));
    }
    // Never replaces: a name that appeared since the first check wins and keeps its content.
    if (auto moved = ops.rename_no_replace(temporary, target); moved) {
        (void)ops.remove(temporary);
        if (moved == std::errc::file_exists) {
            return restore_failure(RestoreFault::state_exists, "恢复状态文件已存在：" + target.string());
        }
        return restore_failure(RestoreFault::state_commit_failed, "无法提交恢复状态：" + error_text(moved));
    }
    // The record counts as written only once its name is on the disk too.
    if (auto synced = ops.sync_directory(parent); synced) {
        // The file already has its final name here, so the same call repeated after this error
        // ends in state_exists.
        return restore_failure(RestoreFault::state_commit_failed, "无法提交恢复状态：" + error_text(synced));
    }
    return {};
}

RestoreResult<std::string> read_restore_state_text(const fs::path& path) {
    auto entry = platform::inspect_entry(path);
    if (!entry) return state_io_error("无法检查恢复状态", entry.error());
    if (entry->kind != platform::EntryKind::regular || entry->size > kRestoreStateMaxBytes) {
        return restore_failure(RestoreFault::state_invalid, "恢复状态不是安全的普通文件或超过大小上限。");
    }
    // Asks for one byte above the limit, 2,097,153, so a file that grew after the size check is
    // refused rather than cut short.
    auto read = platform::read_file_prefix(path, kRestoreStateMaxBytes + 1);
    if (!read) return state_io_error("无法读取恢复状态", read.error().code);
    if (read->size() > kRestoreStateMaxBytes) {
        return restore_failure(RestoreFault::state_invalid, "恢复状态不是安全的普通文件或超过大小上限。");
    }
    return std::move(*read);
}

RestoreError restore_state_undecodable(std::string_view detail) {
    return RestoreError{RestoreFault::state_invalid, "恢复状态无法解析：" + std::string(detail)};
}

}  // namespace kevrano::restore
