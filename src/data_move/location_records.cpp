/*
 * Reads and extends the history of data root locations in the bootstrap folder, and keeps the
 * acknowledgement markers there. Reading filters the names, parses and validates each record file
 * and sorts the result, so callers take the last element as the current state. Appending creates
 * the folder on demand, checks it and hands the record to write_location_record under a name built
 * from its time and id. A caller gets the time for a new record from next_location_record_time,
 * which keeps that record the newest.
 */
#include "data_move/location_records.hpp"

#include <algorithm>
#include <cstdio>

#include "base/ids.hpp"
#include "base/result_macros.hpp"
#include "base/saturating.hpp"
#include "base/unicode_text.hpp"
#include "data_move/checks.hpp"
#include "platform/safe_files.hpp"

namespace kevrano::data_move {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBootstrapLabel = "数据目录引导位置";

// Other names are passed over, such as the "ack-data-move-" markers and the ".data-move-state-"
// temporary files that a failed write leaves in the folder.
bool is_location_record_name(std::string_view name) {
    return base::is_valid_utf8(name) && name.starts_with("location-") && name.ends_with(".json");
}

bool is_lower_sha256_hex(std::string_view text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The identifier breaks ties, so records with the same time sort alike on every read, whatever
// order the folder lists them in.
bool orders_before(const LocationRecord& a, const LocationRecord& b) {
    if (a.created_at != b.created_at) return a.created_at < b.created_at;
    return a.record_id < b.record_id;
}

DataMoveResult<LocationRecord> read_record_file(const fs::path& path) {
    // The steps go from file to text to record to validity. A file that decodes but holds an
    // unknown state or a relative root still fails, with location_state_invalid instead of
    // state_invalid.
    ASSIGN_OR_RETURN(const std::string text, read_data_move_state_text(path));
    ASSIGN_OR_RETURN(LocationRecord record, parse_location_record(text));
    if (!is_valid_location_record(record)) {
        return data_move_failure(DataMoveFault::location_state_invalid, "数据目录引导记录无效。");
    }
    return record;
}

DataMoveResult<void> create_bootstrap_folder(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return std::unexpected(data_move_io_error("无法创建数据目录引导位置", error));
    return {};
}

}  // namespace

std::string location_record_file_name(std::int64_t created_at, std::string_view record_id) {
    char digits[32];
    // Padding makes the names of non-negative times sort like the numbers: 1700000000000 becomes
    // 00000001700000000000. An int64 needs at most 20 characters with its sign, so the buffer has
    // room to spare.
    std::snprintf(digits, sizeof digits, "%020lld", static_cast<long long>(created_at));
    return "location-" + std::string(digits) + "-" + std::string(record_id) + ".json";
}

bool is_valid_location_record(const LocationRecord& record) {
    return record.version == 1 && base::parse_uuid(record.record_id) && base::parse_uuid(record.operation_id) &&
           (record.state == "pending" || record.state == "completed" || record.state == "rolled_back") &&
           record.active_data_root.starts_with('/') && is_lower_sha256_hex(record.target_tree_sha256_hex);
}

DataMoveResult<std::vector<LocationRecord>> read_data_location(const fs::path& folder) {
    std::vector<LocationRecord> records;
    // Nothing in the folder's place means no move was recorded yet, which is an empty history and
    // no error. This comes before check_real_directory, which would report the absent folder as
    // directory_invalid.
    if (!platform::inspect_target(folder)) return records;
    RETURN_IF_ERROR(check_real_directory(folder, kBootstrapLabel));
    ASSIGN_OR_RETURN(const auto names, list_folder_names(folder, "无法读取数据目录引导位置", "无法读取数据目录引导记录"));
    for (const std::string& name : names) {
        if (!is_location_record_name(name)) continue;
        ASSIGN_OR_RETURN(LocationRecord record, read_record_file(folder / name));
        records.push_back(std::move(record));
    }
    // The order comes from the record contents and not from the file names; results.cpp and
    // next_location_record_time depend on the newest being last.
    std::stable_sort(records.begin(), records.end(), orders_before);
    return records;
}

DataMoveResult<void> append_location_record(platform::FileOps& ops, const fs::path& folder,
                                            const LocationRecord& record) {
    RETURN_IF_ERROR(create_bootstrap_folder(folder));
    // Creation is also satisfied by a link that leads to a folder, so the entry itself is checked
    // before anything is written into it.
    RETURN_IF_ERROR(check_real_directory(folder, kBootstrapLabel));
    return write_location_record(ops, folder / location_record_file_name(record.created_at, record.record_id),
                                 record);
}

DataMoveResult<std::int64_t> next_location_record_time(const fs::path& folder) {
    ASSIGN_OR_RETURN(const std::int64_t now, data_move_now_ms());
    ASSIGN_OR_RETURN(const auto records, read_data_location(folder));
    if (records.empty()) return now;
    // A clock that was set back must not place a new record before an old one. With the newest
    // record at 5000 and the clock at 4200 the result is 5001; with the clock at 9000 it is 9000.
    return std::max(now, base::saturating_add(records.back().created_at, std::int64_t{1}));
}

fs::path acknowledgement_marker_path(const fs::path& folder, std::string_view operation_id) {
    return folder / ("ack-data-move-" + std::string(operation_id));
}

bool is_acknowledged(const fs::path& folder, std::string_view operation_id) {
    return platform::inspect_target(acknowledgement_marker_path(folder, operation_id)).has_value();
}

DataMoveResult<void> write_acknowledgement_marker(platform::FileOps& ops, const fs::path& folder,
                                                  std::string_view operation_id) {
    RETURN_IF_ERROR(create_bootstrap_folder(folder));
    // Makes a repeated acknowledgement succeed; without it the creation of a new file would fail
    // on the existing marker.
    if (is_acknowledged(folder, operation_id)) return {};
    auto marker = ops.create_new_file(acknowledgement_marker_path(folder, operation_id));
    if (!marker) return std::unexpected(data_move_io_error("无法确认数据迁移结果", marker.error()));
    if (auto synced = ops.sync_descriptor(marker->get())) {
        return std::unexpected(data_move_io_error("无法保存数据迁移确认", synced));
    }
    marker->reset();
    // The marker has no content, its name is the whole message, so the folder entry must reach the
    // disk as well.
    if (auto synced = ops.sync_directory(folder)) {
        return std::unexpected(data_move_io_error("无法保存数据迁移确认", synced));
    }
    return {};
}

}  // namespace kevrano::data_move
