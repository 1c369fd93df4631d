#pragma once
// The staging folder that extraction fills: accepted only when absolute, real and empty; every
// destination's folders made one level at a time inside it; re-checked before each file and
// before cleaning; cleaned without ever following a link out of it.
#include <filesystem>
#include <string_view>

#include "backup/archive/errors.hpp"

namespace kevrano::backup {

// The canonical path of the accepted folder: the staging root.
ArchiveResult<std::filesystem::path> check_restore_staging_directory(const std::filesystem::path& path);
std::filesystem::path staging_entry_path(const std::filesystem::path& root, std::string_view entry_name);
ArchiveResult<void> prepare_restore_destination(const std::filesystem::path& root,
                                                const std::filesystem::path& destination);
ArchiveResult<void> clean_restore_staging_directory(const std::filesystem::path& root);

}  // namespace kevrano::backup
