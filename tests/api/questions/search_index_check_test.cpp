// A damaged search index is derived data: the start stays healthy, the check after the first
// list rebuilds the index with its log row, and keyword search answers as before throughout.
// The full check runs when its last run did not end or is a day old.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "api/after_paint_checks.hpp"
#include "api/questions/search_index.hpp"
#include "db/clock.hpp"
#include "db/initialize.hpp"
#include "db/pool.hpp"
#include "question_bank.hpp"
#include "support/db_files.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::test {
namespace {

namespace fs = std::filesystem;

// The application as one start opens it: its own state over the root.
struct Start {
    explicit Start(const fs::path& root) {
        auto opened = db::initialize_database(root, "9.9.9");
        healthy = opened.has_value();
        if (!opened) {
            error = db::describe_database_initialization_error(opened.error());
            return;
        }
        pool = opened->pool;
        env.state = std::make_shared<api::AppState>(root, "9.9.9", api::OpenDatabase{opened->paths, opened->pool});
    }
    ~Start() {
        if (pool) pool->close();
    }
    std::string call(std::string name, Json args = Json::object()) {
        return call_command(env, std::move(name), std::move(args));
    }
    // The ids of the first page of a keyword search.
    std::vector<std::string> search(std::string_view keyword) {
        const Json page = ok_value(call("list_questions", {{"filters", {{"keyword", keyword}, {"pageSize", 500}}}}));
        std::vector<std::string> ids;
        for (const Json& item : page["items"]) ids.push_back(item["id"]);
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    std::int64_t rebuilds(const fs::path& file) {
        return query_file<std::int64_t>(file, "SELECT COUNT(*) FROM operation_logs WHERE action = 'search_index.rebuild'");
    }

    bool healthy = false;
    std::string error;
    std::shared_ptr<db::ConnectionPool> pool;
    api::CommandEnv env;
};

TEST(SearchIndexCheck, ADamagedIndexIsRebuiltAfterTheFirstPaint) {
    TempDir dir;
    const fs::path root = dir.path() / "root";
    const fs::path file = root / "database" / "kevrano.sqlite3";
    const fs::path record = api::search_index_check_record(db::data_root_layout(root));
    std::vector<std::string> before;
    {
        Start start(root);
        ASSERT_TRUE(start.healthy) << start.error;
        ASSERT_EQ(start.call("create_initial_subject", {{"name", "数学"}}), R"({"ok":null})");
        QuestionBank shape;  // only its draft's form; its own root is not used
        const std::string subject = query_file<std::string>(file, "SELECT id FROM subjects");
        const std::string chapter = query_file<std::string>(file, "SELECT id FROM chapters");
        for (int i = 0; i < 120; ++i) {
            Json draft = shape.draft("第 " + std::to_string(i) + (i % 3 ? " 题 三角函数的周期" : " 题 数列求和"));
            draft["subjectId"] = subject;
            draft["chapterId"] = chapter;
            ok_value(start.call("save_question", {{"draft", draft}}));
        }
        before = start.search("三角函数");
        ASSERT_EQ(before.size(), 80u);
        // The first list started the check; it ends with its record.
        for (int waited = 0; api::search_index_check_due(record, db::now_unix_ms()) && waited < 600; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_FALSE(api::search_index_check_due(record, db::now_unix_ms()));
        EXPECT_EQ(start.rebuilds(file), 0);
    }
    // With the application stopped, garbage over the index's blocks (its structure record aside).
    {
        auto connection = open_existing(file);
        ASSERT_TRUE(connection.execute(
            "UPDATE question_fts_data SET block = randomblob(length(block)) WHERE id > 10 AND length(block) > 0"));
    }

    Start start(root);
    ASSERT_TRUE(start.healthy) << start.error;
    const Json initialized = ok_value(start.call("app_initialize"));
    EXPECT_EQ(initialized["databaseHealthy"], true);
    // Checked within the day: not again.
    api::run_after_paint_checks(*start.env.state, *start.env.state->database.read());
    EXPECT_EQ(start.rebuilds(file), 0);
    // A check that began and never ended is due at the next start.
    write_file(record, std::to_string(db::now_unix_ms() - 1000) + " 0\n");
    EXPECT_EQ(start.search("三角函数"), before) << "the plain scan answers while the index is damaged";
    for (int waited = 0; start.rebuilds(file) == 0 && waited < 600; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(start.rebuilds(file), 1);
    EXPECT_EQ(query_file<std::string>(file, "PRAGMA quick_check"), "ok");
    EXPECT_EQ(start.search("三角函数"), before);
    EXPECT_EQ(query_file<std::string>(file,
                                 "SELECT level || '|' || entity_type || '|' || summary FROM operation_logs "
                                 "WHERE action = 'search_index.rebuild'"),
              "warning|database|搜索索引检查未通过，已根据题目重新建立");
    // Once per start: a second list checks nothing again.
    start.search("数列");
    EXPECT_EQ(start.rebuilds(file), 1);
}

TEST(SearchIndexCheck, DueWhenTheLastRunDidNotEndOrIsADayOld) {
    TempDir dir;
    const fs::path record = dir.path() / "record";
    constexpr std::int64_t now = 100 * api::kSearchIndexCheckIntervalMs;
    constexpr std::int64_t day = api::kSearchIndexCheckIntervalMs;
    const auto at = [](std::int64_t started, std::int64_t ended) {
        return std::to_string(started) + " " + std::to_string(ended) + "\n";
    };
    const struct {
        const char* what;
        std::optional<std::string> content;
        bool due;
    } cases[] = {
        {"never run", std::nullopt, true},
        {"unreadable", "yesterday", true},
        {"began and never ended", at(now - 1000, 0), true},
        {"ended an hour ago", at(now - 3'600'000, now - 3'500'000), false},
        {"ended a day ago", at(now - day - 100, now - day), true},
        {"ended in the future", at(now + 10, now + 20), true},
    };
    for (const auto& c : cases) {
        std::error_code ignored;
        fs::remove(record, ignored);
        if (c.content) write_file(record, *c.content);
        EXPECT_EQ(api::search_index_check_due(record, now), c.due) << c.what;
    }
}

TEST(SearchIndexCheck, AConsistentIndexIsLeftAlone) {
    QuestionBank bank;
    bank.save(bank.draft("三角函数的周期"));
    auto state = bank.db.env().state;
    const auto settled = api::settle_search_index(*state, *state->database.read());
    ASSERT_TRUE(settled);
    EXPECT_FALSE(*settled);
    EXPECT_EQ(bank.db.value<std::int64_t>("SELECT COUNT(*) FROM operation_logs WHERE action = 'search_index.rebuild'"),
              0);
}

}  // namespace
}  // namespace kevrano::test
