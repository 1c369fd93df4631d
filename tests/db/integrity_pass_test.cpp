// The integrity pass side by side (its statements shared out over the given connection and
// read-only connections beside it) must answer exactly as the sequential pass: same outcome,
// same text, the same problem winning. A hook on every connection records which connections
// ran a check, so each case also shows whether a second connection served.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "db/checks.hpp"
#include "db/errors.hpp"
#include "sqlite3.h"
#include "support/temp_dir.hpp"

namespace kevrano::db {
namespace {

namespace fs = std::filesystem;

struct KeyChecks {
    std::mutex mutex;
    std::set<sqlite3*> connections;
    // Its checks are slowed so that a reader beside it takes a share of the steps.
    std::atomic<sqlite3*> slowed{nullptr};
};

KeyChecks& key_checks() {
    static KeyChecks k;
    return k;
}

int on_statement(unsigned, void*, void* stmt, void* text) {
    if (!std::string_view(static_cast<const char*>(text)).starts_with("PRAGMA foreign_key_check") &&
        !std::string_view(static_cast<const char*>(text)).starts_with("PRAGMA quick_check"))
        return 0;
    sqlite3* db = sqlite3_db_handle(static_cast<sqlite3_stmt*>(stmt));
    if (db == key_checks().slowed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::lock_guard lock(key_checks().mutex);
    key_checks().connections.insert(db);
    return 0;
}

int hook_connection(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &on_statement, nullptr);
    return SQLITE_OK;
}

// A check ran on a connection other than `given`.
bool checked_beside(const Connection& given) {
    std::lock_guard lock(key_checks().mutex);
    for (sqlite3* db : key_checks().connections) {
        if (db != given.raw()) return true;
    }
    return false;
}

std::string outcome(const CheckResult& result) {
    return result ? "ok" : describe_database_initialization_error(result.error());
}

Connection open_file(const fs::path& file) {
    auto connection = Connection::open(file, {.create_if_missing = true});
    if (!connection) throw std::runtime_error(connection.error().message);
    return std::move(*connection);
}

void run(Connection& connection, std::string_view sql) {
    auto done = connection.execute_script(sql);
    if (!done) throw std::runtime_error(std::string(sql) + ": " + done.error().message);
}

// A parent and a child whose key is checked at commit, and a one-page table beside them.
constexpr std::string_view kSchema =
    "CREATE TABLE parent (id INTEGER PRIMARY KEY);"
    "CREATE TABLE child (id INTEGER PRIMARY KEY,"
    "  parent_id INTEGER REFERENCES parent (id) DEFERRABLE INITIALLY DEFERRED);"
    "CREATE TABLE filler (body TEXT);"
    "INSERT INTO parent VALUES (1); INSERT INTO child VALUES (1, 1); INSERT INTO filler VALUES ('x');";
constexpr std::string_view kOrphan = "INSERT INTO child VALUES (2, 99);";
constexpr std::string_view kViolation =
    "database integrity check failed: foreign-key violation in child, expected parent parent";

void write_database(const fs::path& file, bool orphan) {
    auto writer = open_file(file);
    run(writer, kSchema);
    if (orphan) run(writer, kOrphan);
}

// Overwrites the page type of filler's only page: quick_check reports the page, while
// foreign_key_check never reads it.
void break_filler_page(const fs::path& file) {
    std::int64_t page = 0;
    std::int64_t page_size = 0;
    {
        auto reader = open_file(file);
        page = *reader.query_one<std::int64_t>("SELECT rootpage FROM sqlite_master WHERE name = 'filler'");
        page_size = *reader.query_one<std::int64_t>("PRAGMA page_size");
    }
    std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
    bytes.seekp((page - 1) * page_size);
    bytes.put('\x7f');
}

TEST(IntegrityPass, SideBySideAnswersAsTheSequentialPass) {
    struct Case {
        const char* why;
        // Makes the file in the folder and opens the given connection (enforcing foreign keys
        // unless the case says otherwise).
        std::function<Connection(const fs::path& folder)> given;
        std::string expected;  // contained in the outcome
        bool beside;           // a second connection ran foreign_key_check
    };
    const auto on_file = [](bool orphan, std::string then = "PRAGMA foreign_keys = ON;") {
        return [orphan, then](const fs::path& folder) {
            write_database(folder / "bank.sqlite3", orphan);
            auto given = open_file(folder / "bank.sqlite3");
            run(given, then);
            return given;
        };
    };
    const Case cases[] = {
        {"a sound file", on_file(false), "ok", true},
        {"an orphan row: named by table and parent", on_file(true), std::string(kViolation), true},
        {"enforcement off on the given connection wins over the orphan", on_file(true, "PRAGMA foreign_keys = OFF;"),
         "database integrity check failed: foreign-key enforcement is disabled", true},
        {"a broken page beside the orphan: quick_check's finding wins",
         [](const fs::path& folder) {
             write_database(folder / "bank.sqlite3", true);
             break_filler_page(folder / "bank.sqlite3");
             auto given = open_file(folder / "bank.sqlite3");
             run(given, "PRAGMA foreign_keys = ON;");
             const auto orphan = given.query_optional<std::string>("PRAGMA foreign_key_check");
             EXPECT_TRUE(orphan && *orphan) << "foreign_key_check alone still finds the orphan";
             return given;
         },
         "database integrity check failed: *** in database main ***", true},
        {"an in-memory database has no file to open twice",
         [](const fs::path&) {
             auto given = open_file(":memory:");
             run(given, std::string(kSchema) + std::string(kOrphan) + "PRAGMA foreign_keys = ON;");
             return given;
         },
         std::string(kViolation), false},
        {"an orphan not yet committed is seen only by the given connection",
         on_file(false, std::string("PRAGMA foreign_keys = ON; BEGIN;") + std::string(kOrphan)),
         std::string(kViolation), false},
        {"an exclusive lock keeps the second connection out; the given one answers",
         on_file(true, "PRAGMA foreign_keys = ON; PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT;"),
         std::string(kViolation), false},
    };
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&hook_connection));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        test::TempDir dir;
        Connection given = c.given(dir.path());
        key_checks().connections.clear();
        key_checks().slowed = given.raw();

