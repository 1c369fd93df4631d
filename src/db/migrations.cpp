/*
 * Brings a database's schema forward by running embedded SQL scripts in version order and
 * recording each in a ledger table with the SHA-384 of its text. A run first checks the whole
 * ledger against the catalogue, then gives every pending script its own transaction, so a failure
 * keeps the migrations committed before it. Foreign-key enforcement on the connection is off
 * during the run and switched on afterwards, which requires a connection with no open transaction.
 * A separate preparatory step renames question types and aliases that would collide with migration
 * 15; it reads the ledger, so it belongs after the ledger exists and before that migration runs.
 */
#include "db/migrations.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <span>
#include <tuple>
#include <utility>

namespace kevrano::db {

namespace detail {
// Generated at build time from src/db/migrations/*.sql: (file name, exact bytes), sorted.
std::span<const std::pair<std::string_view, std::string_view>> embedded_migration_files();
}  // namespace detail

namespace {

struct CatalogueEntry {
    std::int64_t version;
    std::string_view description;
};

// Entries must stay in ascending order: the runner applies them in this order and stops at the
// first version above its limit. The array's size comes from kLatestSchemaVersion, so a surplus
// entry does not compile, while a missing one leaves a zero version at the end. The descriptions
// are copied into the ledger but are not compared when it is validated.
constexpr std::array<CatalogueEntry, kLatestSchemaVersion> kCatalogue{{
    {1, "app meta and taxonomy"},
    {2, "questions"},
    {3, "resources"},
    {4, "drafts and word import"},
    {5, "word templates"},
    {6, "papers and snapshots"},
    {7, "settings logs and backups"},
    {8, "search and maintenance"},
    {9, "canvas editor layout"},
    {10, "document question entry"},
    {11, "document entry templates"},
    {12, "dynamic question types"},
    {13, "automatic backups"},
    {14, "question duplicate ignores"},
    {15, "builtin question types"},
    {16, "builtin question type conflict compatibility"},
    {17, "cloud sync"},
    {18, "document entry question numbers"},
    {19, "cloud entity mappings"},
    {20, "question import overwrite operations"},
    {21, "cloud sync deferred applies"},
    {22, "keyword search index"},
    {23, "cloud sync pushes"},
    {24, "keyword index rebuilt in pieces"},
    {25, "cloud sync question changes"},
}};

Blob sha384(std::string_view bytes) {
    // EVP_Digest needs room for its largest possible digest; the buffer is cut to the 48 bytes of
    // SHA-384 once the real size is known.
    Blob digest(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha384(), nullptr) != 1) {
        size = 0;  // only on allocation failure; an empty checksum then matches no ledger row
    }
    digest.resize(size);
    return digest;
}

// The file whose name starts with the version as four digits and "_"; empty when missing,
// which the catalogue tests catch.
std::string_view embedded_sql(std::int64_t version) {
    std::array<char, 8> prefix{};
    // Version 7 gives "0007_". The underscore ends the number, so a longer number that begins with
    // the same digits does not match.
    std::snprintf(prefix.data(), prefix.size(), "%04lld_", static_cast<long long>(version));
    for (const auto& [name, text] : detail::embedded_migration_files()) {
        if (name.starts_with(prefix.data())) return text;
    }
    return {};
}

std::vector<Migration> build_catalogue() {
    std::vector<Migration> migrations;
    migrations.reserve(kCatalogue.size());
    for (const auto& entry : kCatalogue) {
        const auto sql = embedded_sql(entry.version);
        // The checksum covers the full embedded text, even when executed_sql later leaves out the
        // closing index rebuild. The ledger therefore holds the same checksum whichever way the
        // script was run.
        migrations.push_back({entry.version, entry.description, sql, sha384(sql)});
    }
    return migrations;
}

// ---- the runner ----

std::string ledger_sql(std::string_view before, std::string_view after = {}) {
    // A table name cannot be a bound parameter in SQL, so it is spliced in from the constant. Both
    // pieces must bring their own spaces around it.
    std::string sql(before);
    sql += kMigrationLedgerTable;
    sql += after;
    return sql;
}

DatabaseInitError runner_failure(std::string text) { return DatabaseInitError::migration(std::move(text)); }

// Used for SQL errors in the runner's own statements, where no single script is to blame; errors
// raised by a script go through migration_failure, which names the version.
DatabaseInitError runner_failure(const SqlError& error) {
    return runner_failure("while executing migrations: " + error.message);
}

DatabaseInitError migration_failure(std::int64_t version, std::string_view detail) {
    return runner_failure("while executing migration " + std::to_string(version) + ": " + std::string(detail));
}

struct LedgerRow {
    std::int64_t version = 0;
    Blob checksum;
    static constexpr auto columns() {
        return std::tuple{column("version", &LedgerRow::version), column("checksum", &LedgerRow::checksum)};
    }
};

struct ForeignKeyViolation {
    std::string table;
    std::optional<std::int64_t> rowid;
    std::string parent;
    static constexpr auto columns() {
        return std::tuple{column("table", &ForeignKeyViolation::table), column("rowid", &ForeignKeyViolation::rowid),
                          column("parent", &ForeignKeyViolation::parent)};
    }
};

// Runs at the start of every migration run, so the queries that follow can rely on the table being
// there. An existing ledger is left as it is.
MigrationResult ensure_ledger(Connection& connection) {
    const auto created =
        connection.execute_script(ledger_sql("CREATE TABLE IF NOT EXISTS ",
                                             " (\n"
                                             "    version BIGINT PRIMARY KEY,\n"
                                             "    description TEXT NOT NULL,\n"
                                             "    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
                                             "    success BOOLEAN NOT NULL,\n"
                                             "    checksum BLOB NOT NULL,\n"
                                             "    execution_time BIGINT NOT NULL\n"
                                             ")"));
    if (!created) return std::unexpected(runner_failure(created.error()));
    return {};
}

MigrationResult refuse_failed_rows(Connection& connection) {
    // MIN over no rows still returns one row, holding NULL. The optional inside the result is
    // therefore empty when no migration failed, and only a failing query gives an error.
    const auto failed = connection.query_one<std::optional<std::int64_t>>(
        ledger_sql("SELECT MIN(version) FROM ", " WHERE NOT success"));
    if (!failed) return std::unexpected(runner_failure(failed.error()));
    if (*failed) {
        return std::unexpected(runner_failure("migration " + std::to_string(**failed) +
                                              " is partially applied; fix and remove row from `" +
                                              std::string(kMigrationLedgerTable) + "` table"));
    }
    return {};
}

// The pointer refers into the static catalogue and stays valid for the life of the program; null
// means the version is unknown.
const Migration* find_migration(std::int64_t version) {
    const auto& catalogue = migration_catalogue();
    const auto found = std::ranges::find(catalogue, version, &Migration::version);
    return found == catalogue.end() ? nullptr : &*found;
}

// Every recorded version must be known and unchanged; checked before anything is applied.
MigrationResult validate_history(const std::vector<LedgerRow>& applied) {
    for (const auto& row : applied) {
        if (find_migration(row.version) == nullptr) {
            return std::unexpected(runner_failure("migration " + std::to_string(row.version) +
                                                  " was previously applied but is missing in the resolved migrations"));
        }
    }
    // A second loop, so that an unknown version is reported ahead of any changed checksum, and so
    // that find_migration cannot return null here.
    for (const auto& row : applied) {
        if (find_migration(row.version)->checksum != row.checksum) {
            return std::unexpected(runner_failure("migration " + std::to_string(row.version) +
                                                  " was previously applied but has been modified"));
        }
    }
    return {};
}

// Three outcomes: an SQL error, an empty optional when every reference holds, or a text describing
// one violation. Further violations are not listed.
SqlResult<std::optional<std::string>> first_foreign_key_violation(Connection& connection) {
    const auto violation = connection.query_optional<ForeignKeyViolation>("PRAGMA foreign_key_check");
    if (!violation) return std::unexpected(violation.error());
    if (!*violation) return std::optional<std::string>{};
    const auto& found = **violation;
    return std::optional<std::string>{"FOREIGN KEY constraint violated: a row of " + found.table +
                                      (found.rowid ? " (rowid " + std::to_string(*found.rowid) + ")" : "") +
                                      " refers to a missing row of " + found.parent};
}

// Compared byte for byte with the end of a script, including the semicolon and the newline. A
// script that ends in any other way is run whole.
constexpr std::string_view kClosingIndexRebuild = "INSERT INTO question_fts (question_fts) VALUES ('rebuild');\n";

std::string_view executed_sql(const Migration& migration, SearchIndexRebuild rebuild) {
    std::string_view sql = migration.sql;
    if (rebuild == SearchIndexRebuild::after_start && sql.ends_with(kClosingIndexRebuild))
        sql.remove_suffix(kClosingIndexRebuild.size());
    return sql;
}

MigrationResult apply_one(Connection& connection, const Migration& migration, SearchIndexRebuild rebuild,
                          ForeignKeyCheck keys) {
    const auto started = std::chrono::steady_clock::now();
    // An immediate transaction takes the write lock before the script starts, rather than at its
    // first write. Every early return below leaves without a commit, so the script's changes and
    // its ledger row are kept or dropped together. A script must hold no BEGIN or COMMIT of its
    // own: SQLite refuses a nested BEGIN, and a COMMIT would end the transaction before the row is
    // written.
    auto transaction = Transaction::begin(connection, Transaction::Mode::immediate);
    if (!transaction) return std::unexpected(runner_failure(transaction.error()));

    if (auto ran = connection.execute_script(executed_sql(migration, rebuild)); !ran) {
        return std::unexpected(migration_failure(migration.version, ran.error().message));
    }
    // Enforcement is off while scripts run, so a broken reference raises no error by itself. The
    // check comes before the commit so that a violation undoes the migration that caused it.
    if (keys == ForeignKeyCheck::each_migration) {
        const auto violation = first_foreign_key_violation(connection);
        if (!violation) return std::unexpected(migration_failure(migration.version, violation.error().message));
        if (*violation) return std::unexpected(migration_failure(migration.version, **violation));
    }

    // The time of -1 stands until the update after the commit, because the measured time includes
    // the commit itself.
    const auto recorded = connection.execute(
        ledger_sql("INSERT INTO ",
                   " (version, description, success, checksum, execution_time) VALUES (?, ?, 1, ?, -1)"),
        migration.version, migration.description, migration.checksum);
    if (!recorded) return std::unexpected(runner_failure(recorded.error()));
    if (auto committed = transaction->commit(); !committed) return std::unexpected(runner_failure(committed.error()));

    const auto elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started);
    // This runs outside the transaction. If it fails, the caller gets an error although the
    // migration is committed; the next run finds its row and skips it.
    const auto timed = connection.execute(ledger_sql("UPDATE ", " SET execution_time = ? WHERE version = ?"),
                                          static_cast<std::int64_t>(elapsed.count()), migration.version);
    if (!timed) return std::unexpected(runner_failure(timed.error()));
    return {};
}

