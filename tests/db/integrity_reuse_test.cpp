// Opening an existing database checks its integrity before the pool opens and again on the
// pool; the second pass may reuse the first only when the file cannot have changed. An upgrade
// checks the live file through its migrated copy, and the switched file reuses that pass likewise. A hook on
// every connection counts the quick_check passes and changes the file between the two checks
// (just as the pool switches to WAL, the step before its own pass).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "db/checks.hpp"
#include "db/initialize.hpp"
#include "db/migrations.hpp"
#include "db/pool.hpp"
#include "sqlite3.h"
#include "support/faulty_file_ops.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::db {
namespace {

namespace fs = std::filesystem;

struct Hook {
    int quick_checks = 0;
    std::function<void()> between_passes;  // run once, on the pool's WAL switch
};

Hook& hook() {
    static Hook h;
    return h;
}

int on_statement(unsigned, void*, void*, void* text) {
    const std::string_view sql = static_cast<const char*>(text);
    // A pass checks table by table, the schema first.
    if (sql == R"(PRAGMA quick_check("sqlite_schema"))") ++hook().quick_checks;
    if (sql == "PRAGMA journal_mode = WAL" && hook().quick_checks > 0 && hook().between_passes) {
        std::exchange(hook().between_passes, nullptr)();
    }
    return 0;
}

int hook_connection(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &on_statement, nullptr);
    return SQLITE_OK;
}

void run_on_own_connection(const fs::path& file, std::string_view sql) {
    auto connection = Connection::open(file);  // foreign keys not enforced here
    ASSERT_TRUE(connection);
    ASSERT_TRUE(connection->execute_script(sql)) << sql;
}

// "opened", or the failure's text.
std::string open_once(const fs::path& root, platform::FileOps& ops = platform::system_file_ops()) {
    auto opened = initialize_database(root, "1.0.0", ops);
    if (!opened) return describe_database_initialization_error(opened.error());
    opened->pool->close();
    return "opened";
}

TEST(IntegrityReuse, TheSecondPassRunsWheneverTheFileMayHaveChanged) {
    struct Case {
        const char* why;
        std::function<void(const fs::path&)> change;  // empty: nothing changes
        int passes;
        std::string outcome;
    };
    const Case cases[] = {
        {"nothing changed: the first outcome stands", nullptr, 1, "opened"},
        {"another connection committed: data_version moved",
         [](const fs::path& file) { run_on_own_connection(file, "UPDATE app_settings SET updated_at_ms = 9"); }, 2,
         "opened"},
        {"the modification time moved",
         [](const fs::path& file) { fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(3)); },
         2, "opened"},
        {"a broken foreign key committed in between is found by the second pass",
         [](const fs::path& file) {
             run_on_own_connection(file,
                                   "INSERT INTO question_tags VALUES (printf('%036d', 1), printf('%036d', 2), 1)");
         },
         2, "foreign-key violation"},
    };
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&hook_connection));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        test::TempDir dir;
        const fs::path root = dir.path() / "root";
        {
            auto created = initialize_database(root, "1.0.0");
            ASSERT_TRUE(created) << describe_database_initialization_error(created.error());
            created->pool->close();
        }
        const fs::path file = data_root_layout(root).database_file;
        hook().quick_checks = 0;
        hook().between_passes = c.change ? std::function<void()>([&] { c.change(file); }) : nullptr;

        const std::string outcome = open_once(root);
        EXPECT_EQ(hook().quick_checks, c.passes);
        EXPECT_NE(outcome.find(c.outcome), std::string::npos) << outcome;
        EXPECT_FALSE(hook().between_passes) << "the change never ran";
    }
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&hook_connection));
}

// Moves the switched file's modification time when the switch flushes it.
class TouchSwitchedFile final : public test::ForwardingFileOps {
public:
    explicit TouchSwitchedFile(fs::path live) : live_(std::move(live)) {}
    std::error_code sync_file(const fs::path& p) override {
        if (p == live_ && !touched_) {
            touched_ = true;
            fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(3));
        }
        return real().sync_file(p);
    }

private:
    fs::path live_;
    bool touched_ = false;
};

TEST(IntegrityReuse, AnUpgradeChecksItsCandidateOnceUnlessTheSwitchedFileChanged) {
    struct Case {
        const char* why;
        const char* damage;  // run on the old file without foreign-key enforcement
        bool touch_switched;
        int passes;
        std::string outcome;
    };
    const Case cases[] = {
        {"nothing changed: the candidate's pass stands for the switched file and the pool", "", false, 1, "opened"},
        {"the switched file changed: it is checked again, and the pool relies on that", "", true, 2, "opened"},
        {"the old file's broken foreign key is found in its copy, then named by the old file's own pass",
         "INSERT INTO question_tags VALUES (printf('%036d', 1), printf('%036d', 2), 1)", false, 2,
         "foreign-key violation in question_tags"},
    };
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&hook_connection));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        test::TempDir dir;
        const auto paths = data_root_layout(dir.path() / "root");
        fs::create_directories(paths.database_dir);
        {
            auto old = open_database_connection(paths.database_file, true);
            ASSERT_TRUE(old);
            ASSERT_TRUE(ensure_application_id(*old, true));
            ASSERT_TRUE(set_journal_mode_wal(*old));
            ASSERT_TRUE(apply_migrations(*old, 21));
            ASSERT_TRUE(old->close());
        }
        if (*c.damage) run_on_own_connection(paths.database_file, c.damage);
        hook().quick_checks = 0;
        TouchSwitchedFile touching(paths.database_file);
        test::ForwardingFileOps plain;
        platform::FileOps& ops = c.touch_switched ? static_cast<platform::FileOps&>(touching) : plain;

        const std::string outcome = open_once(paths.root, ops);
        EXPECT_EQ(hook().quick_checks, c.passes);
        EXPECT_NE(outcome.find(c.outcome), std::string::npos) << outcome;
    }
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&hook_connection));
}

}  // namespace
}  // namespace kevrano::db