        const std::string side_by_side = outcome(check_connection_integrity(given, IntegrityPass::side_by_side));
        key_checks().slowed = nullptr;
        EXPECT_EQ(checked_beside(given), c.beside);
        EXPECT_EQ(outcome(check_connection_integrity(given, IntegrityPass::sequential)), side_by_side);
        EXPECT_NE(side_by_side.find(c.expected), std::string::npos) << side_by_side;
    }
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&hook_connection));
}

// A write-ahead log copied beside a file makes the checks refuse it; neither connection of
// the pass may write the log into the file.
TEST(IntegrityPass, AStrayWalBesideARefusedFileIsNotWrittenIntoIt) {
    test::TempDir dir;
    const fs::path file = dir.path() / "bank.sqlite3";
    const fs::path other = dir.path() / "other.sqlite3";
    {
        auto writer = open_file(file);
        run(writer, std::string("PRAGMA journal_mode = WAL;") + std::string(kSchema));
    }
    fs::copy_file(file, other);
    auto writer = open_file(other);
    run(writer, std::string("PRAGMA wal_autocheckpoint = 0;") + std::string(kOrphan));
    fs::copy_file(fs::path(other).concat("-wal"), fs::path(file).concat("-wal"));
    const std::string before = test::read_file(file);

    {
        auto given = open_file(file);
        ASSERT_EQ(sqlite3_db_config(given.raw(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr), SQLITE_OK);
        run(given, "PRAGMA foreign_keys = ON;");
        EXPECT_EQ(outcome(check_connection_integrity(given, IntegrityPass::side_by_side)), kViolation);
    }
    EXPECT_TRUE(test::read_file(file) == before);
    EXPECT_TRUE(fs::exists(fs::path(file).concat("-wal")));
}

}  // namespace
}  // namespace kevrano::db
