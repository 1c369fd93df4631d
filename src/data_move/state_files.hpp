#pragma once
// The records that carry a move of the data root across a restart, and the one way every
// data-move state file is written and read: a new file through a temporary name beside it,
// flushed, moved in without ever replacing anything and the folder flushed; read back only
// as a regular file of at most 2 MiB holding exactly one record.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/codec/record.hpp"
#include "data_move/errors.hpp"
#include "platform/file_replace.hpp"

namespace kevrano::data_move {

inline constexpr std::size_t kDataMoveStateMaxBytes = 2'097'152;

// The prepared move, "plan.json" of its operation folder.
struct DataMovePlanFile {
    std::uint32_t version = 1;
    std::string operation_id;
    std::string move_token;  // the same text as operation_id
    std::int64_t created_at = 0;
    std::int64_t expires_at = 0;
    std::string source_data_root;
    std::string target_data_root;
    std::string source_database_uuid;
    std::uint64_t estimated_file_count = 0;
    std::uint64_t estimated_byte_size = 0;

    friend bool operator==(const DataMovePlanFile&, const DataMovePlanFile&) = default;

    static constexpr auto codec() {
        using namespace base::codec;
        using P = DataMovePlanFile;
        return record<P>("DataMovePlanFile", Strictness::strict, field("version", &P::version),
                         field("operationId", &P::operation_id), field("moveToken", &P::move_token),
                         field("createdAt", &P::created_at), field("expiresAt", &P::expires_at),
                         field("sourceDataRoot", &P::source_data_root), field("targetDataRoot", &P::target_data_root),
                         field("sourceDatabaseUuid", &P::source_database_uuid),
                         field("estimatedFileCount", &P::estimated_file_count),
                         field("estimatedByteSize", &P::estimated_byte_size));
    }
};

// One step of the bootstrap folder's history (and a move's "scheduled.json"); the newest
// record decides which data root is active.
struct LocationRecord {
    std::uint32_t version = 1;
    std::string record_id;
    std::int64_t created_at = 0;
    std::string operation_id;
    std::string state;  // "pending", "completed" or "rolled_back"
    std::string active_data_root;
    std::optional<std::string> fallback_data_root;  // pending records only: the root before the move
    std::string source_database_uuid;
    std::string target_tree_sha256_hex;
    std::uint64_t copied_file_count = 0;
    std::uint64_t copied_byte_size = 0;
    std::int64_t duration_ms = 0;
    std::optional<std::string> error_message;  // rolled_back records only

    friend bool operator==(const LocationRecord&, const LocationRecord&) = default;

    static constexpr auto codec() {
        using namespace base::codec;
        using L = LocationRecord;
        return record<L>(
            "LocationRecord", Strictness::strict, field("version", &L::version), field("recordId", &L::record_id),
            field("createdAt", &L::created_at), field("operationId", &L::operation_id), field("state", &L::state),
            field("activeDataRoot", &L::active_data_root), field("fallbackDataRoot", &L::fallback_data_root),
            field("sourceDatabaseUuid", &L::source_database_uuid),
            field("targetTreeSha256Hex", &L::target_tree_sha256_hex), field("copiedFileCount", &L::copied_file_count),
            field("copiedByteSize", &L::copied_byte_size), field("durationMs", &L::duration_ms),
            field("errorMessage", &L::error_message));
    }
};

// Writes `json` as the new file `path`. An occupied path, or one taken while writing, is
// state_exists and keeps what is there.
DataMoveResult<void> write_data_move_state_text(platform::FileOps& ops, const std::filesystem::path& path,
                                                std::string_view json);

inline DataMoveResult<void> write_location_record(platform::FileOps& ops, const std::filesystem::path& path,
                                                  const LocationRecord& record) {
    return write_data_move_state_text(ops, path, base::codec::to_json_text(record));
}
inline DataMoveResult<void> write_data_move_plan(platform::FileOps& ops, const std::filesystem::path& path,
                                                 const DataMovePlanFile& plan) {
    return write_data_move_state_text(ops, path, base::codec::to_json_text(plan));
}

// The checked bytes of a state file: a regular file, no link, of at most 2 MiB.
DataMoveResult<std::string> read_data_move_state_text(const std::filesystem::path& path);

// state_invalid "数据迁移状态无法解析：{detail}".
DataMoveError data_move_state_undecodable(std::string_view detail);

DataMoveResult<DataMovePlanFile> parse_data_move_plan(std::string_view text);
DataMoveResult<LocationRecord> parse_location_record(std::string_view text);

DataMoveResult<DataMovePlanFile> read_data_move_state(const std::filesystem::path& path);

// Deletes the temporary file (a failure to do so is ignored): state_commit_failed.
DataMoveError state_commit_error(platform::FileOps& ops, const std::filesystem::path& temporary,
                                 const std::error_code& error);

}  // namespace kevrano::data_move
