/*
 * Wraps SQLite's C interface in owning objects whose calls hand back a value or an SqlError. A
 * Connection prepares Statements, a Statement steps through its rows, and a Row reads the current
 * one by strict storage class. Finished statements return to a cache kept per connection, which
 * lent statements share ownership of, so either side may go first. Every script and step is
 * followed by a call that publishes committed writes, and new statements and scripts first make
 * sure that the search tokenizer is registered. Transactions roll back on destruction unless they
 * were ended, and two classifiers tell damage to the search index from damage to the file.
 */
#include "db/sqlite.hpp"

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>

#include "db/search_tokenizer.hpp"
#include "db/waiting_writers.hpp"
#include "db/write_journal.hpp"
#include "sqlite3.h"

namespace kevrano::db {

// Tells from code and text alone whether a failure belongs to the keyword index, which can be
// remade, and not to the rest of the file. It relies on extended result codes, which
// Connection::open turns on: without them a damaged virtual table would answer the plain
// SQLITE_CORRUPT.
bool reports_index_damage(const SqlError& error) {
    // SQLite's own error codes are positive, so an error with any other code did not come from
    // SQLite and cannot speak of damage.
    if (error.code <= 0) return false;
    // The low byte of an extended code is its primary code: SQLITE_CORRUPT_VTAB is 267, and 267 &
    // 0xFF is 11, SQLITE_CORRUPT.
    const int primary = error.code & 0xFF;
    // A format the index cannot read fails every use of it, its own rebuild included.
    if (error.code == SQLITE_CORRUPT_VTAB ||
        (primary == SQLITE_ERROR && (error.message.starts_with("invalid fts5 file format") ||
                                     error.message.starts_with("fts5:"))))
        return true;
    // A statement of the index's own on its tables (a merge writing a term its b-tree holds twice).
    if (error.message.find("question_fts_") != std::string::npos) return true;
    // The core names what a constraint of a table failed on; only a virtual table answers the
    // code alone, and the index is the schema's only one.
    return primary == SQLITE_CONSTRAINT && error.message == sqlite3_errstr(error.code);
}

// Wider than the index test: any corruption, or a file that is no database, counts too. A caller
// that wants to repair only the index has to ask reports_index_damage, since this answers true for
// both kinds.
bool reports_damage(const SqlError& error) {
    return (error.code > 0 && ((error.code & 0xFF) == SQLITE_CORRUPT || (error.code & 0xFF) == SQLITE_NOTADB)) ||
           reports_index_damage(error);
}

namespace detail {

// One cached statement. While `lent` is set a Statement object is using it, and nobody else may
// step, reset or finalize it.
struct CachedStatement {
    sqlite3_stmt* stmt = nullptr;
    bool lent = false;
};

// Held by shared_ptr from the Connection and from each Statement lent out of it, so an entry
// outlives its connection for as long as a statement still points to it.
struct StatementCache {
    // Together with std::equal_to<> this lets find() take a string_view without building a
    // std::string for each look-up. It works because the standard gives equal strings and views
    // the same hash.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };
    // Statements keep raw pointers to the mapped values. An unordered_map leaves its elements in
    // place when it rehashes, so adding entries is allowed while others are lent; erasing a lent
    // one would not be.
    std::unordered_map<std::string, CachedStatement, TextHash, std::equal_to<>> entries;
    bool open = true;  // false once its connection closes: statements still lent finalize on return

