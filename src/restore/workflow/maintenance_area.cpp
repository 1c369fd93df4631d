/*
 * Looks after the folders and small state files that a restore keeps under the data root. Paths
 * are handed out only after a check that they are real folders, and an operation folder is
 * resolved or deleted only if its canonical path lies directly inside the canonical restore root.
 * The last result works as a single slot: write_last_restore_result will not replace another
 * operation's result, and acknowledge_last_restore_result empties the slot. Removals of the
 * journal and the result are synced to disk before success is reported.
 */
#include "restore/workflow/maintenance_area.hpp"

#include <ctime>
#include <limits>

#include "base/ids.hpp"
#include "base/unicode_text.hpp"
#include "platform/directory_handle.hpp"
#include "platform/safe_files.hpp"
#include "restore/workflow/state_files.hpp"

namespace kevrano::restore {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOperationDirLabel = "恢复工作目录";

bool is_missing(const std::error_code& error) { return error == std::errc::no_such_file_or_directory; }

// Links followed, as the existence tests of the result file expect.
bool readable(const fs::path& path) { return platform::inspect_target(path).has_value(); }

// Both paths are made canonical together because directly_inside compares them as text; links or
// ".." left in either one would make that comparison meaningless.
RestoreResult<std::pair<fs::path, fs::path>> canonical_pair(const fs::path& restore_root,
                                                            const fs::path& operation_dir) {
    auto root = platform::canonical_path(restore_root);
    if (!root) return std::unexpected(restore_io_error("无法规范化恢复维护目录", root.error()));
    auto operation = platform::canonical_path(operation_dir);
    if (!operation) return std::unexpected(restore_io_error("无法规范化恢复工作目录", operation.error()));
    return std::pair{std::move(*root), std::move(*operation)};
}

// Accepts immediate children only: for the parent /r, the path /r/op passes, while /r itself and
// /r/op/x do not.
bool directly_inside(const fs::path& child, const fs::path& parent) {
    return child.has_parent_path() && child.has_filename() && child.parent_path() == parent;
}

}  // namespace

// Fractions of a millisecond are cut off: 5 seconds and 7,999,999 nanoseconds give 5 * 1000 + 7 =
// 5007.
RestoreResult<std::int64_t> restore_ms_from_timespec(std::int64_t seconds, std::int64_t nanoseconds) {
    if (seconds < 0) {
        return restore_failure(RestoreFault::clock_invalid, "系统时间无法用于恢复流程：系统时间早于 1970-01-01。");
    }
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    // The bound is tested by division, before the multiplication, because signed overflow is
    // undefined. Times past the range are held at the maximum.
    if (seconds > (max - nanoseconds / 1'000'000) / 1000) return max;
    return seconds * 1000 + nanoseconds / 1'000'000;
}

RestoreResult<std::int64_t> restore_now_ms() {
    std::timespec now{};
    // timespec_get returns the requested base on success, so any other value means that `now` was
    // not filled.
    if (std::timespec_get(&now, TIME_UTC) != TIME_UTC) {
        return restore_failure(RestoreFault::clock_invalid, "系统时间无法用于恢复流程：无法读取系统时间。");
    }
    return restore_ms_from_timespec(now.tv_sec, now.tv_nsec);
}

// Tokens are compared as text and used as folder names, so each UUID may have just one spelling. A
// token is parsed, written back in canonical form and refused if that differs, as it does for
// capital letters.
RestoreResult<std::string> validate_restore_token(std::string_view text) {
    const auto parsed = base::parse_uuid(text);
    if (!parsed) return restore_failure(RestoreFault::validation, "恢复令牌不是有效的规范 UUID。");
    std::string canonical = base::uuid_to_canonical(*parsed);
    if (canonical != text) return restore_failure(RestoreFault::validation, "恢复令牌必须使用规范小写 UUID 格式。");
    return canonical;
}