MigrationResult run_pending(Connection& connection, std::int64_t up_to, SearchIndexRebuild rebuild,
                            ForeignKeyCheck keys) {
    if (auto ledger = ensure_ledger(connection); !ledger) return ledger;
    if (auto refused = refuse_failed_rows(connection); !refused) return refused;
    const auto applied =
        connection.query_all<LedgerRow>(ledger_sql("SELECT version, checksum FROM ", " ORDER BY version"));
    if (!applied) return std::unexpected(runner_failure(applied.error()));
    // All recorded rows are validated, including those above up_to, so a database with an unknown
    // newer version is refused even when nothing would be applied.
    if (auto valid = validate_history(*applied); !valid) return valid;

    for (const auto& migration : migration_catalogue()) {
        if (migration.version > up_to) break;
        // Pending means absent from the ledger, not above its highest version: with 1, 2 and 4
        // recorded, 3 is still applied.
        if (std::ranges::find(*applied, migration.version, &LedgerRow::version) != applied->end()) continue;
        if (auto done = apply_one(connection, migration, rebuild, keys); !done) return done;
    }
    return {};
}

// SQLite ignores the pragma inside a transaction, so read it back instead of trusting it.
MigrationResult switch_enforcement_off(Connection& connection) {
    if (auto off = connection.execute_script("PRAGMA foreign_keys = OFF"); !off) {
        return std::unexpected(runner_failure(off.error()));
    }
    // Reads 1 when the previous statement had no effect, which SQLite does not report as an error.
    const auto state = connection.query_one<std::int64_t>("PRAGMA foreign_keys");
    if (!state) return std::unexpected(runner_failure(state.error()));
    if (*state != 0) {
        return std::unexpected(
            runner_failure("while executing migrations: foreign-key enforcement could not be switched off; "
                           "the connection is inside a transaction"));
    }
    return {};
}

