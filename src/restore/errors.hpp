/*
 * Keeps the fault names and their code texts in one macro list, which is expanded here into the
 * enumerators and in restore_fault_code into a switch. Functions that can fail return a
 * RestoreResult; restore_failure builds the error from a fault and a finished sentence, while
 * restore_io_error builds it from a label and a system error. error_text supplies just the cause,
 * for callers that compose the sentence and choose the fault themselves. The std::error_code
 * support is a second route that carries the fault without its sentence.
 */
#pragma once
// The failures of restoring a backup into a data root. Each carries the user's sentence and
// the code the page knows; the command layer passes both on unchanged.
#include <expected>
#include <string>
#include <string_view>
#include <system_error>

namespace kevrano::restore {

// One fault per code of the restore flow, with the code's text.
#define KEVRANO_RESTORE_FAULTS(X) \
    X(validation, "VALIDATION_ERROR") \
    X(database_error, "DATABASE_ERROR") \
    X(already_finished, "RESTORE_ALREADY_FINISHED") \
    X(already_scheduled, "RESTORE_ALREADY_SCHEDULED") \
    X(archive_changed, "RESTORE_ARCHIVE_CHANGED") \
    X(archive_copy_failed, "RESTORE_ARCHIVE_COPY_FAILED") \
    X(archive_copy_mismatch, "RESTORE_ARCHIVE_COPY_MISMATCH") \
    X(archive_rejected, "RESTORE_ARCHIVE_REJECTED") \
    X(backup_record_conflict, "RESTORE_BACKUP_RECORD_CONFLICT") \
    X(backup_record_invalid, "RESTORE_BACKUP_RECORD_INVALID") \
    X(backup_record_missing, "RESTORE_BACKUP_RECORD_MISSING") \
    X(candidate_changed, "RESTORE_CANDIDATE_CHANGED") \
    X(candidate_file_invalid, "RESTORE_CANDIDATE_FILE_INVALID") \
    X(candidate_hash_task_failed, "RESTORE_CANDIDATE_HASH_TASK_FAILED") \
    X(candidate_path_invalid, "RESTORE_CANDIDATE_PATH_INVALID") \
    X(candidate_symlink_rejected, "RESTORE_CANDIDATE_SYMLINK_REJECTED") \
    X(clock_invalid, "RESTORE_CLOCK_INVALID") \
    X(confirmation_mismatch, "RESTORE_CONFIRMATION_MISMATCH") \
    X(controlled_copy_exists, "RESTORE_CONTROLLED_COPY_EXISTS") \
    X(copy_task_failed, "RESTORE_COPY_TASK_FAILED") \
    X(database_application_id_invalid, "RESTORE_DATABASE_APPLICATION_ID_INVALID") \
    X(database_close_failed, "RESTORE_DATABASE_CLOSE_FAILED") \
    X(database_file_invalid, "RESTORE_DATABASE_FILE_INVALID") \
    X(database_file_missing, "RESTORE_DATABASE_FILE_MISSING") \
    X(database_foreign_key_failed, "RESTORE_DATABASE_FOREIGN_KEY_FAILED") \
    X(database_identity_invalid, "RESTORE_DATABASE_IDENTITY_INVALID") \
    X(database_identity_mismatch, "RESTORE_DATABASE_IDENTITY_MISMATCH") \
    X(database_integrity_failed, "RESTORE_DATABASE_INTEGRITY_FAILED") \
    X(database_migrations_invalid, "RESTORE_DATABASE_MIGRATIONS_INVALID") \
    X(database_migration_failed, "RESTORE_DATABASE_MIGRATION_FAILED") \
    X(database_open_failed, "RESTORE_DATABASE_OPEN_FAILED") \
    X(database_path_invalid, "RESTORE_DATABASE_PATH_INVALID") \
    X(database_replace_failed, "RESTORE_DATABASE_REPLACE_FAILED") \
    X(database_schema_incomplete, "RESTORE_DATABASE_SCHEMA_INCOMPLETE") \
    X(database_schema_mismatch, "RESTORE_DATABASE_SCHEMA_MISMATCH") \
    X(database_sidecar_cleanup_failed, "RESTORE_DATABASE_SIDECAR_CLEANUP_FAILED") \
    X(database_snapshot_failed, "RESTORE_DATABASE_SNAPSHOT_FAILED") \
    X(database_trigger_rejected, "RESTORE_DATABASE_TRIGGER_REJECTED") \
    X(database_version_too_new, "RESTORE_DATABASE_VERSION_TOO_NEW") \
    X(directory_invalid, "RESTORE_DIRECTORY_INVALID") \
    X(directory_outside_parent, "RESTORE_DIRECTORY_OUTSIDE_PARENT") \
    X(extract_task_failed, "RESTORE_EXTRACT_TASK_FAILED") \
    X(file_hash_invalid, "RESTORE_FILE_HASH_INVALID") \
    X(file_hash_mismatch, "RESTORE_FILE_HASH_MISMATCH") \
    X(file_missing, "RESTORE_FILE_MISSING") \
    X(file_open_failed, "RESTORE_FILE_OPEN_FAILED") \
    X(file_path_invalid, "RESTORE_FILE_PATH_INVALID") \
    X(file_read_failed, "RESTORE_FILE_READ_FAILED") \
    X(file_root_invalid, "RESTORE_FILE_ROOT_INVALID") \
    X(file_size_invalid, "RESTORE_FILE_SIZE_INVALID") \
    X(file_size_mismatch, "RESTORE_FILE_SIZE_MISMATCH") \
    X(file_symlink_rejected, "RESTORE_FILE_SYMLINK_REJECTED") \
    X(file_sync_failed, "RESTORE_FILE_SYNC_FAILED") \
    X(file_verify_task_failed, "RESTORE_FILE_VERIFY_TASK_FAILED") \
    X(inspection_task_failed, "RESTORE_INSPECTION_TASK_FAILED") \
    X(interrupted_rollback_failed, "RESTORE_INTERRUPTED_ROLLBACK_FAILED") \
    X(io_error, "RESTORE_IO_ERROR") \
    X(journal_cleanup_failed, "RESTORE_JOURNAL_CLEANUP_FAILED") \
    X(journal_invalid, "RESTORE_JOURNAL_INVALID") \
    X(journal_mismatch, "RESTORE_JOURNAL_MISMATCH") \
    X(journal_version_unsupported, "RESTORE_JOURNAL_VERSION_UNSUPPORTED") \
    X(maintenance_unresolved, "RESTORE_MAINTENANCE_UNRESOLVED") \
    X(old_directory_create_failed, "RESTORE_OLD_DIRECTORY_CREATE_FAILED") \
    X(old_directory_invalid, "RESTORE_OLD_DIRECTORY_INVALID") \
    X(operation_cleanup_failed, "RESTORE_OPERATION_CLEANUP_FAILED") \
    X(operation_create_failed, "RESTORE_OPERATION_CREATE_FAILED") \
    X(operation_path_invalid, "RESTORE_OPERATION_PATH_INVALID") \
    X(plan_expired, "RESTORE_PLAN_EXPIRED") \
    X(plan_invalid, "RESTORE_PLAN_INVALID") \
    X(rename_failed, "RESTORE_RENAME_FAILED") \
    X(rename_target_exists, "RESTORE_RENAME_TARGET_EXISTS") \
    X(result_cleanup_failed, "RESTORE_RESULT_CLEANUP_FAILED") \
    X(result_conflict, "RESTORE_RESULT_CONFLICT") \
    X(result_pending_acknowledgement, "RESTORE_RESULT_PENDING_ACKNOWLEDGEMENT") \
    X(rollback_failed, "RESTORE_ROLLBACK_FAILED") \
    X(rollback_source_missing, "RESTORE_ROLLBACK_SOURCE_MISSING") \
    X(rollback_staging_failed, "RESTORE_ROLLBACK_STAGING_FAILED") \
    X(rollback_target_exists, "RESTORE_ROLLBACK_TARGET_EXISTS") \
    X(root_create_failed, "RESTORE_ROOT_CREATE_FAILED") \
    X(root_invalid, "RESTORE_ROOT_INVALID") \
    X(safety_backup_changed, "RESTORE_SAFETY_BACKUP_CHANGED") \
    X(safety_backup_invalid, "RESTORE_SAFETY_BACKUP_INVALID") \
    X(safety_backup_missing, "RESTORE_SAFETY_BACKUP_MISSING") \
    X(safety_backup_path_invalid, "RESTORE_SAFETY_BACKUP_PATH_INVALID") \
    X(safety_mode_invalid, "RESTORE_SAFETY_MODE_INVALID") \
    X(staging_create_failed, "RESTORE_STAGING_CREATE_FAILED") \
    X(state_commit_failed, "RESTORE_STATE_COMMIT_FAILED") \
    X(state_exists, "RESTORE_STATE_EXISTS") \
    X(state_invalid, "RESTORE_STATE_INVALID") \
    X(state_path_invalid, "RESTORE_STATE_PATH_INVALID") \
    X(state_serialize_failed, "RESTORE_STATE_SERIALIZE_FAILED") \
    X(state_too_large, "RESTORE_STATE_TOO_LARGE") \
    X(state_write_failed, "RESTORE_STATE_WRITE_FAILED") \
    X(summary_invalid, "RESTORE_SUMMARY_INVALID") \
    X(switch_state_ambiguous, "RESTORE_SWITCH_STATE_AMBIGUOUS") \
    X(terminal_invalid, "RESTORE_TERMINAL_INVALID")

// Numbers follow the position in the list, starting at 0: validation is 0, database_error 1,
// already_finished 2. An entry inserted in the middle renumbers those after it, so anything stored
// or sent should use the code text, not the number.
enum class RestoreFault {
// Takes the first column and drops the text: X(io_error, "RESTORE_IO_ERROR") becomes "io_error,".
// The comma left after the last name is allowed in an enum.
#define KEVRANO_RESTORE_FAULT_NAME(name, code) name,
    KEVRANO_RESTORE_FAULTS(KEVRANO_RESTORE_FAULT_NAME)
#undef KEVRANO_RESTORE_FAULT_NAME
};

// "RESTORE_STATE_EXISTS" for state_exists, and so on.
std::string_view restore_fault_code(RestoreFault fault);

// Hands out a reference to the same object on each call; compare with it to tell whether an error
// code is a restore fault.
const std::error_category& restore_fault_category();
// Has to stay in the namespace of RestoreFault, because std::error_code finds it by
// argument-dependent lookup when a fault is converted. The message of the result is the code text,
// "RESTORE_STATE_EXISTS" for state_exists, not a sentence for the user.
std::error_code make_error_code(RestoreFault fault);

// Nothing ties the sentence to the fault: one fault is used with several sentences, so code that
// branches on an error should look at `fault`, not at the text.
struct RestoreError {
    // The default agrees with restore_fault_code, which also falls back to RESTORE_IO_ERROR.
    RestoreFault fault = RestoreFault::io_error;
    std::string message;