    ~StatementCache() {
        // Entries already finalized elsewhere hold null, which sqlite3_finalize ignores, so
        // nothing is finalized twice.
        for (auto& [sql, entry] : entries) sqlite3_finalize(entry.stmt);
    }
};

}  // namespace detail

namespace {

// SQL texts are the program's own, so few; the bound only guards against a text built at run time.
constexpr std::size_t kStatementCacheLimit = 256;

// sqlite3_errmsg speaks of the latest call on the handle, so this has to run before another call
// on the same connection replaces the text. Without a handle the general text for the code is
// used.
SqlError connection_failure(sqlite3* db, int code) {
    return {code, db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code)};
}

SqlError decode_failure(std::string message) { return {SqlError::decode_failed, std::move(message)}; }

SqlError bad_statement(std::string message) { return {SqlError::bad_statement, std::move(message)}; }

SqlResult<void> checked(sqlite3* db, int code) {
    if (code == SQLITE_OK) return {};
    return std::unexpected(connection_failure(db, code));
}

const char* storage_class_name(int type) {
    switch (type) {
        case SQLITE_INTEGER:
            return "INTEGER";
        case SQLITE_FLOAT:
            return "REAL";
        case SQLITE_TEXT:
            return "TEXT";
        case SQLITE_BLOB:
            return "BLOB";
        default:
            return "NULL";
    }
}

// Whitespace, comments and stray semicolons after a statement prepare to nothing.
bool holds_another_statement(sqlite3* db, const char* tail, const char* end) {
    // Each round prepares what is left and moves on to where SQLite stopped. For "SELECT 1; --
    // note" the tail is " -- note", which prepares to no statement and uses up the text, so the
    // answer is false; for "SELECT 1; SELECT 2" the second statement is found.
    while (tail < end) {
        sqlite3_stmt* next = nullptr;
        const char* rest = nullptr;
        // Text that does not even parse is still more than one statement, so it is refused and not
        // silently dropped.
        if (sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &next, &rest) != SQLITE_OK) return true;
        if (next != nullptr) {
            sqlite3_finalize(next);
            return true;
        }
        // No progress means nothing more to read; without this check the loop could go round
        // forever.
        if (rest == tail) return false;
        tail = rest;
    }
    return false;
}

const char* begin_statement(Transaction::Mode mode) {
    switch (mode) {
        case Transaction::Mode::immediate:
            return "BEGIN IMMEDIATE";
        case Transaction::Mode::exclusive:
            return "BEGIN EXCLUSIVE";
        case Transaction::Mode::deferred:
            break;
    }
    return "BEGIN DEFERRED";
}

// SQLite's column functions give undefined results for an index outside the row, so the range is
// checked before any of them is asked for a value.
SqlResult<void> valid_index(sqlite3_stmt* stmt, int index) {
    if (index >= 0 && index < sqlite3_column_count(stmt)) return {};
    return std::unexpected(decode_failure("no column at index " + std::to_string(index) + " in the result"));
}

std::string column_label(sqlite3_stmt* stmt, int index) {
    const char* name = sqlite3_column_name(stmt, index);
    return "column \"" + std::string(name != nullptr ? name : "") + "\"";
}

// Index valid and the value of the wanted storage class, else the reason why not.
SqlResult<void> expect_storage(sqlite3_stmt* stmt, int index, int wanted) {
    // Storage classes have to match exactly, as SQLite would otherwise convert without a word: a
    // REAL 3.0 read as an integer is an error here, not 3, and a NULL is not 0 or an empty text.
    if (auto valid = valid_index(stmt, index); !valid) return valid;
    const int found = sqlite3_column_type(stmt, index);
    if (found == wanted) return {};
    if (found == SQLITE_NULL) {
        return std::unexpected(
            decode_failure(column_label(stmt, index) + ": unexpected NULL for a non-optional value"));
    }
    return std::unexpected(decode_failure(column_label(stmt, index) + ": expected " + storage_class_name(wanted) +
                                          ", found " + storage_class_name(found)));
}

}  // namespace

// ---- Row ----

int Row::column_count() const { return sqlite3_column_count(stmt_); }

// Compares names exactly, case included, and returns the first match: when two joined tables both
// give a column "id", the left one wins unless the query names them apart.
SqlResult<int> Row::index_of(std::string_view column) const {
    const int count = column_count();
    for (int index = 0; index < count; ++index) {
        const char* name = sqlite3_column_name(stmt_, index);
        if (name != nullptr && column == name) return index;
    }
    return std::unexpected(decode_failure("no column named \"" + std::string(column) + "\" in the result"));
}

SqlResult<void> Row::check_index(int index) const { return valid_index(stmt_, index); }

// Does not check the index itself; check_index does that separately.
bool Row::is_null(int index) const { return sqlite3_column_type(stmt_, index) == SQLITE_NULL; }

SqlResult<std::int64_t> Row::read_integer(int index) const {
    if (auto ok = expect_storage(stmt_, index, SQLITE_INTEGER); !ok) return std::unexpected(ok.error());
    return sqlite3_column_int64(stmt_, index);
}

SqlResult<double> Row::read_real(int index) const {
    if (auto ok = expect_storage(stmt_, index, SQLITE_FLOAT); !ok) return std::unexpected(ok.error());
    return sqlite3_column_double(stmt_, index);
}

