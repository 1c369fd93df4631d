#include "db/checks.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/ids.hpp"
#include "db/data_root.hpp"
#include "db/migrations.hpp"
#include "db/pool.hpp"
#include "db/search_index_schema.hpp"
#include "sqlite3.h"

namespace kevrano::db {

namespace {

CheckResult failed(DatabaseInitError error) { return std::unexpected(std::move(error)); }

bool equals_ascii_case_insensitive(std::string_view text, std::string_view lower) {
    return std::ranges::equal(text, lower,
                              [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// Runs a journal_mode pragma; the answer is the mode now in force.
std::expected<std::string, DatabaseInitError> switch_journal_mode(Connection& connection, std::string_view sql) {
    auto mode = connection.query_one<std::string>(sql);
    if (!mode) return std::unexpected(DatabaseInitError(mode.error()));
    return std::move(*mode);
}

struct LedgerRow {
    std::int64_t version = 0;
    Blob checksum;
    bool success = false;
    static constexpr auto columns() {
        return std::tuple{column("version", &LedgerRow::version), column("checksum", &LedgerRow::checksum),
                          column("success", &LedgerRow::success)};
    }
};

bool matches(const LedgerRow& row, const Migration& migration) {
    return row.success && row.version == migration.version && row.checksum == migration.checksum;
}

std::string quoted_name(std::string_view name) {
    std::string quoted = "\"";
    for (const char c : name) {
        if (c == '"') quoted.push_back('"');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

// quick_check of each ordinary table with its indexes, the schema and the search index's shadow
// tables included. A whole-file quick_check would also run the search index's own consistency
// check, which recomputes every trigram and grows with the bank; that one follows the first
// paint instead. The first row of each must be "ok".
// A shadow table of the keyword index found wanting is put down to `index_damage`, when given.
bool put_down_to_index(IndexDamage* index_damage, const std::string& table, const std::string& complaint) {
    if (!index_damage || !is_search_index_table(table)) return false;
    if (index_damage->tables.empty()) index_damage->complaint = complaint;
    index_damage->tables.push_back(table);
    return true;
}

CheckResult check_tables_structurally(Connection& connection, IndexDamage* index_damage) {
    const auto tables = connection.query_all<std::string>(
        "SELECT name FROM sqlite_schema WHERE type = 'table' AND sql NOT LIKE 'CREATE VIRTUAL TABLE%' "
        "ORDER BY rootpage");
    if (!tables) return failed(tables.error());
    std::vector<std::string> names{"sqlite_schema"};
    names.insert(names.end(), tables->begin(), tables->end());
    for (const std::string& name : names) {
        const auto quick = connection.query_one<std::string>("PRAGMA quick_check(" + quoted_name(name) + ")");
        if (quick && *quick == "ok") continue;
        const std::string complaint = quick ? *quick : quick.error().message;
        if (put_down_to_index(index_damage, name, complaint)) continue;
        if (!quick) return failed(quick.error());
        return failed(DatabaseInitError::damaged(*quick));
    }
    return {};
}

CheckResult check_enforcement(Connection& connection) {
    const auto enforced = connection.query_one<std::int64_t>("PRAGMA foreign_keys");
    if (!enforced) return failed(enforced.error());
    if (*enforced != 1) return failed(DatabaseInitError::integrity_check("foreign-key enforcement is disabled"));
    return {};
}

// Every table checked structurally, and foreign-key enforcement must be on.
CheckResult check_pages_and_enforcement(Connection& connection, IndexDamage* index_damage) {
    if (auto pages = check_tables_structurally(connection, index_damage); !pages) return pages;
    return check_enforcement(connection);
}

struct Violation {
    std::string table;
    std::string parent;
    static constexpr auto columns() {
        return std::tuple{column("table", &Violation::table), column("parent", &Violation::parent)};
    }
};

// The first row foreign_key_check reports, if any, is the failure.
CheckResult check_foreign_keys(Connection& connection) {
    const auto violation = connection.query_optional<Violation>("PRAGMA foreign_key_check");
    if (!violation) return failed(violation.error());
    if (*violation) {
        return failed(DatabaseInitError::damaged("foreign-key violation in " + (*violation)->table +
                                                 ", expected parent " + (*violation)->parent));
    }
    return {};
}

CheckResult check_in_sequence(Connection& connection, IndexDamage* index_damage) {
    return run_in_order([&] { return check_pages_and_enforcement(connection, index_damage); },
                        [&] { return check_foreign_keys(connection); });
}

// A second connection that reads what `connection` would read: the same file, opened
// read-only and never checkpointing on close, so that a write-ahead log beside a file the
// checks refuse is never written into it. None for a database without a file, or while
// `connection` holds a transaction (its changes or its snapshot are not the file's last
// commit), or when the file cannot be opened again. It has no busy timeout: a lock that
// keeps it out shows as a failure, which the given connection then checks itself.
std::optional<Connection> open_reader_beside(Connection& connection) {
    sqlite3* db = connection.raw();
    const char* file = sqlite3_db_filename(db, "main");
    if (file == nullptr || *file == '\0' || sqlite3_txn_state(db, nullptr) != SQLITE_TXN_NONE) return std::nullopt;
    auto reader = Connection::open(std::filesystem::path(file), {.read_only = true});
    if (!reader) return std::nullopt;
    if (sqlite3_db_config(reader->raw(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr) != SQLITE_OK) {
        return std::nullopt;
    }
    return std::move(*reader);
}

// One statement of the pass: a table's quick_check (its structure) or its foreign_key_check.
struct PassStep {
    std::string sql;
    bool structure;
    std::string index_table;  // of a structure of the keyword index's own
};

// The pass cut into statements that can run on any connection to the file: every table's
// quick_check and every table's foreign_key_check, the tables with more indexes (more pages to
// read) first, so that the longest steps do not start last.
std::optional<std::vector<PassStep>> pass_steps(Connection& connection) {
    const auto tables = connection.query_all<std::string>(
        "SELECT t.name FROM sqlite_schema AS t WHERE t.type = 'table' AND t.sql NOT LIKE 'CREATE VIRTUAL TABLE%' "
        "ORDER BY (SELECT count(*) FROM sqlite_schema AS i WHERE i.type = 'index' AND i.tbl_name = t.name) DESC, "
        "t.rootpage");
    if (!tables) return std::nullopt;
    std::vector<PassStep> steps{{"PRAGMA quick_check(\"sqlite_schema\")", true, {}}};
    for (const std::string& name : *tables) {
        steps.push_back({"PRAGMA quick_check(" + quoted_name(name) + ")", true,
                         is_search_index_table(name) ? name : std::string()});
        steps.push_back({"PRAGMA foreign_key_check(" + quoted_name(name) + ")", false, {}});
    }
    return steps;
}

// A quick_check answers "ok" first; a foreign_key_check answers nothing.
bool step_is_clean(Connection& connection, const PassStep& step) {
    if (step.structure) {
        const auto quick = connection.query_one<std::string>(step.sql);
        return quick && *quick == "ok";
    }
    const auto violation = connection.query_optional<Violation>(step.sql);
    return violation && !*violation;
}

constexpr std::size_t kReadersBeside = 3;

// How far the pass has come, counted on every connection it reads through: SQLite calls the
// progress handler every so many of its steps, which are the pages its structure checks visit
// and the instructions of the row checks. About 280 steps per page in use, on generated banks
// of 100k and 1M questions; the share stops at 1 for banks with more.
class PassCounter {
public:
    PassCounter(Connection& connection, const PassProgress& report) : report_(report) {
        if (!report_) return;
        const auto pages = connection.query_one<std::int64_t>("PRAGMA page_count");
        const auto free = connection.query_one<std::int64_t>("PRAGMA freelist_count");
        if (pages && free && *pages > *free) expected_ = static_cast<double>(*pages - *free) * kStepsPerPage;
    }
    // Counts on `connection` until the returned guard ends; nothing when nobody listens.
    auto counting(Connection& connection) {
        sqlite3* db = connection.raw();
        const bool on = expected_ > 0;
        if (on) sqlite3_progress_handler(db, kStepsPerTick, &PassCounter::tick, this);
        auto stop = [db, on](void*) {
            if (on) sqlite3_progress_handler(db, 0, nullptr, nullptr);
        };
        return std::unique_ptr<void, decltype(stop)>(this, stop);
    }

private:
    static constexpr int kStepsPerTick = 4096;
    static constexpr double kStepsPerPage = 280;

    // Passed on in thousandths, each once.
    static int tick(void* self) {
        auto* counter = static_cast<PassCounter*>(self);
        const double share = std::min(1.0, static_cast<double>(++counter->ticks_) * kStepsPerTick / counter->expected_);
        int reported = counter->thousandths_.load();
        const int now = static_cast<int>(share * 1000);
        if (now <= reported || !counter->thousandths_.compare_exchange_strong(reported, now)) return 0;
        const std::lock_guard one_at_a_time(counter->reporting_);
        counter->report_(share);
        return 0;
    }

    const PassProgress& report_;
    double expected_ = 0;
    std::atomic<std::uint64_t> ticks_{0};
    std::atomic<int> thousandths_{0};
    std::mutex reporting_;
};

// The steps shared out over the given connection and up to three readers beside it, each
// taking the next step when done with one. Only "nothing found" is taken as is: a structure
// found wanting (or not read) sends the given connection through the whole sequential pass,
// which names the problem as it always does; with every structure sound, a key problem is
// named by the given connection's own foreign_key_check after its enforcement.
CheckResult check_side_by_side(Connection& connection, const PassProgress& pages_checked, IndexDamage* index_damage) {
    std::vector<Connection> readers;
    while (readers.size() < kReadersBeside) {
        auto reader = open_reader_beside(connection);
        if (!reader) break;
        readers.push_back(std::move(*reader));
    }
    const auto steps = readers.empty() ? std::nullopt : pass_steps(connection);
    if (!steps) return check_in_sequence(connection, index_damage);

    std::vector<char> clean(steps->size(), 0);  // each written by the one worker that took the step
    std::atomic<std::size_t> next{0};
    PassCounter pass_counter(connection, pages_checked);
    const auto work = [&](Connection& on) {
        const auto counted = pass_counter.counting(on);
        for (std::size_t i = next++; i < steps->size(); i = next++) {
            try {
                clean[i] = step_is_clean(on, (*steps)[i]);
            } catch (...) {  // not clean: the given connection meets the same fault and names it
            }
        }
    };
    std::vector<std::jthread> beside;
    for (Connection& reader : readers) {
        try {
            beside.emplace_back([&work, &reader] { work(reader); });
        } catch (const std::system_error&) {  // no thread to spare: the rest is done here
            break;
        }
    }
    work(connection);
    beside.clear();  // joined
    for (Connection& reader : readers) (void)reader.close();  // a failed close of a reader changes nothing

    bool structures_sound = true;
    bool keys_sound = true;
    bool index_sound = true;
    for (std::size_t i = 0; i < steps->size(); ++i) {
        const PassStep& step = (*steps)[i];
        bool& sound = !step.structure ? keys_sound : (!step.index_table.empty() && index_damage) ? index_sound : structures_sound;
        sound = sound && clean[i];
    }
    if (!structures_sound) return check_in_sequence(connection, index_damage);
    // The index's tables found wanting are named here, as the sequential pass names them.
    for (std::size_t i = 0; !index_sound && i < steps->size(); ++i) {
        const PassStep& step = (*steps)[i];
        if (step.index_table.empty() || clean[i]) continue;
        const auto quick = connection.query_one<std::string>(step.sql);
        if (!quick || *quick != "ok")
            put_down_to_index(index_damage, step.index_table, quick ? *quick : quick.error().message);
    }
    if (auto enforced = check_enforcement(connection); !enforced) return enforced;
    if (keys_sound) return {};
    return check_foreign_keys(connection);
}

template <class Check>
CheckResult on_pooled_connection(ConnectionPool& pool, Check check) {
    auto connection = pool.acquire();
    if (!connection) return failed(DatabaseInitError(connection.error()));
    return check(**connection);  // the pooled handle goes back to the pool when it leaves scope
}

}  // namespace

CheckResult ensure_application_id(Connection& connection, bool may_stamp) {
    const auto id = connection.query_one<std::int64_t>("PRAGMA application_id");
    if (!id) return failed(id.error());
    if (*id == kDatabaseApplicationId) return {};
    if (*id != 0) return failed(DatabaseInitError::foreign_application(kDatabaseApplicationId, *id));
    if (!may_stamp) return failed(DatabaseInitError::not_application_database());
    const std::string stamp = "PRAGMA application_id = " + std::to_string(kDatabaseApplicationId);
    if (auto stamped = connection.execute(stamp); !stamped) return failed(stamped.error());
    return {};
}

CheckResult check_connection_integrity(Connection& connection, IntegrityPass pass, const PassProgress& pages_checked,
                                       IndexDamage* index_damage) {
    const OnePassCache one_pass(connection);
    if (index_damage) *index_damage = {};
    if (pass == IntegrityPass::side_by_side) return check_side_by_side(connection, pages_checked, index_damage);
    return check_in_sequence(connection, index_damage);
}

std::expected<bool, DatabaseInitError> read_migration_history(Connection& connection) {
    const auto exists = connection.query_one<std::int64_t>(
        "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?)", kMigrationLedgerTable);
    if (!exists) return std::unexpected(DatabaseInitError(exists.error()));
    if (*exists != 1) return false;

    const auto rows = connection.query_all<LedgerRow>("SELECT version, checksum, success FROM \"" +
                                                      std::string(kMigrationLedgerTable) + "\" ORDER BY version");
    if (!rows) return std::unexpected(DatabaseInitError(rows.error()));
    const auto& catalogue = migration_catalogue();
    if (rows->size() != catalogue.size()) return false;
    for (std::size_t i = 0; i < rows->size(); ++i) {
        if (!matches((*rows)[i], catalogue[i])) return false;
    }
    return true;
}

CheckResult set_journal_mode_delete(Connection& connection) {
    const auto mode = switch_journal_mode(connection, "PRAGMA journal_mode = DELETE");
    if (!mode) return failed(mode.error());
    if (!equals_ascii_case_insensitive(*mode, "delete")) {
        return failed(DatabaseInitError::migration_switch(
            "SQLite could not make the database self-contained; journal mode is " + *mode));
    }
    return {};
}

CheckResult set_journal_mode_wal(Connection& connection) {
    const auto mode = switch_journal_mode(connection, "PRAGMA journal_mode = WAL");
    if (!mode) return failed(mode.error());
    if (!equals_ascii_case_insensitive(*mode, "wal")) {
        return failed(DatabaseInitError::integrity_check("WAL mode could not be enabled; SQLite reported " + *mode));
    }
    return {};
}

CheckResult checkpoint_and_detach_wal(Connection& connection) {
    const auto busy = connection.query_optional<std::int64_t>("PRAGMA wal_checkpoint(TRUNCATE)");
    if (!busy) return failed(busy.error());
    if (!*busy) return failed(DatabaseInitError::migration_switch("SQLite did not return a WAL checkpoint result"));
    if (**busy != 0) {
        return failed(DatabaseInitError::migration_switch(
            "SQLite could not checkpoint all WAL pages before switching (busy=" + std::to_string(**busy) + ")"));
    }
    return set_journal_mode_delete(connection);
}

CheckResult insert_app_meta(Connection& connection, std::string_view app_version) {
    const std::string database_uuid = base::new_uuid_v7();
    const auto now = checked_unix_ms();
    if (!now) return failed(now.error());
    const auto inserted = connection.execute(
        "INSERT INTO app_meta (singleton_id, database_uuid, created_by_app_version, created_at_ms) "
        "VALUES (1, ?, ?, ?) ON CONFLICT(singleton_id) DO NOTHING",
        database_uuid, app_version, *now);
    if (!inserted) return failed(inserted.error());
    return {};
}

CheckResult check_pool_application_id(ConnectionPool& pool, bool may_stamp) {
    return on_pooled_connection(pool, [&](Connection& c) { return ensure_application_id(c, may_stamp); });
}

CheckResult enable_pool_wal_mode(ConnectionPool& pool) {
    return on_pooled_connection(pool, [](Connection& c) { return set_journal_mode_wal(c); });
}

CheckResult verify_database_integrity(ConnectionPool& pool, IndexDamage* index_damage) {
    return on_pooled_connection(pool, [index_damage](Connection& c) {
        return check_connection_integrity(c, IntegrityPass::side_by_side, {}, index_damage);
    });
}

}  // namespace kevrano::db