// ---- the legacy question-type preflight ----

constexpr std::string_view kJudgmentKeys = "('判断题', '判断', '正误题', '是非题')";
// Counted in UTF-8 characters, not bytes; a Chinese character takes three bytes but counts once.
constexpr std::size_t kMaxNameCharacters = 40;

// One kind of row to rename: types by code, aliases by id.
struct RenameTarget {
    // Owned, because it is joined from several pieces; the other texts are views of literals. Its
    // columns must be named row_key and display.
    std::string select_rows;  // row_key, display of every row in the way, in processing order
    // Counts the whole table, not just the rows in the way; it bounds the number of names tried.
    std::string_view count_rows;
    std::string_view name_taken;  // ?1 the row's key, ?2 the candidate name
    std::string_view rename;      // ?1 name, ?2 name, ?3 the row's key
    // The row's key is appended to this, so it ends with a space.
    std::string_view failure_text;
    bool compact_key;  // the suffix tag is the key without hyphens
};

struct RenameRow {
    std::string key;
    std::string display;
    static constexpr auto columns() {
        return std::tuple{column("row_key", &RenameRow::key), column("display", &RenameRow::display)};
    }
};

// Failed queries of the preflight become database errors, unlike the runner's, which become
// migration errors.
DatabaseInitError preflight_failure(const SqlError& error) { return DatabaseInitError::database(error.message); }

