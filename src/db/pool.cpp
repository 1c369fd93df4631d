#include "db/pool.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>

#include "sqlite3.h"

namespace kevrano::db {
namespace {

// A page cache of 16 MiB (the default is 2 MiB) keeps the inner pages of the questions table of a
// large bank (2.5 MiB at 1M questions) and the rows of the last keyword's hits, so a keyword
// listing reads each hit's row with at most one page read and paging through the hits with none.
// Pages are allocated only as they are read. A log started again is cut back to its bound.
constexpr const char* kConnectionPragmas =
    "PRAGMA foreign_keys = ON; PRAGMA synchronous = FULL; PRAGMA cache_size = -16384; "
    "PRAGMA journal_size_limit = 67108864;";

constexpr std::int64_t kDefaultCacheSize = -2000;  // SQLite's own: 2,000 KiB

SqlResult<Connection> connect(const std::filesystem::path& file, bool create_if_missing) {
    auto connection = Connection::open(file, {.create_if_missing = create_if_missing, .cache_statements = true});
    if (!connection) return connection;
    if (auto set = connection->set_busy_timeout(kBusyTimeout); !set) return std::unexpected(set.error());
    if (auto set = connection->execute_script(kConnectionPragmas); !set) {
        return std::unexpected(set.error());
    }
    return connection;
}

bool answers_ping(Connection& connection) { return connection.query_one<std::int64_t>("SELECT 1").has_value(); }

void roll_back_leftover_transaction(Connection& connection) {
    if (sqlite3_get_autocommit(connection.raw()) == 0) (void)connection.execute_script("ROLLBACK");
}

void report_if_slow(std::chrono::steady_clock::duration took, std::chrono::milliseconds threshold) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took);
    if (ms <= threshold) return;
    std::fprintf(stderr, "kevrano: warning: acquiring a database connection took %lld ms\n",
                 static_cast<long long>(ms.count()));
}

SqlError pool_closed() { return {SqlError::pool_closed, "attempted to acquire a connection on a closed pool"}; }

// SQLite's own automatic checkpoint size, in log frames (pages).
constexpr int kCheckpointFrames = 1000;
// The log's bound: 64 MiB of frames of SQLite's default page size (the bank never sets another).
constexpr int kLogBoundFrames = (64 << 20) / (4096 + 24);
// How long a commit past the bound waits for readers to leave the log, holding back other
// writers meanwhile; a reader that takes longer (a check over the whole bank) only defers it.
constexpr int kRestartPatienceMs = 100;
// How often the checkpoint thread tries such a deferred restart again.
constexpr auto kRestartRetry = std::chrono::milliseconds(10);

}  // namespace

// Passive checkpoints on a thread of its own, started at the first one asked for, each through a
// short-lived handle of its own so that nothing holds the file between them.
//
// The log starts again from its beginning only when a write begins with every frame copied and no
// reader in it, which never happens while work in the background commits one transaction after
// another and the thread copies behind it. So a commit that leaves the log past its bound starts
// it again itself: what the thread has not copied yet first, then a restart, which waits a moment
// for readers to leave the log; one that found them still there is tried again by the thread
// until it succeeds. journal_size_limit then cuts the file back to the bound, and
// the thread, once it finds every frame copied, empties it while nobody reads or writes.
class LogCheckpointer {
public:
    explicit LogCheckpointer(std::filesystem::path file) : file_(std::move(file)) {}
    LogCheckpointer(const LogCheckpointer&) = delete;
    LogCheckpointer& operator=(const LogCheckpointer&) = delete;
    ~LogCheckpointer() { stop(); }

    // The write-ahead log hook of every pooled connection.
    static int committed(void* self, sqlite3* db, const char* schema, int frames) {
        auto& checkpointer = *static_cast<LogCheckpointer*>(self);
        if (frames >= kLogBoundFrames && frames >= checkpointer.restart_failed_at_.load() + kCheckpointFrames) {
            checkpointer.restart_log(db, schema, frames);
        } else if (frames >= kCheckpointFrames) {
            checkpointer.ask();
        }
        return SQLITE_OK;
    }

    // Waits for a checkpoint under way; none starts afterwards.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable()) thread_.join();
    }

