#pragma once
// A thin owner of SQLite connections, statements and transactions; every subsystem
// that touches the database goes through it. Failures are values: SQLite's own code
// and text, or a failure this layer finds itself (a row that does not decode, no row
// where one was required). Values always travel as bound parameters, never inside
// the SQL text.
//
// Rows are read by column name, so a query may order its columns freely and carry
// extra ones. A row record opts in with a static columns() listing (name, member):
//
//     struct TagRow {
//         std::string id;
//         std::optional<std::int64_t> last_used_at_ms;
//         static constexpr auto columns() {
//             return std::tuple{column("id", &TagRow::id),
//                               column("last_used_at_ms", &TagRow::last_used_at_ms)};
//         }
//     };
//
// Any other type is a scalar read from the first column. Reading is strict: text only
// from TEXT, integers only from INTEGER and within the target's range, bool only from
// the INTEGERs 0 and 1, double only from REAL, bytes only from BLOB. NULL reads as
// empty into std::optional and fails anything else. The first failing field ends the
// row and fails the query.
#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kevrano::db {

class WaitingWriters;

struct SqlError {
    // Failures found by this layer itself; SQLite's own (extended) codes are positive.
    static constexpr int row_not_found = -1;
    static constexpr int decode_failed = -2;
    static constexpr int bad_statement = -3;  // empty or several statements, parameter mismatch
    static constexpr int pool_timed_out = -4;
    static constexpr int pool_closed = -5;

    int code = 0;
    std::string message;

    friend bool operator==(const SqlError&, const SqlError&) = default;
};

// SQLite found the file or an index in it damaged (SQLITE_CORRUPT with its extended codes, or
// SQLITE_NOTADB), or the keyword index cannot read its own configuration.
bool reports_damage(const SqlError& error);
// The damage is the keyword index's (a virtual table's, or its configuration): the questions
// themselves are untouched.
bool reports_index_damage(const SqlError& error);

template <class T>
using SqlResult = std::expected<T, SqlError>;

using Blob = std::vector<std::uint8_t>;

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
concept ByteRange = std::ranges::contiguous_range<const T> && std::ranges::sized_range<const T> &&
    (std::same_as<std::ranges::range_value_t<const T>, std::byte> ||
     std::same_as<std::ranges::range_value_t<const T>, std::uint8_t>);

template <class>
inline constexpr bool unsupported = false;

struct StatementCache;
struct CachedStatement;
struct PendingWrites;
}  // namespace detail

// One result row; valid until its statement steps again, resets or is destroyed.
class Row {
public:
    template <class T>
    SqlResult<T> get(std::string_view column) const;
    template <class T>
    SqlResult<T> get(int index) const;  // 0-based
    int column_count() const;

private:
    friend class Statement;
    explicit Row(sqlite3_stmt* stmt) noexcept : stmt_(stmt) {}

    SqlResult<int> index_of(std::string_view column) const;
    SqlResult<void> check_index(int index) const;
    bool is_null(int index) const;
    SqlResult<std::int64_t> read_integer(int index) const;
    SqlResult<double> read_real(int index) const;
    SqlResult<std::string> read_text(int index) const;
    SqlResult<Blob> read_blob(int index) const;
    SqlError out_of_range(int index, std::int64_t value, std::size_t bits, bool is_signed) const;
    SqlError not_boolean(int index, std::int64_t value) const;

    sqlite3_stmt* stmt_;
};

class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // 1-based. Integers, bool, double, text, bytes (std::span<const std::byte>, Blob),
    // std::nullopt and std::optional of any of these.
    template <class T>
    SqlResult<void> bind(int index, const T& value);
    // Binds ?1..?N in order; the statement must take exactly that many parameters.
    template <class... A>
    SqlResult<void> bind_all(const A&... values);

    SqlResult<bool> step();  // true: row() holds the next row
    SqlResult<void> run();   // steps to the end, skipping any rows
    Row row() const;
    SqlResult<void> reset();  // keeps the bindings; repeats the last step's failure, if any

