/*
 * Gives each answer a codec() that ties its members to the camelCase keys the page reads, so a new
 * member reaches the page only once it has a field there.
 */
#pragma once
// The answers of the backup commands. BackupRecordApi is the catalogue's own record
// (backup/catalogue_record.hpp); BackupArchiveInspectionApi is shared (api/records.hpp).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/codec.hpp"
#include "backup/catalogue_record.hpp"

namespace kevrano::api {

using backup::BackupRecordApi;

struct BackupCreateResultApi {
    std::string output_path;
    BackupRecordApi record;

    static constexpr auto codec() {
        using B = BackupCreateResultApi;
        // The key strings are the contract with the page: a C++ member can be renamed freely, a
        // key cannot.
        return codec::record<B>("BackupCreateResultApi", codec::Strictness::lenient,
                                codec::field("outputPath", &B::output_path), codec::field("record", &B::record));
    }
};

struct AutomaticBackupResultApi {
    std::string outcome;  // "disabled", "not_due", "created"
    std::string message;
    // Optional, so that an outcome without a new backup can be sent with no record.
    std::optional<BackupRecordApi> record;
    // Starts at 0, so a run that prunes nothing need not set it.
    std::uint32_t pruned_count = 0;
    std::optional<std::int64_t> last_backup_at;
    std::optional<std::int64_t> next_due_at;
    std::vector<std::string> warnings;

    static constexpr auto codec() {
        using A = AutomaticBackupResultApi;
        return codec::record<A>("AutomaticBackupResultApi", codec::Strictness::lenient,
                                codec::field("outcome", &A::outcome), codec::field("message", &A::message),
                                codec::field("record", &A::record), codec::field("prunedCount", &A::pruned_count),
                                codec::field("lastBackupAt", &A::last_backup_at),
                                codec::field("nextDueAt", &A::next_due_at), codec::field("warnings", &A::warnings));
    }
};

}  // namespace kevrano::api