std::string without_hyphens(std::string_view text) {
    std::string compact;
    std::ranges::copy_if(text, std::back_inserter(compact), [](char c) { return c != '-'; });
    return compact;
}

// Tries n = 0..count (count read afresh, so earlier renames are included); a free name
// always exists unless the table changes underneath.
MigrationResult rename_row(Connection& connection, const RenameTarget& target, const RenameRow& row) {
    const auto count = connection.query_one<std::int64_t>(target.count_rows);
    if (!count) return std::unexpected(preflight_failure(count.error()));
    // Dropping hyphens saves characters under the limit of 40. With a three-character display, a
    // 36-character id with four hyphens would make a base of 1 + 3 + 1 + 36 = 41 and lose its last
    // character; without them it is 37.
    const auto tag = target.compact_key ? without_hyphens(row.key) : row.key;
    // With three rows, at most two names belong to other rows, while n = 0..3 gives four different
    // candidates.
    for (std::int64_t n = 0; n <= *count; ++n) {
        const auto name = format_legacy_type_name(row.display, tag, static_cast<std::uint64_t>(n));
        // The row's own key is excluded, so its present name is no obstacle. The candidate is
        // folded by the same SQL lower() that the update uses, so the key tested is the key
        // stored.
        const auto taken = connection.query_one<std::int64_t>(target.name_taken, row.key, name);
        if (!taken) return std::unexpected(preflight_failure(taken.error()));
        if (*taken != 0) continue;
        if (auto renamed = connection.execute(target.rename, name, name, row.key); !renamed) {
            return std::unexpected(preflight_failure(renamed.error()));
        }
        return {};
    }
    return std::unexpected(DatabaseInitError::migration_switch(std::string(target.failure_text) + row.key));
}

