#pragma once
// The outcome of the last move as the page shows it once after the restart, until the page
// acknowledges it. Only the bootstrap folder is read: both work with the database closed.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/codec/record.hpp"
#include "data_move/errors.hpp"
#include "platform/file_replace.hpp"

namespace kevrano::data_move {

struct DataMoveResultApi {
    std::string operation_id;
    std::string outcome;  // "success" or "rolled_back"
    std::string active_data_root;
    std::string retained_data_root;  // empty when the pending record is gone
    std::uint64_t copied_file_count = 0;
    std::uint64_t copied_byte_size = 0;
    std::int64_t duration_ms = 0;
    std::vector<std::string> warnings;
    std::optional<std::string> error_message;

    friend bool operator==(const DataMoveResultApi&, const DataMoveResultApi&) = default;

    static constexpr auto codec() {
        using namespace base::codec;
        using R = DataMoveResultApi;
        return record<R>("DataMoveResultApi", Strictness::strict, field("operationId", &R::operation_id),
                         field("outcome", &R::outcome), field("activeDataRoot", &R::active_data_root),
                         field("retainedDataRoot", &R::retained_data_root),
                         field("copiedFileCount", &R::copied_file_count),
                         field("copiedByteSize", &R::copied_byte_size), field("durationMs", &R::duration_ms),
                         field("warnings", &R::warnings), field("errorMessage", &R::error_message));
    }
};

// The newest record's outcome when it settles a move that is not acknowledged yet.
DataMoveResult<std::optional<DataMoveResultApi>> load_last_data_move_result(const std::filesystem::path& folder);

// Marks the result of the newest settled move as seen; any other operation is refused.
DataMoveResult<void> acknowledge_data_move_record(platform::FileOps& ops, const std::filesystem::path& folder,
                                                  std::string_view operation_id);

}  // namespace kevrano::data_move