SqlResult<std::string> Row::read_text(int index) const {
    if (auto ok = expect_storage(stmt_, index, SQLITE_TEXT); !ok) return std::unexpected(ok.error());
    // The text is fetched before its size, because sqlite3_column_bytes then counts the bytes of
    // that same UTF-8 form. Copying by size keeps any NUL inside the text, and the copy outlives
    // the next step, which SQLite's pointer does not.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
    const int size = sqlite3_column_bytes(stmt_, index);
    return text != nullptr ? std::string(text, static_cast<std::size_t>(size)) : std::string();
}

SqlResult<Blob> Row::read_blob(int index) const {
    if (auto ok = expect_storage(stmt_, index, SQLITE_BLOB); !ok) return std::unexpected(ok.error());
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, index));
    const int size = sqlite3_column_bytes(stmt_, index);
    // SQLite returns a null pointer for a BLOB of zero length, which becomes an empty Blob.
    return data != nullptr ? Blob(data, data + size) : Blob();
}

SqlError Row::out_of_range(int index, std::int64_t value, std::size_t bits, bool is_signed) const {
    return decode_failure(column_label(stmt_, index) + ": integer " + std::to_string(value) +
                          " is out of range for a " + std::to_string(bits) + "-bit " +
                          (is_signed ? "signed" : "unsigned") + " integer");
}

SqlError Row::not_boolean(int index, std::int64_t value) const {
    return decode_failure(column_label(stmt_, index) + ": integer " + std::to_string(value) +
                          " is not a boolean (0 or 1)");
}

// ---- Statement ----

Statement::Statement(sqlite3_stmt* stmt, std::shared_ptr<detail::StatementCache> cache,
                     detail::CachedStatement* entry) noexcept
    : stmt_(stmt), cache_(std::move(cache)), entry_(entry) {}

// The source is left without statement or entry, so its destructor neither gives the entry back
// nor finalizes anything.
Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)),
      cache_(std::move(other.cache_)),
      entry_(std::exchange(other.entry_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // The statement held so far goes back to its cache or is finalized first; overwriting the
        // pointers would leave it lent for good.
        release();
        stmt_ = std::exchange(other.stmt_, nullptr);
        cache_ = std::move(other.cache_);
        entry_ = std::exchange(other.entry_, nullptr);
    }
    return *this;
}

Statement::~Statement() { release(); }

// Ends this object's use of the statement in one of two ways: a cached one whose connection is
// open goes back for reuse, while an uncached one, or one whose connection has closed its cache,
// is finalized. After a move both pointers are null, and finalizing null does nothing.
void Statement::release() noexcept {
    if (entry_ != nullptr && cache_->open) {
        // Reset so it holds no read transaction while it waits, unbound so it keeps no value.
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        entry_->lent = false;
    } else {
        // Cleared so that the cache's destructor, which finalizes what its entries still hold,
        // does not finalize this statement a second time.
        if (entry_ != nullptr) entry_->stmt = nullptr;
        sqlite3_finalize(stmt_);
    }
    stmt_ = nullptr;
    entry_ = nullptr;
    // Last, because this may be the final owner of the cache, and `entry_` points into it.
    cache_.reset();
}

SqlError Statement::failure(int code) const { return connection_failure(sqlite3_db_handle(stmt_), code); }

SqlResult<void> Statement::bind_null(int index) {
    return checked(sqlite3_db_handle(stmt_), sqlite3_bind_null(stmt_, index));
}

SqlResult<void> Statement::bind_int64(int index, std::int64_t value) {
    return checked(sqlite3_db_handle(stmt_), sqlite3_bind_int64(stmt_, index, value));
}

SqlResult<void> Statement::bind_double(int index, double value) {
    return checked(sqlite3_db_handle(stmt_), sqlite3_bind_double(stmt_, index, value));
}

