#pragma once
// Bringing an existing database up to the current schema without migrating it in place:
// under SQLite's exclusive lock the live file is copied to a candidate beside it, the
// candidate is migrated and checked, and one atomic replacement switches it in while the
// previous file stays in the backup folder. The live name holds the previous database
// until the switch and the migrated one after it; when anything after the switch fails
// the previous file is put back.
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "db/data_root.hpp"
#include "db/errors.hpp"
#include "db/sqlite.hpp"
#include "db/upgrade_progress.hpp"
#include "platform/file_replace.hpp"
#include "platform/safe_files.hpp"

namespace kevrano::db {

using UpgradeResult = std::expected<void, DatabaseInitError>;

// Takes over `live`, a connection to paths.database_file that has passed the identity check
// and whose ledger is not current, and closes it on every path. The live file's integrity is
// checked through its copy, the candidate, and by a pass of its own when the candidate fails;
// damage of the keyword index alone stops neither (the candidate's index is made anew).
// On success the live file is at the current schema, no connection to it is open, its
// previous content stays as backup/kevrano-pre-migration-<token>.sqlite3, and
// `switched_state` (when given) receives the switched file's state as its integrity pass saw
// it (none when that cannot be told), so that the next check of the same file can rely on it.
// `progress` hears how far it has come, and `done` once as it ends, whichever way.
UpgradeResult run_safe_upgrade(Connection live, const DataRootPaths& paths, std::string_view app_version,
                               platform::FileOps& files = platform::system_file_ops(),
                               std::optional<platform::EntryInfo>* switched_state = nullptr,
                               const UpgradeProgressSink& progress = {});

// Migrates the candidate copy on a connection of its own, writes its app_meta row when it
// has none, checks it, and leaves it self-contained (DELETE journal), flushed and closed. A
// keyword index its check finds damaged is made anew, empty and marked for its rebuild.
// A copy without a migration ledger is taken as one at version 0. `progress`, when given,
// hears the migrating, checking and switching stages.
UpgradeResult migrate_upgrade_candidate(const std::filesystem::path& candidate, std::string_view app_version,
                                        platform::FileOps& files = platform::system_file_ops(),
                                        UpgradeReporter* progress = nullptr);

// Removes a database file that nothing has open, with the side files SQLite may have left
// beside it (-journal, -wal, -shm); missing ones count as removed. Every one is tried.
UpgradeResult remove_database_files(platform::FileOps& files, const std::filesystem::path& file);

// Recovery after a failed replacement, from whichever of the two files exist: only `live`,
// nothing to do; only `pre_migration`, it is moved onto the live name; both, the rollback
// below. Every outcome that changes the live name is flushed.
platform::FileResult restore_pre_migration_backup(platform::FileOps& files, const std::filesystem::path& live,
                                                  const std::filesystem::path& pre_migration,
                                                  const std::filesystem::path& failed_migration);

// Puts `pre_migration` back on the live name, keeping what was there as `failed_migration`,
// and flushes the result. A missing `pre_migration` is an error that names it.
platform::FileResult rollback_to_pre_migration_backup(platform::FileOps& files, const std::filesystem::path& live,
                                                      const std::filesystem::path& pre_migration,
                                                      const std::filesystem::path& failed_migration);

}  // namespace kevrano::db
