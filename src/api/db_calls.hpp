#pragma once
// Database calls inside command bodies: every failure of the database layer (begin, statement,
// row decoding, commit, a connection that cannot be had) becomes DATABASE_ERROR.
#include <expected>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "api/error.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"

namespace kevrano::api {

template <class T>
ApiResult<T> checked(db::SqlResult<T>&& result) {
    if (!result) return std::unexpected(database_error(result.error()));
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(*result);
    }
}

// Runs one statement to its end; how many rows it changed is not looked at.
template <class... A>
ApiResult<void> sql_run(db::Connection& connection, std::string_view sql, const A&... params) {
    auto changed = connection.execute(sql, params...);
    if (!changed) return std::unexpected(database_error(changed.error()));
    return {};
}

// Runs one statement to its end; the number of rows it changed.
template <class... A>
ApiResult<std::int64_t> sql_changes(db::Connection& connection, std::string_view sql, const A&... params) {
    return checked(connection.execute(sql, params...));
}

inline ApiResult<std::int64_t> sql_changes(db::Connection& connection, const db::StatementBuilder& built) {
    return checked(connection.execute(built));
}

template <class T>
ApiResult<T> sql_one(db::Connection& connection, const db::StatementBuilder& built) {
    return checked(connection.query_one<T>(built));
}

template <class T>
ApiResult<std::vector<T>> sql_all(db::Connection& connection, const db::StatementBuilder& built) {
    return checked(connection.query_all<T>(built));
}

template <class T, class... A>
ApiResult<T> sql_one(db::Connection& connection, std::string_view sql, const A&... params) {
    return checked(connection.query_one<T>(sql, params...));
}

template <class T, class... A>
ApiResult<std::optional<T>> sql_optional(db::Connection& connection, std::string_view sql, const A&... params) {
    return checked(connection.query_optional<T>(sql, params...));
}

template <class T, class... A>
ApiResult<std::vector<T>> sql_all(db::Connection& connection, std::string_view sql, const A&... params) {
    return checked(connection.query_all<T>(sql, params...));
}

// A write failed on damage (`failure`): when it is the keyword index's, named by SQLite or found
// in the index's own tables, the index is emptied and marked for its rebuild, so the write can go
// on without it. False when the damage is elsewhere or the index could not be marked.
bool mark_search_index_for_repair(db::ConnectionPool& pool, db::Connection& connection, const db::SqlError& failure);

namespace detail {

// One attempt; a failure of SQLite's own is kept in `failed` when asked for.
template <class Steps>
auto write_once(db::Connection& connection, Steps& steps, std::optional<db::SqlError>* failed)
    -> std::invoke_result_t<Steps&, db::Connection&> {
    const auto keep_failure = [&](const ApiError& error) {
        if (failed == nullptr) return;
        db::SqlError last = connection.last_error();
        if (error.message.ends_with(database_error_detail(last))) *failed = std::move(last);
    };
    auto transaction = checked(db::Transaction::begin(connection, db::Transaction::Mode::immediate));
    if (!transaction) return std::unexpected(transaction.error());
    auto result = steps(connection);
    if (!result) {
        keep_failure(result.error());
        return result;
    }
    if (auto committed = checked(transaction->commit()); !committed) {
        keep_failure(committed.error());
        return std::unexpected(committed.error());
    }
    return result;
}

}  // namespace detail

// Runs `steps` (db::Connection& -> ApiResult<R>) in one write transaction, on the given connection
// or on one of the pool, and commits only when they succeed; any failure leaves the database as it
// was. The transaction takes the write lock when it begins, so a busy database is waited for there
// instead of failing halfway.
template <class Steps>
auto in_write_transaction(db::Connection& connection, Steps&& steps) -> std::invoke_result_t<Steps&, db::Connection&> {
    return detail::write_once(connection, steps, nullptr);
}

// The same on one of the pool's connections. The keyword index is derived from the questions: a
// write that fails on its damage (its triggers write into it) runs again at once, the index made
// anew and marked for its rebuild, and succeeds without it. Damage elsewhere fails the write.
template <class Steps>
auto in_write_transaction(db::ConnectionPool& pool, Steps&& steps) -> std::invoke_result_t<Steps&, db::Connection&> {
    auto connection = checked(pool.acquire());
    if (!connection) return std::unexpected(connection.error());
    std::optional<db::SqlError> failed;
    auto result = detail::write_once(**connection, steps, &failed);
    if (result || !failed || !db::reports_damage(*failed) || !mark_search_index_for_repair(pool, **connection, *failed))
        return result;
    return detail::write_once(**connection, steps, nullptr);
}

}  // namespace kevrano::api