private:
    friend class Connection;
    explicit Statement(sqlite3_stmt* stmt) noexcept : stmt_(stmt) {}
    Statement(sqlite3_stmt* stmt, std::shared_ptr<detail::StatementCache> cache,
              detail::CachedStatement* entry) noexcept;
    void release() noexcept;  // back to its cache, reset and unbound, or finalized

    SqlResult<void> bind_null(int index);
    SqlResult<void> bind_int64(int index, std::int64_t value);
    SqlResult<void> bind_double(int index, double value);
    SqlResult<void> bind_text(int index, std::string_view value);
    SqlResult<void> bind_blob(int index, std::span<const std::byte> value);
    SqlResult<void> check_parameter_count(std::size_t count) const;
    SqlError out_of_range_parameter(int index) const;
    SqlError failure(int code) const;

    sqlite3_stmt* stmt_ = nullptr;
    std::shared_ptr<detail::StatementCache> cache_;  // set when lent by a connection's cache
    detail::CachedStatement* entry_ = nullptr;
};

// A statement with variable parts, assembled from fixed text pieces and bound values: every
// value stands in the text as one "?", so nothing outside the pieces ever becomes SQL.
class StatementBuilder {
public:
    using Value = std::variant<std::nullptr_t, std::int64_t, std::string>;

    explicit StatementBuilder(std::string_view first_piece = {}) : sql_(first_piece) {}

    StatementBuilder& text(std::string_view piece) {
        sql_.append(piece);
        return *this;
    }
    StatementBuilder& value(std::int64_t value) { return add(value); }
    StatementBuilder& value(std::string_view value) { return add(std::string(value)); }
    StatementBuilder& value(std::nullptr_t) { return add(nullptr); }
    // One "?" per entry, separated by ", ".
    template <class Range>
    StatementBuilder& values(const Range& entries) {
        bool first = true;
        for (const auto& entry : entries) {
            if (!first) sql_.append(", ");
            first = false;
            value(entry);
        }
        return *this;
    }

    const std::string& sql() const noexcept { return sql_; }
    const std::vector<Value>& bound() const noexcept { return values_; }

private:
    StatementBuilder& add(Value value) {
        sql_.push_back('?');
        values_.push_back(std::move(value));
        return *this;
    }

    std::string sql_;
    std::vector<Value> values_;
};

struct OpenOptions {
    bool create_if_missing = false;
    bool read_only = false;
    // Keeps each prepared statement for the next use of the same SQL text on this
    // connection (reset and unbound in between) instead of preparing it anew.
    bool cache_statements = false;
    // For files from outside: the schema may not run functions with side effects
    // (trusted_schema off) and the file cannot be changed through odd pragmas (defensive).
    bool untrusted = false;
};

// Move-only; closes on destruction. One thread at a time.
class Connection {
public:
    static SqlResult<Connection> open(const std::filesystem::path& file, OpenOptions options = {});

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Reports a failed close; the connection is unusable afterwards either way.
    SqlResult<void> close();

    // Several statements without parameters, e.g. a migration.
    SqlResult<void> execute_script(std::string_view sql);
    // Exactly one statement.
    SqlResult<Statement> prepare(std::string_view sql);
    // The built statement with its values bound.
    SqlResult<Statement> prepare(const StatementBuilder& built);

    // Runs one statement to its end; the rows it changed.
    template <class... A>
    SqlResult<std::int64_t> execute(std::string_view sql, const A&... params);
    template <class T, class... A>
    SqlResult<std::optional<T>> query_optional(std::string_view sql, const A&... params);
    // No row is a failure with code SqlError::row_not_found.
    template <class T, class... A>
    SqlResult<T> query_one(std::string_view sql, const A&... params);
    template <class T, class... A>
    SqlResult<std::vector<T>> query_all(std::string_view sql, const A&... params);

    // The same for a built statement.
    SqlResult<std::int64_t> execute(const StatementBuilder& built);
    template <class T>
    SqlResult<T> query_one(const StatementBuilder& built);
    template <class T>
    SqlResult<std::vector<T>> query_all(const StatementBuilder& built);

    SqlResult<void> set_busy_timeout(std::chrono::milliseconds timeout);
    // The write transactions this connection begins count among `writers` while they wait.
    void count_writers_in(std::shared_ptr<WaitingWriters> writers) noexcept { writers_ = std::move(writers); }
    WaitingWriters* waiting_writers() const noexcept { return writers_.get(); }
    // The most recent failure of a statement on this connection, as SQLite still reports it.
    SqlError last_error() const;
    std::int64_t last_insert_rowid() const;
    std::int64_t changes() const;
    sqlite3* raw() const noexcept { return db_; }

private:
    explicit Connection(sqlite3* db) noexcept : db_(db) {}

