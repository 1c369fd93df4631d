/*
 * Derives the result shown after a move from the location records, without storing a result of its
 * own. A result exists while the newest record is settled and its operation has no marker;
 * acknowledging writes that marker, after which loading returns nothing. A later pending record
 * hides an older result as well, since only the last record is looked at.
 */
#include "data_move/results.hpp"

#include <ranges>

#include "base/result_macros.hpp"
#include "data_move/checks.hpp"
#include "data_move/location_records.hpp"

namespace kevrano::data_move {

namespace fs = std::filesystem;

namespace {

bool is_settled(const LocationRecord& record) { return record.state == "completed" || record.state == "rolled_back"; }

// The folder the move left untouched: the old root after a switch, the copy after a roll-back.
std::string retained_root(const std::vector<LocationRecord>& records, const LocationRecord& settled) {
    // Searches from the newest back for the pending record of the same operation. If it names /b
    // as active and /a as fallback, a completed move retains /a and a rolled-back one retains /b.
    // Without such a record, or without a fallback after a switch, the text is empty.
    for (const LocationRecord& record : records | std::views::reverse) {
        if (record.operation_id != settled.operation_id || record.state != "pending") continue;
        if (settled.state == "rolled_back") return record.active_data_root;
        return record.fallback_data_root.value_or("");
    }
    return "";
}

}  // namespace

DataMoveResult<std::optional<DataMoveResultApi>> load_last_data_move_result(const fs::path& folder) {
    ASSIGN_OR_RETURN(const auto records, read_data_location(folder));
    if (records.empty() || !is_settled(records.back())) return std::optional<DataMoveResultApi>{};
    const LocationRecord newest = records.back();
    if (is_acknowledged(folder, newest.operation_id)) return std::optional<DataMoveResultApi>{};
    ASSIGN_OR_RETURN(const auto again, read_data_location(folder));
    const bool success = newest.state == "completed";
    // The values are matched by position, so they must follow the member order of
    // DataMoveResultApi; two neighbours of the same type could be swapped unnoticed.
    return DataMoveResultApi{newest.operation_id,
                             success ? "success" : "rolled_back",
                             newest.active_data_root,
                             retained_root(again, newest),
                             newest.copied_file_count,
                             newest.copied_byte_size,
                             newest.duration_ms,
                             {success ? "原数据目录已完整保留，不会自动删除。" : "目标目录未被启用，目标副本仍原样保留。"},
                             newest.error_message};
}

DataMoveResult<void> acknowledge_data_move_record(platform::FileOps& ops, const fs::path& folder,
                                                  std::string_view operation_id) {
    // The token is checked before the folder is read, and the checked text is what later becomes
    // part of the marker's file name.
    ASSIGN_OR_RETURN(const std::string token, check_move_token(operation_id));
    ASSIGN_OR_RETURN(const auto records, read_data_location(folder));
    if (records.empty()) {
        return data_move_failure(DataMoveFault::result_not_found, "找不到可确认的数据迁移结果。");
    }
    // A page that still shows an older move cannot acknowledge a newer one, and a pending move has
    // no result to acknowledge. Repeating a valid request succeeds, because an existing marker
    // counts as success.
    if (records.back().operation_id != token || !is_settled(records.back())) {
        return data_move_failure(DataMoveFault::validation, "数据迁移结果身份与确认请求不一致。");
    }
    return write_acknowledgement_marker(ops, folder, token);
}

}  // namespace kevrano::data_move
