#pragma once
// The checks that decide whether an SQLite file is this application's database and is
// sound, whether its migration ledger is exactly this build's catalogue, and the journal
// mode switches around copying it. Each reads SQLite's answers strictly and fails with a
// DatabaseInitError whose text names the fault; none retries or keeps state.
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "db/errors.hpp"
#include "db/sqlite.hpp"

namespace kevrano::db {

class ConnectionPool;

// SQLite's application_id of every database of the application: "JVQD".
inline constexpr std::int64_t kDatabaseApplicationId = 1247170884;

using CheckResult = std::expected<void, DatabaseInitError>;

// Runs the steps (callables returning CheckResult) one after another; the first failure
// ends the run and is its result.
template <class... Steps>
CheckResult run_in_order(Steps&&... steps) {
    CheckResult result;
    (void)((result = steps()).has_value() && ...);
    return result;
}

// 1247170884: success. 0: stamped when may_stamp, else not_application_database.
// Anything else: foreign_application.
CheckResult ensure_application_id(Connection& connection, bool may_stamp);

// Where the integrity pass may read the file from.
enum class IntegrityPass {
    // The pass's statements (each table's quick_check and foreign_key_check) are shared out
    // over the given connection and up to three read-only connections to the same file, each
    // on its own thread. Only "nothing found" everywhere is taken as is; anything else is
    // checked again by the sequential pass on the given connection, which names the problem.
    // The pass is sequential by itself for an in-memory or temporary database, while the
    // given connection holds a transaction (it may see other than the file's last commit),
    // and when the file cannot be opened a second time.
    side_by_side,
    // Everything on the given connection, one statement after the other: for a connection
    // that keeps every other connection out of the file (exclusive locking mode).
    sequential,
};

// quick_check of every ordinary table (the search index's own consistency check aside) must
// answer "ok" first, foreign-key enforcement must be on, and
// foreign_key_check must report nothing (only the first problem is named). The outcome,
// its text included, is the same for either pass. `pages_checked`, when given, hears about
// how much (0 to 1) of the file the side-by-side pass has read so far, from any of its
// threads, one call at a time: an estimate from SQLite's progress ticks that only grows.
// With `index_damage`, a keyword index shadow table found wanting fails nothing: it is named
// there (the index is derived and made anew), and the rest of the pass goes on.
struct IndexDamage {
    std::vector<std::string> tables;
    std::string complaint;  // the first
    bool found() const { return !tables.empty(); }
};
using PassProgress = std::function<void(double)>;
CheckResult check_connection_integrity(Connection& connection, IntegrityPass pass,
                                       const PassProgress& pages_checked = {}, IndexDamage* index_damage = nullptr);

// True exactly when the ledger holds the catalogue's migrations, in order, all successful
// with the catalogue's checksums. A missing ledger or any difference is false, not a failure.
std::expected<bool, DatabaseInitError> read_migration_history(Connection& connection);

CheckResult set_journal_mode_delete(Connection& connection);  // refusal: migration_switch
CheckResult set_journal_mode_wal(Connection& connection);     // refusal: integrity_check
// Checkpoints the whole write-ahead log (TRUNCATE), which must report busy 0, then switches
// to DELETE so the database is complete in its one file.
CheckResult checkpoint_and_detach_wal(Connection& connection);

// Writes the app_meta row (new UUIDv7, app_version, now) unless the database has one.
CheckResult insert_app_meta(Connection& connection, std::string_view app_version);

// The same checks on one connection taken from the pool and given back afterwards.
CheckResult check_pool_application_id(ConnectionPool& pool, bool may_stamp);
CheckResult enable_pool_wal_mode(ConnectionPool& pool);
CheckResult verify_database_integrity(ConnectionPool& pool, IndexDamage* index_damage = nullptr);

}  // namespace kevrano::db