    template <class... A>
    SqlResult<Statement> prepare_bound(std::string_view sql, const A&... params);
    SqlResult<Statement> prepare_new(std::string_view sql, unsigned flags);
    void drop_statement_cache() noexcept;
    // The search index's tokenizer, registered once the schema could be read (db/search_tokenizer.hpp).
    void know_search_tokenizer();
    // Where the key columns of the journaled tables stand in their rows on this connection.
    void read_key_columns();
    void reread_key_columns_if_unknown();
    template <class T>
    static SqlResult<std::vector<T>> read_all(Statement& statement);

    sqlite3* db_ = nullptr;
    std::shared_ptr<detail::StatementCache> cache_;
    bool search_tokenizer_ = false;
    std::shared_ptr<detail::PendingWrites> pending_;  // rows written in the open transaction
    std::shared_ptr<WaitingWriters> writers_;
};

// Rolls back on destruction unless committed.
class Transaction {
public:
    enum class Mode { deferred, immediate, exclusive };

    static SqlResult<Transaction> begin(Connection& connection, Mode mode = Mode::deferred);

    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    SqlResult<void> commit();
    SqlResult<void> rollback();
    Connection& connection() const noexcept { return *connection_; }

private:
    explicit Transaction(Connection& connection) noexcept : connection_(&connection) {}

    Connection* connection_;
    bool open_ = true;
};

// ---- row records ----

template <class Record, class Field>
struct ColumnMember {
    std::string_view name;
    Field Record::*member;
};

template <class Record, class Field>
constexpr ColumnMember<Record, Field> column(std::string_view name, Field Record::*member) {
    return {name, member};
}

template <class T>
concept RowRecord = requires {
    T::columns();
};

// A record field by field in columns() order, or a scalar from the first column.
template <class T>
SqlResult<T> read_row(const Row& row) {
    if constexpr (RowRecord<T>) {
        T record{};
        std::optional<SqlError> failure;
        auto read_field = [&](const auto& field) {
            using Field = std::remove_cvref_t<decltype(record.*(field.member))>;
            auto value = row.get<Field>(field.name);
            if (!value) {
                failure = std::move(value.error());
                return false;
            }
            record.*(field.member) = std::move(*value);
            return true;
        };
        std::apply([&](const auto&... fields) { (read_field(fields) && ...); }, T::columns());
        if (failure) return std::unexpected(std::move(*failure));
        return record;
    } else {
        return row.get<T>(0);
    }
}

// ---- template definitions ----

template <class T>
SqlResult<T> Row::get(std::string_view column) const {
    const auto index = index_of(column);
    if (!index) return std::unexpected(index.error());
    return get<T>(*index);
}

template <class T>
SqlResult<T> Row::get(int index) const {
    if constexpr (detail::is_optional<T>::value) {
        if (auto valid = check_index(index); !valid) return std::unexpected(valid.error());
        if (is_null(index)) return T{};
        auto value = get<typename T::value_type>(index);
        if (!value) return std::unexpected(value.error());
        return T{std::move(*value)};
    } else if constexpr (std::same_as<T, bool>) {
        const auto value = read_integer(index);
        if (!value) return std::unexpected(value.error());
        if (*value != 0 && *value != 1) return std::unexpected(not_boolean(index, *value));
        return *value == 1;
    } else if constexpr (std::integral<T>) {
        const auto value = read_integer(index);
        if (!value) return std::unexpected(value.error());
        if (!std::in_range<T>(*value)) {
            return std::unexpected(out_of_range(index, *value, sizeof(T) * 8, std::is_signed_v<T>));
        }
        return static_cast<T>(*value);
    } else if constexpr (std::same_as<T, double>) {
        return read_real(index);
    } else if constexpr (std::same_as<T, std::string>) {
        return read_text(index);
    } else if constexpr (std::same_as<T, Blob>) {
        return read_blob(index);
    } else {
        static_assert(detail::unsupported<T>, "no column reader for this type");
    }
}