MigrationResult rename_rows(Connection& connection, const RenameTarget& target) {
    // All rows are read before the first update, since a rename changes the very column that the
    // select filters on.
    const auto rows = connection.query_all<RenameRow>(target.select_rows);
    if (!rows) return std::unexpected(preflight_failure(rows.error()));
    for (const auto& row : *rows) {
        if (auto renamed = rename_row(connection, target, row); !renamed) return renamed;
    }
    return {};
}

// Built-in types are left alone. Ordering by code makes the outcome repeatable, as an earlier
// rename can take a name that a later row would have tried.
const RenameTarget& legacy_types() {
    static const RenameTarget target{
        std::string(
            "SELECT code AS row_key, name AS display FROM question_types WHERE is_builtin = 0 AND name_key IN ") +
            std::string(kJudgmentKeys) + " ORDER BY code",
        "SELECT COUNT(*) FROM question_types",
        "SELECT EXISTS(SELECT 1 FROM question_types WHERE code <> ? AND name_key = lower(?))",
        "UPDATE question_types SET name = ?, name_key = lower(?) WHERE code = ?",
        "could not reserve a conflict-free legacy question type name for ",
        false,
    };
    return target;
}

// Judgment-key aliases would be deleted by migration 15; aliases of the types it keeps whose
// key is one of the short-answer aliases it inserts would make it abort. (Aliases of the two
// retired types are deleted before those inserts, so they are no obstacle.)
const RenameTarget& legacy_aliases() {
    // An alias '应用题' of the type 'application' is left alone, while the same alias on a type
    // outside the two listed is renamed. A '判断' alias is renamed whatever its type.
    static const RenameTarget target{
        std::string("SELECT id AS row_key, alias AS display FROM question_type_aliases WHERE alias_key IN ") +
            std::string(kJudgmentKeys) +
            " OR (alias_key IN ('综合应用题', '综合题', '应用题', '案例分析题', '案例题', '案例分析')"
            " AND question_type_code NOT IN ('application', 'case_analysis')) ORDER BY id",
        "SELECT COUNT(*) FROM question_type_aliases",
        "SELECT EXISTS(SELECT 1 FROM question_type_aliases WHERE id <> ? AND alias_key = lower(?))",
        "UPDATE question_type_aliases SET alias = ?, alias_key = lower(?) WHERE id = ?",
        "could not reserve a conflict-free legacy question type alias for ",
        true,
    };
    return target;
}

SqlResult<bool> preflight_needed(Connection& connection) {
    // The ledger table must already exist; otherwise this query fails, and the error is returned
    // rather than taken as "not applied".
    const auto applied = connection.query_one<std::int64_t>(
        ledger_sql("SELECT EXISTS(SELECT 1 FROM ", " WHERE version = 15 AND success = 1)"));
    if (!applied) return std::unexpected(applied.error());
    if (*applied == 1) return false;
    const auto tables = connection.query_one<std::int64_t>(
        "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' "
        "AND name IN ('question_types', 'question_type_aliases')");
    if (!tables) return std::unexpected(tables.error());
    // Both tables are needed, because the renames query each of them. With either one absent the
    // preflight does nothing.
    return *tables == 2;
}

