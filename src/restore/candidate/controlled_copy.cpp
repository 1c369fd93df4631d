/*
 * Brings a backup into place by copying it to a partial file, flushing that, renaming it to the
 * final name and flushing the folder. The final name therefore appears only after the bytes were
 * flushed. Nothing is removed here on failure, so a partial left behind makes the next call for
 * the same destination stop with copy_exists.
 */
#include "restore/candidate/controlled_copy.hpp"

#include <string>

#include "platform/safe_files.hpp"

namespace kevrano::restore {

namespace fs = std::filesystem;

namespace {

RestoreError copy_exists() { return {RestoreFault::controlled_copy_exists, "恢复受控副本位置意外已存在。"}; }

RestoreError restore_archive_copy_failed(std::string_view label, const std::error_code& error) {
    return {RestoreFault::archive_copy_failed, std::string(label) + "：" + error_text(error)};
}

}  // namespace

RestoreResult<void> sync_restore_file(platform::FileOps& ops, const fs::path& path, RestoreFault fault) {
    if (auto error = ops.sync_file(path)) {
        return restore_failure(fault, "无法将恢复文件安全写入磁盘：" + error_text(error));
    }
    return {};
}

RestoreResult<void> copy_controlled_backup(platform::FileOps& ops, const fs::path& destination, const fs::path& source) {
    const fs::path partial = fs::path(destination).replace_extension("partial");
    // A dangling link at the destination passes this test, because inspect_target follows links;
    // the rename below decides whether the name is free.
    if (platform::inspect_target(destination) || ops.entry_exists(partial)) return std::unexpected(copy_exists());
    if (auto error = ops.copy_file(source, partial)) {
        return std::unexpected(restore_archive_copy_failed("无法复制备份到安全暂存区", error));
    }
    if (auto synced = sync_restore_file(ops, partial); !synced) return synced;
    // Never replaces: a "source.rmz" that appeared meanwhile keeps its bytes.
    if (auto error = ops.rename_no_replace(partial, destination)) {
        if (error == std::errc::file_exists) return std::unexpected(copy_exists());
        return std::unexpected(restore_archive_copy_failed("无法提交备份受控副本", error));
    }
    // Until the folder itself is flushed, a crash could undo the rename.
    if (auto error = ops.sync_directory(destination.parent_path())) {
        return std::unexpected(restore_archive_copy_failed("无法提交备份受控副本", error));
    }
    return {};
}

}  // namespace kevrano::restore
