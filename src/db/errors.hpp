#pragma once
// The one failure value of opening and checking the database, and its display text.
// The English texts reach the user inside the command layer's messages, so they are
// part of the interface.
#include <cstdint>
#include <string>
#include <system_error>

#include "db/sqlite.hpp"

namespace kevrano::db {

struct DatabaseInitError {
    enum class Kind {
        filesystem,                // detail: the I/O error's text
        database,                  // detail: the SQL access layer's text
        migration,                 // detail: the migration runner's text
        clock,                     // detail: the clock failure's text
        foreign_application,       // expected, found
        not_application_database,  // no payload
        integrity_check,           // detail
        migration_switch,          // detail
    };

    Kind kind = Kind::database;
    std::string detail;
    std::int64_t expected = 0;
    std::int64_t found = 0;

    // So a failed SqlResult passes straight on as the database variant.
    DatabaseInitError(const SqlError& error);

    static DatabaseInitError filesystem(std::string detail);
    static DatabaseInitError filesystem(const std::error_code& error);
    static DatabaseInitError database(std::string detail);
    static DatabaseInitError migration(std::string detail);
    static DatabaseInitError clock(std::string detail);
    static DatabaseInitError foreign_application(std::int64_t expected, std::int64_t found);
    static DatabaseInitError not_application_database();
    static DatabaseInitError integrity_check(std::string detail);
    static DatabaseInitError migration_switch(std::string detail);

    friend bool operator==(const DatabaseInitError&, const DatabaseInitError&) = default;

private:
    DatabaseInitError(Kind kind, std::string detail);
};

// Every caller that turns a DatabaseInitError into text uses this.
std::string describe_database_initialization_error(const DatabaseInitError& error);

}  // namespace kevrano::db
