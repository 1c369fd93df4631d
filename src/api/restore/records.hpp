/*
 * Three plain value records carry a restore over the command boundary: the preview with its
 * restore_token, the request that holds a token under the same name, and the result with an
 * operation id. Each describes itself through a static codec() that binds its members to camelCase
 * wire names through member pointers. The structs hold no logic of their own, so the rules between
 * fields are up to the code that fills or reads them.
 */
#pragma once
// What the restore commands answer and take.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/codec.hpp"
#include "api/records.hpp"
#include "restore/workflow/records.hpp"

namespace kevrano::api {

using restore::RestoreDataSummaryApi;
using restore::RestoreResultApi;

struct RestorePreviewApi {
    std::string restore_token;
    std::int64_t expires_at = 0;
    std::string source_display_filename;
    BackupArchiveInspectionApi archive_inspection;
    // Optional, unlike incoming_summary: a preview can be built without a summary of the current
    // data, but it holds one for the incoming data in every case.
    std::optional<RestoreDataSummaryApi> current_summary;
    RestoreDataSummaryApi incoming_summary;
    bool current_database_healthy = false;
    std::vector<std::string> warnings;
    bool automatic_pre_restore_backup_required = false;
    bool requires_restart = true;

    static constexpr auto codec() {
        using P = RestorePreviewApi;
        // Only members listed here take part in the exchange, so a new member needs its own entry.
        // Renaming a member leaves the wire name as it is; changing the string changes what the
        // other side must send or read.
        return codec::record<P>(
            "RestorePreviewApi", codec::Strictness::strict, codec::field("restoreToken", &P::restore_token),
            codec::field("expiresAt", &P::expires_at), codec::field("sourceDisplayFilename", &P::source_display_filename),
            codec::field("archiveInspection", &P::archive_inspection), codec::field("currentSummary", &P::current_summary),
            codec::field("incomingSummary", &P::incoming_summary),
            codec::field("currentDatabaseHealthy", &P::current_database_healthy), codec::field("warnings", &P::warnings),
            codec::field("automaticPreRestoreBackupRequired", &P::automatic_pre_restore_backup_required),
            codec::field("requiresRestart", &P::requires_restart));
    }
};

struct ScheduleRestoreRequestApi {
    std::string restore_token;
    std::string expected_archive_sha256_hex;
    // Starts as false, so a request built in code counts as unconfirmed until somebody sets it.
    bool confirmed_current_data_replacement = false;

    static constexpr auto codec() {
        using R = ScheduleRestoreRequestApi;
        return codec::record<R>("ScheduleRestoreRequestApi", codec::Strictness::strict,
                                codec::field("restoreToken", &R::restore_token),
                                codec::field("expectedArchiveSha256Hex", &R::expected_archive_sha256_hex),
                                codec::field("confirmedCurrentDataReplacement", &R::confirmed_current_data_replacement));
    }
};

struct ScheduleRestoreResultApi {
    std::string operation_id;
    // Empty when the result names no pre-restore backup.
    std::optional<std::string> pre_restore_backup_filename;
    bool requires_restart = true;

    static constexpr auto codec() {
        using R = ScheduleRestoreResultApi;
        return codec::record<R>("ScheduleRestoreResultApi", codec::Strictness::strict,
                                codec::field("operationId", &R::operation_id),
                                codec::field("preRestoreBackupFilename", &R::pre_restore_backup_filename),
                                codec::field("requiresRestart", &R::requires_restart));
    }
};

}  // namespace kevrano::api
