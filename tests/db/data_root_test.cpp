/*
 * Checks that the data root layout is plain path joining: the root keeps its spelling, with
 * dot-dot segments unresolved and relative roots left relative.
 */
#include "db/data_root.hpp"

#include <gtest/gtest.h>

namespace kevrano::db {
namespace {

TEST(DataRootLayout, JoinsEveryFolderBelowTheRootAsGiven) {
    const auto paths = data_root_layout("/srv/data/../kevrano");
    // Comparing native strings checks the exact spelling; path equality works by element and would
    // accept a doubled separator.
    EXPECT_EQ(paths.root.native(), "/srv/data/../kevrano");
    EXPECT_EQ(paths.database_dir.native(), "/srv/data/../kevrano/database");
    EXPECT_EQ(paths.database_file.native(), "/srv/data/../kevrano/database/kevrano.sqlite3");
    EXPECT_EQ(paths.resources_dir.native(), "/srv/data/../kevrano/resources");
    EXPECT_EQ(paths.staging_dir.native(), "/srv/data/../kevrano/resources/.staging");
    EXPECT_EQ(paths.templates_dir.native(), "/srv/data/../kevrano/templates");
    EXPECT_EQ(paths.backup_dir.native(), "/srv/data/../kevrano/backup");
    EXPECT_EQ(paths.export_dir.native(), "/srv/data/../kevrano/export");
}

TEST(DataRootLayout, RelativeRootStaysRelative) {
    // No working directory gets mixed in, so the paths stay relative to wherever the process runs.
    const auto paths = data_root_layout("data");
    EXPECT_EQ(paths.root.native(), "data");
    EXPECT_EQ(paths.database_file.native(), "data/database/kevrano.sqlite3");
    EXPECT_EQ(paths.staging_dir.native(), "data/resources/.staging");
}

}  // namespace
}  // namespace kevrano::db
