/*
 * Runs start_core and stop_core against a throwaway home folder and checks what they leave on disk
 * and in the returned state. The fixture clears the environment variables that choose the folders,
 * a test sets those it needs, and start() brings the core up. A start can end in three ways: with
 * an open database, closed with a reason kept in the state, or as an error text with no core at
 * all. A running core holds its data root, so stop_core has to come before the next start that is
 * expected to open the database.
 */
#include "lib/startup.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "base/task_pools.hpp"
#include "db/pool.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::lib {
namespace {

namespace fs = std::filesystem;

class Startup : public ::testing::Test {
protected:
    // Values inherited from the desktop session would send the start into the real home folder, so
    // each test begins with none of them set.
    void SetUp() override {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR"}) env_.unset(name);
    }

    // Empties the diagnostics first, so that a test that starts more than once sees the output of
    // the latest start alone.
    std::expected<CoreStart, std::string> start(std::chrono::milliseconds lock_wait = kDataRootLockWait) {
        diagnostics_.str("");
        return start_core("9.9.9", diagnostics_, lock_wait);
    }

    test::TempDir temp_;
    // Initialised from temp_, so it must stay declared after it. The canonical form lets the tests
    // compare paths as they are, even where the temporary folder is reached through a link.
    fs::path base_ = fs::canonical(temp_.path());
    test::ScopedEnv env_;
    std::ostringstream diagnostics_;
};

TEST_F(Startup, FreshHomeOpensDocumentsVazoAndRegistersItForUninstalling) {
    env_.set("HOME", base_.string());
    const fs::path root = base_ / "Documents/vazo";
    const fs::path local = base_ / ".local/share/com.kevrano.desktop";

    auto started = start();
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(started->state->data_root, root);
    EXPECT_TRUE(started->state->database.read());
    EXPECT_EQ(diagnostics_.str(), "");
    EXPECT_EQ(started->cloud->storage_folder, local / "cloud");
    EXPECT_EQ(started->cloud->device_name, "RAdadu Linux 9.9.9");

    const std::string marker = test::read_file(root / ".morvel-managed-data-v1");
    const std::string owner = nlohmann::json::parse(marker).value("ownershipId", "");
    // The owner is new for a fresh home, so it is taken from the marker and put back into the
    // expected text. Comparing whole strings also pins the key order and the lack of white space.
    EXPECT_EQ(marker, R"({"schemaVersion":1,"bundleId":"com.kevrano.desktop","ownershipId":")" + owner + "\"}");
    EXPECT_EQ(owner.size(), 36u);
    const std::string record = test::read_file(local / "uninstall-data-root.json");
    EXPECT_EQ(record, R"({"schemaVersion":1,"bundleId":"com.kevrano.desktop","ownershipId":")" + owner +
                          R"(","dataRoot":")" + root.string() + "\"}");

    // The second start has to find the root released. It must then take over the marker it finds:
    // a new owner would change both files.
    stop_core(*started);
    auto again = start();
    ASSERT_TRUE(again) << again.error();
    EXPECT_TRUE(again->state->database.read());
    EXPECT_EQ(test::read_file(root / ".morvel-managed-data-v1"), marker);
    EXPECT_EQ(test::read_file(local / "uninstall-data-root.json"), record);
    EXPECT_FALSE(fs::exists(local / "bootstrap"));  // nothing was moved, so nothing is recorded
}

// Another process holding the data root (here a second start in this one: flock locks of
// two opened files exclude each other even within one process) keeps this start out of
// maintenance and the database until it lets go.
TEST_F(Startup, ASecondStartOnAHeldDataRootWaitsThenComesUpClosedWithTheReason) {
    env_.set("HOME", base_.string());
    auto first = start();
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(first->state->database.read());

    // The first core does not let go during these 30 ms, so the wait runs out. That still counts
    // as a start, and only the database stays closed.
    auto second = start(std::chrono::milliseconds(30));
    ASSERT_TRUE(second) << second.error();
    EXPECT_FALSE(second->state->database.read());
    EXPECT_EQ(api::read_database_error(*second->state), std::string(kDataRootBusyReason));
    EXPECT_EQ(second->state->reopen, api::Reopen::refused);  // a retry must not open it unlocked
    EXPECT_EQ(second->state->data_root, base_ / "Documents/vazo");

    stop_core(*first);
    auto third = start(std::chrono::milliseconds(30));
    ASSERT_TRUE(third) << third.error();
    EXPECT_TRUE(third->state->database.read());
}

// A task still running at the end keeps the state alive; stopping waits for it and closes
// the database itself, so SQLite folds the WAL back and removes it.
TEST_F(Startup, StoppingWaitsForTheLastTaskAndClosesTheDatabase) {
    env_.set("HOME", base_.string());
    auto started = start();
    ASSERT_TRUE(started) << started.error();
    const fs::path wal = base_ / "Documents/vazo/database/kevrano.sqlite3-wal";
    {
        // The block ends the loan of the connection before stop_core runs. SQLite removes the WAL
        // when the last connection closes, so one still open would keep the file.
        auto connection = started->state->database.read()->pool->acquire();
        ASSERT_TRUE(connection);
        ASSERT_TRUE((*connection)->execute("UPDATE app_meta SET created_at_ms = created_at_ms + 1"));
    }
    ASSERT_TRUE(fs::exists(wal));
    // The task's copy of the state outlives the caller's by up to 50 ms. A stop that only dropped
    // its own pointer would return with the WAL still there.
    base::worker_pool().spawn([state = started->state] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });

    stop_core(*started);
    EXPECT_FALSE(fs::exists(wal));
    EXPECT_FALSE(started->state);
}

