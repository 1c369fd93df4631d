#include "api/path_text.hpp"

#include "backup/archive/sources.hpp"
#include "base/unicode_text.hpp"
#include "platform/safe_files.hpp"

namespace kevrano::api {

std::string path_text_lossy(const std::filesystem::path& path) { return base::to_utf8_lossy(path.native()); }

std::optional<std::string> path_text_strict(const std::filesystem::path& path) {
    if (!base::is_valid_utf8(path.native())) return std::nullopt;
    return path.native();
}

std::optional<ManagedFolderHit> managed_folder_holding(const db::DataRootPaths& paths,
                                                       const std::filesystem::path& folder) {
    for (const std::filesystem::path& managed : {paths.database_dir, paths.resources_dir, paths.templates_dir}) {
        if (managed.empty()) continue;
        auto real = platform::canonical_path(managed);
        if (!real) return ManagedFolderHit{managed, real.error()};
        if (backup::path_below(folder, *real)) return ManagedFolderHit{managed, {}};
    }
    return std::nullopt;
}

ApiResult<void> check_export_folder(const db::DataRootPaths& paths, const std::filesystem::path& canonical_folder) {
    const auto hit = managed_folder_holding(paths, canonical_folder);
    if (hit && !hit->error)
        return std::unexpected(validation_error(
            "导出文件不能保存在 database、resources 或 templates 目录内；请选择软件 export 目录或数据目录之外的位置。"));
    return {};
}

}  // namespace kevrano::api
