/*
 * Moves component folders for a restore and puts the original ones back when the switch has to be
 * undone. Progress is kept nowhere but in the places of the folders: a component found in `old`
 * still has to return, and one missing there must already be live. The rollback therefore looks at
 * the disk before each move, resolves the folders it moves through resolve_controlled_child_dir
 * and moves them with rename_restore_directory, which flushes the parent folders before it reports
 * success.
 */
#include "restore/workflow/switch.hpp"

#include <chrono>
#include <string>
#include <thread>

#include "platform/safe_files.hpp"
#include "restore/workflow/maintenance_area.hpp"
#include "restore/workflow/state_files.hpp"

namespace kevrano::restore {

namespace fs = std::filesystem;

namespace {

constexpr int kRenameAttempts = 8;
constexpr auto kRenamePause = std::chrono::milliseconds(125);

bool exists_following_links(const fs::path& path) { return platform::inspect_target(path).has_value(); }

// Keeps a name to one path step: `old` passes, while an empty name, `..` or `a/b` could lead
// `parent / name` elsewhere.
bool plain_component(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\\') == std::string_view::npos;
}

}  // namespace

RestoreResult<fs::path> resolve_controlled_child_dir(const fs::path& parent, std::string_view name,
                                                     std::string_view label) {
    if (!plain_component(name)) {
        return restore_failure(RestoreFault::directory_invalid, std::string(label) + "名称无效。");
    }
    if (auto real = check_restore_real_directory(parent, "受控父目录"); !real) return std::unexpected(real.error());
    const fs::path child = parent / name;
    if (auto real = check_restore_real_directory(child, label); !real) return std::unexpected(real.error());
    auto canonical_parent = platform::canonical_path(parent);
    if (!canonical_parent) return std::unexpected(restore_io_error("无法规范化受控父目录", canonical_parent.error()));
    auto canonical_child = platform::canonical_path(child);
    if (!canonical_child) return std::unexpected(restore_io_error("无法规范化受控子目录", canonical_child.error()));
    // Both sides are canonical, so a link higher up changes them alike: with `/data` linking to
    // `/mnt/d`, the child `/mnt/d/old` still has the parent `/mnt/d`.
    if (!canonical_child->has_parent_path() || canonical_child->parent_path() != *canonical_parent) {
        return restore_failure(RestoreFault::directory_outside_parent,
                               std::string(label) + "不是受控父目录的真实直接子目录。");
    }
    return std::move(*canonical_child);
}

RestoreResult<void> rename_restore_directory(platform::FileOps& ops, const fs::path& source, const fs::path& target) {
    const auto target_exists = [&] {
        return restore_failure(RestoreFault::rename_target_exists, "恢复切换目标已存在：" + target.string());
    };
    // Answers at once for a target already there; one that appears after this look is still caught
    // by the no-replace move.
    if (exists_following_links(target)) return target_exists();
    std::error_code last;
    // Any error but an existing target is retried, so a lasting one blocks the calling thread for
    // 7 pauses, 875 ms in all.
    for (int attempt = 1; attempt <= kRenameAttempts; ++attempt) {
        last = ops.rename_no_replace(source, target);
        if (!last) break;
        if (last == std::errc::file_exists) return target_exists();
        if (attempt < kRenameAttempts) std::this_thread::sleep_for(kRenamePause);
    }
    if (!last) {
        // The switch's state is the folders' places: both must reach the disk.
        last = ops.sync_directory(target.parent_path());
        // Inside one folder a single flush covers both names. A flush error gives rename_failed
        // although the folder has already moved, so callers must look at the disk again.
        if (!last && source.parent_path() != target.parent_path()) last = ops.sync_directory(source.parent_path());
        if (!last) return {};
    }
    return restore_failure(RestoreFault::rename_failed, "无法切换“" + source.string() + "”到“" + target.string() +
                                                            "”：" + (last ? error_text(last) : "未知文件系统错误"));
}

// A missing `old` and one without components both give false; the first component name found gives
// true, whatever kind of entry it is.
RestoreResult<bool> inspect_old_directory(const fs::path& operation_dir) {
    auto entry = platform::inspect_entry(operation_dir / kOldDirName);
    if (!entry) {
        if (entry.error() == std::errc::no_such_file_or_directory) return false;
        return restore_failure(RestoreFault::old_directory_invalid,
                               "无法检查原数据保留目录：" + error_text(entry.error()));
    }
    auto old = resolve_controlled_child_dir(operation_dir, kOldDirName, "原数据保留目录");
    if (!old) return std::unexpected(old.error());
    for (std::string_view component : kRestoreComponents) {
        auto inner = platform::inspect_entry(*old / component);
        if (inner) return true;
        if (inner.error() != std::errc::no_such_file_or_directory) {
            return restore_failure(RestoreFault::old_directory_invalid, "无法检查已保留的原数据组件“" +
                                                                            std::string(component) + "”：" +
                                                                            error_text(inner.error()));
        }
    }
    return false;
}

namespace {

// Chooses by what is on disk. With nothing in `old`, the live folder must exist and is left alone:
// it never moved or is already back. With a kept folder, a live one is the candidate and goes to
// `failed-new` first, since the last move needs its name free. If a run stops between the two
// moves, the next finds no live folder and goes straight to the last move.
RestoreResult<void> roll_back_component(platform::FileOps& ops, const fs::path& data_root, const fs::path& old,
                                        const fs::path& failed_new, std::string_view component) {
    const fs::path live = data_root / component;
    const fs::path kept = old / component;
    if (!exists_following_links(kept)) {
        if (!exists_following_links(live)) {
            return restore_failure(RestoreFault::rollback_source_missing,
                                   "恢复前的“" + std::string(component) + "”目录和正式目录都不存在。");
        }
        auto in_place = resolve_controlled_child_dir(data_root, component, "回滚后的正式数据目录");
        if (!in_place) return std::unexpected(in_place.error());
        return {};
    }
    auto kept_dir = resolve_controlled_child_dir(old, component, "待回滚的原数据目录");
    if (!kept_dir) return std::unexpected(kept_dir.error());
    if (exists_following_links(live)) {
        auto candidate = resolve_controlled_child_dir(data_root, component, "失败的恢复候选目录");
        if (!candidate) return std::unexpected(candidate.error());
        const fs::path set_aside = failed_new / component;
        if (exists_following_links(set_aside)) {
            return restore_failure(RestoreFault::rollback_target_exists,
                                   "失败候选保留位置“" + std::string(component) + "”已存在。");
        }
        if (auto moved = rename_restore_directory(ops, *candidate, set_aside); !moved) return moved;
    }
    return rename_restore_directory(ops, *kept_dir, live);
}

}  // namespace

RestoreResult<void> roll_back_restore_switch(platform::FileOps& ops, const fs::path& data_root,
                                             const fs::path& operation_dir) {
    // Without `old` nothing is moved, but success still requires all three live components to be
    // real folders.
    if (!exists_following_links(operation_dir / kOldDirName)) {
        for (std::string_view component : kRestoreComponents) {
            auto live = resolve_controlled_child_dir(data_root, component, "未切换的正式数据目录");
            if (!live) return std::unexpected(live.error());
        }
        return {};
    }
    auto old = resolve_controlled_child_dir(operation_dir, kOldDirName, "原数据保留目录");
    if (!old) return std::unexpected(old.error());
    const fs::path failed_new_path = operation_dir / kFailedNewDirName;
    if (!exists_following_links(failed_new_path)) {
        std::error_code error = ops.create_directory(failed_new_path);
        // The new folder's own name is flushed before any candidate is moved into it.
        if (!error) error = ops.sync_directory(operation_dir);
        if (error) {
            return restore_failure(RestoreFault::rollback_staging_failed,
                                   "无法创建失败候选保留目录：" + error_text(error));
        }
    }
    auto failed_new = resolve_controlled_child_dir(operation_dir, kFailedNewDirName, "失败候选保留目录");
    if (!failed_new) return std::unexpected(failed_new.error());
    // Runs templates, resources, database, so the database returns last. The first failure stops
    // the loop; components already put back stay live, and a later run finds them missing from
    // `old` and passes over them.
    for (auto it = kRestoreComponents.rbegin(); it != kRestoreComponents.rend(); ++it) {
        if (auto done = roll_back_component(ops, data_root, *old, *failed_new, *it); !done) return done;
    }
    return {};
}

}  // namespace kevrano::restore
