/*
 * Decides whether a folder can receive the data root, estimates how much there is to copy, fills
 * the target one component at a time and looks it over afterwards. The first three jobs start from
 * the disk as it is at that moment and keep no state between calls, so emptiness is tested in
 * check_move_target and again, per component, in copy_data_component. The estimate walks the
 * folders itself, while real copying is handed to copy_data_tree; both count through CopyCounters.
 * The first failure ends a call, and no partial count is returned.
 */
#include "data_move/target.hpp"

#include <algorithm>
#include <vector>

#include "base/ids.hpp"
#include "base/result_macros.hpp"
#include "base/unicode_text.hpp"
#include "data_move/checks.hpp"
#include "platform/path_checks.hpp"
#include "platform/safe_files.hpp"

namespace kevrano::data_move {

namespace fs = std::filesystem;

namespace {

std::unexpected<DataMoveError> validation(std::string message) {
    return data_move_failure(DataMoveFault::validation, std::move(message));
}

// Whether `inner` is `outer` or lies below it, compared component by component.
bool is_within(const fs::path& inner, const fs::path& outer) {
    // The comparison goes by whole path components, so "/data/ab" is not within "/data/a",
    // although the text begins the same. Reaching the end of `outer` means each of its components
    // was matched; equal paths therefore count as within. Both paths must be canonical, since ".."
    // or a link would not be resolved here.
    return std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first == outer.end();
}

// Whether the folder holds any entry at all, hidden ones included.
DataMoveResult<bool> holds_entries(const fs::path& folder) {
    ASSIGN_OR_RETURN(const auto names, list_folder_names(folder, "无法读取目标数据目录", "无法检查目标数据目录"));
    return !names.empty();
}

DataMoveResult<void> probe_writable(platform::FileOps& ops, const fs::path& target) {
    const fs::path probe = target / (".kevrano-write-probe-" + base::new_uuid_v7());
    auto file = ops.create_new_file(probe);
    if (!file) return std::unexpected(data_move_io_error("目标数据目录不可写", file.error()));
    // The flush result is kept instead of returned at once, so that the probe is closed and
    // removed even when flushing failed; otherwise it would stay behind and make the target
    // non-empty for the next attempt. If both steps fail, the flush error is the one reported.
    const std::error_code flushed = ops.sync_descriptor(file->get());
    file->reset();
    const std::error_code removed = ops.remove(probe);
    if (flushed) return std::unexpected(data_move_io_error("目标数据目录写入测试失败", flushed));
    if (removed) return std::unexpected(data_move_io_error("无法清理目标目录写入测试文件", removed));
    return {};
}

// Of the database folder the move carries the database alone, taken out of a backup that holds
// it as one file: SQLite's companions ("-wal", "-shm", "-journal") and the folder's own markers
// stay behind, so the estimate leaves them out as well.
bool left_by_the_move(std::string_view name) { return name != "kevrano.sqlite3"; }

DataMoveResult<void> scan_persisted_data(const fs::path& folder, CopyCounters& counters, bool database_folder = false) {
    RETURN_IF_ERROR(check_real_directory(folder, "持久化数据目录"));
    ASSIGN_OR_RETURN(const auto names, list_folder_names(folder, "无法扫描持久化数据目录", "无法读取持久化数据条目"));
    for (const std::string& name : names) {
        // Tested before the exclusion rule, so an unrecordable name stops the scan even where the
        // entry might have been left out.
        if (!base::is_valid_utf8(name)) {
            return data_move_failure(DataMoveFault::path_invalid, "数据目录包含无法安全记录的文件名。");
        }
        if (is_excluded_data_name(name)) continue;
        auto entry = platform::inspect_entry(folder / name);
        if (!entry) return std::unexpected(data_move_io_error("无法检查持久化数据", entry.error()));
        // Applies to regular files directly inside the database folder: a link there still reaches
        // the refusal below, and the recursive call leaves `database_folder` false, so subfolders
        // are scanned without this rule.
        if (database_folder && entry->kind == platform::EntryKind::regular && left_by_the_move(name)) continue;
        if (entry->kind == platform::EntryKind::symlink) {
            return data_move_failure(DataMoveFault::symlink_rejected, "数据目录包含符号链接或重解析路径，已停止迁移。");
        }
        if (entry->kind == platform::EntryKind::directory) {
            RETURN_IF_ERROR(scan_persisted_data(folder / name, counters));
        } else {
            counters.add_file(entry->size);
        }
    }
    return {};
}

}  // namespace

DataMoveResult<fs::path> check_move_target(platform::FileOps& ops, const fs::path& current_root,
                                           std::string_view target) {
    if (!target.starts_with('/')) return validation("目标数据目录必须是绝对路径。");
    ASSIGN_OR_RETURN(fs::path canonical, canonicalize_data_root(fs::path(target), "目标数据目录"));
    // Both directions are needed: with the current root "/home/u/data", the target
    // "/home/u/data/new" is caught by the first call and "/home/u" by the second. Equal paths
    // satisfy either one.
    if (is_within(canonical, current_root) || is_within(current_root, canonical)) {
        return validation("目标目录不能与当前数据目录相同，也不能互为父子目录。");
    }
    auto network = platform::is_network_file_system(canonical);
    // A file system that cannot be identified refuses the target with an I/O error instead of
    // counting as local; the in-memory question below is handled the same way.
    if (!network) return std::unexpected(data_move_io_error("无法检查目标数据目录", network.error()));
    if (*network) return validation("第一版暂不支持把数据目录迁移到网络共享路径。");
    auto in_memory = platform::is_volatile_file_system(canonical);
    if (!in_memory) return std::unexpected(data_move_io_error("无法检查目标数据目录", in_memory.error()));
    if (*in_memory)
        return data_move_failure(DataMoveFault::target_volatile,
                                 "目标目录位于内存文件系统（如 /dev/shm、tmpfs），电脑重启后其中的题库会全部丢失。"
                                 "请选择磁盘上的文件夹。");
    ASSIGN_OR_RETURN(const bool occupied, holds_entries(canonical));
    if (occupied) return validation("目标目录必须为空，请新建一个空文件夹后再选择。");
    // Comes last because it is the one step that writes: a folder turned down by an earlier rule
    // is left untouched, and the probe cannot disturb the emptiness test.
    RETURN_IF_ERROR(probe_writable(ops, canonical));
    return canonical;
}

DataMoveResult<CopyCounters> estimate_data_root(const fs::path& root) {
    CopyCounters counters;
    for (std::string_view component : kDataRootComponents) {
        // The flag is true for "database" alone; the same counters run through all components, so
        // the result is their sum.
        RETURN_IF_ERROR(scan_persisted_data(root / component, counters, component == "database"));
    }
    return counters;
}

DataMoveResult<CopyCounters> copy_data_component(platform::FileOps& ops, const fs::path& source,
                                                 const fs::path& target, const std::optional<std::string>& skip) {
    RETURN_IF_ERROR(check_real_directory(source, "待复制目录"));
    // Any inspection failure, not just a missing entry, leads to create_directory, whose own error
    // then tells what is wrong. An existing folder is accepted if it is real and empty.
    if (platform::inspect_entry(target)) {
        RETURN_IF_ERROR(check_real_directory(target, "目标数据目录"));
        ASSIGN_OR_RETURN(const bool occupied, holds_entries(target));
        if (occupied) {
            return data_move_failure(DataMoveFault::target_not_empty, "目标候选子目录不是空目录，已停止复制。");
        }
    } else if (auto created = ops.create_directory(target)) {
        return std::unexpected(data_move_io_error("无法创建目标数据目录", created));
    }
    CopyCounters counters;
    RETURN_IF_ERROR(copy_data_tree(ops, source, target, skip, counters));
    return counters;
}

DataMoveResult<void> check_move_target_unchanged(const fs::path& target, std::span<const std::string_view> allowed) {
    RETURN_IF_ERROR(check_real_directory(target, "目标数据目录"));
    ASSIGN_OR_RETURN(const auto names, list_folder_names(target, "无法复检目标数据目录", "无法读取目标数据目录条目"));
    for (const std::string& name : names) {
        // The name goes into the error text below, so it has to be valid UTF-8 before it is used
        // there.
        if (!base::is_valid_utf8(name)) {
            return data_move_failure(DataMoveFault::path_invalid, "目标数据目录包含无法安全记录的文件名。");
        }
        // Allowed names may be absent without complaint, and just the top level is examined: what
        // lies inside an allowed folder is not looked at. Working files get no exemption here,
        // unlike in the scan.
        if (std::ranges::find(allowed, std::string_view(name)) == allowed.end()) {
            return data_move_failure(DataMoveFault::target_changed, "目标目录在复制期间出现未预期条目“" + name + "”。");
        }
    }
    return {};
}

std::optional<DataMoveError> data_move_target_commit_failed(const std::error_code& error, std::string_view component) {
    if (!error) return std::nullopt;
    return DataMoveError{DataMoveFault::target_commit_failed,
                         "无法提交目标目录组件“" + std::string(component) + "”：" + error.message()};
}

std::optional<DataMoveError> data_move_staging_cleanup_failed(const std::error_code& error) {
    if (!error) return std::nullopt;
    return DataMoveError{DataMoveFault::staging_cleanup_failed, "无法清理已完成的目标暂存目录：" + error.message()};
}

}  // namespace kevrano::data_move
