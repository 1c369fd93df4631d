#pragma once
// The restore maintenance area ".restore" of a data root: one operation folder per prepared
// restore, the journal "active.json" of the scheduled one and "last-result.json", the outcome
// kept until the page acknowledges it. Also the clock and the token check of the flow.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_replace.hpp"
#include "restore/errors.hpp"
#include "restore/workflow/records.hpp"

namespace kevrano::restore {

inline constexpr std::string_view kRestoreDirName = ".restore";
inline constexpr std::string_view kJournalFileName = "active.json";
inline constexpr std::string_view kLastResultFileName = "last-result.json";
inline constexpr std::string_view kPlanFileName = "plan.json";
inline constexpr std::string_view kTerminalFileName = "terminal.json";
inline constexpr std::string_view kSourceArchiveName = "source.rmz";
inline constexpr std::string_view kIncomingDirName = "incoming";
inline constexpr std::string_view kOldDirName = "old";
inline constexpr std::string_view kFailedNewDirName = "failed-new";

// Unix milliseconds; RESTORE_CLOCK_INVALID before 1970.
RestoreResult<std::int64_t> restore_now_ms();
// The clock value of a timespec, for tests of the edges.
RestoreResult<std::int64_t> restore_ms_from_timespec(std::int64_t seconds, std::int64_t nanoseconds);

// The canonical lower-case hyphenated UUID text, or VALIDATION_ERROR.
RestoreResult<std::string> validate_restore_token(std::string_view text);

// ".restore" of the root, or nothing when it does not exist.
RestoreResult<std::optional<std::filesystem::path>> restore_root_path(const std::filesystem::path& data_root);
RestoreResult<std::filesystem::path> create_restore_root(platform::FileOps& ops,
                                                         const std::filesystem::path& data_root);
RestoreResult<std::filesystem::path> create_restore_operation_dir(platform::FileOps& ops,
                                                                  const std::filesystem::path& data_root,
                                                                  std::string_view operation_id);
// The canonical path of an existing operation folder directly inside the maintenance folder.
RestoreResult<std::filesystem::path> resolve_restore_operation_dir(const std::filesystem::path& restore_root,
                                                                   std::string_view operation_id);
RestoreResult<void> remove_restore_operation(const std::filesystem::path& restore_root,
                                             const std::filesystem::path& operation_dir);

RestoreResult<void> check_plan_identity(const RestorePlanFile& plan, std::string_view operation_id);

RestoreResult<std::optional<RestoreResultApi>> read_last_restore_result(const std::filesystem::path& data_root);
// Keeps one unacknowledged result: the same operation and outcome again is a success that
// writes nothing; any other is RESTORE_RESULT_CONFLICT.
RestoreResult<void> write_last_restore_result(platform::FileOps& ops, const std::filesystem::path& restore_root,
                                              const RestoreResultApi& result);
RestoreResult<void> acknowledge_last_restore_result(platform::FileOps& ops, const std::filesystem::path& data_root,
                                                    std::string_view operation_id);
// Removes the journal; one already gone counts as removed.
RestoreResult<void> clear_restore_journal(platform::FileOps& ops, const std::filesystem::path& journal,
                                          std::string_view label);

// The chosen archive's file name as the plan shows it.
RestoreResult<std::string> backup_display_filename(const std::filesystem::path& backup_path);

}  // namespace kevrano::restore
