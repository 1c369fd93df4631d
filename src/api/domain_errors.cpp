#include "api/domain_errors.hpp"

#include <string>

namespace kevrano::api {

ApiError to_api_error(const data_move::DataMoveError& error) {
    return ApiError{std::string(data_move::data_move_fault_code(error.fault)), error.message};
}

ApiError to_api_error(const restore::RestoreError& error) {
    return ApiError{std::string(restore::restore_fault_code(error.fault)), error.message};
}

ApiError to_api_error(const docx::DocxOutputError& error) { return api_error(error.code, error.message); }

}  // namespace kevrano::api
