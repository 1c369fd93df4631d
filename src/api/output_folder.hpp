#pragma once
// The folder a backup or an export is written into: the data root's database, resources and
// templates folders are only the program's own, and temporaries an earlier process of this
// program left there when it was killed are removed before the next one is written.
#include <filesystem>
#include <optional>
#include <system_error>

#include "api/error.hpp"
#include "db/data_root.hpp"

namespace kevrano::api {

// The data root's database, resources or templates folder that the canonical `folder` lies in,
// with the error when that folder could not be examined.
struct ManagedFolderHit {
    std::filesystem::path managed;
    std::error_code error;
};
std::optional<ManagedFolderHit> managed_folder_holding(const db::DataRootPaths& paths,
                                                       const std::filesystem::path& folder);

// An export's refusal of such a folder; a managed folder that cannot be examined holds nothing.
ApiResult<void> check_export_folder(const db::DataRootPaths& paths, const std::filesystem::path& canonical_folder);

// Removes the writers' own temporaries in `folder` (db::is_stale_working_file) that were
// made and last written before this process started; anything else, and any failure, is left.
void remove_stale_output_temporaries(const std::filesystem::path& folder);

}  // namespace kevrano::api
