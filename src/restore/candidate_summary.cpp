/*
 * Refuses every candidate with the same fault, ignoring both arguments and reading nothing from
 * disk.
 */
#include "restore/candidate_summary.hpp"

namespace kevrano::restore {

RestoreResult<RestoreCandidateSummary> summarize_restore_candidate(const std::filesystem::path&, std::string_view) {
    return std::unexpected(
        RestoreError{RestoreFault::database_identity_mismatch, "备份数据库身份无效或与归档清单不一致。"});
}

}  // namespace kevrano::restore
