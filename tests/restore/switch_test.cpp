/*
 * Checks the directory renames behind a restore switch and the way back from one that stopped
 * halfway. SwitchTree lays out live components under root and new ones under operation/incoming.
 * In a begun switch live ones sit in operation/old and new ones in root; roll_back_restore_switch
 * puts the old ones back and sets the new ones aside in operation/failed-new. Half-done states are
 * staged with plain renames, and the marker files tell which copy ended up where.
 */
#include "restore/workflow/switch.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/faulty_file_ops.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::restore {
namespace {

namespace fs = std::filesystem;

platform::FileOps& ops() { return platform::system_file_ops(); }

// A data root and an operation folder whose components each hold one marker file.
struct SwitchTree {
    // Must stay the first member: root and operation are computed from temp.path(), and members
    // are initialised in declaration order.
    test::TempDir temp;
    fs::path root = temp.path() / "root";
    fs::path operation = root / ".restore" / "op";

    // Live and new copies have the same folder names, so the marker text, such as "live database"
    // or "new database", is what tells them apart after a move.
    SwitchTree() {
        for (const char* c : {"database", "resources", "templates"}) {
            fs::create_directories(root / c);
            test::write_file(root / c / "marker", std::string("live ") + c);
            fs::create_directories(operation / "incoming" / c);
            test::write_file(operation / "incoming" / c / "marker", std::string("new ") + c);
        }
    }
    std::string marker(const fs::path& folder) const { return test::read_file(folder / "marker"); }
    void move(const fs::path& from, const fs::path& to) const { fs::rename(from, to); }
};

TEST(RestoreSwitch, ControlledChildrenAreRealDirectChildren) {
    SwitchTree t;
    fs::create_directory_symlink(t.root / "database", t.root / "linked");
    fs::create_directory_symlink(t.root, t.temp.path() / "root-link");
    struct Case {
        fs::path parent;
        std::string name;
        const char* message;
    };
    // Both separators are refused in a name, along with the empty and dot names, which would
    // resolve to the parent or above it. The label passed in heads the message for a bad child,
    // while a bad parent has a fixed text.
    const Case cases[] = {
        {t.root, "", "标签名称无效。"},
        {t.root, ".", "标签名称无效。"},
        {t.root, "..", "标签名称无效。"},
        {t.root, "a/b", "标签名称无效。"},
        {t.root, "a\\b", "标签名称无效。"},
        {t.root, "linked", "标签不是安全的真实目录。"},
        {t.temp.path() / "root-link", "database", "受控父目录不是安全的真实目录。"},
    };
    for (const auto& c : cases) {
        auto resolved = resolve_controlled_child_dir(c.parent, c.name, "标签");
        ASSERT_FALSE(resolved) << c.name;
        EXPECT_EQ(resolved.error().fault, RestoreFault::directory_invalid) << c.name;
        EXPECT_EQ(resolved.error().message, c.message) << c.name;
    }
    // root / "" adds a trailing separator, which must not make the parent invalid; the result is
    // the canonical path.
    auto plain = resolve_controlled_child_dir(t.root / "", "database", "标签");
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, fs::canonical(t.root / "database"));
}

TEST(RestoreSwitch, RenameNeverReplacesAndGivesUpAfterEightAttempts) {
    SwitchTree t;
    auto onto_existing = rename_restore_directory(ops(), t.root / "database", t.root / "resources");
    ASSERT_FALSE(onto_existing);
    EXPECT_EQ(onto_existing.error().fault, RestoreFault::rename_target_exists);
    EXPECT_EQ(t.marker(t.root / "resources"), "live resources");

    test::FaultyFileOps failing;
    // FailFromOn keeps failing from step 1 on. Eight steps for eight attempts means that each
    // attempt costs one operation.
    failing.fail_step(1, test::FaultyFileOps::Mode::FailFromOn);
    auto failed = rename_restore_directory(failing, t.root / "database", t.root / "elsewhere");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failing.steps_taken(), 8u);
    EXPECT_EQ(failed.error().fault, RestoreFault::rename_failed);
    EXPECT_TRUE(failed.error().message.starts_with("无法切换“" + (t.root / "database").string() + "”到“"));
    EXPECT_TRUE(fs::exists(t.root / "database" / "marker"));

    test::FaultyFileOps once;
    // A single failure is absorbed: the second attempt succeeds, and the caller sees no error.
    once.fail_step(1, test::FaultyFileOps::Mode::FailOne);
    EXPECT_TRUE(rename_restore_directory(once, t.root / "database", t.root / "elsewhere"));
    EXPECT_EQ(t.marker(t.root / "elsewhere"), "live database");
}

