#pragma once
// Where each part of the application's data lives below its data root, and the unique
// file names of one safe upgrade of the database.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>

#include "db/errors.hpp"

namespace kevrano::db {

inline constexpr std::string_view kDatabaseFolder = "database";
inline constexpr std::string_view kResourcesFolder = "resources";
inline constexpr std::string_view kTemplatesFolder = "templates";
inline constexpr std::string_view kBackupFolder = "backup";
inline constexpr std::string_view kExportFolder = "export";
// The folders every data root holds, in the order they are made and checked.
inline constexpr std::array<std::string_view, 5> kDataRootFolders = {kDatabaseFolder, kResourcesFolder,
                                                                     kTemplatesFolder, kBackupFolder, kExportFolder};

struct DataRootPaths {
    std::filesystem::path root;
    std::filesystem::path database_dir;
    std::filesystem::path database_file;
    std::filesystem::path resources_dir;
    std::filesystem::path staging_dir;
    std::filesystem::path templates_dir;
    std::filesystem::path backup_dir;
    std::filesystem::path export_dir;

    friend bool operator==(const DataRootPaths&, const DataRootPaths&) = default;
};

// Plain joins below root as given; touches no file.
DataRootPaths data_root_layout(std::filesystem::path root);

// Creates root, database, resources, resources/.staging, templates, backup and export, in
// that order, each with its missing parents; existing folders are fine. The first failure
// stops it (folders made before stay). A root whose path is not valid UTF-8 is refused
// before anything is created: SQLite takes paths as text and could not name its files.
std::expected<void, DatabaseInitError> create_data_root_folders(const DataRootPaths& paths);

// UTC Unix milliseconds as now_unix_ms() reads them, except that a clock before 1970 is a
// clock failure instead of 0. The second form takes a given reading (seconds, nanoseconds).
std::expected<std::int64_t, DatabaseInitError> checked_unix_ms();
std::expected<std::int64_t, DatabaseInitError> checked_unix_ms_at(std::int64_t clock_sec, std::int64_t clock_nsec);

// The three files of one safe upgrade, named with one token: UTC Unix milliseconds, "-",
// and a new version-7 UUID in canonical text.
struct MigrationWorkPaths {
    std::filesystem::path candidate;                // database_dir/.kevrano-migration-<token>.sqlite3
    std::filesystem::path pre_migration_backup;     // backup_dir/kevrano-pre-migration-<token>.sqlite3
    std::filesystem::path failed_migration_backup;  // backup_dir/kevrano-failed-migration-<token>.sqlite3

    friend bool operator==(const MigrationWorkPaths&, const MigrationWorkPaths&) = default;
};

// Touches no file. Fails with clock before 1970, or migration_switch when the database
// file has no parent folder.
std::expected<MigrationWorkPaths, DatabaseInitError> migration_work_paths(const DataRootPaths& paths);
// The same at a given reading of the wall clock (seconds and nanoseconds since 1970).
std::expected<MigrationWorkPaths, DatabaseInitError> migration_work_paths_at(const DataRootPaths& paths,
                                                                             std::int64_t clock_sec,
                                                                             std::int64_t clock_nsec);

}  // namespace kevrano::db
