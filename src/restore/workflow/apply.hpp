#pragma once
// The scheduled restore, carried out at the next start before the database opens: a fresh
// journal is checked again in full and switched in; a switch that a crash interrupted is
// rolled back; a finished one only has its result recorded. Everything is decided from what
// is on disk, so any later start goes on where an earlier one stopped.
#include <filesystem>
#include <optional>
#include <string>

#include "backup/archive/validation.hpp"
#include "platform/file_replace.hpp"
#include "restore/errors.hpp"
#include "restore/workflow/records.hpp"

namespace kevrano::restore {

// Nothing when no restore is pending; the result of this run otherwise. An error keeps the
// database closed: nothing was switched, or the switch could not be undone.
RestoreResult<std::optional<RestoreResultApi>> apply_pending_restore(
    const std::filesystem::path& data_root, platform::FileOps& ops = platform::system_file_ops());

// The blocking checks, each as one job on the blocking pool.
RestoreResult<backup::BackupArchiveInspection> run_archive_inspection_task(const std::filesystem::path& archive);
RestoreResult<std::string> run_candidate_hash_task(const std::filesystem::path& candidate_root);

// RESTORE_ARCHIVE_REJECTED with the archive layer's own English text.
RestoreError restore_archive_rejected(const backup::BackupArchiveError& error);

// Writes "terminal.json", then "last-result.json", then removes the journal.
RestoreResult<RestoreResultApi> record_restore_outcome(platform::FileOps& ops, const std::filesystem::path& terminal,
                                                       const std::filesystem::path& restore_root,
                                                       const std::filesystem::path& journal, RestoreResultApi result,
                                                       std::string_view cleanup_label);

}  // namespace kevrano::restore
