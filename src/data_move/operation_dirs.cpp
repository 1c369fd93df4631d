/*
 * Finds, creates, resolves and deletes the per-move folders below the maintenance folder of a data
 * root. Creation builds the path itself, while resolving and deleting go through controlled_child,
 * which compares canonical paths before a folder is handed out or removed. New code that accepts a
 * folder name or path from a caller should take the same way.
 */
#include "data_move/operation_dirs.hpp"

#include <string>

#include "base/result_macros.hpp"
#include "data_move/checks.hpp"
#include "platform/directory_handle.hpp"
#include "platform/safe_files.hpp"

namespace kevrano::data_move {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMaintenanceLabel = "数据迁移维护目录";
constexpr std::string_view kOperationLabel = "数据迁移工作目录";

// Both canonical; the operation folder must sit directly in the maintenance folder.
DataMoveResult<fs::path> controlled_child(const fs::path& maintenance_dir, const fs::path& candidate,
                                          std::string_view outside_message) {
    // Both sides are made canonical because parent_path works on the text alone. The name ".."
    // resolves to the data root and "a/b" to a folder whose parent is "a", so neither has the
    // maintenance folder as its parent. A link in the place of the operation folder already fails
    // inside canonicalize_data_root.
    ASSIGN_OR_RETURN(const fs::path parent, canonicalize_data_root(maintenance_dir, kMaintenanceLabel));
    ASSIGN_OR_RETURN(fs::path child, canonicalize_data_root(candidate, kOperationLabel));
    if (!child.has_parent_path() || child.parent_path() != parent || child == parent) {
        return data_move_failure(DataMoveFault::operation_path_invalid, std::string(outside_message));
    }
    return child;
}

}  // namespace

DataMoveResult<std::optional<fs::path>> data_move_root_path(const fs::path& data_root) {
    const fs::path path = data_root / kDataMoveDirName;
    auto entry = platform::inspect_entry(path);
    if (!entry) {
        // Absence alone counts as "no move prepared"; another failure, such as a denied
        // permission, is reported so that it is not mistaken for an empty state.
        if (entry.error() == std::errc::no_such_file_or_directory) return std::optional<fs::path>{};
        return data_move_failure(DataMoveFault::root_invalid, "无法检查数据迁移维护目录：" + entry.error().message());
    }
    if (entry->kind != platform::EntryKind::directory) {
        return data_move_failure(DataMoveFault::root_invalid, "数据迁移维护路径不是安全的真实目录。");
    }
    return std::optional<fs::path>(path);
}

DataMoveResult<fs::path> create_data_move_operation_dir(platform::FileOps& ops, const fs::path& data_root,
                                                        std::string_view operation_id) {
    const fs::path maintenance = data_root / kDataMoveDirName;
    std::error_code error;
    fs::create_directories(maintenance, error);
    if (error) return std::unexpected(data_move_io_error("无法创建数据迁移维护目录", error));
    // create_directories accepts a link to an existing folder, so the entry is checked before the
    // operation folder is made inside it.
    RETURN_IF_ERROR(check_real_directory(maintenance, kMaintenanceLabel));
    const fs::path operation = maintenance / operation_id;
    // Creates a single level and treats an existing folder as an error, so two moves cannot share
    // one operation folder.
    if (auto created = ops.create_directory(operation)) {
        return std::unexpected(data_move_io_error("无法创建数据迁移工作目录", created));
    }
    return operation;
}

DataMoveResult<fs::path> resolve_data_move_operation_dir(const fs::path& maintenance_dir, std::string_view name) {
    return controlled_child(maintenance_dir, maintenance_dir / name, "数据迁移工作目录超出受控维护目录。");
}

DataMoveResult<void> remove_data_move_plan(const fs::path& maintenance_dir, const fs::path& operation_dir) {
    ASSIGN_OR_RETURN(const fs::path operation,
                     controlled_child(maintenance_dir, operation_dir, "拒绝删除受控数据迁移目录之外的路径。"));
    // Deletion runs through a handle on the checked parent and names the child by its last
    // component, using the canonical path and not the one the caller passed.
    auto parent = platform::DirectoryHandle::open(operation.parent_path());
    if (!parent) return std::unexpected(data_move_io_error("无法清理数据迁移计划", parent.error()));
    if (auto removed = parent->remove_tree(operation.filename().native()); !removed) {
        return std::unexpected(data_move_io_error("无法清理数据迁移计划", removed.error()));
    }
    return {};
}

}  // namespace kevrano::data_move
