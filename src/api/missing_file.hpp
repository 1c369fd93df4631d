#pragma once
// A file the program keeps or another program made, found gone: the teacher did not choose it and
// so cannot choose it again, and reads what to do instead.
#include <string_view>
#include <system_error>

#include "api/error.hpp"

namespace kevrano::api {

// `code` with `prefix` and `when_missing` where the file is not there (the system's text goes to
// the log); any other failure as io_error tells it.
ApiError missing_file_error(std::string_view code, std::string_view prefix, const std::error_code& error,
                            std::string_view when_missing);

}  // namespace kevrano::api
