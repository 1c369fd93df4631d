/*
 * Builds the database failure value and turns it into text. The named constructors pair each kind
 * with its payload, while an SqlError is sorted into damaged or database by its result code.
 * Display text comes from describe_database_initialization_error;
 * explain_database_initialization_error sits on top of it and treats only the damaged kind
 * differently.
 */
#include "db/errors.hpp"

#include <algorithm>
#include <utility>

#include "platform/fault_log.hpp"
#include "sqlite3.h"

namespace kevrano::db {

DatabaseInitError::DatabaseInitError(Kind kind, std::string detail) : kind(kind), detail(std::move(detail)) {}

// SQLite keeps the primary code in the low byte of an extended one: SQLITE_CORRUPT_INDEX is 779,
// and 779 & 0xFF is 11, SQLITE_CORRUPT. The sign test comes first because a negative code could
// match by its low bits alone, as -245 & 0xFF is also 11.
DatabaseInitError::DatabaseInitError(const SqlError& error)
    : DatabaseInitError(error.code > 0 && (error.code & 0xFF) == SQLITE_CORRUPT ? Kind::damaged : Kind::database,
                        error.message) {}

DatabaseInitError DatabaseInitError::filesystem(std::string detail) { return {Kind::filesystem, std::move(detail)}; }

// Keeps only the message; the code's number and category are dropped.
DatabaseInitError DatabaseInitError::filesystem(const std::error_code& error) { return filesystem(error.message()); }

DatabaseInitError DatabaseInitError::database(std::string detail) { return {Kind::database, std::move(detail)}; }

DatabaseInitError DatabaseInitError::migration(std::string detail) { return {Kind::migration, std::move(detail)}; }

DatabaseInitError DatabaseInitError::clock(std::string detail) { return {Kind::clock, std::move(detail)}; }

// The private constructor takes no numbers, so both are set afterwards. In the other kinds they
// stay 0, which keeps the defaulted comparison meaningful.
DatabaseInitError DatabaseInitError::foreign_application(std::int64_t expected, std::int64_t found) {
    DatabaseInitError error(Kind::foreign_application, {});
    error.expected = expected;
    error.found = found;
    return error;
}

DatabaseInitError DatabaseInitError::not_application_database() { return {Kind::not_application_database, {}}; }

DatabaseInitError DatabaseInitError::integrity_check(std::string detail) {
    return {Kind::integrity_check, std::move(detail)};
}

DatabaseInitError DatabaseInitError::damaged(std::string detail) { return {Kind::damaged, std::move(detail)}; }

DatabaseInitError DatabaseInitError::migration_switch(std::string detail) {
    return {Kind::migration_switch, std::move(detail)};
}

std::string describe_database_initialization_error(const DatabaseInitError& error) {
    using Kind = DatabaseInitError::Kind;
    // Has no default label, so compiler warnings can point out a kind added without a text.
    switch (error.kind) {
        case Kind::filesystem:
            return "database filesystem error: " + error.detail;
        case Kind::database:
            return "SQLite error: " + error.detail;
        case Kind::migration:
            return "database migration failed: " + error.detail;
        case Kind::clock:
            return "system clock error: " + error.detail;
        case Kind::foreign_application:
            return "the selected SQLite file belongs to another application (expected " +
                   std::to_string(error.expected) + ", found " + std::to_string(error.found) + ")";
        case Kind::not_application_database:
            return "the selected non-empty SQLite file is not a Kevrano database";
        // Both kinds read the same here; they part only in explain_database_initialization_error,
        // where integrity_check keeps this English text.
        case Kind::integrity_check:
        case Kind::damaged:
            return "database integrity check failed: " + error.detail;
        case Kind::migration_switch:
            return "database migration switch failed: " + error.detail;
    }
    return "SQLite error: " + error.detail;  // unreachable: every kind is handled above
}

std::string explain_database_initialization_error(const DatabaseInitError& error) {
    if (error.kind != DatabaseInitError::Kind::damaged) return describe_database_initialization_error(error);
    // The log takes one line per refusal; the checks' findings come one a line.
    std::string cause = error.detail;
    // Works on a copy, so the caller's error keeps its line breaks: "a\nb" is logged as "a b".
    std::ranges::replace(cause, '\n', ' ');
    platform::log_fault("database damaged", cause);
    return std::string(kDatabaseDamagedText);
}

}  // namespace kevrano::db
