#include "db/pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sqlite3.h"
#include "support/temp_dir.hpp"

namespace kevrano::db {
namespace {

// Spins until exactly `count` callers are queued in acquire(). The test is exact and has no time
// limit, so ask only for a number that is sure to be reached and to hold until it is seen.
void wait_until_waiting(const ConnectionPool& pool, std::size_t count) {
    while (pool.waiting() != count) std::this_thread::yield();
}

class PoolTest : public testing::Test {
protected:
    std::filesystem::path file() const { return dir_.path() / "live.sqlite3"; }

    // GoogleTest's ASSERT macros need a void function, so a failed open is recorded here and comes
    // back as null. Callers therefore check the pool before they use it.
    std::shared_ptr<ConnectionPool> open_pool(DatabasePoolSettings settings = {}) {
        auto pool = ConnectionPool::open(file(), settings);
        if (!pool) ADD_FAILURE() << describe_database_initialization_error(pool.error());
        return pool.value_or(nullptr);
    }

    // Throws on failure because it has to return a value; GoogleTest reports the exception as a
    // failure of the running test. The lent connection is moved out to the caller and returns to
    // the pool when the caller's object dies.
    static PooledConnection take(ConnectionPool& pool) {
        auto lent = pool.acquire();
        if (!lent) throw std::runtime_error(lent.error().message);
        return std::move(*lent);
    }

