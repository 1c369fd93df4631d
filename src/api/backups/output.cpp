/*
 * Decides where a backup may be written and how the catalogue names it, and converts the archive
 * layer's results and errors for the page. Both path functions compare canonical folders, so
 * another spelling of the same folder gives the same answer. The remaining functions are plain
 * conversions that touch no files.
 */
#include "api/backups/output.hpp"

#include <limits>

#include "api/output_folder.hpp"
#include "api/path_text.hpp"
#include "backup/archive/sources.hpp"
#include "platform/safe_files.hpp"

namespace kevrano::api {

namespace fs = std::filesystem;

ApiResult<void> check_backup_output_location(const db::DataRootPaths& paths, const fs::path& output_path) {
    const fs::path folder = output_path.parent_path();
    if (folder.empty() || !output_path.has_filename()) return std::unexpected(validation_error("备份保存路径缺少有效的父目录。"));
    auto canonical = platform::canonical_path(folder);
    if (!canonical) return std::unexpected(io_error("BACKUP_OUTPUT_DIRECTORY_INVALID", "无法检查备份保存目录：", canonical.error()));
    if (const auto hit = managed_folder_holding(paths, *canonical)) {
        // A hit also comes back when a managed folder could not be examined; the path is then
        // refused, since nothing shows that it lies outside.
        if (hit->error)
            return std::unexpected(api_error("BACKUP_MANAGED_DIRECTORY_INVALID", "无法检查受管数据目录“" +
                                                                                    path_text_lossy(hit->managed) + "”：" +
                                                                                    io_error_text(hit->error)));
        return std::unexpected(validation_error(
            "备份不能保存在 database、resources 或 templates 目录内；请选择软件 backup 目录或数据目录之外的位置。"));
    }
    return {};
}

std::optional<std::string> managed_archive_rel_path(const fs::path& backup_folder, const fs::path& archive_path) {
    const fs::path parent = archive_path.parent_path();
    if (parent.empty()) return std::nullopt;
    auto backup_real = platform::canonical_path(backup_folder);
    auto parent_real = platform::canonical_path(parent);
    // A folder that cannot be resolved counts as not managed instead of failing. Only the direct
    // parent is compared, so an archive in a subfolder of the backup folder yields no name either.
    if (!backup_real || !parent_real || *backup_real != *parent_real) return std::nullopt;
    auto name = path_text_strict(archive_path.filename());
    if (!name || !backup::is_backup_archive_name(*name)) return std::nullopt;
    return name;
}

ApiError backup_archive_rejected(const backup::BackupArchiveError& error) {
    return api_error("BACKUP_ARCHIVE_REJECTED", backup::describe_backup_archive_error(error));
}

BackupArchiveInspectionApi build_backup_inspection_api(const backup::BackupArchiveInspection& inspection) {
    const auto& m = inspection.manifest;
    // The manifest's time is unsigned 64-bit and the answer's is signed. Clamping first keeps a
    // value above 9223372036854775807 from turning negative in the cast.
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The values are matched by position, so their order must follow the members of the answer
    // type.
    return {m.version,
            static_cast<std::int64_t>(std::min(m.created_at_unix_ms, kMax)),
            m.application_version,
            m.database_schema_version,
            m.database_uuid,
            inspection.archive_sha256_hex,
            inspection.manifest_sha256_hex,
            inspection.archive_byte_size,
            inspection.payload_byte_size,
            inspection.payload_file_count};
}

ApiError catalogue_api_error(backup::CatalogueError error) { return {std::move(error.code), std::move(error.message)}; }

}  // namespace kevrano::api
