// Opening an existing database checks its integrity before the pool opens and again on the
// pool; the second pass may reuse the first only when the file cannot have changed. A hook on
// every connection counts the quick_check passes and changes the file between the two checks
// (just as the pool switches to WAL, the step before its own pass).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "db/initialize.hpp"
#include "db/pool.hpp"
#include "sqlite3.h"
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

        auto opened = initialize_database(root, "1.0.0");
        std::string outcome = "opened";
        if (opened) {
            opened->pool->close();
        } else {
            outcome = describe_database_initialization_error(opened.error());
        }
        EXPECT_EQ(hook().quick_checks, c.passes);
        EXPECT_NE(outcome.find(c.outcome), std::string::npos) << outcome;
        EXPECT_FALSE(hook().between_passes) << "the change never ran";
    }
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&hook_connection));
}

}  // namespace
}  // namespace kevrano::db
