#include "restore/candidate_summary.hpp"

namespace kevrano::restore {

api::ApiResult<RestoreCandidateSummary> summarize_restore_candidate(const std::filesystem::path&, std::string_view) {
    return std::unexpected(
        api::new_api_error("RESTORE_DATABASE_IDENTITY_MISMATCH", "备份数据库身份无效或与归档清单不一致。"));
}

}  // namespace kevrano::restore
