#include "db/initialize.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "db/checks.hpp"
#include "db/migrations.hpp"
#include "db/pool.hpp"
#include "db/safe_upgrade.hpp"
#include "db/search_index_schema.hpp"
#include "platform/safe_files.hpp"
#include "sqlite3.h"

namespace kevrano::db {

namespace fs = std::filesystem;

namespace {

using InitResult = std::expected<InitializedDatabase, DatabaseInitError>;

CheckResult failed(DatabaseInitError error) { return std::unexpected(std::move(error)); }

// True when the file exists with content; a missing or empty file is a new database.
std::expected<bool, DatabaseInitError> has_content(const fs::path& file) {
    const auto info = platform::inspect_target(file);
    if (info) return info->size > 0;
    if (info.error() == std::errc::no_such_file_or_directory) return false;
    return std::unexpected(
        DatabaseInitError::filesystem("could not read " + file.string() + ": " + info.error().message()));
}

constexpr std::string_view kCandidatePrefix = ".kevrano-migration-";
constexpr std::string_view kDatabaseSuffix = ".sqlite3";

// Candidates of upgrades that never finished, by name (their journals and WALs left out).
std::vector<fs::path> leftover_candidates(const fs::path& database_dir) {
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(database_dir, error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(kCandidatePrefix) && name.ends_with(kDatabaseSuffix)) found.push_back(entry.path());
    }
    return found;
}

// A live file missing beside the candidate of an interrupted switch: the candidate's
// pre-migration backup of the same token is the previous database, and it goes back on
// the live name. Without that backup nothing is created, so an empty bank never takes the
// place of a lost one.
CheckResult recover_interrupted_switch(const DataRootPaths& paths, platform::FileOps& files) {
    const auto candidates = leftover_candidates(paths.database_dir);
    if (candidates.empty()) return {};
    const fs::path& candidate = candidates.front();
    const std::string name = candidate.filename().string();
    const std::string token =
        name.substr(kCandidatePrefix.size(), name.size() - kCandidatePrefix.size() - kDatabaseSuffix.size());
    const fs::path backup = paths.backup_dir / ("kevrano-pre-migration-" + token + std::string(kDatabaseSuffix));
    if (candidates.size() != 1 || !files.entry_exists(backup)) {
        return failed(DatabaseInitError::migration_switch(
            "the database file is missing and an interrupted upgrade left " + candidate.string() +
            " without its pre-migration backup; no new database was created"));
    }
    if (auto restored = platform::move_file_write_through(files, backup, paths.database_file); !restored) {
        return failed(DatabaseInitError::filesystem(restored.error().message));
    }
    return remove_database_files(files, candidate);
}

// What the first check of an existing file saw, taken before it ran: the file's identity, size
// and modification time, and the data version of the connection that checked it, which stays
// open until the pool's own checks are done so that it notices any commit in between.
struct FileState {
    platform::EntryInfo file;
    std::int64_t data_version = 0;
};
struct CheckedFile {
    Connection connection;
    FileState before;
};

std::expected<std::int64_t, DatabaseInitError> read_data_version(Connection& connection) {
    auto version = connection.query_one<std::int64_t>("PRAGMA data_version");
    if (!version) return std::unexpected(DatabaseInitError(version.error()));
    return *version;
}

// True only when nothing can have changed the file since the first check began.
bool unchanged_since(CheckedFile& checked, const fs::path& file) {
    const auto now = platform::inspect_target(file);
    if (!now || !platform::same_file_version(*now, checked.before.file)) return false;
    const auto version = read_data_version(checked.connection);
    return version && *version == checked.before.data_version;
}

// What the checks before the pool found: a current file with what its check saw, or the
// upgraded file's state as the pass that stands for it saw it; each may be unknown.
struct ExistingChecked {
    std::optional<CheckedFile> current;
    std::optional<platform::EntryInfo> upgraded;
    IndexDamage index_damage;  // found by the pass that stands for the file's
};
using CheckedExisting = std::expected<ExistingChecked, DatabaseInitError>;

// The existing file is checked on one connection before anything else touches it. A file
// whose migrations are not current is upgraded through a candidate copy, whose pass checks
// the same pages, so it gets no pass of its own first. A ledger that cannot be read is most
// likely damage: the pass names it. The checking connection never checkpoints on close: a
// WAL that does not belong to the file (a stray copy) must not be written into a database
// that the checks refuse.
CheckedExisting check_existing(const DataRootPaths& paths, std::string_view app_version, platform::FileOps& files,
                               const UpgradeProgressSink& progress) {
    auto connection = open_database_connection(paths.database_file, false);
    if (!connection) return std::unexpected(connection.error());
    if (const int code = sqlite3_db_config(connection->raw(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        code != SQLITE_OK) {
        return std::unexpected(DatabaseInitError::database(sqlite3_errstr(code)));
    }
    ExistingChecked outcome;
    const auto pass = [&] {
        return check_connection_integrity(*connection, IntegrityPass::side_by_side, {}, &outcome.index_damage);
    };
    std::optional<FileState> before;
    std::expected<bool, DatabaseInitError> current = false;
    if (auto checked = run_in_order([&] { return ensure_application_id(*connection, false); },
                                    [&]() -> CheckResult {
                                        current = read_migration_history(*connection);
                                        if (current) return {};
                                        if (auto sound = pass(); !sound) return sound;
                                        return failed(current.error());
                                    });
        !checked) {
        return std::unexpected(checked.error());
    }
    if (!*current) {
        if (auto upgraded =
                run_safe_upgrade(std::move(*connection), paths, app_version, files, &outcome.upgraded, progress);
            !upgraded) {
            return std::unexpected(upgraded.error());
        }
        return outcome;
    }
    // Unreadable now: the outcome is simply not reused.
    const auto file = platform::inspect_target(paths.database_file);
    const auto version = read_data_version(*connection);
    if (file && version) before = FileState{*file, *version};
    if (auto sound = pass(); !sound) return std::unexpected(sound.error());
    if (!before) {
        if (auto closed = connection->close(); !closed) return std::unexpected(DatabaseInitError(closed.error()));
        return outcome;
    }
    outcome.current = CheckedFile{std::move(*connection), *before};
    return outcome;
}

CheckResult migrate_new(ConnectionPool& pool, std::string_view app_version) {
    return run_in_order([&] { return check_pool_application_id(pool, true); },
                        [&] { return enable_pool_wal_mode(pool); },
                        [&]() -> CheckResult {
                            auto connection = pool.acquire();
                            if (!connection) return failed(DatabaseInitError::migration(connection.error().message));
                            return apply_migrations(**connection);
                        },
                        [&]() -> CheckResult {
                            auto connection = pool.acquire();
                            if (!connection) return failed(connection.error());
                            return insert_app_meta(**connection, app_version);
                        },
                        [&] { return verify_database_integrity(pool); });
}

// The pool's checks of an existing file; the integrity pass is the earlier check's outcome
// when the file is provably the one that check read. An upgraded file is compared before
// the switch to WAL, which rewrites its header.
CheckResult recheck_existing(ConnectionPool& pool, ExistingChecked& earlier) {
    bool upgraded_unchanged = false;
    return run_in_order([&] { return check_pool_application_id(pool, false); },
                        [&]() -> CheckResult {
                            auto connection = pool.acquire();
                            if (!connection) return failed(connection.error());
                            const auto current = read_migration_history(**connection);
                            if (!current) return failed(current.error());
                            if (*current) return {};
                            return failed(DatabaseInitError::migration_switch(
                                "the live database is still pending a migration after the safe upgrade stage"));
                        },
                        [&]() -> CheckResult {
                            const auto now = platform::inspect_target(pool.file());
                            upgraded_unchanged =
                                earlier.upgraded && now && platform::same_file_version(*now, *earlier.upgraded);
                            return enable_pool_wal_mode(pool);
                        },
                        [&]() -> CheckResult {
                            if (upgraded_unchanged) return {};
                            if (earlier.current && unchanged_since(*earlier.current, pool.file())) return {};
                            return verify_database_integrity(pool, &earlier.index_damage);
                        },
                        [&]() -> CheckResult {
                            if (!earlier.current) return {};
                            auto closed = earlier.current->connection.close();
                            earlier.current.reset();
                            if (!closed) return failed(closed.error());
                            return {};
                        });
}

// The keyword index's objects compared with what the migrations make, and the index made anew
// for its rebuild when one of them or one of its tables' pages was found wanting: the index is
// derived from the questions and never keeps the bank from opening.
CheckResult settle_search_index_objects(ConnectionPool& pool, const IndexDamage& damage) {
    auto connection = pool.acquire();
    if (!connection) return failed(connection.error());
    Connection& c = **connection;
    auto transaction = Transaction::begin(c, Transaction::Mode::immediate);
    if (!transaction) return failed(transaction.error());
    const auto repaired = restore_search_index_objects(c);
    if (!repaired) return failed(repaired.error());
    if (!repaired->index && !damage.found() && !repaired->change_marks) return {};
    if (repaired->index || damage.found()) {
        const std::string reason = damage.found() ? damage.complaint : "the index's schema differs from its migrations";
        if (auto remade = remake_search_index_for_rebuild(c, reason, damage.tables); !remade) return failed(remade.error());
    }
    if (auto committed = transaction->commit(); !committed) return failed(committed.error());
    return {};
}

}  // namespace

InitResult initialize_database(fs::path root, std::string_view app_version, platform::FileOps& files,
                               const UpgradeProgressSink& upgrade_progress) {
    DataRootPaths paths = data_root_layout(std::move(root));
    auto existing = has_content(paths.database_file);
    if (!existing) return std::unexpected(existing.error());
    if (auto created = create_data_root_folders(paths); !created) return std::unexpected(created.error());
    if (!*existing) {
        if (auto recovered = recover_interrupted_switch(paths, files); !recovered) {
            return std::unexpected(recovered.error());
        }
        existing = has_content(paths.database_file);
        if (!existing) return std::unexpected(existing.error());
    }
    ExistingChecked first_check;
    if (*existing) {
        auto checked = check_existing(paths, app_version, files, upgrade_progress);
        if (!checked) return std::unexpected(checked.error());
        first_check = std::move(*checked);
    }

    auto pool = ConnectionPool::open(paths.database_file);
    if (!pool) return std::unexpected(pool.error());
    auto ready = *existing ? recheck_existing(**pool, first_check) : migrate_new(**pool, app_version);
    first_check.current.reset();
    if (ready) ready = settle_search_index_objects(**pool, first_check.index_damage);
    if (!ready) {
        (*pool)->close();  // a caller that retries at once must find no connection of this attempt
        return std::unexpected(ready.error());
    }
    return InitializedDatabase{std::move(paths), std::move(*pool)};
}

}  // namespace kevrano::db
