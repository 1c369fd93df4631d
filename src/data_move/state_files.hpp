#pragma once
// The records that carry a move of the data root across a restart. A location record is one
// step of the bootstrap folder's history; the newest one decides which data root is active.
#include <cstdint>
#include <optional>
#include <string>

#include "base/codec/record.hpp"

namespace kevrano::data_move {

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

}  // namespace kevrano::data_move
