#pragma once
// The name rules of the archive layer: the ".rmz" extension, one entry name, and a whole list
// of names free of duplicates, case/Unicode twins and file-versus-folder clashes.
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "backup/archive/errors.hpp"
#include "backup/archive/limits.hpp"

namespace kevrano::backup {

ArchiveResult<void> check_backup_extension(const std::filesystem::path& path);
// Whether the final component's extension is "rmz" in any ASCII case.
bool has_backup_extension(const std::filesystem::path& path);
ArchiveResult<void> check_archive_entry_name(std::string_view name, const BackupLimits& limits);
// NFKC, then every code point's full lower-case mapping.
std::string archive_path_key(std::string_view name);
ArchiveResult<void> check_archive_path_set(std::span<const std::string> names);
ArchiveResult<void> check_archive_path_set(std::span<const std::string_view> names);

}  // namespace kevrano::backup
