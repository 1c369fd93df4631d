#pragma once
// The records a restore leaves in its maintenance area: the plan of a prepared restore, the
// journal of the scheduled one and the result of an applied one, with the data summaries
// they carry. Stored as compact JSON by state_files.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backup/catalogue_record.hpp"
#include "base/codec/record.hpp"

namespace kevrano::restore {

using base::codec::field;
using base::codec::record;
using base::codec::Strictness;

// The six values of a data set. The plan and the journal keep them as they found them
// (lenient, so later versions may add keys an older reader skips); the page receives them
// strictly.
template <Strictness Keys>
struct DataSummaryRecord {
    std::string database_uuid;
    std::int64_t database_schema_version = 0;
    std::uint64_t question_count = 0;
    std::uint64_t paper_count = 0;
    std::uint64_t template_count = 0;
    std::uint64_t resource_count = 0;

    friend bool operator==(const DataSummaryRecord&, const DataSummaryRecord&) = default;

    static constexpr auto codec() {
        using S = DataSummaryRecord;
        return record<S>(Keys == Strictness::lenient ? "RestoreCandidateSummary" : "RestoreDataSummaryApi", Keys,
                         field("databaseUuid", &S::database_uuid),
                         field("databaseSchemaVersion", &S::database_schema_version),
                         field("questionCount", &S::question_count), field("paperCount", &S::paper_count),
                         field("templateCount", &S::template_count), field("resourceCount", &S::resource_count));
    }
};

using RestoreCandidateSummary = DataSummaryRecord<Strictness::lenient>;
using RestoreDataSummaryApi = DataSummaryRecord<Strictness::strict>;

RestoreDataSummaryApi to_data_summary_api(const RestoreCandidateSummary& summary);

// "plan.json" of a prepared restore.
struct RestorePlanFile {
    std::uint32_t version = 1;
    std::string operation_id;
    std::string restore_token;
    std::int64_t created_at = 0;
    std::int64_t expires_at = 0;
    std::string source_display_filename;
    std::string archive_sha256_hex;
    std::string source_database_uuid;
    RestoreCandidateSummary incoming_summary;
    std::string incoming_tree_sha256_hex;

    friend bool operator==(const RestorePlanFile&, const RestorePlanFile&) = default;

    static constexpr auto codec() {
        using P = RestorePlanFile;
        return record<P>("RestorePlanFile", Strictness::strict, field("version", &P::version),
                         field("operationId", &P::operation_id), field("restoreToken", &P::restore_token),
                         field("createdAt", &P::created_at), field("expiresAt", &P::expires_at),
                         field("sourceDisplayFilename", &P::source_display_filename),
                         field("archiveSha256Hex", &P::archive_sha256_hex),
                         field("sourceDatabaseUuid", &P::source_database_uuid),
                         field("incomingSummary", &P::incoming_summary),
                         field("incomingTreeSha256Hex", &P::incoming_tree_sha256_hex));
    }
};

// "active.json": the one restore scheduled for the next start. `pre_restore_backup` is absent
// exactly in rescue mode.
struct ActiveRestoreJournal {
    std::uint32_t version = 1;
    std::string operation_id;
    std::string restore_token;
    std::int64_t scheduled_at = 0;
    std::string source_database_uuid;
    std::string archive_sha256_hex;
    RestoreCandidateSummary incoming_summary;
    std::string incoming_tree_sha256_hex;
    std::optional<backup::BackupRecordApi> pre_restore_backup;
    bool rescue_mode = false;

    friend bool operator==(const ActiveRestoreJournal&, const ActiveRestoreJournal&) = default;

    static constexpr auto codec() {
        using J = ActiveRestoreJournal;
        return record<J>("ActiveRestoreJournal", Strictness::strict, field("version", &J::version),
                         field("operationId", &J::operation_id), field("restoreToken", &J::restore_token),
                         field("scheduledAt", &J::scheduled_at), field("sourceDatabaseUuid", &J::source_database_uuid),
                         field("archiveSha256Hex", &J::archive_sha256_hex),
                         field("incomingSummary", &J::incoming_summary),
                         field("incomingTreeSha256Hex", &J::incoming_tree_sha256_hex),
                         field("preRestoreBackup", &J::pre_restore_backup), field("rescueMode", &J::rescue_mode));
    }
};

// "terminal.json" and "last-result.json": how an applied restore ended.
struct RestoreResultApi {
    std::string operation_id;
    std::string outcome;  // "success" or "rolled_back"
    std::optional<std::string> restored_database_uuid;
    std::optional<std::string> pre_restore_backup_filename;
    std::optional<RestoreDataSummaryApi> summary;
    std::int64_t duration_ms = 0;
    std::vector<std::string> warnings;
    std::optional<std::string> error_message;

    friend bool operator==(const RestoreResultApi&, const RestoreResultApi&) = default;

    static constexpr auto codec() {
        using R = RestoreResultApi;
        return record<R>("RestoreResultApi", Strictness::strict, field("operationId", &R::operation_id),
                         field("outcome", &R::outcome), field("restoredDatabaseUuid", &R::restored_database_uuid),
                         field("preRestoreBackupFilename", &R::pre_restore_backup_filename),
                         field("summary", &R::summary), field("durationMs", &R::duration_ms),
                         field("warnings", &R::warnings), field("errorMessage", &R::error_message));
    }
};

}  // namespace kevrano::restore
