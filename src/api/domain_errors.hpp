#pragma once
// The codes under which failures of the domain folders reach the page; the message passes on
// unchanged.
#include <expected>
#include <type_traits>
#include <utility>

#include "api/error.hpp"
#include "data_move/errors.hpp"
#include "docx/package/output.hpp"
#include "restore/errors.hpp"

namespace kevrano::api {

ApiError to_api_error(const data_move::DataMoveError& error);
ApiError to_api_error(const restore::RestoreError& error);
// A Word output refusal already names the page's code.
ApiError to_api_error(const docx::DocxOutputError& error);

// A domain result with its failure as the page's ApiError.
template <class T, class E>
ApiResult<T> to_api_result(std::expected<T, E>&& result) {
    if (!result) return std::unexpected(to_api_error(result.error()));
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(*result);
    }
}

}  // namespace kevrano::api