TEST_F(Startup, FoldersFollowTheXdgVariables) {
    // HOME points to a different folder, so a path that ignored its XDG variable would land under
    // "home" and fail the comparison.
    env_.set("HOME", (base_ / "home").string());
    env_.set("XDG_DOCUMENTS_DIR", (base_ / "Docs").string());
    env_.set("XDG_DATA_HOME", (base_ / "data").string());
    auto started = start();
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(started->state->data_root, base_ / "Docs/vazo");
    EXPECT_TRUE(fs::is_regular_file(base_ / "data/com.kevrano.desktop/uninstall-data-root.json"));
}

TEST_F(Startup, WithoutDocumentsTheRootLiesInTheApplicationDataFolder) {
    env_.set("XDG_CONFIG_HOME", (base_ / "config").string());
    env_.set("XDG_DATA_HOME", (base_ / "data").string());
    auto started = start();
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(started->state->data_root, base_ / "config/com.kevrano.desktop/vazo");
    EXPECT_TRUE(started->state->database.read());
}

// Variables that a case does not list stay unset, because SetUp has cleared them.
struct FatalCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> variables;  // "{T}" is the test's folder
    const char* failure;
};

const FatalCase kFatalCases[] = {
    {"no_documents_and_no_application_data",
     {{"XDG_DATA_HOME", "{T}/data"}},
     "无法确定应用数据目录：XDG_CONFIG_HOME 与 HOME 均未设置为绝对路径。"},
    {"no_local_application_data",
     {{"XDG_DOCUMENTS_DIR", "{T}/Docs"}, {"XDG_CONFIG_HOME", "{T}/config"}},
     "无法确定本地应用数据目录：XDG_DATA_HOME 与 HOME 均未设置为绝对路径。"},
    {"relative_home_counts_as_none",
     {{"HOME", "home"}},
     "无法确定应用数据目录：XDG_CONFIG_HOME 与 HOME 均未设置为绝对路径。"},
};

// Deriving from Startup gives each case its own empty folder and cleared environment.
class StartupFatal : public Startup, public ::testing::WithParamInterface<FatalCase> {};

TEST_P(StartupFatal, StopsTheStartWithTheFoldersText) {
    for (const auto& [name, value] : GetParam().variables) {
        std::string expanded = value;
        if (expanded.starts_with("{T}")) expanded.replace(0, 3, base_.string());
        env_.set(name, expanded);
    }
    auto started = start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), GetParam().failure);
    // The folders are settled before anything is written, so a start that fails here leaves no
    // half-made tree.
    EXPECT_TRUE(fs::is_empty(base_));  // nothing created
}

// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique.
INSTANTIATE_TEST_SUITE_P(Cases, StartupFatal, ::testing::ValuesIn(kFatalCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Startup, UninterpretableLocationRecordStopsTheStart) {
    env_.set("HOME", base_.string());
    const fs::path bootstrap = base_ / ".local/share/com.kevrano.desktop/bootstrap";
    fs::create_directories(bootstrap);
    test::write_file(bootstrap / "location-00000000000000000001-x.json", "{}");
    auto started = start();
    ASSERT_FALSE(started);
    EXPECT_TRUE(started.error().starts_with("数据迁移状态无法解析：")) << started.error();
    EXPECT_FALSE(fs::exists(base_ / "Documents"));
}

TEST_F(Startup, FailedRegistrationIsOneLineAndTheStartGoesOn) {
    env_.set("HOME", base_.string());
    // A folder under the record's file name makes the registration fail while the data root itself
    // stays usable.
    fs::create_directories(base_ / ".local/share/com.kevrano.desktop/uninstall-data-root.json");
    auto started = start();
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(diagnostics_.str(), "无法登记安全卸载数据目录：卸载数据目录记录不是安全的普通文件。\n");
    EXPECT_TRUE(started->state->database.read());
}

TEST_F(Startup, UnopenableDatabaseStillStartsWithTheReasonKept) {
    env_.set("HOME", base_.string());
    fs::create_directories(base_ / "Documents/vazo/database");
    // SQLite takes an empty file for a new database, so the file needs some content to be
    // rejected.
    test::write_file(base_ / "Documents/vazo/database/kevrano.sqlite3", "not a database, but not empty either");
    auto started = start();
    ASSERT_TRUE(started) << started.error();
    EXPECT_FALSE(started->state->database.read());
    EXPECT_EQ(api::read_database_error(*started->state), "SQLite error: file is not a database");
}

// The page's hint follows the active data root's database file, and reads nothing it would create.
TEST_F(Startup, ABankIsExpectedOnlyWhereTheActiveRootsDatabaseHoldsSomething) {
    env_.set("HOME", base_.string());
    auto folders = resolve_startup_folders();
    ASSERT_TRUE(folders) << folders.error();
    const fs::path database = base_ / "Documents/vazo/database/kevrano.sqlite3";
    EXPECT_FALSE(bank_expected(*folders)) << "a fresh home";
    EXPECT_FALSE(fs::exists(base_ / "Documents/vazo"));

    fs::create_directories(database.parent_path());
    test::write_file(database, "");
    EXPECT_FALSE(bank_expected(*folders)) << "an empty file";

    // The start opens the empty file left by the step above and fills it, which turns the answer
    // from false to true.
    auto started = start();
    ASSERT_TRUE(started) << started.error();
    stop_core(*started);
    EXPECT_TRUE(bank_expected(*folders)) << "a database made by a start";

    // The database still has content here, so the unreadable record alone turns the answer back to
    // false.
    fs::create_directories(folders->bootstrap_folder);
    test::write_file(folders->bootstrap_folder / "location-00000000000000000001-x.json", "{}");
    EXPECT_FALSE(bank_expected(*folders)) << "records that cannot be read";
}

}  // namespace
}  // namespace kevrano::lib
