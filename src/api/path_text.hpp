#pragma once
// File-system paths as the text the page receives.
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "api/error.hpp"
#include "db/data_root.hpp"

namespace kevrano::api {

// Path bytes as text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string path_text_lossy(const std::filesystem::path& path);
// Path bytes as text, or nothing when they are not valid UTF-8.
std::optional<std::string> path_text_strict(const std::filesystem::path& path);

// The data root's database, resources or templates folder that the canonical `folder` lies in
// (only the program itself writes there), with the error when that folder could not be examined.
struct ManagedFolderHit {
    std::filesystem::path managed;
    std::error_code error;
};
std::optional<ManagedFolderHit> managed_folder_holding(const db::DataRootPaths& paths,
                                                       const std::filesystem::path& folder);

// An export's refusal of such a folder; a managed folder that cannot be examined holds nothing.
ApiResult<void> check_export_folder(const db::DataRootPaths& paths, const std::filesystem::path& canonical_folder);

}  // namespace kevrano::api