// Tells three cases apart: a missing folder is an empty optional, an entry that cannot be
// inspected is an error, and so is anything but a real directory, including a link to one.
RestoreResult<std::optional<fs::path>> restore_root_path(const fs::path& data_root) {
    const fs::path path = data_root / kRestoreDirName;
    auto entry = platform::inspect_entry(path);
    if (!entry) {
        if (is_missing(entry.error())) return std::optional<fs::path>();
        return restore_failure(RestoreFault::root_invalid, "无法检查恢复维护目录：" + error_text(entry.error()));
    }
    if (entry->kind != platform::EntryKind::directory) {
        return restore_failure(RestoreFault::root_invalid, "恢复维护路径不是安全的真实目录。");
    }
    return std::optional<fs::path>(path);
}

// Can be called again when the folder exists; the restore root is shared by all operations.
RestoreResult<fs::path> create_restore_root(platform::FileOps& ops, const fs::path& data_root) {
    const fs::path path = data_root / kRestoreDirName;
    std::error_code error;
    fs::create_directories(data_root, error);
    if (!error) {
        error = ops.create_directory(path);
        // An existing folder is fine; anything else there fails the real-folder check below.
        if (error == std::errc::file_exists) {
            auto target = platform::inspect_target(path);
            error = target && target->kind == platform::EntryKind::directory ? std::error_code()
                                                                            : std::make_error_code(std::errc::file_exists);
        } else if (!error) {
            // Only a newly made folder needs this: it puts the new entry in the data root on disk.
            error = ops.sync_directory(data_root);
        }
    }
    if (error) return restore_failure(RestoreFault::root_create_failed, "无法创建恢复维护目录：" + error_text(error));
    // The test for an existing folder follows links, so this is where a link to a directory is
    // refused.
    if (auto real = check_restore_real_directory(path, "恢复维护目录"); !real) return std::unexpected(real.error());
    return path;
}

RestoreResult<fs::path> create_restore_operation_dir(platform::FileOps& ops, const fs::path& data_root,
                                                     std::string_view operation_id) {
    auto root = create_restore_root(ops, data_root);
    if (!root) return root;
    const fs::path path = *root / operation_id;
    // Unlike the restore root, a folder that already exists is an error here, so two operations
    // cannot share one working folder.
    std::error_code error = ops.create_directory(path);
    if (!error) error = ops.sync_directory(*root);
    if (error) {
        return restore_failure(RestoreFault::operation_create_failed, "无法创建恢复工作目录：" + error_text(error));
    }
    if (auto real = check_restore_real_directory(path, kOperationDirLabel); !real) return std::unexpected(real.error());
    return path;
}

RestoreResult<fs::path> resolve_restore_operation_dir(const fs::path& restore_root, std::string_view operation_id) {
    const fs::path path = restore_root / operation_id;
    // Done on the path as given, because making it canonical would resolve a link and hide it.
    if (auto real = check_restore_real_directory(path, kOperationDirLabel); !real) return std::unexpected(real.error());
    auto canonical = canonical_pair(restore_root, path);
    if (!canonical) return std::unexpected(canonical.error());
    auto& [root, operation] = *canonical;
    if (!directly_inside(operation, root)) {
        return restore_failure(RestoreFault::operation_path_invalid, "恢复工作目录超出受控维护目录。");
    }
    return std::move(operation);
}

// Deletes a whole tree, so the containment test comes first and uses the same rule as
// resolve_restore_operation_dir. The restore root itself is refused as well, as it is not its own
// child.
RestoreResult<void> remove_restore_operation(const fs::path& restore_root, const fs::path& operation_dir) {
    auto canonical = canonical_pair(restore_root, operation_dir);
    if (!canonical) return std::unexpected(canonical.error());
    const auto& [root, operation] = *canonical;
    if (!directly_inside(operation, root)) {
        return restore_failure(RestoreFault::operation_path_invalid, "拒绝删除受控恢复目录之外的路径。");
    }
    // The tree is removed by name through an open handle on the root, not through the full path.
    auto parent = platform::DirectoryHandle::open(root);
    std::expected<void, std::error_code> removed =
        parent ? parent->remove_tree(operation.filename().string()) : std::unexpected(parent.error());
    if (!removed) {
        return restore_failure(RestoreFault::operation_cleanup_failed, "无法清理恢复暂存数据：" + error_text(removed.error()));
    }
    (void)platform::sync_directory(root);
    return {};
}

