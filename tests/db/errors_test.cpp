/*
 * Pins the wording of database initialization errors, both the plain description and the
 * explanation shown to the user. A table pairs each error with its full text, and some rows start
 * from a SqlError to check how it converts. The last test also captures stderr, because explaining
 * a damaged database writes its cause to the log.
 */
#include "db/errors.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace kevrano::db {
namespace {

// The name becomes the suffix of the generated test name, so it must be unique and use only
// characters that are valid there.
struct DisplayCase {
    const char* name;
    DatabaseInitError error;
    const char* text;
};

// GoogleTest finds this through the type's namespace and prints the case name on failure instead
// of the raw bytes of the struct.
void PrintTo(const DisplayCase& c, std::ostream* out) { *out << c.name; }

class DatabaseInitErrorText : public testing::TestWithParam<DisplayCase> {};

TEST_P(DatabaseInitErrorText, ShowsTheFixedTextAndPayload) {
    EXPECT_EQ(describe_database_initialization_error(GetParam().error), GetParam().text);
}

// The two SqlError rows take different paths: code 14 stays a general SQLite error, while code 11
// is classed as damage and gets the integrity check wording. The negative id shows that the value
// found is printed as signed.
INSTANTIATE_TEST_SUITE_P(
    Variants, DatabaseInitErrorText,
    testing::Values(
        DisplayCase{"Filesystem", DatabaseInitError::filesystem("Permission denied"),
                    "database filesystem error: Permission denied"},
        DisplayCase{"Database", DatabaseInitError::database("disk I/O error"), "SQLite error: disk I/O error"},
        DisplayCase{"FromSqlError", SqlError{14, "unable to open database file"},
                    "SQLite error: unable to open database file"},
        DisplayCase{"Migration", DatabaseInitError::migration("migration 3 was previously applied but is missing"),
                    "database migration failed: migration 3 was previously applied but is missing"},
        DisplayCase{"Clock", DatabaseInitError::clock("time before the epoch"),
                    "system clock error: time before the epoch"},
        DisplayCase{"ForeignApplication", DatabaseInitError::foreign_application(1247170884, 7),
                    "the selected SQLite file belongs to another application (expected 1247170884, found 7)"},
        DisplayCase{"ForeignApplicationNegative", DatabaseInitError::foreign_application(1247170884, -2),
                    "the selected SQLite file belongs to another application (expected 1247170884, found -2)"},
        DisplayCase{"NotApplicationDatabase", DatabaseInitError::not_application_database(),
                    "the selected non-empty SQLite file is not a Kevrano database"},
        DisplayCase{"IntegrityCheck", DatabaseInitError::integrity_check("quick_check reported: page 2 is never used"),
                    "database integrity check failed: quick_check reported: page 2 is never used"},
        DisplayCase{"Damaged", DatabaseInitError::damaged("*** in database main ***"),
                    "database integrity check failed: *** in database main ***"},
        DisplayCase{"FromAMalformedFile", SqlError{11, "database disk image is malformed"},
                    "database integrity check failed: database disk image is malformed"},
        DisplayCase{"MigrationSwitch",
                    DatabaseInitError::migration_switch("the database file does not have a parent directory"),
                    "database migration switch failed: the database file does not have a parent directory"}),
    [](const testing::TestParamInfo<DisplayCase>& info) { return std::string(info.param.name); });

TEST(DatabaseInitError, FilesystemTakesTheOperatingSystemText) {
    // The text comes from the error code's message, so the expected wording is that of the
    // platform the test runs on.
    const auto error = DatabaseInitError::filesystem(std::make_error_code(std::errc::permission_denied));
    EXPECT_EQ(error.kind, DatabaseInitError::Kind::filesystem);
    EXPECT_EQ(describe_database_initialization_error(error), "database filesystem error: Permission denied");
}

// The teacher reads a damaged file in Chinese and the log keeps the cause; any other failure is
// shown as described, nothing logged.
TEST(DatabaseInitError, ADamagedFileIsExplainedInChineseWithItsCauseLogged) {
    // Capturing has to start before the first call and lasts until GetCapturedStderr, so the
    // output of all three calls is compared at once.
    testing::internal::CaptureStderr();
    // The cause contains a line break, which the log replaces with a space so that each failure
    // stays on one line.
    EXPECT_EQ(explain_database_initialization_error(
                  DatabaseInitError::damaged("*** in database main ***\nrow 3 missing from index q_key")),
              kDatabaseDamagedText);
    EXPECT_EQ(explain_database_initialization_error(SqlError{11, "database disk image is malformed"}),
              kDatabaseDamagedText);
    EXPECT_EQ(explain_database_initialization_error(DatabaseInitError::filesystem("Permission denied")),
              "database filesystem error: Permission denied");
    // Three calls but two lines: the filesystem error must not add anything.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kevrano: database damaged: *** in database main *** row 3 missing from index q_key\n"
              "kevrano: database damaged: database disk image is malformed\n");
}

}  // namespace
}  // namespace kevrano::db
