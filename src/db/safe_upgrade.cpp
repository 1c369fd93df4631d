#include "db/safe_upgrade.hpp"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>
#include <utility>

#include "db/checks.hpp"
#include "db/migrations.hpp"
#include "db/pool.hpp"
#include "db/search_index_schema.hpp"
#include "platform/safe_files.hpp"

namespace kevrano::db {

namespace fs = std::filesystem;

namespace {

UpgradeResult failed(DatabaseInitError error) { return std::unexpected(std::move(error)); }

template <class T>
UpgradeResult sql_step(const SqlResult<T>& result) {
    if (!result) return failed(result.error());
    return {};
}

UpgradeResult file_step(const platform::FileResult& result) {
    if (!result) return failed(DatabaseInitError::filesystem(result.error().message));
    return {};
}

platform::FileResult not_found(std::string message) {
    return std::unexpected(
        platform::FileError{std::make_error_code(std::errc::no_such_file_or_directory), std::move(message)});
}

UpgradeResult close_connection(Connection& connection) { return sql_step(connection.close()); }

// From here until the connection closes no other connection or process can read or
// write the live file.
UpgradeResult lock_exclusively(Connection& live) {
    const auto mode = live.query_one<std::string>("PRAGMA locking_mode = EXCLUSIVE");
    if (!mode) return failed(mode.error());
    std::string lower = *mode;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower != "exclusive") {
        return failed(
            DatabaseInitError::migration_switch("SQLite did not grant exclusive locking mode; it reported " + *mode));
    }
    return run_in_order([&] { return sql_step(live.execute("BEGIN EXCLUSIVE")); },
                        [&] { return sql_step(live.execute("COMMIT")); });
}

UpgradeResult require_fresh_work_paths(platform::FileOps& files, const MigrationWorkPaths& work) {
    for (const fs::path* path : {&work.candidate, &work.pre_migration_backup, &work.failed_migration_backup}) {
        if (files.entry_exists(*path)) {
            return failed(
                DatabaseInitError::migration_switch("a unique migration working path unexpectedly already exists"));
        }
    }
    return {};
}

std::uint64_t size_or_zero(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? 0 : size;
}

UpgradeResult read_failed(const fs::path& path, std::error_code code) {
    return failed(DatabaseInitError::filesystem("could not read " + path.string() + ": " + code.message()));
}

// A byte copy of the live database and of its write-ahead log, when it has one: under the
// exclusive lock every commit is in these two files and nothing writes them. The database
// file's descriptor goes to `held`, which the caller keeps open until the live connection has
// closed: closing a descriptor of the file drops every lock this process holds on it. The copy
// is flushed once migrated, before the switch; until then a crash leaves only a work file.
UpgradeResult copy_live(platform::FileOps& files, const fs::path& live_path, const fs::path& candidate,
                        platform::Descriptor& held, UpgradeReporter& progress) {
    auto database = files.open_for_reading(live_path);
    if (!database) return read_failed(live_path, database.error());
    held = std::move(*database);
    const fs::path wal = fs::path(live_path).concat("-wal");
    progress.at(UpgradeStage::copying);
    const double total = static_cast<double>(size_or_zero(live_path) + size_or_zero(wal));
    std::uint64_t before = 0;
    platform::CopyProgress copied;
    if (progress.listened() && total > 0) {
        copied = [&](std::uint64_t bytes) { progress.at(UpgradeStage::copying, (before + bytes) / total); };
    }
    if (auto made = file_step(platform::copy_to_new_file(files, held.get(), candidate, copied)); !made) return made;
    if (!files.entry_exists(wal)) return {};
    before = size_or_zero(live_path);
    auto log = files.open_for_reading(wal);
    if (!log) return read_failed(wal, log.error());
    return file_step(platform::copy_to_new_file(files, log->get(), fs::path(candidate).concat("-wal"), copied));
}

// The live file is checked through its copy: the candidate's own pass after migrating reads the
// same pages. When anything up to that pass fails, the live file's own pass (under the lock)
// tells whether the live file is damaged, and then that is the failure.
// Damage of the keyword index alone is not the live file's failure: the index is made anew.
UpgradeResult named_by_live_pass(UpgradeResult result, Connection& live) {
    if (result) return result;
    IndexDamage index_only;
    if (auto sound = check_connection_integrity(live, IntegrityPass::sequential, {}, &index_only); !sound) return sound;
    return result;
}

// The candidate's keyword index found damaged by its pass is made anew, empty and marked for the
// rebuild the start runs after the first list, as a start does with a current file's: the index
// is derived from the questions and never stops the upgrade.
UpgradeResult leave_damaged_index_out(Connection& candidate, const IndexDamage& damage) {
    if (!damage.found()) return {};
    auto transaction = Transaction::begin(candidate, Transaction::Mode::immediate);
    if (!transaction) return failed(transaction.error());
    if (auto remade = remake_search_index_for_rebuild(candidate, damage.complaint, damage.tables); !remade)
        return failed(remade.error());
    return sql_step(transaction->commit());
}

// The caller removes the candidate when any of these fails.
UpgradeResult make_migrated_candidate(Connection& live, const fs::path& live_path, const fs::path& candidate,
                                      std::string_view app_version, platform::FileOps& files,
                                      platform::Descriptor& held, UpgradeReporter& progress) {
    auto made = run_in_order([&] { return copy_live(files, live_path, candidate, held, progress); },
                             [&] { return migrate_upgrade_candidate(candidate, app_version, files, &progress); });
    if (auto named = named_by_live_pass(std::move(made), live); !named) return named;
    // The previous file becomes the pre-migration backup, so it must hold every page itself.
    return checkpoint_and_detach_wal(live);
}

// The switched file must pass the start-up checks before it counts as live; the connection
// is closed again so that nothing holds the file afterwards. Its integrity pass is the
// candidate's when it is provably the file that pass read (only its journal mode changed since).
// `checked` becomes the file's state as the pass that stands for it saw it.
UpgradeResult validate_switched(const fs::path& live_path, const fs::path& pre_migration, platform::FileOps& files,
                                std::optional<platform::EntryInfo>& checked) {
    const auto integrity = [&](Connection& connection) -> UpgradeResult {
        const auto now = platform::inspect_target(live_path);
        if (checked && now && platform::same_file_version(*now, *checked)) return {};
        checked.reset();
        if (auto sound = check_connection_integrity(connection, IntegrityPass::side_by_side); !sound) return sound;
        if (now) checked = *now;
        return {};
    };
    return run_in_order([&] { return file_step(platform::sync_file_to_disk(files, live_path)); },
                        [&] { return file_step(platform::sync_file_to_disk(files, pre_migration)); },
                        [&]() -> UpgradeResult {
                            auto connection = open_database_connection(live_path, false);
                            if (!connection) return failed(connection.error());
                            return run_in_order(
                                [&] { return ensure_application_id(*connection, false); },
                                [&] { return integrity(*connection); },
                                [&]() -> UpgradeResult {
                                    const auto current = read_migration_history(*connection);
                                    if (!current) return failed(current.error());
                                    if (*current) return {};
                                    return failed(DatabaseInitError::integrity_check(
                                        "the switched database schema does not match the application"));
                                },
                                [&] { return close_connection(*connection); });
                        });
}

UpgradeResult replacement_failed(platform::FileOps& files, const fs::path& live_path, const MigrationWorkPaths& work,
                                 const platform::FileError& replacement) {
    const auto recovered =
        restore_pre_migration_backup(files, live_path, work.pre_migration_backup, work.failed_migration_backup);
    if (recovered) {
        return failed(DatabaseInitError::migration_switch(
            "atomic replacement failed; the original database remains active: " + replacement.message));
    }
    return failed(DatabaseInitError::migration_switch(
        "atomic replacement failed (" + replacement.message + "); automatic recovery also failed (" +
        recovered.error().message + "). The pre-migration database is retained at " +
        work.pre_migration_backup.string()));
}

UpgradeResult validation_failed(platform::FileOps& files, const fs::path& live_path, const MigrationWorkPaths& work,
                                const DatabaseInitError& reason) {
    const std::string cause =
        "the switched database failed final validation (" + describe_database_initialization_error(reason);
    const auto rolled_back =
        rollback_to_pre_migration_backup(files, live_path, work.pre_migration_backup, work.failed_migration_backup);
    if (rolled_back) {
        return failed(DatabaseInitError::migration_switch(cause + "); the original database was restored"));
    }
    return failed(DatabaseInitError::migration_switch(
        cause + ") and automatic rollback failed (" + rolled_back.error().message +
        "). The original database is retained at " + work.pre_migration_backup.string()));
}

// Reopened after the WAL switch to checkpoint and leave WAL again: the candidate must be
// complete in its one file before it replaces the live database.
UpgradeResult detach_candidate(const fs::path& candidate, platform::FileOps& files) {
    auto connection = open_database_connection(candidate, false);
    if (!connection) return failed(connection.error());
    return run_in_order([&] { return checkpoint_and_detach_wal(*connection); },
                        [&] { return close_connection(*connection); },
                        [&] { return file_step(platform::sync_file_to_disk(files, candidate)); });
}

// A copy without a ledger (a new database whose first opening stopped after the stamp)
// is at version 0: there is nothing for the preflight to prepare, and the runner builds
// the ledger and the whole schema.
UpgradeResult prepare_unless_version_zero(Connection& connection) {
    const auto version = schema_version(connection);
    if (!version) return failed(version.error());
    if (*version == 0) return {};
    return prepare_legacy_question_types(connection);
}

// SQLite's text for SQLITE_FULL, and the system's for a full disk or quota.
bool is_disk_full(const DatabaseInitError& error) {
    for (const std::string& text :
         {std::string("database or disk is full"), std::error_code(ENOSPC, std::generic_category()).message(),
          std::error_code(EDQUOT, std::generic_category()).message()})
        if (error.detail.find(text) != std::string::npos) return true;
    return false;
}

std::uint64_t whole_mib(std::uint64_t bytes) { return (bytes + (1u << 20) - 1) >> 20; }

// The candidate is a whole copy of the database and its migration journals up to another, so
// the folder needs about twice the database's size; the live file is never touched before.
UpgradeResult short_of_room(UpgradeResult result, const DataRootPaths& paths) {
    if (result || !is_disk_full(result.error())) return result;
    const std::uint64_t database =
        size_or_zero(paths.database_file) + size_or_zero(fs::path(paths.database_file).concat("-wal"));
    const std::uint64_t needed = whole_mib(2 * database) + 1;
    std::error_code error;
    const auto space = fs::space(paths.database_dir, error);
    const std::string available =
        error ? std::string() : "，现在只有约 " + std::to_string(space.available >> 20) + " MB";
    return failed(DatabaseInitError::migration_switch(
        "磁盘空间不足，题库数据库没有升级：升级需要数据库所在磁盘至少有约 " + std::to_string(needed) + " MB 可用空间" +
        available + "。请清理磁盘空间后重新打开软件；题库保持原样，没有任何改动。（" +
        describe_database_initialization_error(result.error()) + "）"));
}

}  // namespace