private:
    // On the committing connection, right after its commit, with its transaction ended.
    void restart_log(sqlite3* db, const char* schema, int frames) {
        (void)sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        sqlite3_busy_timeout(db, kRestartPatienceMs);
        const int restarted = sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
        sqlite3_busy_timeout(db, static_cast<int>(kBusyTimeout.count()));
        restart_failed_at_ = restarted == SQLITE_OK ? 0 : frames;
        // Readers kept it: the thread tries again as soon as they may have left, not a commit later.
        if (restarted != SQLITE_OK) ask(true);
    }

    void ask(bool restart = false) {
        {
            std::lock_guard lock(mutex_);
            if (stopped_) return;
            due_ = true;
            restart_due_ = restart_due_ || restart;
            if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        }
        wake_.notify_one();
    }

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopped_ || due_; });
            if (stopped_) return;
            due_ = false;
            const bool restart = std::exchange(restart_due_, false);
            lock.unlock();
            checkpoint(restart);
            lock.lock();
        }
    }

    // Failures are left alone: the next commit asks again, and a busy log is copied by whoever holds it.
    // A bare handle: a Connection counts as one opened, after which the sync reads the whole bank anew.
    void checkpoint(bool restart) {
        const std::u8string name = file_.u8string();
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(reinterpret_cast<const char*>(name.c_str()), &db, SQLITE_OPEN_READWRITE, nullptr) ==
            SQLITE_OK) {
            sqlite3_busy_timeout(db, static_cast<int>(kBusyTimeout.count()));
            // A read first opens the log of a handle that has read nothing yet.
            if (sqlite3_exec(db, kConnectionPragmas, nullptr, nullptr, nullptr) == SQLITE_OK &&
                sqlite3_exec(db, "PRAGMA schema_version", nullptr, nullptr, nullptr) == SQLITE_OK) {
                if (restart) restart_until_done(db);
                int log = 0, copied = 0;
                if (sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &copied) == SQLITE_OK &&
                    log > 0 && copied == log) {
                    // Every frame copied: the file emptied, unless someone reads or writes this moment.
                    sqlite3_busy_timeout(db, 0);
                    (void)sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
                }
            }
        }
        sqlite3_close_v2(db);
    }

    // A restart of a log past its bound that found readers, tried again until they have left it:
    // without waiting, so that no writer is held back meanwhile, what is not copied yet copied first.
    void restart_until_done(sqlite3* db) {
        sqlite3_busy_timeout(db, 0);
        for (;;) {
            int log = 0, copied = 0;
            // Started again meanwhile by a commit.
            if (sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &copied) == SQLITE_OK &&
                log < kLogBoundFrames)
                break;
            if (sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr) == SQLITE_OK) {
                restart_failed_at_ = 0;
                break;
            }
            std::unique_lock lock(mutex_);
            if (wake_.wait_for(lock, kRestartRetry, [&] { return stopped_; })) break;
        }
        sqlite3_busy_timeout(db, static_cast<int>(kBusyTimeout.count()));
    }

    const std::filesystem::path file_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool due_ = false;
    bool restart_due_ = false;
    bool stopped_ = false;
    std::thread thread_;
    std::atomic<int> restart_failed_at_{0};  // the log's frames at the last restart that could not be had
};

std::expected<Connection, DatabaseInitError> open_database_connection(const std::filesystem::path& file,
                                                                      bool create_if_missing) {
    auto connection = connect(file, create_if_missing);
    if (!connection) return std::unexpected(DatabaseInitError(connection.error()));
    return std::move(*connection);
}

OnePassCache::OnePassCache(Connection& connection) : connection_(connection) {
    const auto size = connection.query_one<std::int64_t>("PRAGMA cache_size");
    if (!size || *size == kDefaultCacheSize) return;
    // Shrinking the cache frees the pages it held beyond the new size at once.
    if (connection.execute("PRAGMA cache_size = " + std::to_string(kDefaultCacheSize))) kept_ = *size;
}

OnePassCache::~OnePassCache() {
    if (kept_) (void)connection_.execute("PRAGMA cache_size = " + std::to_string(*kept_));
}

// ---- PooledConnection ----

