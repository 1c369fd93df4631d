/*
 * Runs a candidate database through a chain of checks that stops at the first failure, each with
 * its own RestoreFault. The file entry is inspected before SQLite opens it, then run_checks
 * queries one read-only connection, which is closed before any verdict is returned. The trigger
 * check compares the candidate with a reference made by running this build's migrations in memory.
 * Those references are shared by all threads of the process behind a mutex.
 */
#include "restore/candidate/database_checks.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/ids.hpp"
#include "db/checks.hpp"
#include "db/migrations.hpp"
#include "db/sqlite.hpp"
#include "platform/safe_files.hpp"

namespace kevrano::restore {

namespace fs = std::filesystem;

namespace {

// name -> CREATE TRIGGER text, as sqlite_master keeps it.
using TriggerSet = std::map<std::string, std::string>;

std::unexpected<RestoreError> database_error(const db::SqlError& error) {
    return restore_failure(RestoreFault::database_error, "本地数据库操作失败：" + error.message);
}

struct TriggerRow {
    std::string name;
    // SQLite allows NULL in this column of sqlite_master; read_triggers turns it into an empty
    // body.
    std::optional<std::string> sql;

    static constexpr auto columns() {
        return std::tuple{db::column("name", &TriggerRow::name), db::column("sql", &TriggerRow::sql)};
    }
};

db::SqlResult<TriggerSet> read_triggers(db::Connection& connection) {
    auto rows = connection.query_all<TriggerRow>("SELECT name, sql FROM sqlite_master WHERE type = 'trigger' ORDER BY name");
    if (!rows) return std::unexpected(rows.error());
    TriggerSet triggers;
    for (auto& row : *rows) triggers.insert_or_assign(std::move(row.name), row.sql.value_or(""));
    return triggers;
}

// The triggers the embedded migrations leave at `version`, built once per version in memory.
std::optional<TriggerSet> reference_triggers(std::int64_t version) {
    static std::mutex guard;
    static std::map<std::int64_t, std::optional<TriggerSet>> built;
    // Held during the build too, so two threads asking for the same version do not both run the
    // migrations. The result is returned by value and stays usable after the lock is gone.
    std::lock_guard lock(guard);
    if (auto found = built.find(version); found != built.end()) return found->second;
    std::optional<TriggerSet> reference;
    // Versions outside 0 to kLatestSchemaVersion have no reference and yield an empty optional.
    if (version >= 0 && version <= db::kLatestSchemaVersion) {
        auto memory = db::Connection::open(":memory:", {.create_if_missing = true});
        if (memory && db::apply_migrations(*memory, version)) {
            if (auto triggers = read_triggers(*memory)) reference = std::move(*triggers);
        }
    }
    built.emplace(version, reference);
    return reference;
}

bool same_names(const TriggerSet& a, const TriggerSet& b) {
    // Both maps are sorted by name, so a pairwise walk is enough; sets of different size are
    // unequal.
    return std::ranges::equal(a, b, [](const auto& x, const auto& y) { return x.first == y.first; });
}

RestoreResult<void> run_checks(db::Connection& connection, std::string_view expected_uuid, std::int64_t expected_version,
                               bool demand_current) {
    // Asked first, so that another program's database is reported as foreign and not as one with
    // missing tables.
    auto application_id = connection.query_one<std::int64_t>("PRAGMA application_id");
    if (!application_id) return database_error(application_id.error());
    if (*application_id != db::kDatabaseApplicationId) {
        return restore_failure(RestoreFault::database_application_id_invalid, "备份中的数据库不是本软件创建的题库文件。");
    }
    // quick_check leaves out the comparison of index content with the tables that integrity_check
    // would make, which keeps it fast on large files.
    auto verdict = connection.query_one<std::string>("PRAGMA quick_check");
    if (!verdict) return database_error(verdict.error());
    if (*verdict != "ok") {
        return restore_failure(RestoreFault::database_integrity_failed, "备份数据库完整性检查失败：" + *verdict);
    }
    auto violations = connection.query_one<std::int64_t>("SELECT COUNT(*) FROM pragma_foreign_key_check");
    if (!violations) return database_error(violations.error());
    if (*violations != 0) {
        return restore_failure(RestoreFault::database_foreign_key_failed,
                               "备份数据库包含 " + std::to_string(*violations) + " 条无效关联。");
    }
    // Only successful entries count: with 1 and 2 applied and 3 failed the version is 2, and an
    // empty ledger gives 0. If the table is missing the query fails, which is reported as invalid
    // migrations and not as a general database error.
    auto version = connection.query_one<std::int64_t>(
        "SELECT COALESCE(MAX(version), 0) FROM schema_migrations WHERE success = 1");
    if (!version) {
        return restore_failure(RestoreFault::database_migrations_invalid,
                               "无法读取备份数据库的迁移记录：" + version.error().message);
    }
    // With 5 recorded, 5 expected and 7 the latest, the file passes unless demand_current is set.
    if (*version != expected_version || (demand_current && *version != db::kLatestSchemaVersion)) {
        return restore_failure(RestoreFault::database_schema_mismatch, "备份清单、数据库迁移记录与当前软件支持版本不一致。");
    }
    auto identity = connection.query_one<std::string>("SELECT database_uuid FROM app_meta WHERE singleton_id = 1");
    if (!identity) {
        return restore_failure(RestoreFault::database_identity_invalid, "无法读取备份数据库身份：" + identity.error().message);
    }
    // Agreement alone is not enough: the same malformed text in the manifest and the database is
    // refused as well.
    if (*identity != expected_uuid || !base::parse_uuid(*identity)) {
        return restore_failure(RestoreFault::database_identity_mismatch, "备份数据库身份无效或与归档清单不一致。");
    }
    auto triggers = read_triggers(connection);
    if (!triggers) return database_error(triggers.error());
    // A trigger of the right name can still run foreign SQL on every later write: the bodies
    // must be the ones this build's migrations create. A newer schema than this build knows
    // is only compared by name; the caller refuses it right afterwards.
    const bool known = *version <= db::kLatestSchemaVersion ? *triggers == reference_triggers(*version)
                                                             : same_names(*triggers, *reference_triggers(db::kLatestSchemaVersion));
    // An empty optional equals no set, so a version without a reference is refused here. An added,
    // missing or altered trigger fails the same comparison.
    if (!known) {
        return restore_failure(RestoreFault::database_trigger_rejected, "备份数据库包含当前软件未定义的触发器，已拒绝恢复。");
    }
    return {};
}

}  // namespace

db::SqlResult<db::Connection> open_candidate_connection(const fs::path& database_file) {
    auto connection = db::Connection::open(database_file, {.read_only = true, .untrusted = true});
    if (!connection) return connection;
    // SQLite keeps this setting per connection and not in the file, so it has to be set after each
    // open.
    if (auto fk = connection->execute("PRAGMA foreign_keys = ON"); !fk) return std::unexpected(fk.error());
    if (auto busy = connection->set_busy_timeout(std::chrono::seconds(5)); !busy) return std::unexpected(busy.error());
    return connection;
}

RestoreResult<void> validate_candidate_database(const fs::path& database_file, std::string_view expected_database_uuid,
                                                std::int64_t expected_schema_version, bool demand_current_schema) {
    auto entry = platform::inspect_entry(database_file);
    if (!entry) {
        return restore_failure(RestoreFault::database_file_missing, "备份中的数据库文件无法读取：" + error_text(entry.error()));
    }
    // inspect_entry does not follow links, so a link to a good database is refused too. Size 0
    // needs its own test because SQLite opens an empty file as a valid empty database.
    if (entry->kind != platform::EntryKind::regular || entry->size == 0) {
        return restore_failure(RestoreFault::database_file_invalid, "备份中的数据库必须是真实且非空的普通文件。");
    }
    auto connection = open_candidate_connection(database_file);
    if (!connection) {
        return restore_failure(RestoreFault::database_open_failed, "备份数据库无法只读打开：" + connection.error().message);
    }
    auto checked = run_checks(*connection, expected_database_uuid, expected_schema_version, demand_current_schema);
    // Closed before the verdict is looked at, so a failed check releases the file as well. When
    // both fail, the check's error is the one reported.
    auto closed = connection->close();
    if (!checked) return checked;
    if (!closed) {
        return restore_failure(RestoreFault::database_close_failed, "无法安全关闭恢复候选数据库：" + closed.error().message);
    }
    return {};
}

}  // namespace kevrano::restore
