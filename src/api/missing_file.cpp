/*
 * Gives a missing file its own advice and leaves other failures to io_error.
 */
#include "api/missing_file.hpp"

#include <string>

#include "platform/fault_log.hpp"

namespace kevrano::api {

ApiError missing_file_error(std::string_view code, std::string_view prefix, const std::error_code& error,
                            std::string_view when_missing) {
    // Comparing with std::errc also matches system codes that map to this condition.
    if (error != std::errc::no_such_file_or_directory) return io_error(code, prefix, error);
    platform::log_fault(code, io_error_text(error));
    return api_error(code, std::string(prefix) + std::string(when_missing));
}

}  // namespace kevrano::api
