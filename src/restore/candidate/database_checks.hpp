#pragma once
// Proves, read-only, that a database file from a backup or a candidate data root is a sound
// database of this application in the expected state.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "db/sqlite.hpp"
#include "restore/errors.hpp"

namespace kevrano::restore {

// A single read-only connection to a candidate's database: never creates the file, foreign
// keys on, and the schema not trusted.
db::SqlResult<db::Connection> open_candidate_connection(const std::filesystem::path& database_file);

// Checks in order: a real non-empty file, a read-only open, the application id, quick_check,
// foreign keys, the migration ledger's version (== expected, and == the current one when
// demanded), the identity, and the triggers, which must be exactly those the migrations
// create at that version, body for body.
RestoreResult<void> validate_candidate_database(const std::filesystem::path& database_file,
                                                std::string_view expected_database_uuid,
                                                std::int64_t expected_schema_version, bool demand_current_schema);

}  // namespace kevrano::restore
