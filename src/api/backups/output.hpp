#pragma once
// What stands between the backup commands and the archive layer: where a backup may be
// written, the name the catalogue stores for it, and the archive layer's results as the page
// receives them.
#include <filesystem>
#include <optional>
#include <string>

#include "api/error.hpp"
#include "api/records.hpp"
#include "backup/archive/errors.hpp"
#include "backup/archive/validation.hpp"
#include "backup/catalogue_record.hpp"
#include "db/data_root.hpp"

namespace kevrano::api {

// Refuses a folder that cannot be examined or lies in the database, resources or templates folder.
ApiResult<void> check_backup_output_location(const db::DataRootPaths& paths, const std::filesystem::path& output_path);
// The archive's bare name when it lies directly in the backup folder.
std::optional<std::string> managed_archive_rel_path(const std::filesystem::path& backup_folder,
                                                    const std::filesystem::path& archive_path);
// BACKUP_ARCHIVE_REJECTED with the archive error's English text, led by a Chinese sentence when
// the disk was full or read-only.
ApiError backup_archive_rejected(const backup::BackupArchiveError& error);
BackupArchiveInspectionApi build_backup_inspection_api(const backup::BackupArchiveInspection& inspection);
// The catalogue's failure as it is.
ApiError catalogue_api_error(backup::CatalogueError error);

}  // namespace kevrano::api
