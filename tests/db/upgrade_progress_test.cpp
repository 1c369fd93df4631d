#include "db/upgrade_progress.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "db/checks.hpp"
#include "db/initialize.hpp"
#include "db/migrations.hpp"
#include "db/pool.hpp"
#include "support/faulty_file_ops.hpp"
#include "support/generated_bank.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::db {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kVersion = "2.0.0-test";

// A bank at schema 21, which the current migrations take through the whole upgrade, large
// enough for the integrity pass to report its pages more than once.
class UpgradeProgressTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        template_dir_ = new test::TempDir();
        auto connection = open_database_connection(template_dir_->path() / "old.sqlite3", true);
        ASSERT_TRUE(connection);
        ASSERT_TRUE(ensure_application_id(*connection, true));
        ASSERT_TRUE(set_journal_mode_wal(*connection));
        ASSERT_TRUE(apply_migrations(*connection, 21));
        ASSERT_EQ(test::fill_generated_bank(*connection, {.questions = 2000}), "");
        ASSERT_TRUE(connection->close());
    }
    static void TearDownTestSuite() {
        delete template_dir_;
        template_dir_ = nullptr;
    }

    fs::path fresh_root() {
        const fs::path root = dir_.path() / ("root-" + std::to_string(++roots_));
        fs::create_directories(root / "database");
        fs::copy_file(template_dir_->path() / "old.sqlite3", root / "database" / "kevrano.sqlite3");
        return root;
    }

    // Opens the root, recording what the upgrade reported; true when it opened.
    bool open_recording(const fs::path& root, std::vector<UpgradeProgress>& heard,
                        platform::FileOps& files = platform::system_file_ops()) {
        auto opened = initialize_database(root, kVersion, files, [&](UpgradeProgress p) { heard.push_back(p); });
        if (opened) opened->pool->close();
        return opened.has_value();
    }

    static inline test::TempDir* template_dir_ = nullptr;
    test::TempDir dir_;
    int roots_ = 0;
};

// Each report is ahead of the one before it (a later stage, or more of the same one), and
// the last one, and only that one, is done at 100.
void expect_growing_to_done(const std::vector<UpgradeProgress>& heard) {
    ASSERT_FALSE(heard.empty());
    for (std::size_t i = 1; i < heard.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(heard[i].percent, heard[i - 1].percent);
        EXPECT_TRUE(heard[i].stage > heard[i - 1].stage || heard[i].percent > heard[i - 1].percent);
        EXPECT_NE(heard[i - 1].stage, UpgradeStage::done);
    }
    EXPECT_EQ(heard.back().stage, UpgradeStage::done);
    EXPECT_EQ(heard.back().percent, 100);
}

TEST_F(UpgradeProgressTest, AnUpgradeReportsGrowingProgressThroughItsStagesEndingAtDone) {
    const fs::path root = fresh_root();
    std::vector<UpgradeProgress> heard;
    ASSERT_TRUE(open_recording(root, heard));
    expect_growing_to_done(heard);
    std::vector<UpgradeStage> stages;
    int checking = 0;
    for (const auto& p : heard) {
        if (stages.empty() || stages.back() != p.stage) stages.push_back(p.stage);
        checking += p.stage == UpgradeStage::checking ? 1 : 0;
    }
    EXPECT_EQ(stages, (std::vector{UpgradeStage::copying, UpgradeStage::migrating, UpgradeStage::checking,
                                   UpgradeStage::switching, UpgradeStage::done}));
    EXPECT_EQ(heard.front().percent, 0);
    EXPECT_GT(checking, 2) << "the integrity pass reports its pages as it reads them";

    // The same bank again is current: no upgrade, nothing to report.
    heard.clear();
    ASSERT_TRUE(open_recording(root, heard));
    EXPECT_TRUE(heard.empty());
}

// Whichever file step of the upgrade fails, the page hears the end of it and is not left
// waiting on a bar that never moves again.
TEST_F(UpgradeProgressTest, AFailedUpgradeStillEndsAtDone) {
    test::FaultyFileOps counting;
    std::vector<UpgradeProgress> heard;
    ASSERT_TRUE(open_recording(fresh_root(), heard, counting));
    const std::size_t steps = counting.steps_taken();
    ASSERT_GT(steps, 3u);
    for (const std::size_t step : {std::size_t{1}, steps / 2, steps}) {
        SCOPED_TRACE(step);
        test::FaultyFileOps ops;
        ops.fail_step(step, test::FaultyFileOps::Mode::FailOne);
        heard.clear();
        (void)open_recording(fresh_root(), heard, ops);
        expect_growing_to_done(heard);
    }
}

}  // namespace
}  // namespace kevrano::db
