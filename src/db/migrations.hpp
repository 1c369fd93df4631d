#pragma once
// The schema's 25 embedded migrations, the runner that applies them and records each in
// the migration ledger, and the preparation of old question-type data that migration 15
// would otherwise trip over. A released migration's SQL never changes: its SHA-384 is
// stored in every database that applied it.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/errors.hpp"
#include "db/sqlite.hpp"

namespace kevrano::db {

struct Migration {
    std::int64_t version = 0;
    std::string_view description;  // written into the ledger
    std::string_view sql;          // the embedded file, byte for byte
    Blob checksum;                 // SHA-384 of sql, 48 bytes
};

// The ledger table of every database; the one name all readers and writers use.
inline constexpr std::string_view kMigrationLedgerTable = "schema_migrations";
// The newest schema version this build knows: the last catalogue entry.
inline constexpr std::int64_t kLatestSchemaVersion = 25;

// Ascending by version, 1 to kLatestSchemaVersion.
const std::vector<Migration>& migration_catalogue();

using MigrationResult = std::expected<void, DatabaseInitError>;

// Creates the ledger when missing, refuses a ledger with a failed row, an unknown version
// or a changed checksum (before applying anything), then applies each pending migration
// up to `up_to` (default: all; a lower bound is for building old databases in tests), each
// in its own transaction together with its ledger row. Foreign-key enforcement is off for
// the whole run, so table rebuilds fire no ON DELETE actions, and `PRAGMA foreign_key_check`
// must be clean before each commit; enforcement is on again when this returns.
// The connection must not be inside a transaction. Failures are `migration`.
// With `after_start`, a migration's closing rebuild of the search index is left out (its ledger
// checksum stays that of the whole file): the index is derived data, and the start that follows
// finds it short of the questions and rebuilds it after the first list, so an upgrade opens the
// bank without reading every question's text first.
enum class SearchIndexRebuild { in_migration, after_start };
// With `by_caller`, the foreign keys are not checked before each commit: the caller checks the
// whole database once after the run and discards it when any key is broken (the upgrade's
// candidate).
enum class ForeignKeyCheck { each_migration, by_caller };
MigrationResult apply_migrations(Connection& connection, std::optional<std::int64_t> up_to = {},
                                 SearchIndexRebuild rebuild = SearchIndexRebuild::in_migration,
                                 ForeignKeyCheck keys = ForeignKeyCheck::each_migration);

// The highest version recorded as successful; 0 for an empty or missing ledger.
std::expected<std::int64_t, DatabaseInitError> schema_version(Connection& connection);

// Before migration 15 runs on an existing database: gives every user type and alias that
// would make it abort, or that it would delete, a free name of its own ("原" + name + "-" +
// code or compact id, numbered when taken). Touched: user types keyed 判断题/判断/正误题/是非题,
// aliases with those keys, and aliases of kept types whose key is one of the short-answer
// aliases migration 15 adds. Does nothing once 15 is applied or before the type tables exist.
// All renames commit together or not at all. Failures: `database`, or `migration_switch`
// when no free name exists.
MigrationResult prepare_legacy_question_types(Connection& connection);

// "原" + display + "-" + key, cut to 40 - (suffix length) characters, then the suffix
// ("-" + n when n > 0). Characters are Unicode scalar values; never more than 40.
std::string format_legacy_type_name(std::string_view display, std::string_view key, std::uint64_t n);

}  // namespace kevrano::db