PooledConnection::PooledConnection(std::shared_ptr<ConnectionPool> pool, Connection connection,
                                   std::chrono::steady_clock::time_point opened) noexcept
    : pool_(std::move(pool)), connection_(std::move(connection)), opened_(opened) {}

PooledConnection::PooledConnection(PooledConnection&& other) noexcept
    : pool_(std::move(other.pool_)),
      connection_(std::exchange(other.connection_, std::nullopt)),
      opened_(other.opened_) {}

PooledConnection& PooledConnection::operator=(PooledConnection&& other) noexcept {
    if (this != &other) {
        give_back();
        pool_ = std::move(other.pool_);
        connection_ = std::exchange(other.connection_, std::nullopt);
        opened_ = other.opened_;
    }
    return *this;
}

PooledConnection::~PooledConnection() { give_back(); }

void PooledConnection::give_back() noexcept {
    if (pool_ && connection_) pool_->give_back(std::move(*connection_), opened_);
    connection_.reset();
    pool_.reset();
}

// ---- ConnectionPool ----

ConnectionPool::ConnectionPool(std::filesystem::path file, DatabasePoolSettings settings)
    : file_(std::move(file)), settings_(settings), checkpointer_(std::make_unique<LogCheckpointer>(file_)) {}

// The idle connections close after the thread has stopped.
ConnectionPool::~ConnectionPool() {
    checkpointer_->stop();
    (void)take_index_repair();
}

std::expected<std::shared_ptr<ConnectionPool>, DatabaseInitError> ConnectionPool::open(std::filesystem::path file,
                                                                                       DatabasePoolSettings settings) {
    std::shared_ptr<ConnectionPool> pool(new ConnectionPool(std::move(file), settings));
    auto first = pool->acquire();  // goes back idle when it leaves this scope
    if (!first) return std::unexpected(DatabaseInitError(first.error()));
    return pool;
}

SqlResult<PooledConnection> ConnectionPool::acquire() {
    const auto started = Clock::now();
    auto lent = acquire_until(started + settings_.acquire_timeout);
    report_if_slow(Clock::now() - started, settings_.slow_acquire_warning);
    return lent;
}

SqlResult<PooledConnection> ConnectionPool::acquire_until(Clock::time_point deadline) {
    Grant grant = take_grant(deadline);
    if (grant.failure) return std::unexpected(std::move(*grant.failure));
    if (grant.idle) {
        Idle idle = std::move(*grant.idle);
        if (!settings_.test_before_acquire || answers_ping(idle.connection)) {
            return lend(std::move(idle.connection), idle.opened);
        }
        // The broken connection closes here; its slot serves a fresh one.
    }
    return open_in_slot();
}

ConnectionPool::Grant ConnectionPool::take_grant(Clock::time_point deadline) {
    std::vector<Connection> expired;  // declared first so they close after the lock is released
    Grant grant;
    {
        std::unique_lock lock(mutex_);
        if (closed_) {
            grant.failure = pool_closed();
        } else if (!waiters_.empty()) {
            grant = wait_in_line(lock, deadline);
        } else {
            expired = take_expired_idle(Clock::now());
            if (!idle_.empty()) {
                grant.idle = std::move(idle_.back());
                idle_.pop_back();
            } else if (open_ < settings_.max_connections) {
                ++open_;
                grant.may_open = true;
            } else {
                grant = wait_in_line(lock, deadline);
            }
        }
    }
    retire(std::move(expired));
    return grant;
}

ConnectionPool::Grant ConnectionPool::wait_in_line(std::unique_lock<std::mutex>& lock, Clock::time_point deadline) {
    Waiter waiter;
    waiters_.push_back(&waiter);
    if (!waiter.wake.wait_until(lock, deadline, [&] { return waiter.grant.ready(); })) {
        std::erase(waiters_, &waiter);
        waiter.grant.failure =
            SqlError{SqlError::pool_timed_out, "pool timed out while waiting for an open connection"};
    }
    return std::move(waiter.grant);
}

SqlResult<PooledConnection> ConnectionPool::open_in_slot() {
    auto connection = connect(file_, true);
    if (!connection) {
        release_slots(1);
        return std::unexpected(std::move(connection.error()));
    }
    sqlite3_wal_hook(connection->raw(), &LogCheckpointer::committed, checkpointer_.get());
    connection->count_writers_in(writers_);
    return lend(std::move(*connection), Clock::now());
}

