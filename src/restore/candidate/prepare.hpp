#pragma once
// Turns the database just extracted from a backup into a ready candidate: validated as
// extracted, migrated with the live database's safe upgrade, checked again, its managed
// files verified, and replaced by a compacted single-file copy before it is summarised.
#include <chrono>
#include <filesystem>
#include <string_view>

#include "backup/archive/extraction.hpp"
#include "platform/file_replace.hpp"
#include "restore/errors.hpp"
#include "restore/workflow/records.hpp"

namespace kevrano::restore {

RestoreResult<RestoreCandidateSummary> prepare_candidate_database(platform::FileOps& ops,
                                                                  const backup::ExtractedBackupArchive& extracted,
                                                                  std::string_view app_version);

// Deletes a file, waiting and trying again while the system reports it busy (up to 8 times,
// 4070 ms in all). Fails with `fault` and "{context}{retries}：{error}".
RestoreResult<void> remove_file_with_retry(platform::FileOps& ops, const std::filesystem::path& path,
                                           RestoreFault fault, std::string_view context, bool ignore_missing);

}  // namespace kevrano::restore
