/*
 * Decides which data folder to use from the location records in the bootstrap folder, and settles
 * a move left pending there. resolve_active_data_root reads the newest record and hands a pending
 * one back in its state; finish_pending_data_move takes that state with the move's result and
 * appends a closing record.
 */
#include "data_move/active_data_root.hpp"

#include "base/ids.hpp"
#include "base/result_macros.hpp"
#include "data_move/checks.hpp"
#include "data_move/location_records.hpp"
#include "db/data_root.hpp"
#include "platform/positional_io.hpp"
#include "platform/safe_files.hpp"

namespace kevrano::data_move {

namespace fs = std::filesystem;

DataMoveResult<void> check_configured_data_root(const fs::path& root) {
    ASSIGN_OR_RETURN(fs::path canonical, canonicalize_data_root(root, "已配置的数据目录"));
    for (std::string_view component : kDataRootComponents) {
        RETURN_IF_ERROR(check_real_directory(canonical / component, "已配置的数据子目录"));
    }
    // Consumes the canonical path, so it has to follow the loop that still uses it.
    const db::DataRootPaths paths = db::data_root_layout(std::move(canonical));
    const auto database = platform::inspect_entry(paths.database_file);
    if (!database) {
        return data_move_failure(DataMoveFault::location_database_missing,
                                 "已配置的数据目录缺少数据库文件：" +
                                     platform::explain_file_fault("configured database file", database.error()));
    }
    // An empty file is refused like a non-regular one, so a damaged folder is reported instead of
    // being taken for a new, empty library.
    if (database->kind != platform::EntryKind::regular || database->size == 0) {
        return data_move_failure(DataMoveFault::location_database_invalid,
                                 "已配置的数据目录没有安全且非空的数据库文件；软件不会创建空题库覆盖该状态。");
    }
    return {};
}

DataMoveResult<DataLocationState> resolve_active_data_root(const fs::path& bootstrap_folder,
                                                           fs::path default_data_root) {
    ASSIGN_OR_RETURN(auto records, read_data_location(bootstrap_folder));
    // With no records the default is returned unchecked.
    if (records.empty()) return DataLocationState{std::move(default_data_root), std::nullopt};
    LocationRecord& newest = records.back();
    // Copies the path out before the record is moved below. For a pending move this is the
    // record's active root, and its check is skipped here.
    DataLocationState state{fs::path(newest.active_data_root), std::nullopt};
    if (newest.state == "pending") {
        state.pending_move = std::move(newest);
    } else {
        RETURN_IF_ERROR(check_configured_data_root(state.data_root));
    }
    return state;
}

DataMoveResult<std::optional<MoveOutcome>> finish_pending_data_move(const fs::path& bootstrap_folder,
                                                                    const DataLocationState& state,
                                                                    const std::optional<std::string>& failure,
                                                                    platform::FileOps& ops) {
    // Nothing pending means no record is written and the outcome is empty.
    if (!state.pending_move) return std::optional<MoveOutcome>{};
    const LocationRecord& pending = *state.pending_move;
    LocationRecord settled = pending;
    // Presence decides, not content: an empty message still rolls back. With active root B and
    // fallback A, a failure records "rolled_back" with A active; without one, B stays active as
    // "completed".
    if (failure) {
        if (!pending.fallback_data_root) {
            return data_move_failure(DataMoveFault::fallback_missing, "数据迁移失败，但引导记录缺少原数据目录。");
        }
        settled.state = "rolled_back";
        settled.active_data_root = *pending.fallback_data_root;
        settled.error_message = failure;
    } else {
        settled.state = "completed";
        settled.error_message.reset();
    }
    settled.version = 1;
    settled.record_id = base::new_uuid_v7();
    ASSIGN_OR_RETURN(settled.created_at, next_location_record_time(bootstrap_folder));
    // A settled record has no move left to undo, so it carries no fallback.
    settled.fallback_data_root.reset();
    RETURN_IF_ERROR(append_location_record(ops, bootstrap_folder, settled));
    // Callers should take the folder from this outcome: after a rollback, the state passed in
    // still names the root that was given up.
    return MoveOutcome{failure ? "rolled_back" : "success", fs::path(settled.active_data_root)};
}

}  // namespace kevrano::data_move