// Start of each UTF-8 sequence: any byte that is not a continuation byte.
bool starts_character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

std::string first_characters(std::string_view text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Cuts where character number count + 1 begins, so a sequence is never split. For "原判断"
        // and a count of 2, the third character starts at byte 6 and the first six bytes are
        // returned. A shorter text comes back whole.
        if (starts_character(text[i]) && seen++ == count) return std::string(text.substr(0, i));
    }
    return std::string(text);
}

}  // namespace

const std::vector<Migration>& migration_catalogue() {
    // Built once on first use, since it hashes every script; initialisation of a local static is
    // thread-safe in C++.
    static const std::vector<Migration> catalogue = build_catalogue();
    return catalogue;
}

MigrationResult apply_migrations(Connection& connection, std::optional<std::int64_t> up_to, SearchIndexRebuild rebuild,
                                 ForeignKeyCheck keys) {
    // With enforcement on, SQLite deletes a table's rows before dropping it, which can trigger
    // cascades in tables that refer to it; a script that rebuilds a table must not cause that.
    if (auto off = switch_enforcement_off(connection); !off) return off;
    auto result = run_pending(connection, up_to.value_or(kLatestSchemaVersion), rebuild, keys);
    // Runs after a failed migration too, so the connection does not go on without enforcement. If
    // both fail, the migration's error is the one returned.
    const auto on = connection.execute_script("PRAGMA foreign_keys = ON");
    if (result && !on) return std::unexpected(runner_failure(on.error()));
    return result;
}

std::expected<std::int64_t, DatabaseInitError> schema_version(Connection& connection) {
    const auto exists = connection.query_one<std::int64_t>(
        "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?)", kMigrationLedgerTable);
    if (!exists) return std::unexpected(DatabaseInitError(exists.error()));
    // A database without a ledger counts as version 0, and so does an empty ledger, through
    // COALESCE. The result is the highest applied version, which does not prove that every lower
    // one was applied.
    if (*exists == 0) return 0;
    const auto version =
        connection.query_one<std::int64_t>(ledger_sql("SELECT COALESCE(MAX(version), 0) FROM ", " WHERE success = 1"));
    if (!version) return std::unexpected(DatabaseInitError(version.error()));
    return *version;
}

MigrationResult prepare_legacy_question_types(Connection& connection) {
    const auto needed = preflight_needed(connection);
    if (!needed) return std::unexpected(preflight_failure(needed.error()));
    if (!*needed) return {};

    auto transaction = Transaction::begin(connection, Transaction::Mode::immediate);
    if (!transaction) return std::unexpected(preflight_failure(transaction.error()));
    // Types and aliases share one transaction, so a failure in the second leaves no renamed types
    // behind. Renamed rows begin with "原" and no longer match the selects, so repeating this step
    // does not rename them again.
    for (const auto* target : {&legacy_types(), &legacy_aliases()}) {
        if (auto renamed = rename_rows(connection, *target); !renamed) return renamed;  // rolled back
    }
    if (auto committed = transaction->commit(); !committed)
        return std::unexpected(preflight_failure(committed.error()));
    return {};
}

// Display "判断题" with key "custom" gives "原判断题-custom" for n = 0 and "原判断题-custom-2" for n = 2.
std::string format_legacy_type_name(std::string_view display, std::string_view key, std::uint64_t n) {
    const std::string suffix = n == 0 ? std::string() : "-" + std::to_string(n);
    std::string base = "原";
    base.append(display).append("-").append(key);
    // The suffix is plain ASCII, so its byte size is its character count: "-12" leaves 37
    // characters for the base. Only the base is shortened, which keeps names for different n
    // distinct. The comparison keeps the unsigned subtraction from wrapping.
    const std::size_t room = suffix.size() >= kMaxNameCharacters ? 0 : kMaxNameCharacters - suffix.size();
    return first_characters(base, room) + suffix;
}

}  // namespace kevrano::db