UpgradeResult migrate_upgrade_candidate(const fs::path& candidate, std::string_view app_version,
                                        platform::FileOps& files, UpgradeReporter* reporter) {
    UpgradeReporter silent;
    UpgradeReporter& progress = reporter != nullptr ? *reporter : silent;
    progress.at(UpgradeStage::migrating);
    const PassProgress pages_checked = [&](double share) { progress.at(UpgradeStage::checking, share); };
    auto opened = open_database_connection(candidate, false);
    if (!opened) return failed(opened.error());
    Connection& connection = *opened;
    IndexDamage index_damage;
    const auto migrated = run_in_order(
        [&] { return ensure_application_id(connection, false); }, [&] { return set_journal_mode_delete(connection); },
        [&] { return prepare_unless_version_zero(connection); },
        // The pass below checks every foreign key once, after the last migration.
        [&] {
            return apply_migrations(connection, std::nullopt, SearchIndexRebuild::after_start,
                                    ForeignKeyCheck::by_caller);
        },
        [&] { return insert_app_meta(connection, app_version); },
        [&] {
            progress.at(UpgradeStage::checking);
            return check_connection_integrity(connection, IntegrityPass::side_by_side,
                                              progress.listened() ? pages_checked : PassProgress{}, &index_damage);
        },
        [&] { return leave_damaged_index_out(connection, index_damage); },
        [&]() -> UpgradeResult {
            const auto current = read_migration_history(connection);
            if (!current) return failed(current.error());
            if (*current) return {};
            return failed(
                DatabaseInitError::integrity_check("the migration candidate did not reach the expected schema"));
        },
        [&] { return set_journal_mode_wal(connection); }, [&] { return close_connection(connection); });
    if (!migrated) return migrated;
    progress.at(UpgradeStage::switching);
    return detach_candidate(candidate, files);
}

