/*
 * Checks how the folders below a data root are laid out and created, and how the files of a
 * migration are named. Each test derives its paths from data_root_layout and then either creates
 * the folders in a temporary directory or asks for the migration names. The naming tests pass the
 * time in as seconds and nanoseconds, so all but the UUID part of a name is predictable.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "db/data_root.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::db {
namespace {

namespace fs = std::filesystem;

std::string describe(const DatabaseInitError& error) { return describe_database_initialization_error(error); }

TEST(CreateDataRootFolders, CreatesEveryFolderWithItsParentsAndAcceptsExistingOnes) {
    test::TempDir dir;
    // Neither a nor b exists yet, so creating the root has to create its parents too.
    const auto paths = data_root_layout(dir.path() / "a" / "b" / "root");
    ASSERT_TRUE(create_data_root_folders(paths));
    for (const auto& folder : {paths.root, paths.database_dir, paths.resources_dir, paths.staging_dir,
                               paths.templates_dir, paths.backup_dir, paths.export_dir}) {
        EXPECT_TRUE(fs::is_directory(folder)) << folder;
    }
    // Only folders are made; the layout's database file is just a path at this stage.
    EXPECT_FALSE(fs::exists(paths.database_file));
    // The marker file shows that a second call accepts existing folders and leaves their contents
    // alone.
    test::write_file(paths.backup_dir / "kept", "x");
    ASSERT_TRUE(create_data_root_folders(paths));
    EXPECT_EQ(test::read_file(paths.backup_dir / "kept"), "x");
}

TEST(CreateDataRootFolders, RefusesARootThatIsAFileOrNotUtf8BeforeCreatingAnything) {
    test::TempDir dir;
    const fs::path file_root = dir.path() / "plain-file";
    test::write_file(file_root, "x");
    // The byte 0xff occurs in no valid UTF-8 text, yet a Linux file name may contain it.
    const fs::path bad_root = dir.path() / "bad\xff" / "root";
    struct Case {
        fs::path root;
        std::string expected;
    };
    const Case cases[] = {
        {file_root,
         "database filesystem error: could not create the folder " + file_root.string() + ": Not a directory"},
        {bad_root, "database filesystem error: the data root path is not valid UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root.string());
        const auto created = create_data_root_folders(data_root_layout(c.root));
        ASSERT_FALSE(created);
        EXPECT_EQ(describe(created.error()), c.expected);
    }
    EXPECT_EQ(test::read_file(file_root), "x");
    // Looks at the parent and not the root, because a check made too late could already have
    // created the "bad" folder on the way down.
    EXPECT_FALSE(fs::exists(bad_root.parent_path()));
}

TEST(MigrationWorkPaths, ShareOneTokenOfMillisecondsAndACanonicalUuid) {
    const auto paths = data_root_layout("/data/root");
    // 1700000000 seconds give 1700000000000 ms, and 123999999 ns add 123, not 124: the fraction is
    // cut off, not rounded.
    const auto work = migration_work_paths_at(paths, 1'700'000'000, 123'999'999);
    ASSERT_TRUE(work);
    const std::string candidate = work->candidate.filename().string();
    const std::string prefix = ".kevrano-migration-1700000000123-";
    // 36 is the length of a UUID with its hyphens and 8 that of ".sqlite3".
    ASSERT_EQ(candidate.size(), prefix.size() + 36 + 8) << candidate;
    EXPECT_EQ(candidate.substr(0, prefix.size()), prefix);
    EXPECT_EQ(candidate.substr(candidate.size() - 8), ".sqlite3");
    const std::string uuid = candidate.substr(prefix.size(), 36);
    // In the 8-4-4-4-12 grouping the first hyphen is at index 8, and the third group starts at
    // index 14 with the version digit.
    EXPECT_EQ(uuid[8], '-');
    EXPECT_EQ(uuid[14], '7');  // version 7
    const std::string token = "1700000000123-" + uuid;
    // The candidate goes beside the database and both backups into the backup folder, all with one
    // token, so the files of one migration can be matched by name.
    EXPECT_EQ(work->candidate.native(), "/data/root/database/.kevrano-migration-" + token + ".sqlite3");
    EXPECT_EQ(work->pre_migration_backup.native(), "/data/root/backup/kevrano-pre-migration-" + token + ".sqlite3");
    EXPECT_EQ(work->failed_migration_backup.native(),
              "/data/root/backup/kevrano-failed-migration-" + token + ".sqlite3");
}

// The time is identical in both calls, so only the UUID can keep the names apart.
TEST(MigrationWorkPaths, TwoInTheSameMillisecondDiffer) {
    const auto paths = data_root_layout("/r");
    const auto first = migration_work_paths_at(paths, 5, 0);
    const auto second = migration_work_paths_at(paths, 5, 0);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->candidate, second->candidate);
    EXPECT_NE(first->pre_migration_backup, second->pre_migration_backup);
    EXPECT_NE(first->failed_migration_backup, second->failed_migration_backup);
}

TEST(MigrationWorkPaths, FailsForAClockBefore1970AndADatabaseFileWithoutFolder) {
    // One second back plus 999999999 ns is a single nanosecond before 1970, the closest time that
    // must still be refused.
    const auto before_epoch = migration_work_paths_at(data_root_layout("/r"), -1, 999'999'999);
    ASSERT_FALSE(before_epoch);
    EXPECT_EQ(describe(before_epoch.error()), "system clock error: the system time is before 1970-01-01T00:00:00Z");

    DataRootPaths bare = data_root_layout("/r");
    // A bare file name has an empty parent path, which leaves no folder to put the candidate in.
    bare.database_file = "kevrano.sqlite3";
    const auto no_parent = migration_work_paths_at(bare, 1, 0);
    ASSERT_FALSE(no_parent);
    EXPECT_EQ(describe(no_parent.error()),
              "database migration switch failed: the database file does not have a parent directory");
}

}  // namespace
}  // namespace kevrano::db
