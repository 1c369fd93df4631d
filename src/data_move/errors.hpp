#pragma once
// The failures of moving the data root and of choosing the active one at start-up. Each
// carries the user's sentence; the command layer gives it the code the page knows.
#include <expected>
#include <string>
#include <system_error>

namespace kevrano::data_move {

enum class DataMoveFault {
    io_error = 1,               // a folder or file could not be read or resolved
    directory_invalid,          // a folder is missing, a link, or no folder at all
    location_database_missing,  // the configured root has no database file
    location_database_invalid,  // its database file is no regular, non-empty file
    location_state_invalid,     // the bootstrap folder holds records this build cannot read
    fallback_missing,           // a failed move has no old root to return to
    state_commit_failed,        // the move's outcome could not be recorded
};
const std::error_category& data_move_fault_category();
std::error_code make_error_code(DataMoveFault fault);

struct DataMoveError {
    DataMoveFault fault = DataMoveFault::io_error;
    std::string message;

    friend bool operator==(const DataMoveError&, const DataMoveError&) = default;
};

template <class T>
using DataMoveResult = std::expected<T, DataMoveError>;

}  // namespace kevrano::data_move

template <>
struct std::is_error_code_enum<kevrano::data_move::DataMoveFault> : std::true_type {};