SqlResult<void> Statement::bind_text(int index, std::string_view value) {
    // A null pointer would bind NULL; an empty text must stay an empty TEXT.
    const char* data = value.data() != nullptr ? value.data() : "";
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's view may end
    // before the statement is stepped.
    return checked(sqlite3_db_handle(stmt_),
                   sqlite3_bind_text64(stmt_, index, data, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

SqlResult<void> Statement::bind_blob(int index, std::span<const std::byte> value) {
    // Likewise an empty byte string must stay an empty BLOB, not NULL.
    const int code = value.empty() ? sqlite3_bind_zeroblob(stmt_, index, 0)
                                   : sqlite3_bind_blob64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT);
    return checked(sqlite3_db_handle(stmt_), code);
}

// SQLite treats a parameter left unbound as NULL without complaint, so a wrong count is refused
// before running. The number it reports is the highest parameter index: a statement whose only
// parameter is ?3 counts as three.
SqlResult<void> Statement::check_parameter_count(std::size_t count) const {
    const auto expected = static_cast<std::size_t>(sqlite3_bind_parameter_count(stmt_));
    if (expected == count) return {};
    return std::unexpected(bad_statement("the statement takes " + std::to_string(expected) + " parameters but " +
                                         std::to_string(count) + " were given"));
}

SqlError Statement::out_of_range_parameter(int index) const {
    return bad_statement("parameter " + std::to_string(index) + " is out of range for a 64-bit signed integer");
}

SqlResult<bool> Statement::step() {
    const int code = sqlite3_step(stmt_);
    // A step may commit on its own when no transaction is open, so this follows every step, before
    // its result is looked at.
    detail::publish_committed_writes();
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    return std::unexpected(failure(code));
}

// Steps to the end and discards any rows, since a statement left halfway has not done all its work
// and stays active.
SqlResult<void> Statement::run() {
    for (;;) {
        const auto has_row = step();
        if (!has_row) return std::unexpected(has_row.error());
        if (!*has_row) return {};
    }
}

// The Row borrows the statement and shows whatever row it stands on, so it must not be used after
// the next step or reset, or once the statement is gone.
Row Statement::row() const { return Row(stmt_); }

// Bound values stay in place for the next run. sqlite3_reset repeats the error of the last failed
// step, so a failure here may be the old one and not a new one.
SqlResult<void> Statement::reset() { return checked(sqlite3_db_handle(stmt_), sqlite3_reset(stmt_)); }

// ---- Connection ----

SqlResult<Connection> Connection::open(const std::filesystem::path& file, OpenOptions options) {
    // Read-only wins over create_if_missing. Without the create flag a missing file is an error
    // and no empty database appears in its place.
    int flags = options.read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    if (options.create_if_missing && !options.read_only) flags |= SQLITE_OPEN_CREATE;
    // SQLite expects the file name in UTF-8 on every platform, which path::string() would not
    // promise on Windows.
    const std::u8string name = file.u8string();
    sqlite3* db = nullptr;
    const int code = sqlite3_open_v2(reinterpret_cast<const char*>(name.c_str()), &db, flags, nullptr);
    Connection connection(db);  // closes a half-opened handle on failure too
    if (code != SQLITE_OK) return std::unexpected(connection_failure(db, code));
    // Needed by reports_index_damage, which compares whole extended codes.
    sqlite3_extended_result_codes(db, 1);
    connection.pending_ = detail::watch_writes(db);
    // Set before the tokenizer look-up below, the first thing to read the file's schema. The first
    // setting keeps views and triggers from using functions and virtual tables not marked
    // innocuous; the second stops SQL from writing shadow tables directly or editing the schema by
    // hand.
    if (options.untrusted) {
        sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    }
    if (options.cache_statements) connection.cache_ = std::make_shared<detail::StatementCache>();
    // The result is not checked: a locked or unreadable file does not fail the open, and later
    // scripts and prepares try again.
    connection.know_search_tokenizer();
    connection.read_key_columns();
    return connection;
}

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      cache_(std::move(other.cache_)),
      search_tokenizer_(std::exchange(other.search_tokenizer_, false)),
      pending_(std::move(other.pending_)),
      writers_(std::move(other.writers_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        // The cache goes before the handle, as in the destructor, and sqlite3_close_v2 lets
        // statements still lent from the old connection live until they are finalized.
        drop_statement_cache();
        sqlite3_close_v2(db_);
        db_ = std::exchange(other.db_, nullptr);
        cache_ = std::move(other.cache_);
        search_tokenizer_ = std::exchange(other.search_tokenizer_, false);
        pending_ = std::move(other.pending_);
        writers_ = std::move(other.writers_);
    }
    return *this;
}

Connection::~Connection() {
    drop_statement_cache();
    // Statements still alive keep the handle until they are finalized.
    sqlite3_close_v2(db_);
}

// Finalizes the idle statements and leaves the lent ones to their holders, whose release() sees
// `open` false and finalizes them. Does nothing without a cache or when called again.
void Connection::drop_statement_cache() noexcept {
    if (!cache_) return;
    cache_->open = false;
    for (auto& [sql, entry] : cache_->entries) {
        if (entry.lent) continue;
        sqlite3_finalize(entry.stmt);
        entry.stmt = nullptr;
    }
    cache_.reset();
}

SqlResult<void> Connection::close() {
    // Idle cached statements would otherwise make sqlite3_close refuse with SQLITE_BUSY.
    drop_statement_cache();
    sqlite3* db = std::exchange(db_, nullptr);
    const int code = sqlite3_close(db);
    if (code == SQLITE_OK) return {};
    SqlError error = connection_failure(db, code);
    // The strict close failed, for instance because a Statement is still alive, so the handle is
    // handed to the deferred close. The error is taken first, while the handle can still be asked.
    // Either way this Connection holds no handle afterwards.
    sqlite3_close_v2(db);
    return std::unexpected(std::move(error));
}

// Asks only until it has succeeded once. The registration prepares its look-up on the raw handle
// and not through prepare(), so it does not lead back here.
void Connection::know_search_tokenizer() {
    if (!search_tokenizer_ && db_ != nullptr) search_tokenizer_ = register_search_tokenizer(db_);
}

// Runs all statements in the text and stops at the first that fails; those before it keep their
// effect unless a transaction around them is rolled back.
SqlResult<void> Connection::execute_script(std::string_view sql) {
    know_search_tokenizer();
    // sqlite3_exec reads up to a NUL, which a string_view need not have.
    const std::string text(sql);
    char* message = nullptr;
    const int code = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
    detail::publish_committed_writes();
    reread_key_columns_if_unknown();
    if (code == SQLITE_OK) return {};
    // Uses the message sqlite3_exec allocated, since the calls in between could have replaced the
    // connection's own. It is copied here and then freed.
    SqlError error{code, message != nullptr ? message : sqlite3_errstr(code)};
    sqlite3_free(message);
    return std::unexpected(std::move(error));
}

SqlResult<Statement> Connection::prepare(const StatementBuilder& built) {
    auto statement = prepare(built.sql());
    if (!statement) return statement;
    if (auto counted = statement->check_parameter_count(built.bound().size()); !counted) {
        return std::unexpected(counted.error());
    }
    int index = 0;
    for (const auto& value : built.bound()) {
        // SQLite counts parameters from 1: the bound values 7 and "a" go to indexes 1 and 2.
        ++index;
        auto bound = std::visit([&](const auto& v) { return statement->bind(index, v); }, value);
        if (!bound) return std::unexpected(bound.error());
    }
    return statement;
}

SqlResult<std::int64_t> Connection::execute(const StatementBuilder& built) {
    auto statement = prepare(built);
    if (!statement) return std::unexpected(statement.error());
    if (auto done = statement->run(); !done) return std::unexpected(done.error());
    // SQLite changes this count only on INSERT, UPDATE and DELETE; after another kind of statement
    // it is still that of an earlier one.
    return changes();
}

// Looks up the exact text, so a difference in spacing makes another entry. A statement borrowed
// from the cache arrives reset and unbound, as release() left it.
SqlResult<Statement> Connection::prepare(std::string_view sql) {
    if (!cache_) return prepare_new(sql, 0);
    if (const auto found = cache_->entries.find(sql); found != cache_->entries.end()) {
        detail::CachedStatement& entry = found->second;
        // Sharing it would reset or rebind the outer user's statement in the middle of its rows,
        // so the inner use gets one of its own, finalized after use.
        if (entry.lent) return prepare_new(sql, 0);  // the same text is still in use further up
        entry.lent = true;
        return Statement(entry.stmt, cache_, &entry);
    }
    auto statement = prepare_new(sql, SQLITE_PREPARE_PERSISTENT);
    // A full cache evicts nothing: with 256 entries a new text still works, but is prepared anew
    // at each use.
    if (!statement || cache_->entries.size() >= kStatementCacheLimit) return statement;
    // The handle moves from the local Statement into the entry, already marked lent, so the local
    // one finalizes nothing on return.
    auto [added, _] = cache_->entries.emplace(std::string(sql),
                                              detail::CachedStatement{std::exchange(statement->stmt_, nullptr), true});
    return Statement(added->second.stmt, cache_, &added->second);
}

SqlResult<Statement> Connection::prepare_new(std::string_view sql, unsigned flags) {
    // SQLite takes the length as an int, so a longer text would be cut or turn negative in the
    // cast below.
    if (sql.size() > INT_MAX) return std::unexpected(bad_statement("the statement text is too long"));
    know_search_tokenizer();
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const int code = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), flags, &stmt, &tail);
    // Takes ownership at once, so each error return below finalizes the statement.
    Statement statement(stmt);
    if (code != SQLITE_OK) return std::unexpected(connection_failure(db_, code));
    // Empty or comment-only text prepares without error but yields no statement, and stepping that
    // would fail later and less clearly.
    if (stmt == nullptr) return std::unexpected(bad_statement("the statement text holds no statement"));
    if (holds_another_statement(db_, tail, sql.data() + sql.size())) {
        return std::unexpected(bad_statement("the statement text holds more than one statement"));
    }
    return statement;
}