TEST(RestoreSwitch, OldDirectoryMarksABegunSwitch) {
    SwitchTree t;
    EXPECT_FALSE(inspect_old_directory(t.operation).value());
    // An empty old folder does not count as begun; it takes an entry with a component's name
    // inside.
    fs::create_directories(t.operation / "old");
    EXPECT_FALSE(inspect_old_directory(t.operation).value());
    test::write_file(t.operation / "old" / "database", "a file counts");
    EXPECT_TRUE(inspect_old_directory(t.operation).value());
    fs::remove(t.operation / "old" / "database");
    fs::create_directories(t.operation / "old" / "resources");
    EXPECT_TRUE(inspect_old_directory(t.operation).value());
    fs::remove_all(t.operation / "old");
    // A file in place of old is an error and not a plain false, so a caller cannot take it for a
    // switch that has not begun.
    test::write_file(t.operation / "old", "x");
    auto file = inspect_old_directory(t.operation);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().message, "原数据保留目录不是安全的真实目录。");
}

TEST(RestoreSwitch, RollBackOfAnInterruptedSwitchRestoresThePreSwitchRoot) {
    SwitchTree t;
    // Not begun: nothing moves, nothing is created.
    ASSERT_TRUE(roll_back_restore_switch(ops(), t.root, t.operation));
    EXPECT_FALSE(fs::exists(t.operation / "failed-new"));

    // "database" and "resources" moved aside, the candidate's "database" moved in.
    fs::create_directories(t.operation / "old");
    // After these three moves database has an old and a new copy, resources has an old copy and
    // nothing in root, and templates has not been touched. One roll back must handle all three.
    t.move(t.root / "database", t.operation / "old" / "database");
    t.move(t.root / "resources", t.operation / "old" / "resources");
    t.move(t.operation / "incoming" / "database", t.root / "database");
    ASSERT_TRUE(roll_back_restore_switch(ops(), t.root, t.operation));
    for (const char* c : {"database", "resources", "templates"}) EXPECT_EQ(t.marker(t.root / c), std::string("live ") + c);
    EXPECT_EQ(t.marker(t.operation / "failed-new" / "database"), "new database");
    EXPECT_FALSE(inspect_old_directory(t.operation).value());
    // Again: everything is in place, nothing moves.
    ASSERT_TRUE(roll_back_restore_switch(ops(), t.root, t.operation));
    // failed-new/database is already taken from the first roll back, so moving the same component
    // aside again would hit an occupied place.
    EXPECT_EQ(t.marker(t.root / "database"), "live database");
}

TEST(RestoreSwitch, RollBackStopsWhereAComponentCannotBePlaced) {
    {
        SwitchTree t;
        // There is no old folder, so the switch has not begun, and a roll back still requires the
        // live folders to be present.
        fs::remove_all(t.root / "resources");
        auto missing = roll_back_restore_switch(ops(), t.root, t.operation);
        ASSERT_FALSE(missing);
        EXPECT_TRUE(missing.error().message.starts_with("无法检查未切换的正式数据目录")) << missing.error().message;
    }
    {
        SwitchTree t;
        fs::create_directories(t.operation / "old");
        fs::remove_all(t.root / "database");
        auto missing = roll_back_restore_switch(ops(), t.root, t.operation);
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error().fault, RestoreFault::rollback_source_missing);
        EXPECT_EQ(missing.error().message, "恢复前的“database”目录和正式目录都不存在。");
    }
    {
        SwitchTree t;
        // Restoring old/templates first needs the live folder moved to failed-new/templates, which
        // is occupied. The roll back stops before moving it, so the copy in root stays intact.
        fs::create_directories(t.operation / "old" / "templates");
        fs::create_directories(t.operation / "failed-new" / "templates");
        auto occupied = roll_back_restore_switch(ops(), t.root, t.operation);
        ASSERT_FALSE(occupied);
        EXPECT_EQ(occupied.error().fault, RestoreFault::rollback_target_exists);
        EXPECT_EQ(occupied.error().message, "失败候选保留位置“templates”已存在。");
        EXPECT_EQ(t.marker(t.root / "templates"), "live templates");
    }
}

}  // namespace
}  // namespace kevrano::restore
