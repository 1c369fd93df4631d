#pragma once
// A command's file work on the pool for blocking work: the job's own ApiError passes through,
// and a job that throws becomes the command's `_TASK_FAILED` error.
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "api/error.hpp"
#include "base/task_pools.hpp"

namespace kevrano::api {

template <class F>
auto run_blocking_job(std::string_view code, std::string_view prefix, F&& job) -> std::invoke_result_t<F> {
    try {
        return base::run_blocking(std::forward<F>(job));
    } catch (const std::exception& failure) {
        return std::unexpected(api_error(code, std::string(prefix) + failure.what()));
    } catch (...) {
        return std::unexpected(api_error(code, std::string(prefix) + "unknown failure"));
    }
}

}  // namespace kevrano::api