namespace {

UpgradeResult upgrade_live(Connection live, const DataRootPaths& paths, std::string_view app_version,
                           platform::FileOps& files, std::optional<platform::EntryInfo>* switched_state,
                           UpgradeReporter& progress) {
    if (auto locked = lock_exclusively(live); !locked) return locked;
    const auto work = migration_work_paths(paths);
    if (!work) return failed(work.error());
    if (auto fresh = require_fresh_work_paths(files, *work); !fresh) return fresh;

    const fs::path& live_path = paths.database_file;
    platform::Descriptor held;
    if (auto made = make_migrated_candidate(live, live_path, work->candidate, app_version, files, held, progress);
        !made) {
        (void)live.close();                                   // before `held` lets go of the locks
        (void)remove_database_files(files, work->candidate);  // the step's own failure is what counts
        return short_of_room(std::move(made), paths);
    }
    // Closing releases the exclusive lock; no connection to the live file may be open during the switch.
    auto ready = run_in_order([&] { return close_connection(live); },
                              [&] { return file_step(platform::sync_file_to_disk(files, work->candidate)); });
    held.reset();
    if (!ready) return short_of_room(std::move(ready), paths);
    progress.at(UpgradeStage::switching, 0.5);

    std::optional<platform::EntryInfo> checked;
    if (auto candidate = platform::inspect_target(work->candidate)) checked = *candidate;
    if (auto switched =
            platform::replace_file_keeping_backup(files, live_path, work->candidate, work->pre_migration_backup);
        !switched) {
        return replacement_failed(files, live_path, *work, switched.error());
    }
    progress.at(UpgradeStage::switching, 0.7);
    if (auto valid = validate_switched(live_path, work->pre_migration_backup, files, checked); !valid) {
        return validation_failed(files, live_path, *work, valid.error());
    }
    if (switched_state != nullptr) *switched_state = checked;
    return {};
}

}  // namespace