SqlResult<void> Connection::set_busy_timeout(std::chrono::milliseconds timeout) {
    // Clamped before the cast: 30 days are 2,592,000,000 ms, more than an int holds, and become
    // 2,147,483,647. Zero turns the waiting off.
    const auto ms = std::min<std::chrono::milliseconds::rep>(timeout.count(), INT_MAX);
    return checked(db_, sqlite3_busy_timeout(db_, static_cast<int>(ms)));
}

SqlError Connection::last_error() const { return {sqlite3_extended_errcode(db_), sqlite3_errmsg(db_)}; }

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

// ---- Transaction ----

SqlResult<Transaction> Transaction::begin(Connection& connection, Mode mode) {
    // Lives until this function returns, so it spans the BEGIN, where an immediate or exclusive
    // transaction waits for its lock. A deferred BEGIN takes no lock and passes null.
    const WaitingWriters::Arrival arrival(mode == Mode::deferred ? nullptr : connection.waiting_writers());
    if (auto begun = connection.execute_script(begin_statement(mode)); !begun) {
        return std::unexpected(begun.error());
    }
    return Transaction(connection);
}

Transaction::Transaction(Transaction&& other) noexcept
    : connection_(other.connection_), open_(std::exchange(other.open_, false)) {}

Transaction::~Transaction() {
    // A failed statement may already have rolled the transaction back.
    if (open_ && sqlite3_get_autocommit(connection_->raw()) == 0) {
        (void)connection_->execute_script("ROLLBACK");
    }
}