template <class T>
SqlResult<void> Statement::bind(int index, const T& value) {
    if constexpr (std::same_as<T, std::nullopt_t> || std::same_as<T, std::nullptr_t>) {
        return bind_null(index);
    } else if constexpr (detail::is_optional<T>::value) {
        return value ? bind(index, *value) : bind_null(index);
    } else if constexpr (std::same_as<T, bool>) {
        return bind_int64(index, value ? 1 : 0);
    } else if constexpr (std::integral<T>) {
        if (!std::in_range<std::int64_t>(value)) return std::unexpected(out_of_range_parameter(index));
        return bind_int64(index, static_cast<std::int64_t>(value));
    } else if constexpr (std::floating_point<T>) {
        return bind_double(index, static_cast<double>(value));
    } else if constexpr (std::convertible_to<const T&, std::string_view>) {
        return bind_text(index, std::string_view(value));
    } else if constexpr (detail::ByteRange<T>) {
        return bind_blob(index, std::as_bytes(std::span(value)));
    } else {
        static_assert(detail::unsupported<T>, "no parameter binding for this type");
    }
}

template <class... A>
SqlResult<void> Statement::bind_all(const A&... values) {
    SqlResult<void> result = check_parameter_count(sizeof...(A));
    int index = 0;
    (void)((result.has_value() && (result = bind(++index, values)).has_value()) && ...);
    return result;
}

template <class... A>
SqlResult<Statement> Connection::prepare_bound(std::string_view sql, const A&... params) {
    auto statement = prepare(sql);
    if (!statement) return statement;
    if (auto bound = statement->bind_all(params...); !bound) return std::unexpected(bound.error());
    return statement;
}

template <class... A>
SqlResult<std::int64_t> Connection::execute(std::string_view sql, const A&... params) {
    auto statement = prepare_bound(sql, params...);
    if (!statement) return std::unexpected(statement.error());
    if (auto done = statement->run(); !done) return std::unexpected(done.error());
    return changes();
}

template <class T, class... A>
SqlResult<std::optional<T>> Connection::query_optional(std::string_view sql, const A&... params) {
    auto statement = prepare_bound(sql, params...);
    if (!statement) return std::unexpected(statement.error());
    const auto has_row = statement->step();
    if (!has_row) return std::unexpected(has_row.error());
    if (!*has_row) return std::optional<T>{};
    auto value = read_row<T>(statement->row());
    if (!value) return std::unexpected(value.error());
    return std::optional<T>{std::move(*value)};
}

template <class T, class... A>
SqlResult<T> Connection::query_one(std::string_view sql, const A&... params) {
    auto value = query_optional<T>(sql, params...);
    if (!value) return std::unexpected(value.error());
    if (!*value) {
        return std::unexpected(
            SqlError{SqlError::row_not_found, "no rows returned by a query that expected to return at least one row"});
    }
    return std::move(**value);
}

template <class T>
SqlResult<std::vector<T>> Connection::read_all(Statement& statement) {
    std::vector<T> rows;
    for (;;) {
        const auto has_row = statement.step();
        if (!has_row) return std::unexpected(has_row.error());
        if (!*has_row) return rows;
        auto value = read_row<T>(statement.row());
        if (!value) return std::unexpected(value.error());
        rows.push_back(std::move(*value));
    }
}

template <class T, class... A>
SqlResult<std::vector<T>> Connection::query_all(std::string_view sql, const A&... params) {
    auto statement = prepare_bound(sql, params...);
    if (!statement) return std::unexpected(statement.error());
    return read_all<T>(*statement);
}

template <class T>
SqlResult<std::vector<T>> Connection::query_all(const StatementBuilder& built) {
    auto statement = prepare(built);
    if (!statement) return std::unexpected(statement.error());
    return read_all<T>(*statement);
}

template <class T>
SqlResult<T> Connection::query_one(const StatementBuilder& built) {
    auto statement = prepare(built);
    if (!statement) return std::unexpected(statement.error());
    const auto has_row = statement->step();
    if (!has_row) return std::unexpected(has_row.error());
    if (!*has_row) {
        return std::unexpected(
            SqlError{SqlError::row_not_found, "no rows returned by a query that expected to return at least one row"});
    }
    return read_row<T>(statement->row());
}

// Copies the database as `source` reads it now (inside its open read transaction: as at that
// transaction's start, whatever other connections write meanwhile) into the existing empty file
// `target`, page by page in one pass. The copy keeps the source's journal mode in its header.
SqlResult<void> copy_database(Connection& source, const std::filesystem::path& target);

}  // namespace kevrano::db