    // A fixture member outlives the locals of the test body, so pools and connections are gone
    // before the folder is.
    test::TempDir dir_;
};

TEST_F(PoolTest, OpeningWithoutCreateFailsOnAnAbsentFileAndCreatesNone) {
    const auto opened = open_database_connection(file(), false);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(describe_database_initialization_error(opened.error()), "SQLite error: unable to open database file");
    // SQLite can leave an empty file behind when it is allowed to create one, so the error alone
    // would not prove that nothing was made.
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(PoolTest, OpeningThePoolCreatesTheFileAndKeepsOneConnectionIdle) {
    auto pool = open_pool();
    ASSERT_TRUE(pool);
    EXPECT_TRUE(std::filesystem::exists(file()));
    // Nothing has been borrowed yet: open() itself made this connection, which is why a bad path
    // shows up there and not at the first acquire().
    EXPECT_EQ(pool->open_connections(), 1u);
}

// SQLite creates a missing file but not a missing folder, so this fails even though the pool may
// create its database.
TEST_F(PoolTest, APoolInAMissingFolderFailsAsADatabaseError) {
    const auto pool = ConnectionPool::open(dir_.path() / "missing" / "live.sqlite3");
    ASSERT_FALSE(pool.has_value());
    EXPECT_EQ(describe_database_initialization_error(pool.error()), "SQLite error: unable to open database file");
}

TEST_F(PoolTest, SingleAndPooledConnectionsCarryTheConnectOptions) {
    auto pool = open_pool();
    ASSERT_TRUE(pool);
    auto single = open_database_connection(file(), false);
    ASSERT_TRUE(single.has_value());
    auto pooled = take(*pool);

    // Both kinds of connection go through the same checks, so an option set on only one of the two
    // ways to connect is caught. The journal mode is still SQLite's default here; tests that need
    // a write-ahead log switch it on themselves.
    for (Connection* connection : {&*single, &*pooled}) {
        EXPECT_EQ(connection->query_one<std::int64_t>("PRAGMA foreign_keys"), 1);
        EXPECT_EQ(connection->query_one<std::int64_t>("PRAGMA synchronous"), 2);
        EXPECT_EQ(connection->query_one<std::int64_t>("PRAGMA busy_timeout"), 5000);
        EXPECT_EQ(connection->query_one<std::string>("PRAGMA journal_mode"), "delete");
    }
}

// Pages the connection's page cache holds now.
std::int64_t cached_kib(Connection& connection) {
    int current = 0, highest = 0;
    // SQLite reports the cache size in bytes. The last argument, 0, leaves its high-water mark
    // alone.
    sqlite3_db_status(connection.raw(), SQLITE_DBSTATUS_CACHE_USED, &current, &highest, 0);
    return current / 1024;
}

TEST_F(PoolTest, AOnePassReadKeepsTheDefaultCacheAndGivesTheConnectionsOwnBack) {
    auto pool = open_pool();
    ASSERT_TRUE(pool);
    auto connection = take(*pool);
    // 2,000 blobs of 4,000 bytes are about 7,800 KiB. That is well over the 4,096 KiB the checks
    // ask for, yet small enough to fit whole in the connection's own cache of 16,384 KiB.
    ASSERT_TRUE(connection->execute_script(
        "CREATE TABLE t (b BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
        "INSERT INTO t SELECT randomblob(4000) FROM n;"));
    const std::string read_all = "SELECT sum(length(b)) FROM t";
    ASSERT_TRUE(connection->query_one<std::int64_t>(read_all));  // fills the large cache
    ASSERT_GT(cached_kib(*connection), 4096);
    {
        // Lives only for this block: its constructor shrinks the cache and its destructor puts the
        // old size back, which the checks after the brace rely on.
        const OnePassCache one_pass(*connection);
        EXPECT_LE(cached_kib(*connection), 2100);  // what it held is let go at once
        ASSERT_TRUE(connection->query_one<std::int64_t>(read_all));
        EXPECT_LE(cached_kib(*connection), 2100);
    }
    // A negative cache_size counts KiB instead of pages, so this is 16 MiB.
    EXPECT_EQ(connection->query_one<std::int64_t>("PRAGMA cache_size"), -16384);
    ASSERT_TRUE(connection->query_one<std::int64_t>(read_all));
    EXPECT_GT(cached_kib(*connection), 4096);
}

TEST_F(PoolTest, AFifthRequestTimesOutWhileFourAreLent) {
    // Only the wait is shortened, to keep the test quick; the limit of four connections is the
    // default.
    auto pool = open_pool({.acquire_timeout = std::chrono::milliseconds(100)});
    ASSERT_TRUE(pool);
    // Keeps the four connections lent until the test ends.
    std::vector<PooledConnection> lent;
    for (int i = 0; i < 4; ++i) lent.push_back(take(*pool));

    const auto fifth = pool->acquire();
    ASSERT_FALSE(fifth.has_value());
    EXPECT_EQ(fifth.error(),
              (SqlError{SqlError::pool_timed_out, "pool timed out while waiting for an open connection"}));
    EXPECT_EQ(pool->open_connections(), 4u);
    // A caller that timed out has to leave the queue, or a later release could be meant for
    // someone who is gone.
    EXPECT_EQ(pool->waiting(), 0u);
}

TEST_F(PoolTest, AReleasedConnectionGoesToTheLongestWaiter) {
    // With a single connection both threads have to queue, and one release serves them in turn.
    auto pool = open_pool({.max_connections = 1});
    ASSERT_TRUE(pool);
    std::optional<PooledConnection> held(take(*pool));

    std::mutex mutex;
    std::vector<std::string> served;
    auto waiter = [&](std::string name) {
        return std::thread([&, name] {
            auto lent = pool->acquire();
            // `lent` is declared before the lock and so is still held while the name is stored.
            // The next waiter cannot get the only connection before that, which makes the order in
            // `served` the order of lending.
            std::lock_guard lock(mutex);
            served.push_back(lent ? name : name + " failed: " + lent.error().message);
        });
    };
    std::thread first = waiter("first");
    // The second thread starts only once the first is in the queue; otherwise the scheduler would
    // decide who has waited longest.
    wait_until_waiting(*pool, 1);
    std::thread second = waiter("second");
    wait_until_waiting(*pool, 2);

    held.reset();
    first.join();
    second.join();
    EXPECT_EQ(served, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(pool->open_connections(), 1u);
}

// A TEMP table lives only as long as its connection, so it tells a reused connection
// from a new one.
bool marked(Connection& connection) {
    // temp.sqlite_schema lists the TEMP objects of this connection alone, so a new connection to
    // the same file counts 0.
    return connection.query_one<std::int64_t>("SELECT count(*) FROM temp.sqlite_schema WHERE name = 'lent_before'") ==
           1;
}

// `adjust` changes default settings before the pool opens, and `reused` says whether the second
// loan should be the same connection. `name` becomes part of the test's name, so it may hold only
// letters, digits and underscores.
struct ReuseCase {
    const char* name;
    std::function<void(DatabasePoolSettings&)> adjust;
    bool reused;
};

// GoogleTest finds this by argument lookup and prints the name instead of the raw bytes of the
// struct.
void PrintTo(const ReuseCase& c, std::ostream* out) { *out << c.name; }

class PoolReuse : public PoolTest, public testing::WithParamInterface<ReuseCase> {};

TEST_P(PoolReuse, ExpiredConnectionsAreNotHandedOutAgain) {
    DatabasePoolSettings settings;
    GetParam().adjust(settings);
    auto pool = open_pool(settings);
    ASSERT_TRUE(pool);
    {
        auto lent = take(*pool);
        ASSERT_TRUE(lent->execute_script("CREATE TEMP TABLE lent_before (x)"));
    }
    auto again = take(*pool);
    EXPECT_EQ(marked(*again), GetParam().reused);
    // Holds in both outcomes: an expired connection is replaced, not joined by a second one.
    EXPECT_EQ(pool->open_connections(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, PoolReuse,
    testing::Values(ReuseCase{"Fresh", [](DatabasePoolSettings&) {}, true},
                    ReuseCase{"PastLifetime", [](DatabasePoolSettings& s) { s.max_lifetime = {}; }, false},
                    ReuseCase{"IdleTooLong", [](DatabasePoolSettings& s) { s.idle_timeout = {}; }, false},
                    ReuseCase{"IdleTooLongButWithinMinimum",
                              [](DatabasePoolSettings& s) {
                                  // A limit of zero has passed by the next request, but dropping
                                  // the connection would take the pool below its minimum of one,
                                  // so it stays.
                                  s.idle_timeout = {};
                                  s.min_connections = 1;
                              },
                              true},
                    ReuseCase{"PastLifetimeDespiteMinimum",
                              [](DatabasePoolSettings& s) {
                                  // The minimum does not shield a connection from its maximum
                                  // lifetime: it is replaced, and the count stays at one.
                                  s.max_lifetime = {};
                                  s.min_connections = 1;
                              },
                              false}),
    [](const testing::TestParamInfo<ReuseCase>& info) { return std::string(info.param.name); });

// 1,500 pages of rows in one commit, past the log's checkpoint size.
constexpr std::string_view kLargeWrite =
    "CREATE TABLE t (b BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500) "
    "INSERT INTO t SELECT randomblob(4000) FROM n;";

// A missing file counts as 0 bytes instead of throwing, so the polling loops can run while a file
// is absent.
std::uintmax_t size_of(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    return error ? 0 : size;
}

TEST_F(PoolTest, ALargeCommitReachesTheDatabaseFileWhileItsConnectionStaysOpen) {
    auto pool = open_pool();
    ASSERT_TRUE(pool);
    auto connection = take(*pool);
    ASSERT_EQ(connection->query_one<std::string>("PRAGMA journal_mode = WAL"), "wal");
    ASSERT_TRUE(connection->execute_script(kLargeWrite));
    // Nothing closes: only a checkpoint brings the pages from the log into the file.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // 1,500 rows of 4,000 bytes make 6,000,000 bytes, a size the file reaches only after the pages
    // are copied in. The deadline ends the wait, and the check after the loop decides the result.
    while (size_of(file()) < 1500 * 4000 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(size_of(file()), 1500u * 4000u);
    EXPECT_EQ(connection->query_one<std::int64_t>("SELECT count(*) FROM t"), 1500);
}

// A commit past the log's bound while a reader still reads an older moment cannot start the log
// again; once the reader has left, the checkpoint thread does it and empties the log, with no
// commit after it.
TEST_F(PoolTest, ALogRestartThatFoundAReaderIsDoneOnceItLeaves) {
    auto pool = open_pool();
    ASSERT_TRUE(pool);
    auto writer = take(*pool);
    ASSERT_EQ(writer->query_one<std::string>("PRAGMA journal_mode = WAL"), "wal");
    ASSERT_TRUE(writer->execute_script("CREATE TABLE t (b BLOB); INSERT INTO t VALUES (1);"));
    // Opened outside the pool, so it shares only the file with the writer.
    auto reader = Connection::open(file());
    ASSERT_TRUE(reader);
    // A plain BEGIN takes no snapshot; the SELECT that follows does, and it pins the log from then
    // on.
    ASSERT_TRUE(reader->execute_script("BEGIN"));
    ASSERT_EQ(reader->query_one<std::int64_t>("SELECT count(*) FROM t"), 1);
    // 72 MiB in one commit: past the bound of 64 MiB.
    ASSERT_TRUE(writer->execute_script(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 18000) "
        "INSERT INTO t SELECT randomblob(4000) FROM n;"));
    const std::filesystem::path log(file().string() + "-wal");
    // The bound is 67,108,864 bytes, and the new blobs alone come to 72,000,000.
    EXPECT_GT(size_of(log), 64u << 20) << "the reader kept the log";
    ASSERT_TRUE(reader->execute_script("COMMIT"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The log may be emptied or removed, since size_of() gives 0 for both.
    while (size_of(log) > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(size_of(log), 0u);
    EXPECT_EQ(writer->query_one<std::int64_t>("SELECT count(*) FROM t"), 18001);
}

TEST_F(PoolTest, ATransactionLeftOpenIsRolledBackWhenTheConnectionReturns) {
    auto pool = open_pool();
    ASSERT_TRUE(pool);
    {
        auto lent = take(*pool);
        // The table and the marker are made before BEGIN, so the rollback undoes the insert alone
        // and marked() can still recognise the connection.
        ASSERT_TRUE(lent->execute_script("CREATE TABLE t (n INTEGER); CREATE TEMP TABLE lent_before (x); BEGIN;"));
        ASSERT_TRUE(lent->execute("INSERT INTO t VALUES (?)", 1));
    }
    auto again = take(*pool);
    ASSERT_TRUE(marked(*again));  // the same connection, not a new one
    EXPECT_EQ(again->query_one<std::int64_t>("SELECT count(*) FROM t"), 0);
}

TEST_F(PoolTest, CloseFailsWaitersAndReturnsOnlyOnceEveryConnectionIsClosed) {
    auto pool = open_pool({.max_connections = 1});
    ASSERT_TRUE(pool);
    std::optional<PooledConnection> held(take(*pool));

    // Written by the waiter and read after join(), so it needs no lock. close_returned is read
    // while its thread may still be running, so it is atomic.
    std::optional<SqlError> waiter_error;
    std::atomic<bool> close_returned = false;
    std::thread waiter([&] {
        auto lent = pool->acquire();
        if (!lent) waiter_error = lent.error();
    });
    // The waiter has to be queued before close() starts, or it would test a request to a closed
    // pool, which the last check covers.
    wait_until_waiting(*pool, 1);
    std::thread closer([&] {
        pool->close();
        close_returned = true;
    });
    waiter.join();  // close() turned the waiter away
    EXPECT_EQ(waiter_error, (SqlError{SqlError::pool_closed, "attempted to acquire a connection on a closed pool"}));
    // Does not depend on timing: `held` is still lent, so close() cannot have returned however
    // long its thread has run.
    EXPECT_FALSE(close_returned);  // the lent connection keeps close() waiting
    EXPECT_EQ(pool->open_connections(), 1u);

    held.reset();
    closer.join();
    EXPECT_EQ(pool->open_connections(), 0u);
    EXPECT_EQ(pool->acquire().error().code, SqlError::pool_closed);
}

}  // namespace
}  // namespace kevrano::db
