#include "data_move/active_data_root.hpp"

#include <string_view>
#include <system_error>

#include "base/result_macros.hpp"
#include "data_move/checks.hpp"
#include "db/data_root.hpp"
#include "platform/safe_files.hpp"

namespace kevrano::data_move {

namespace fs = std::filesystem;

namespace {

bool is_location_record_name(std::string_view name) { return name.starts_with("location-") && name.ends_with(".json"); }

DataMoveResult<bool> holds_location_records(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return std::unexpected(data_move_io_error("无法读取数据目录引导位置", error));
    for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
        if (is_location_record_name(entries->path().filename().native())) return true;
    }
    if (error) return std::unexpected(data_move_io_error("无法读取数据目录引导记录", error));
    return false;
}

}  // namespace

DataMoveResult<void> check_configured_data_root(const fs::path& root) {
    ASSIGN_OR_RETURN(fs::path canonical, canonicalize_data_root(root, "已配置的数据目录"));
    const db::DataRootPaths paths = db::data_root_layout(std::move(canonical));
    for (const fs::path* component :
         {&paths.database_dir, &paths.resources_dir, &paths.templates_dir, &paths.backup_dir, &paths.export_dir}) {
        RETURN_IF_ERROR(check_real_directory(*component, "已配置的数据子目录"));
    }
    const auto database = platform::inspect_entry(paths.database_file);
    if (!database) {
        return std::unexpected(DataMoveError{DataMoveFault::location_database_missing,
                                             "已配置的数据目录缺少数据库文件：" + database.error().message()});
    }
    if (database->kind != platform::EntryKind::regular || database->size == 0) {
        return std::unexpected(
            DataMoveError{DataMoveFault::location_database_invalid,
                          "已配置的数据目录没有安全且非空的数据库文件；软件不会创建空题库覆盖该状态。"});
    }
    return {};
}

DataMoveResult<DataLocationState> resolve_active_data_root(const fs::path& bootstrap_folder,
                                                           fs::path default_data_root) {
    const DataLocationState fallback{std::move(default_data_root), std::nullopt};
    if (!platform::inspect_target(bootstrap_folder)) return fallback;
    RETURN_IF_ERROR(check_real_directory(bootstrap_folder, "数据目录引导位置"));
    ASSIGN_OR_RETURN(const bool holds, holds_location_records(bootstrap_folder));
    if (holds) return std::unexpected(DataMoveError{DataMoveFault::location_state_invalid, "数据目录引导状态无效。"});
    return fallback;
}

DataMoveResult<std::optional<MoveOutcome>> finish_pending_data_move(const fs::path&, const DataLocationState& state,
                                                                    const std::optional<std::string>& failure) {
    if (!state.pending_move) return std::optional<MoveOutcome>{};
    if (failure && !state.pending_move->fallback_data_root) {
        return std::unexpected(
            DataMoveError{DataMoveFault::fallback_missing, "数据迁移失败，但引导记录缺少原数据目录。"});
    }
    return std::unexpected(DataMoveError{DataMoveFault::state_commit_failed,
                                         "无法提交数据迁移状态：此版本尚不支持写入数据目录引导记录。"});
}

}  // namespace kevrano::data_move
