#pragma once
// Safe uninstalling of the question bank's data.
//
// At every start the data root gets a marker file holding an ownership identifier, and the
// local data folder gets an uninstall record naming the data root with the same identifier.
// The uninstaller later starts the program with the uninstall switch and the record's path;
// the managed folders are deleted only when record and marker agree and nothing below them
// is a link or leaves the data root. Everything else in the data root stays.
//
// Failures are plain Chinese texts for the person reading a log, never ApiErrors.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/app_identity.hpp"
#include "base/codec/record.hpp"
#include "db/data_root.hpp"

namespace kevrano::lib {

inline constexpr std::string_view kUninstallSwitch = "--morvel-uninstall-delete-managed-data-v1";
inline constexpr std::string_view kDataRootMarkerName = ".morvel-managed-data-v1";
// The lock file that a running process holds in the data root; removed with the marker.
inline constexpr std::string_view kDataRootLockName = ".kevrano-data-root.lock";
inline constexpr std::string_view kUninstallRecordName = "uninstall-data-root.json";
using base::kBundleId;
// Marker and record are read only up to this size.
inline constexpr std::size_t kSafeFileLimit = 16384;

// The folders of the data root that the registration requires, in the order checked.
inline constexpr auto kRegisteredFolders = db::kDataRootFolders;
// The folders that the deletion removes, in the order deleted.
inline constexpr std::array<std::string_view, 7> kManagedFolders = {
    db::kDatabaseFolder, db::kResourcesFolder, db::kTemplatesFolder, db::kBackupFolder,
    db::kExportFolder,   ".restore",           ".data-move"};

struct DataRootMarker {
    std::uint32_t schema_version = 0;
    std::string bundle_id;
    std::string ownership_id;

    static constexpr auto codec() {
        using namespace base::codec;
        return record<DataRootMarker>(
            "DataRootMarker", Strictness::strict, field("schemaVersion", &DataRootMarker::schema_version),
            field("bundleId", &DataRootMarker::bundle_id), field("ownershipId", &DataRootMarker::ownership_id));
    }
};

struct UninstallDataRootRecord {
    std::uint32_t schema_version = 0;
    std::string bundle_id;
    std::string ownership_id;
    std::string data_root;

    static constexpr auto codec() {
        using namespace base::codec;
        return record<UninstallDataRootRecord>("UninstallDataRootRecord", Strictness::strict,
                                               field("schemaVersion", &UninstallDataRootRecord::schema_version),
                                               field("bundleId", &UninstallDataRootRecord::bundle_id),
                                               field("ownershipId", &UninstallDataRootRecord::ownership_id),
                                               field("dataRoot", &UninstallDataRootRecord::data_root));
    }
};

// One JSON object, white space around it allowed, every key required, no other key, no key
// twice. The failure is the JSON reader's text.
std::expected<DataRootMarker, std::string> read_data_root_marker(std::string_view bytes);
std::expected<UninstallDataRootRecord, std::string> read_uninstall_record(std::string_view bytes);
// Version 1, exactly our bundle id, an ownership id in any standard UUID text form; the
// record's data root must also be an absolute path.
bool marker_identity_valid(const DataRootMarker& marker);
bool record_identity_valid(const UninstallDataRootRecord& record);

// The canonical path of a real folder (no link) that is not a file-system root.
std::expected<std::filesystem::path, std::string> check_safe_directory(const std::filesystem::path& path,
                                                                       std::string_view label);
// The bytes of a non-empty regular file (no link) of at most kSafeFileLimit bytes.
std::expected<std::string, std::string> read_safe_regular_file(const std::filesystem::path& path,
                                                               std::string_view label);
// Creates the file only when nothing has its name, writes it whole and flushes it.
std::expected<void, std::string> write_new_file_durably(const std::filesystem::path& path, std::string_view bytes);

// Makes sure the data root carries a marker (created once, never rewritten) and rewrites the
// uninstall record in `record_folder` for it. The caller prints a failure and carries on.
std::expected<void, std::string> register_managed_data_root(const std::filesystem::path& record_folder,
                                                            const std::filesystem::path& data_root);

// Deletes the managed folders and the marker of the data root that the record names, then
// the data root when nothing else is left in it. Nothing is deleted unless every check passed.
std::expected<void, std::string> delete_managed_data_for_uninstall(const std::filesystem::path& record_path);

// The process entry's first look at the command line: argument 1 exactly kUninstallSwitch
// gives the exit code (0 deleted, 1 failed, 2 not exactly one further argument); anything
// else gives none and the application starts. Writes nothing to any stream.
std::optional<int> run_uninstall_switch(int argc, char** argv);

}  // namespace kevrano::lib
