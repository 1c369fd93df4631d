#pragma once
// Early return on failure for functions that return std::expected.
//
//   RETURN_IF_ERROR(write_row(tx));                      // any expected<T, E>
//   ASSIGN_OR_RETURN(auto row, read_row(connection));    // declares row = *result
//
// The failure is forwarded unchanged, so the enclosing function's error type must be
// constructible from the callee's.
#include <expected>
#include <utility>

#define KEVRANO_RESULT_CONCAT_INNER(a, b) a##b
#define KEVRANO_RESULT_CONCAT(a, b) KEVRANO_RESULT_CONCAT_INNER(a, b)

#define RETURN_IF_ERROR(expr)                                           \
    do {                                                                \
        if (auto kevrano_result_ = (expr); !kevrano_result_)            \
            return std::unexpected(std::move(kevrano_result_).error()); \
    } while (false)

#define KEVRANO_ASSIGN_OR_RETURN_IMPL(tmp, decl, expr)        \
    auto tmp = (expr);                                        \
    if (!tmp) return std::unexpected(std::move(tmp).error()); \
    decl = std::move(*tmp)

#define ASSIGN_OR_RETURN(decl, expr) \
    KEVRANO_ASSIGN_OR_RETURN_IMPL(KEVRANO_RESULT_CONCAT(kevrano_result_, __LINE__), decl, expr)
