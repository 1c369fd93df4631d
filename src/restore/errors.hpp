#pragma once
// The failures of restoring a backup into a data root. Each carries the user's sentence; the
// command layer gives it the code the page knows.
#include <expected>
#include <string>
#include <system_error>

namespace kevrano::restore {

enum class RestoreFault {
    database_identity_mismatch = 1,  // the candidate's database is not the one expected
    journal_version_unsupported,     // a pending restore this build cannot carry out
};
const std::error_category& restore_fault_category();
std::error_code make_error_code(RestoreFault fault);

struct RestoreError {
    RestoreFault fault = RestoreFault::database_identity_mismatch;
    std::string message;

    friend bool operator==(const RestoreError&, const RestoreError&) = default;
};

template <class T>
using RestoreResult = std::expected<T, RestoreError>;

}  // namespace kevrano::restore

template <>
struct std::is_error_code_enum<kevrano::restore::RestoreFault> : std::true_type {};
