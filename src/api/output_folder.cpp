/*
 * Tells whether an output folder lies in a managed folder, and clears leftover temporaries; the
 * cleanup reports no failure to its caller.
 */
#include "api/output_folder.hpp"

#include "backup/archive/sources.hpp"
#include "db/working_files.hpp"
#include "platform/directory_handle.hpp"
#include "platform/safe_files.hpp"

namespace kevrano::api {

namespace fs = std::filesystem;

std::optional<ManagedFolderHit> managed_folder_holding(const db::DataRootPaths& paths, const fs::path& folder) {
    for (const fs::path& managed : {paths.database_dir, paths.resources_dir, paths.templates_dir}) {
        if (managed.empty()) continue;
        // The given folder is already canonical, so the managed one is resolved too; otherwise a
        // link in its path could hide a match.
        auto real = platform::canonical_path(managed);
        if (!real) return ManagedFolderHit{managed, real.error()};
        if (backup::path_below(folder, *real)) return ManagedFolderHit{managed, {}};
    }
    return std::nullopt;
}

ApiResult<void> check_export_folder(const db::DataRootPaths& paths, const fs::path& canonical_folder) {
    const auto hit = managed_folder_holding(paths, canonical_folder);
    if (hit && !hit->error)
        return std::unexpected(
            validation_error("导出文件不能保存在 database、resources 或 templates 目录内；请选择软件 export "
                             "目录或数据目录之外的位置。"));
    return {};
}

void remove_stale_output_temporaries(const fs::path& folder) {
    auto handle = platform::DirectoryHandle::open(folder);
    if (!handle) return;
    // The names are gathered before the first removal, so deleting does not disturb the listing.
    // Checking and removing go through the same handle.
    auto names = handle->entry_names();
    if (!names) return;
    for (const std::string& name : *names)
        if (db::is_stale_working_file(*handle, name, true)) (void)handle->remove_file(name);
}

}  // namespace kevrano::api