    // Compares the message as well as the fault, so two file_missing errors that name different
    // files are unequal.
    friend bool operator==(const RestoreError&, const RestoreError&) = default;
};

// Holds either the value or the error, and must be tested before the value is used. A
// default-constructed RestoreResult<void> is a success. To pass a failure on from a function with
// another T, wrap it again with std::unexpected(result.error()); with the same T the result can be
// returned as it is.
template <class T>
using RestoreResult = std::expected<T, RestoreError>;

// Returns std::unexpected rather than a RestoreResult, so the same return statement works in a
// function of whatever T: it converts to RestoreResult<void> as well as to
// RestoreResult<std::string>.
inline std::unexpected<RestoreError> restore_failure(RestoreFault fault, std::string message) {
    return std::unexpected(RestoreError{fault, std::move(message)});
}

// RESTORE_IO_ERROR: the label names the failed action, the detail the cause in the teacher's
// words (platform::explain_file_fault); the system's text goes to the log.
RestoreError restore_io_error(std::string_view label, const std::error_code& error);

// The cause of an error in the teacher's words, for the part of a message after "："; the
// system's text goes to the log.
std::string error_text(const std::error_code& error);

}  // namespace kevrano::restore

// Lets a RestoreFault convert implicitly to std::error_code through make_error_code. The
// specialisation has to sit outside kevrano::restore, after the enum, and be visible before the
// first such conversion.
template <>
struct std::is_error_code_enum<kevrano::restore::RestoreFault> : std::true_type {};
