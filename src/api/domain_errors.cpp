#include "api/domain_errors.hpp"

#include <string>
#include <string_view>

namespace kevrano::api {
namespace {

std::string_view code_of(data_move::DataMoveFault fault) {
    using enum data_move::DataMoveFault;
    switch (fault) {
        case io_error:
            return "DATA_MOVE_IO_ERROR";
        case directory_invalid:
            return "DATA_MOVE_DIRECTORY_INVALID";
        case location_database_missing:
            return "DATA_LOCATION_DATABASE_MISSING";
        case location_database_invalid:
            return "DATA_LOCATION_DATABASE_INVALID";
        case location_state_invalid:
            return "DATA_LOCATION_STATE_INVALID";
        case fallback_missing:
            return "DATA_MOVE_FALLBACK_MISSING";
        case state_commit_failed:
            return "DATA_MOVE_STATE_COMMIT_FAILED";
    }
    return "DATA_MOVE_IO_ERROR";
}

}  // namespace

ApiError to_api_error(const data_move::DataMoveError& error) {
    return ApiError{std::string(code_of(error.fault)), error.message};
}

ApiError to_api_error(const restore::RestoreError& error) {
    return ApiError{std::string(restore::restore_fault_code(error.fault)), error.message};
}

ApiError to_api_error(const docx::DocxOutputError& error) { return api_error(error.code, error.message); }

}  // namespace kevrano::api
