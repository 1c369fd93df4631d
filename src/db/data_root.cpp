/*
 * Builds the paths below a data root, creates the folders and names the files of one upgrade. Only
 * the folder creation touches the disk; layout and naming just join paths. Plain timestamps and
 * upgrade names both pass through checked_unix_ms_at, so a clock before 1970 is an error in either
 * case and never becomes a 0 inside a file name.
 */
#include "db/data_root.hpp"

#include <ctime>
#include <string>
#include <system_error>
#include <utility>

#include "base/ids.hpp"
#include "base/unicode_text.hpp"
#include "db/clock.hpp"

namespace kevrano::db {

namespace fs = std::filesystem;

namespace {

std::expected<void, DatabaseInitError> create_folder(const fs::path& folder) {
    std::error_code error;
    // The error code decides, not the return value, which is also false when the folder already
    // exists.
    fs::create_directories(folder, error);
    if (error) {
        return std::unexpected(
            DatabaseInitError::filesystem("could not create the folder " + folder.string() + ": " + error.message()));
    }
    return {};
}

timespec wall_clock() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);  // CLOCK_REALTIME always exists
    return now;
}

}  // namespace

DataRootPaths data_root_layout(fs::path root) {
    DataRootPaths paths;
    paths.database_dir = root / kDatabaseFolder;
    paths.database_file = paths.database_dir / "kevrano.sqlite3";
    paths.resources_dir = root / kResourcesFolder;
    paths.staging_dir = paths.resources_dir / ".staging";
    paths.templates_dir = root / kTemplatesFolder;
    paths.backup_dir = root / kBackupFolder;
    paths.export_dir = root / kExportFolder;
    // Moved last, because every join above still reads root.
    paths.root = std::move(root);
    return paths;
}

std::expected<void, DatabaseInitError> create_data_root_folders(const DataRootPaths& paths) {
    // Checking the root is enough for paths from data_root_layout, which appends only ASCII names
    // to it.
    if (!base::is_valid_utf8(paths.root.native())) {
        return std::unexpected(DatabaseInitError::filesystem("the data root path is not valid UTF-8"));
    }
    // Pointers keep the list from copying each path. Parents stand before their children.
    for (const fs::path* folder : {&paths.root, &paths.database_dir, &paths.resources_dir, &paths.staging_dir,
                                   &paths.templates_dir, &paths.backup_dir, &paths.export_dir}) {
        if (auto created = create_folder(*folder); !created) {
            return created;
        }
    }
    return {};
}

std::expected<std::int64_t, DatabaseInitError> checked_unix_ms_at(std::int64_t clock_sec, std::int64_t clock_nsec) {
    // Second 0 passes, so a result of 0 means 1970 itself and not a clamped earlier time.
    if (clock_sec < 0) {
        return std::unexpected(DatabaseInitError::clock("the system time is before 1970-01-01T00:00:00Z"));
    }
    return unix_ms_from_timespec(clock_sec, clock_nsec);
}

std::expected<std::int64_t, DatabaseInitError> checked_unix_ms() {
    const timespec now = wall_clock();
    return checked_unix_ms_at(now.tv_sec, now.tv_nsec);
}

std::expected<MigrationWorkPaths, DatabaseInitError> migration_work_paths_at(const DataRootPaths& paths,
                                                                             std::int64_t clock_sec,
                                                                             std::int64_t clock_nsec) {
    const auto ms = checked_unix_ms_at(clock_sec, clock_nsec);
    if (!ms) {
        return std::unexpected(ms.error());
    }
    // Taken from the database file, not from database_dir, so the candidate lands beside the file
    // even if the two fields differ. A bare file name has an empty parent and is refused.
    const fs::path database_dir = paths.database_file.parent_path();
    if (database_dir.empty()) {
        return std::unexpected(
            DatabaseInitError::migration_switch("the database file does not have a parent directory"));
    }
    // The token is built once, so the three names of one upgrade can be matched. A reading of
    // 1700000000 s and 123456789 ns starts it with "1700000000123-"; the UUID keeps two upgrades
    // within the same millisecond apart.
    const std::string token = std::to_string(*ms) + "-" + base::new_uuid_v7();
    return MigrationWorkPaths{
        .candidate = database_dir / (".kevrano-migration-" + token + ".sqlite3"),
        .pre_migration_backup = paths.backup_dir / ("kevrano-pre-migration-" + token + ".sqlite3"),
        .failed_migration_backup = paths.backup_dir / ("kevrano-failed-migration-" + token + ".sqlite3"),
    };
}

std::expected<MigrationWorkPaths, DatabaseInitError> migration_work_paths(const DataRootPaths& paths) {
    const timespec now = wall_clock();
    return migration_work_paths_at(paths, now.tv_sec, now.tv_nsec);
}

}  // namespace kevrano::db