SqlResult<PooledConnection> ConnectionPool::lend(Connection connection, Clock::time_point opened) {
    {
        std::lock_guard lock(mutex_);
        if (!closed_) return PooledConnection(shared_from_this(), std::move(connection), opened);
    }
    std::vector<Connection> refused;
    refused.push_back(std::move(connection));
    retire(std::move(refused));
    return std::unexpected(pool_closed());
}

void ConnectionPool::give_back(Connection connection, Clock::time_point opened) {
    roll_back_leftover_transaction(connection);
    {
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        if (!closed_ && !past_lifetime(opened, now)) {
            if (waiters_.empty()) {
                idle_.push_back(Idle{std::move(connection), opened, now});
            } else {
                Waiter* first = waiters_.front();
                waiters_.pop_front();
                first->grant.idle = Idle{std::move(connection), opened, now};
                first->wake.notify_one();
            }
            return;
        }
    }
    std::vector<Connection> expired;
    expired.push_back(std::move(connection));
    retire(std::move(expired));
}

// Only while nobody waits: a release goes straight to a waiter, so idle connections and
// waiters never exist together.
std::vector<Connection> ConnectionPool::take_expired_idle(Clock::time_point now) {
    std::vector<Connection> expired;
    const bool any_expired = std::ranges::any_of(idle_, [&](const Idle& idle) {
        return now - idle.idle_since >= settings_.idle_timeout || past_lifetime(idle.opened, now);
    });
    if (!any_expired) return expired;  // the common case keeps the queue as it is
    std::deque<Idle> kept;
    for (auto& idle : idle_) {
        const bool idle_too_long =
            now - idle.idle_since >= settings_.idle_timeout && open_ - expired.size() > settings_.min_connections;
        if (idle_too_long || past_lifetime(idle.opened, now)) {
            expired.push_back(std::move(idle.connection));
        } else {
            kept.push_back(std::move(idle));
        }
    }
    idle_ = std::move(kept);
    return expired;
}

void ConnectionPool::retire(std::vector<Connection> connections) {
    const std::size_t count = connections.size();
    if (count == 0) return;
    connections.clear();  // closes them before their slots count as free
    release_slots(count);
}

void ConnectionPool::release_slots(std::size_t count) {
    std::lock_guard lock(mutex_);
    for (; count > 0; --count) {
        if (!closed_ && !waiters_.empty()) {
            Waiter* first = waiters_.front();
            waiters_.pop_front();
            first->grant.may_open = true;
            first->wake.notify_one();
        } else {
            --open_;
        }
    }
    if (open_ == 0) all_closed_.notify_all();
}

bool ConnectionPool::past_lifetime(Clock::time_point opened, Clock::time_point now) const {
    return now - opened >= settings_.max_lifetime;
}

void ConnectionPool::close() {
    checkpointer_->stop();
    std::vector<Connection> idle;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        for (Waiter* waiter : waiters_) {
            waiter->grant.failure = pool_closed();
            waiter->wake.notify_one();
        }
        waiters_.clear();
        for (auto& entry : idle_) idle.push_back(std::move(entry.connection));
        idle_.clear();
    }
    retire(std::move(idle));
    std::unique_lock lock(mutex_);
    all_closed_.wait(lock, [&] { return open_ == 0; });
}

namespace {
std::atomic<int> pools_asking_index_repair{0};
}  // namespace

void ConnectionPool::ask_index_repair() noexcept {
    if (!index_repair_asked_.exchange(true)) ++pools_asking_index_repair;
}

bool ConnectionPool::take_index_repair() noexcept {
    if (!index_repair_asked_.exchange(false)) return false;
    --pools_asking_index_repair;
    return true;
}

bool ConnectionPool::any_index_repair_asked() noexcept { return pools_asking_index_repair.load() > 0; }

void ConnectionPool::yield_to_writers() const { (void)writers_->wait_until_none(kBusyTimeout); }

bool ConnectionPool::closing() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

std::size_t ConnectionPool::waiting() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
}

std::size_t ConnectionPool::open_connections() const {
    std::lock_guard lock(mutex_);
    return open_;
}

}  // namespace kevrano::db
