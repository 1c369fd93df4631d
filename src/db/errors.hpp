#pragma once
// The one failure value of opening and checking the database, its English display text, and
// the teacher's words for a damaged file. The English texts stand inside other messages and
// the fault log, so they are part of the interface.
#include <cstdint>
#include <string>
#include <string_view>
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
        damaged,                   // detail: what the checks or SQLite found wrong in the file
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
    static DatabaseInitError damaged(std::string detail);
    static DatabaseInitError migration_switch(std::string detail);

    friend bool operator==(const DatabaseInitError&, const DatabaseInitError&) = default;

private:
    DatabaseInitError(Kind kind, std::string detail);
};

// Every caller that turns a DatabaseInitError into English text uses this; `damaged` reads as
// "database integrity check failed: " and the detail.
std::string describe_database_initialization_error(const DatabaseInitError& error);

// What the teacher reads of a database file damaged beyond the keyword index (which is rebuilt
// and never reaches the teacher).
inline constexpr std::string_view kDatabaseDamagedText = "题库数据库文件已损坏，无法安全读写。请用最近的一份备份恢复题库。";

// The text a teacher reads of a failure to open or check the bank: the damaged file in Chinese,
// its English cause written to the fault log; any other failure as described above.
std::string explain_database_initialization_error(const DatabaseInitError& error);

}  // namespace kevrano::db
