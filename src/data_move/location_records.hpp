#pragma once
// The bootstrap folder: the append-only history of where the data root is. Every change of
// the active root adds one location record file; the newest record decides. Beside them lie
// the acknowledgement markers, one empty file per move result the page has acknowledged.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data_move/errors.hpp"
#include "data_move/state_files.hpp"
#include "platform/file_replace.hpp"

namespace kevrano::data_move {

// "location-" + createdAt (at least 20 characters, zero-padded after any sign) + "-" +
// recordId + ".json".
std::string location_record_file_name(std::int64_t created_at, std::string_view record_id);

// Whether a record read from the folder may be trusted: version 1, UUID identifiers, a known
// state, an absolute active root and a lower-case digest.
bool is_valid_location_record(const LocationRecord& record);

// Every valid record, oldest first (createdAt, then recordId as bytes). An absent folder has
// none; one faulty record file fails the whole read.
DataMoveResult<std::vector<LocationRecord>> read_data_location(const std::filesystem::path& folder);

// The folder is created when needed; the record is written as a new file.
DataMoveResult<void> append_location_record(platform::FileOps& ops, const std::filesystem::path& folder,
                                            const LocationRecord& record);

// Now, or one millisecond after the newest record when that is later (saturating).
DataMoveResult<std::int64_t> next_location_record_time(const std::filesystem::path& folder);

// "ack-data-move-" + the operation id.
std::filesystem::path acknowledgement_marker_path(const std::filesystem::path& folder, std::string_view operation_id);
bool is_acknowledged(const std::filesystem::path& folder, std::string_view operation_id);
// Creates the empty marker, flushed with its folder; an existing one is success.
DataMoveResult<void> write_acknowledgement_marker(platform::FileOps& ops, const std::filesystem::path& folder,
                                                  std::string_view operation_id);

}  // namespace kevrano::data_move
