#pragma once
// Opening the database of a data root: the one way a data root becomes an open database,
// used at start-up, by the retry command and by restores. It holds no lock of the
// application's own; callers keep everything else away from the data root meanwhile.
#include <expected>
#include <filesystem>
#include <memory>
#include <string_view>

#include "db/data_root.hpp"
#include "db/errors.hpp"
#include "db/upgrade_progress.hpp"
#include "platform/file_replace.hpp"

namespace kevrano::db {

class ConnectionPool;

struct InitializedDatabase {
    DataRootPaths paths;
    std::shared_ptr<ConnectionPool> pool;
};

// Lays out and creates the data root's folders, then:
// - a missing or empty database file is created through the pool, stamped with the
//   application id, switched to WAL, migrated in place and given its app_meta row;
// - an existing file must carry the application id; a current one must pass the integrity
//   check and is opened as it is, one whose ledger is not current is upgraded through a
//   candidate copy (run_safe_upgrade), whose own check stands for the file's;
// then the pool checks identity, ledger, WAL and integrity once more (the integrity pass only
// when the file may have changed since the earlier one). When a check after the pool opened
// fails, the pool is closed (no connection left open) before returning. `upgrade_progress`
// hears how far an upgrade has come, when there is one.
std::expected<InitializedDatabase, DatabaseInitError> initialize_database(
    std::filesystem::path root, std::string_view app_version, platform::FileOps& files = platform::system_file_ops(),
    const UpgradeProgressSink& upgrade_progress = {});

}  // namespace kevrano::db
