/*
 * Runs initialize_database against real files in temporary folders: new, current, foreign, damaged
 * and half-built databases, and folders blocked by files. Helpers write a starting state with
 * plain SQLite scripts, run the start, close the pool and then look at the files from outside.
 * Most refusals are checked twice, by the exact error text and by what is left on disk. The last
 * test breaks a foreign key in an open database to check the integrity report.
 */
#include "db/initialize.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "db/checks.hpp"
#include "db/pool.hpp"
#include "support/db_files.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::db {
namespace {

namespace fs = std::filesystem;
using test::query;
using test::query_file;

// Stored as the creating version in app_meta, which later checks use to tell the first opening
// from a later one.
constexpr std::string_view kVersion = "3.1.4-test";

std::string describe(const DatabaseInitError& error) { return describe_database_initialization_error(error); }

// Opens the root and closes the pool again, so the file can be examined or changed.
void initialize_and_close(const fs::path& root) {
    auto opened = initialize_database(root, kVersion);
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_TRUE(opened) << describe(opened.error());
    opened->pool->close();
}

// Turns the outcome into one string: the marker for a successful opening matches no expected
// error, so an unexpected success shows up as a plain mismatch.
std::string initialize_error(const fs::path& root) {
    auto opened = initialize_database(root, kVersion);
    if (opened) {
        opened->pool->close();
        return "<opened>";
    }
    return describe(opened.error());
}

void write_sqlite_file(const fs::path& file, std::string_view script) {
    fs::create_directories(file.parent_path());
    auto connection = Connection::open(file, {.create_if_missing = true});
    ASSERT_TRUE(connection);
    ASSERT_TRUE(connection->execute_script(script)) << script;
    // Closing the last connection also moves any WAL content into the main file, so the tests can
    // compare that file alone afterwards.
    ASSERT_TRUE(connection->close());
}

// Describes a fully migrated database. A new migration changes both the count and the version list
// below.
void expect_current_live_database(const fs::path& file) {
    auto connection = test::open_existing(file);
    EXPECT_EQ(query<std::int64_t>(connection, "PRAGMA application_id"), 1247170884);
    EXPECT_EQ(query<std::string>(connection, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(query<std::int64_t>(connection, "SELECT COUNT(*) FROM schema_migrations WHERE success = 1"), 25);
    // The count alone would accept a gap or a wrong number, so the versions are joined in order
    // and compared as one string; the query yields 1 on a match.
    EXPECT_EQ(query<std::int64_t>(connection,
                                  "SELECT group_concat(version) = '1,2,3,4,5,6,7,8,9,10,11,12,13,14,"
                                  "15,16,17,18,19,20,21,22,23,24,25' FROM (SELECT version FROM schema_migrations "
                                  "ORDER BY version)"),
              1);
    EXPECT_EQ(read_migration_history(connection), true);
}

TEST(InitializeDatabase, ANewDatabaseIsCreatedStampedMigratedAndRecorded) {
    // A missing file and one of zero length must both be treated as a new database.
    for (const bool empty_file : {false, true}) {
        SCOPED_TRACE(empty_file ? "empty file" : "no file");
        test::TempDir dir;
        const auto paths = data_root_layout(dir.path() / "root");
        if (empty_file) {
            fs::create_directories(paths.database_dir);
            test::write_file(paths.database_file, "");
        }
        auto opened = initialize_database(paths.root, kVersion);
        ASSERT_TRUE(opened) << describe(opened.error());
        EXPECT_EQ(opened->paths, paths);
        {
            // The inner scope gives the connection back before the pool is closed.
            auto connection = opened->pool->acquire();
            ASSERT_TRUE(connection);
            EXPECT_EQ(query<std::string>(**connection, "SELECT created_by_app_version FROM app_meta"), kVersion);
            EXPECT_EQ(query<std::int64_t>(**connection, "SELECT length(database_uuid) FROM app_meta"), 36);
        }
        opened->pool->close();
        expect_current_live_database(paths.database_file);
        for (const auto& folder : {paths.resources_dir, paths.staging_dir, paths.templates_dir, paths.export_dir}) {
            EXPECT_TRUE(fs::is_directory(folder)) << folder;
        }
        // There was nothing to preserve, so no backup is made, and the migration's work files are
        // gone.
        EXPECT_EQ(test::file_names(paths.backup_dir), std::vector<std::string>{});
        EXPECT_EQ(test::names_starting_with(paths.database_dir, ".kevrano-migration-"), std::vector<std::string>{});
    }
}

TEST(InitializeDatabase, ACurrentDatabaseOpensUnchangedWithoutAnyCopy) {
    test::TempDir dir;
    const auto paths = data_root_layout(dir.path());
    initialize_and_close(paths.root);
    const auto uuid = query_file<std::string>(paths.database_file, "SELECT database_uuid FROM app_meta");

    // The different version makes a rewrite visible: the row must still name the version that
    // created the database, with the same UUID.
    auto again = initialize_database(paths.root, "9.9.9");
    ASSERT_TRUE(again) << describe(again.error());
    again->pool->close();
    EXPECT_EQ(query_file<std::string>(paths.database_file,
                                      "SELECT database_uuid || ' ' || created_by_app_version "
                                      "FROM app_meta"),
              uuid + " 3.1.4-test");
    EXPECT_EQ(test::file_names(paths.backup_dir), std::vector<std::string>{});
    expect_current_live_database(paths.database_file);
}

// Files of other programs are refused before anything writes to them.
TEST(InitializeDatabase, AFileThatIsNotOursIsRefusedAndLeftByteForByte) {
    struct Case {
        const char* name;
        // Application id 0 is SQLite's default, so that case gets the text for an unmarked
        // database, while 7 and -1 are reported as another application's.
        std::string script;  // empty: the file is written as plain bytes
        std::string expected;
    };
    const Case cases[] = {
        {"id 0", "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('mine');",
         "the selected non-empty SQLite file is not a Kevrano database"},
        {"id 7", "PRAGMA application_id = 7; CREATE TABLE notes (body TEXT);",
         "the selected SQLite file belongs to another application (expected 1247170884, found 7)"},
        {"id -1", "PRAGMA application_id = -1; CREATE TABLE notes (body TEXT);",
         "the selected SQLite file belongs to another application (expected 1247170884, found -1)"},
        {"not SQLite", "", "SQLite error: file is not a database"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto paths = data_root_layout(dir.path());
        if (c.script.empty()) {
            fs::create_directories(paths.database_dir);
            // Not empty, so it is not taken for a new database, and it has no SQLite header.
            test::write_file(paths.database_file, std::string(3000, 'z'));
        } else {
            write_sqlite_file(paths.database_file, c.script);
        }
        const std::string before = test::read_file(paths.database_file);

        EXPECT_EQ(initialize_error(paths.root), c.expected);
        EXPECT_EQ(test::read_file(paths.database_file), before);
        // The exact listing also rules out a journal, WAL or shared memory file left beside the
        // database.
        EXPECT_EQ(test::file_names(paths.database_dir), std::vector<std::string>{"kevrano.sqlite3"});
        EXPECT_EQ(test::file_names(paths.backup_dir), std::vector<std::string>{});
    }
}

// A WAL copied from elsewhere (a manual copy, a restore by hand) sits beside an intact
// database. The start must never checkpoint it into the file: either the file opens as
// itself or it is refused and left byte for byte.
TEST(InitializeDatabase, AStrayWalFromAnotherDatabaseIsNeverWrittenIntoIt) {
    struct Case {
        const char* name;
        bool kevrano;        // the WAL's database is another data root's (else another program's)
        const char* script;  // run on it with checkpoints off; its WAL is then copied beside B
    };
    const Case cases[] = {
        {"another data root, pages past the end of B", true, "UPDATE subjects SET updated_at_ms = 2;"},
        {"another program's database", false,
         "PRAGMA application_id = 7; CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('theirs');"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto a = data_root_layout(dir.path() / "a");
        const auto b = data_root_layout(dir.path() / "b");
        initialize_and_close(b.root);
        const auto b_identity = query_file<std::string>(b.database_file, "SELECT database_uuid FROM app_meta");
        if (c.kevrano) {
            initialize_and_close(a.root);
            // Adds 3000 subjects so that this database grows well past B, and the later update
            // then logs pages that B does not have. The counter fills the last group of each id,
            // so i = 7 ends in 000000000007 and all ids differ.
            write_sqlite_file(a.database_file,
                              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                              "INSERT INTO subjects (id, name, name_key, created_at_ms, updated_at_ms) "
                              "SELECT printf('01890000-0000-7000-8000-%012d', i), 'subject ' || i, "
                              "'subject ' || i, 1, 1 FROM n;");
        } else {
            // Journal mode is stored in the file, so the writer opened below logs to a WAL here
            // too.
            write_sqlite_file(a.database_file, "PRAGMA journal_mode = WAL;");
        }
        {
            auto writer = Connection::open(a.database_file, {});
            ASSERT_TRUE(writer);
            // Without this SQLite could checkpoint on its own during the script, and the WAL would
            // no longer hold all the changes alone.
            ASSERT_TRUE(writer->execute_script("PRAGMA wal_autocheckpoint = 0;"));
            ASSERT_TRUE(writer->execute_script(c.script));
            // The copy has to happen while the writer is open, because closing the last connection
            // checkpoints the WAL and deletes it. The suffix is added to temporary paths, so the
            // layouts keep theirs.
            fs::copy_file(fs::path(a.database_file).concat("-wal"), fs::path(b.database_file).concat("-wal"));
        }
        const std::string before = test::read_file(b.database_file);

        auto opened = initialize_database(b.root, kVersion);
        // Both outcomes are allowed. An opened database must still have B's own UUID and pass
        // SQLite's check; a refused one must have an unchanged main file.
        if (opened) {
            opened->pool->close();
            EXPECT_EQ(query_file<std::string>(b.database_file, "SELECT database_uuid FROM app_meta"), b_identity);
            EXPECT_EQ(query_file<std::string>(b.database_file, "PRAGMA integrity_check"), "ok");
        } else {
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing the whole binary file.
            EXPECT_TRUE(test::read_file(b.database_file) == before) << describe(opened.error());
        }
    }
}

// A ledger this build cannot continue is refused by the migrator on the candidate; the
// live file keeps its ledger and no work file stays behind.
TEST(InitializeDatabase, ATamperedLedgerIsRefusedWithoutLeavingWorkFiles) {
    struct Case {
        const char* tamper;
        std::string expected;
    };
    // The three rows cover a version this build does not know, a checksum that differs and a step
    // recorded as unfinished. Version 26 works only while 25 is the latest migration.
    const Case cases[] = {
        {"INSERT INTO schema_migrations (version, description, success, checksum, execution_time) "
         "VALUES (26, 'from a later release', 1, X'00', 0)",
         "database migration failed: migration 26 was previously applied but is missing in the resolved migrations"},
        {"UPDATE schema_migrations SET checksum = zeroblob(48) WHERE version = 3",
         "database migration failed: migration 3 was previously applied but has been modified"},
        {"UPDATE schema_migrations SET success = 0 WHERE version = 5",
         "database migration failed: migration 5 is partially applied; fix and remove row from "
         "`schema_migrations` table"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tamper);
        test::TempDir dir;
        const auto paths = data_root_layout(dir.path());
        initialize_and_close(paths.root);
        write_sqlite_file(paths.database_file, c.tamper);
        // Folds version, success flag and checksum of the whole ledger into one string, so a
        // change to any of them is noticed.
        const std::string ledger =
            "SELECT group_concat(version || ':' || success || ':' || hex(checksum)) "
            "FROM schema_migrations";
        // Read after the tampering: the refused start must keep the tampered ledger and not repair
        // it.
        const auto before = query_file<std::string>(paths.database_file, ledger);

        EXPECT_EQ(initialize_error(paths.root), c.expected);
        EXPECT_EQ(query_file<std::string>(paths.database_file, ledger), before);
        EXPECT_EQ(test::names_starting_with(paths.database_dir, ".kevrano-migration-"), std::vector<std::string>{});
        // A refused migration leaves no backup behind either.
        EXPECT_EQ(test::file_names(paths.backup_dir), std::vector<std::string>{});
    }
}

// A new database whose first opening stopped after the stamp (and the WAL switch) has no
// ledger; it is taken as version 0 and built, instead of failing at every start.
TEST(InitializeDatabase, AStampedDatabaseWithoutLedgerIsMigratedFromVersionZero) {
    test::TempDir dir;
    const auto paths = data_root_layout(dir.path());
    write_sqlite_file(paths.database_file, "PRAGMA application_id = 1247170884; PRAGMA journal_mode = WAL;");
    ASSERT_GT(fs::file_size(paths.database_file), 0u);

    initialize_and_close(paths.root);
    expect_current_live_database(paths.database_file);
    EXPECT_EQ(query_file<std::string>(paths.database_file, "SELECT created_by_app_version FROM app_meta"), kVersion);
    // The file already had content, so one copy is kept before migrating, unlike for a new
    // database.
    EXPECT_EQ(test::names_starting_with(paths.backup_dir, "kevrano-pre-migration-").size(), 1u);
}

TEST(InitializeDatabase, AFileWhereAFolderBelongsFailsBeforeTheDatabaseIsCreated) {
    struct Case {
        const char* in_the_way;
        std::string expected_tail;
    };
    // The first case stops while reading the database path, the second while creating the backup
    // folder, which therefore happens before a new database file is written.
    const Case cases[] = {
        {"database", "could not read {root}/database/kevrano.sqlite3: Not a directory"},
        {"backup", "could not create the folder {root}/backup: Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in_the_way);
        test::TempDir dir;
        const auto paths = data_root_layout(dir.path());
        test::write_file(dir.path() / c.in_the_way, "in the way");
        std::string expected = "database filesystem error: " + c.expected_tail;
        // The temporary folder is known only at run time; 6 is the length of the placeholder.
        expected.replace(expected.find("{root}"), 6, dir.path().string());
        EXPECT_EQ(initialize_error(paths.root), expected);
        EXPECT_EQ(test::read_file(dir.path() / c.in_the_way), "in the way");
        EXPECT_FALSE(fs::exists(paths.database_file));
    }
}

TEST(VerifyDatabaseIntegrity, ReportsTheFirstForeignKeyViolationOfAnOpenDatabase) {
    test::TempDir dir;
    auto opened = initialize_database(dir.path(), kVersion);
    ASSERT_TRUE(opened) << describe(opened.error());
    // The intact database has to pass first, so the later failure can only come from the row added
    // below.
    EXPECT_TRUE(verify_database_integrity(*opened->pool));
    {
        auto connection = opened->pool->acquire();
        ASSERT_TRUE(connection);
        // Enforcement is set per connection and would reject a chapter without its subject. It is
        // switched back on because the connection returns to the pool.
        ASSERT_TRUE(
            (*connection)
                ->execute_script(
                    "PRAGMA foreign_keys = OFF;"
                    "INSERT INTO chapters (id, subject_id, name, name_key, created_at_ms, updated_at_ms) VALUES "
                    "('00000000-0000-7000-8000-000000000001', '00000000-0000-7000-8000-000000000002', 'c', 'c', 0, 0);"
                    "PRAGMA foreign_keys = ON;"));
    }
    const auto verified = verify_database_integrity(*opened->pool);
    ASSERT_FALSE(verified);
    // The report names the child table and the parent it expects, but not the row.
    EXPECT_EQ(describe(verified.error()),
              "database integrity check failed: foreign-key violation in chapters, expected parent subjects");
    opened->pool->close();
}

}  // namespace
}  // namespace kevrano::db
