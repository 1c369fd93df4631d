#pragma once
// Collecting the files of the resources or templates folder for a backup, with their entry
// names; links anywhere, paths that resolve elsewhere and the stores' work files stay out.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "backup/archive/errors.hpp"
#include "backup/archive/limits.hpp"
#include "backup/archive/manifest.hpp"

namespace kevrano::backup {

struct BackupSourceFile {
    std::string archive_name;
    std::filesystem::path source_path;  // canonical
    BackupFileRole role = BackupFileRole::resource;
    // The file as it was listed: the archive may be written after the list was taken, and must
    // hold the very files the list names.
    std::uint64_t listed_size = 0;
    std::uint64_t listed_inode = 0;
    std::int64_t listed_modified_ns = 0;
};

// Appends to `sources`; on failure it may already hold records of this walk.
ArchiveResult<void> collect_backup_sources(const std::filesystem::path& root, std::string_view top_name,
                                           BackupFileRole role, const BackupLimits& limits,
                                           std::vector<BackupSourceFile>& sources);
ArchiveResult<std::string> backup_archive_name(const std::filesystem::path& relative_path, std::string_view top_name,
                                               const BackupLimits& limits);

// Whether `path` lies at or below `root`, compared by whole components; the rest when it does.
std::optional<std::filesystem::path> path_below(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace kevrano::backup
