#pragma once
// The codes under which failures of the domain folders reach the page; the message passes on
// unchanged.
#include "api/error.hpp"
#include "data_move/errors.hpp"
#include "docx/package/output.hpp"
#include "restore/errors.hpp"

namespace kevrano::api {

ApiError to_api_error(const data_move::DataMoveError& error);
ApiError to_api_error(const restore::RestoreError& error);
// A Word output refusal already names the page's code.
ApiError to_api_error(const docx::DocxOutputError& error);

}  // namespace kevrano::api
