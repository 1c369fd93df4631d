/*
 * Generates the fault enum from one macro list, which errors.cpp expands a second time into the
 * code texts, so names and codes cannot drift apart. Functions of the move return DataMoveResult:
 * either a value or a DataMoveError that pairs a fault for the program with a sentence for the
 * user. data_move_failure builds the error side in one step. The std::error_code functions offer
 * the same faults to code that works with standard errors.
 */
#pragma once
// The failures of moving the data root and of choosing the active one at start-up. Each
// carries the user's sentence and the code the page knows; the command layer passes both on.
#include <expected>
#include <string>
#include <string_view>
#include <system_error>

namespace kevrano::data_move {

// One fault per code of the move, with the code's text.
#define KEVRANO_DATA_MOVE_FAULTS(X) \
    X(validation, "VALIDATION_ERROR") \
    X(already_scheduled, "DATA_MOVE_ALREADY_SCHEDULED") \
    X(archive_rejected, "DATA_MOVE_ARCHIVE_REJECTED") \
    X(bootstrap_path_failed, "DATA_MOVE_BOOTSTRAP_PATH_FAILED") \
    X(clock_invalid, "DATA_MOVE_CLOCK_INVALID") \
    X(confirmation_mismatch, "DATA_MOVE_CONFIRMATION_MISMATCH") \
    X(database_identity_mismatch, "DATA_MOVE_DATABASE_IDENTITY_MISMATCH") \
    X(directory_invalid, "DATA_MOVE_DIRECTORY_INVALID") \
    X(extract_task_failed, "DATA_MOVE_EXTRACT_TASK_FAILED") \
    X(fallback_missing, "DATA_MOVE_FALLBACK_MISSING") \
    X(file_changed, "DATA_MOVE_FILE_CHANGED") \
    X(file_invalid, "DATA_MOVE_FILE_INVALID") \
    X(file_type_rejected, "DATA_MOVE_FILE_TYPE_REJECTED") \
    X(io_error, "DATA_MOVE_IO_ERROR") \
    X(operation_path_invalid, "DATA_MOVE_OPERATION_PATH_INVALID") \
    X(path_invalid, "DATA_MOVE_PATH_INVALID") \
    X(plan_expired, "DATA_MOVE_PLAN_EXPIRED") \
    X(plan_invalid, "DATA_MOVE_PLAN_INVALID") \
    X(plan_not_found, "DATA_MOVE_PLAN_NOT_FOUND") \
    X(result_not_found, "DATA_MOVE_RESULT_NOT_FOUND") \
    X(root_invalid, "DATA_MOVE_ROOT_INVALID") \
    X(source_changed, "DATA_MOVE_SOURCE_CHANGED") \
    X(staging_cleanup_failed, "DATA_MOVE_STAGING_CLEANUP_FAILED") \
    X(state_commit_failed, "DATA_MOVE_STATE_COMMIT_FAILED") \
    X(state_exists, "DATA_MOVE_STATE_EXISTS") \
    X(state_invalid, "DATA_MOVE_STATE_INVALID") \
    X(state_path_invalid, "DATA_MOVE_STATE_PATH_INVALID") \
    X(state_serialize_failed, "DATA_MOVE_STATE_SERIALIZE_FAILED") \
    X(state_too_large, "DATA_MOVE_STATE_TOO_LARGE") \
    X(symlink_rejected, "DATA_MOVE_SYMLINK_REJECTED") \
    X(target_changed, "DATA_MOVE_TARGET_CHANGED") \
    X(target_check_failed, "DATA_MOVE_TARGET_CHECK_FAILED") \
    X(target_collision, "DATA_MOVE_TARGET_COLLISION") \
    X(target_commit_failed, "DATA_MOVE_TARGET_COMMIT_FAILED") \
    X(target_create_failed, "DATA_MOVE_TARGET_CREATE_FAILED") \
    X(target_not_empty, "DATA_MOVE_TARGET_NOT_EMPTY") \
    X(target_volatile, "DATA_MOVE_TARGET_VOLATILE") \
    X(location_database_invalid, "DATA_LOCATION_DATABASE_INVALID") \
    X(location_database_missing, "DATA_LOCATION_DATABASE_MISSING") \
    X(location_state_invalid, "DATA_LOCATION_STATE_INVALID")

// The numbers follow the order of the list, so inserting an entry shifts all later ones. Anything
// stored or sent outside the process should use the code text, which does not depend on position.
enum class DataMoveFault {
#define KEVRANO_DATA_MOVE_FAULT_NAME(name, code) name,
    KEVRANO_DATA_MOVE_FAULTS(KEVRANO_DATA_MOVE_FAULT_NAME)
#undef KEVRANO_DATA_MOVE_FAULT_NAME
};

// "DATA_MOVE_STATE_EXISTS" for state_exists, and so on.
std::string_view data_move_fault_code(DataMoveFault fault);

// Returns the same object on each call, which the comparison of std::error_code values relies on.
const std::error_category& data_move_fault_category();
std::error_code make_error_code(DataMoveFault fault);

// The fault is what callers branch on and the message is what people read. One fault can come with
// many messages: io_error, for instance, carries whatever label the failing step supplied.
struct DataMoveError {
    DataMoveFault fault = DataMoveFault::io_error;
    std::string message;

    // Compares the message as well as the fault, so two io_error values with different labels are
    // unequal.
    friend bool operator==(const DataMoveError&, const DataMoveError&) = default;
};

// DataMoveResult<void> carries no value and reports success or failure alone; a function returns
// {} for success.
template <class T>
using DataMoveResult = std::expected<T, DataMoveError>;

// Returns std::unexpected rather than a finished result, so the same call fits a return statement
// whatever the T of the function's DataMoveResult is.
inline std::unexpected<DataMoveError> data_move_failure(DataMoveFault fault, std::string message) {
    return std::unexpected(DataMoveError{fault, std::move(message)});
}

}  // namespace kevrano::data_move

// Allows a DataMoveFault to convert implicitly to std::error_code. The conversion finds
// make_error_code through the enum's namespace, so that function has to stay beside the enum.
template <>
struct std::is_error_code_enum<kevrano::data_move::DataMoveFault> : std::true_type {};