// The plan names its operation twice, as id and as token, and both must match the operation being
// handled.
RestoreResult<void> check_plan_identity(const RestorePlanFile& plan, std::string_view operation_id) {
    if (plan.version != 1 || plan.operation_id != operation_id || plan.restore_token != operation_id) {
        return restore_failure(RestoreFault::plan_invalid, "恢复计划身份或版本无效。");
    }
    return {};
}

// No restore folder and no result file both mean that there is nothing to report. A file that is
// present but cannot be read as a result is an error.
RestoreResult<std::optional<RestoreResultApi>> read_last_restore_result(const fs::path& data_root) {
    auto root = restore_root_path(data_root);
    if (!root) return std::unexpected(root.error());
    if (!*root) return std::optional<RestoreResultApi>();
    const fs::path path = **root / kLastResultFileName;
    if (!readable(path)) return std::optional<RestoreResultApi>();
    auto result = read_restore_state<RestoreResultApi>(path);
    if (!result) return std::unexpected(result.error());
    return std::optional<RestoreResultApi>(std::move(*result));
}

RestoreResult<void> write_last_restore_result(platform::FileOps& ops, const fs::path& restore_root,
                                              const RestoreResultApi& result) {
    const fs::path path = restore_root / kLastResultFileName;
    if (!readable(path)) return write_restore_terminal(ops, path, result);
    auto existing = read_restore_state<RestoreResultApi>(path);
    if (!existing) return std::unexpected(existing.error());
    // Id and outcome alone decide. If a repeated recording has another duration or other warnings,
    // the file already there is kept and the call still succeeds.
    if (existing->operation_id == result.operation_id && existing->outcome == result.outcome) return {};
    // The result of another operation is not overwritten, since the user may not have seen it yet;
    // it has to be acknowledged first.
    return restore_failure(RestoreFault::result_conflict, "已有另一项尚未确认的恢复结果，当前恢复终态仍安全保留。");
}

RestoreResult<void> acknowledge_last_restore_result(platform::FileOps& ops, const fs::path& data_root,
                                                    std::string_view operation_id) {
    auto token = validate_restore_token(operation_id);
    if (!token) return std::unexpected(token.error());
    auto root = restore_root_path(data_root);
    if (!root) return std::unexpected(root.error());
    // With no folder or no file there is nothing left to clear, so acknowledging the same result
    // twice succeeds both times.
    if (!*root) return {};
    const fs::path path = **root / kLastResultFileName;
    if (!readable(path)) return {};
    auto existing = read_restore_state<RestoreResultApi>(path);
    if (!existing) return std::unexpected(existing.error());
    // Keeps a late confirmation of an earlier restore from removing the result of a newer one.
    if (existing->operation_id != *token) {
        return restore_failure(RestoreFault::validation, "恢复结果身份与确认请求不一致。");
    }
    std::error_code error = ops.remove(path);
    // Without the sync, a power loss could bring back a result that the user has already
    // dismissed.
    if (!error) error = ops.sync_directory(**root);
    if (error) {
        return restore_failure(RestoreFault::result_cleanup_failed, "无法清除已经确认的恢复结果：" + error_text(error));
    }
    return {};
}

RestoreResult<void> clear_restore_journal(platform::FileOps& ops, const fs::path& journal, std::string_view label) {
    std::error_code error = ops.remove(journal);
    // A journal that is already gone counts as cleared, so a repeated cleanup succeeds.
    if (is_missing(error)) return {};
    // The removal must reach the disk: a journal that comes back after a power loss applies
    // the restore a second time.
    if (!error) error = ops.sync_directory(journal.parent_path());
    if (error) return restore_failure(RestoreFault::journal_cleanup_failed, std::string(label) + "：" + error_text(error));
    return {};
}

// Returns the last path component: "/b/set.bak" gives "set.bak", while "/b/" has no filename and
// is refused. Names of white space alone are refused too, since they would show as blank.
RestoreResult<std::string> backup_display_filename(const fs::path& backup_path) {
    const fs::path name = backup_path.filename();
    const std::string text = name.string();
    if (text.empty() || text == "." || text == ".." || !base::is_valid_utf8(text) ||
        base::trim_unicode_white_space(text).empty()) {
        return restore_failure(RestoreFault::validation, "恢复备份文件名无效。");
    }
    return text;
}

}  // namespace kevrano::restore
