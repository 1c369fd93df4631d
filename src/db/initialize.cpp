#include "db/initialize.hpp"

#include <string>
#include <system_error>
#include <utility>

#include "db/checks.hpp"
#include "db/migrations.hpp"
#include "db/pool.hpp"
#include "db/safe_upgrade.hpp"
#include "platform/safe_files.hpp"

namespace kevrano::db {

namespace fs = std::filesystem;

namespace {

using InitResult = std::expected<InitializedDatabase, DatabaseInitError>;

CheckResult failed(DatabaseInitError error) {
    return std::unexpected(std::move(error));
}

// True when the file exists with content; a missing or empty file is a new database.
std::expected<bool, DatabaseInitError> has_content(const fs::path& file) {
    const auto info = platform::inspect_target(file);
    if (info) return info->size > 0;
    if (info.error() == std::errc::no_such_file_or_directory) return false;
    return std::unexpected(
        DatabaseInitError::filesystem("could not read " + file.string() + ": " + info.error().message()));
}

// The existing file is checked on one connection before anything else touches it,
// and upgraded through a candidate copy when its migrations are not current.
CheckResult check_existing(const DataRootPaths& paths, std::string_view app_version, platform::FileOps& files) {
    auto connection = open_database_connection(paths.database_file, false);
    if (!connection) return failed(connection.error());
    std::expected<bool, DatabaseInitError> current = false;
    if (auto checked = run_in_order([&] { return ensure_application_id(*connection, false); },
                                    [&] { return check_connection_integrity(*connection); },
                                    [&]() -> CheckResult {
                                        current = read_migration_history(*connection);
                                        if (!current) return failed(current.error());
                                        return {};
                                    });
        !checked) {
        return checked;
    }
    if (!*current) return run_safe_upgrade(std::move(*connection), paths, app_version, files);
    if (auto closed = connection->close(); !closed) return failed(closed.error());
    return {};
}

CheckResult migrate_new(ConnectionPool& pool, std::string_view app_version) {
    return run_in_order(
        [&] { return check_pool_application_id(pool, true); },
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

CheckResult recheck_existing(ConnectionPool& pool) {
    return run_in_order(
        [&] { return check_pool_application_id(pool, false); },
        [&]() -> CheckResult {
            auto connection = pool.acquire();
            if (!connection) return failed(connection.error());
            const auto current = read_migration_history(**connection);
            if (!current) return failed(current.error());
            if (*current) return {};
            return failed(DatabaseInitError::migration_switch(
                "the live database is still pending a migration after the safe upgrade stage"));
        },
        [&] { return enable_pool_wal_mode(pool); },
        [&] { return verify_database_integrity(pool); });
}

}  // namespace

InitResult initialize_database(fs::path root, std::string_view app_version, platform::FileOps& files) {
    DataRootPaths paths = data_root_layout(std::move(root));
    const auto existing = has_content(paths.database_file);
    if (!existing) return std::unexpected(existing.error());
    if (auto created = create_data_root_folders(paths); !created) return std::unexpected(created.error());
    if (*existing) {
        if (auto checked = check_existing(paths, app_version, files); !checked) {
            return std::unexpected(checked.error());
        }
    }

    auto pool = ConnectionPool::open(paths.database_file);
    if (!pool) return std::unexpected(pool.error());
    const auto ready = *existing ? recheck_existing(**pool) : migrate_new(**pool, app_version);
    if (!ready) {
        (*pool)->close();  // a caller that retries at once must find no connection of this attempt
        return std::unexpected(ready.error());
    }
    return InitializedDatabase{std::move(paths), std::move(*pool)};
}

}  // namespace kevrano::db