SqlResult<void> Transaction::commit() {
    if (!open_) return std::unexpected(bad_statement("the transaction has already ended"));
    auto committed = connection_->execute_script("COMMIT");
    if (committed) open_ = false;  // a failed COMMIT leaves it open for the rollback
    return committed;
}

SqlResult<void> Transaction::rollback() {
    if (!open_) return std::unexpected(bad_statement("the transaction has already ended"));
    // Cleared first, so the transaction counts as ended whatever ROLLBACK answers. If SQLite has
    // already rolled back by itself, that is a success.
    open_ = false;
    if (sqlite3_get_autocommit(connection_->raw()) != 0) return {};
    return connection_->execute_script("ROLLBACK");
}

SqlResult<void> copy_database(Connection& source, const std::filesystem::path& target) {
    auto opened = Connection::open(target);
    if (!opened) return std::unexpected(opened.error());
    sqlite3* into = opened->raw();
    sqlite3_backup* copy = sqlite3_backup_init(into, "main", source.raw(), "main");
    // A backup that cannot start leaves its error on the target's handle, not on the source's.
    if (copy == nullptr) return std::unexpected(connection_failure(into, sqlite3_errcode(into)));
    // All pages in one step: a copy made in several would start again after every write by others.
    const int stepped = sqlite3_backup_step(copy, -1);
    // Has to run even when the step failed, as it releases the backup and its hold on both
    // databases.
    const int finished = sqlite3_backup_finish(copy);
    // The step's failure is reported first, with the text for its code, since the handle's message
    // may have changed in the finish.
    if (stepped != SQLITE_DONE) return std::unexpected(connection_failure(nullptr, stepped));
    if (finished != SQLITE_OK) return std::unexpected(connection_failure(into, finished));
    // Closed explicitly so that a failing close reaches the caller; the destructor would swallow
    // it.
    return opened->close();
}

}  // namespace kevrano::db
