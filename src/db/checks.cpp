#include "db/checks.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>

#include "base/ids.hpp"
#include "db/data_root.hpp"
#include "db/migrations.hpp"
#include "db/pool.hpp"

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

CheckResult check_connection_integrity(Connection& connection) {
    const auto quick = connection.query_one<std::string>("PRAGMA quick_check");
    if (!quick) return failed(quick.error());
    if (*quick != "ok") return failed(DatabaseInitError::integrity_check(*quick));

    const auto enforced = connection.query_one<std::int64_t>("PRAGMA foreign_keys");
    if (!enforced) return failed(enforced.error());
    if (*enforced != 1) return failed(DatabaseInitError::integrity_check("foreign-key enforcement is disabled"));

    struct Violation {
        std::string table;
        std::string parent;
        static constexpr auto columns() {
            return std::tuple{column("table", &Violation::table), column("parent", &Violation::parent)};
        }
    };
    const auto violation = connection.query_optional<Violation>("PRAGMA foreign_key_check");
    if (!violation) return failed(violation.error());
    if (*violation) {
        return failed(DatabaseInitError::integrity_check("foreign-key violation in " + (*violation)->table +
                                                         ", expected parent " + (*violation)->parent));
    }
    return {};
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

CheckResult verify_database_integrity(ConnectionPool& pool) {
    return on_pooled_connection(pool, [](Connection& c) { return check_connection_integrity(c); });
}

}  // namespace kevrano::db