UpgradeResult run_safe_upgrade(Connection live, const DataRootPaths& paths, std::string_view app_version,
                               platform::FileOps& files, std::optional<platform::EntryInfo>* switched_state,
                               const UpgradeProgressSink& progress) {
    UpgradeReporter reporter(progress);
    auto upgraded = upgrade_live(std::move(live), paths, app_version, files, switched_state, reporter);
    reporter.done();
    return upgraded;
}

UpgradeResult remove_database_files(platform::FileOps& files, const fs::path& file) {
    UpgradeResult outcome;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        const fs::path side = fs::path(file).concat(suffix);
        if (auto removed = file_step(platform::remove_file_if_present(files, side)); !removed && outcome) {
            outcome = removed;
        }
    }
    return outcome;
}

platform::FileResult rollback_to_pre_migration_backup(platform::FileOps& files, const fs::path& live,
                                                      const fs::path& pre_migration, const fs::path& failed_migration) {
    if (!files.entry_exists(pre_migration)) {
        return not_found("the pre-migration backup is missing: " + pre_migration.string());
    }
    // The replacement flushes the restored file and both folders.
    return platform::replace_file_keeping_backup(files, live, pre_migration, failed_migration);
}

platform::FileResult restore_pre_migration_backup(platform::FileOps& files, const fs::path& live,
                                                  const fs::path& pre_migration, const fs::path& failed_migration) {
    const bool has_live = files.entry_exists(live);
    if (!files.entry_exists(pre_migration)) {
        if (has_live) return {};
        return not_found("neither the active database nor its pre-migration backup exists");
    }
    if (!has_live) return platform::move_file_write_through(files, pre_migration, live);
    return rollback_to_pre_migration_backup(files, live, pre_migration, failed_migration);
}

}  // namespace kevrano::db
