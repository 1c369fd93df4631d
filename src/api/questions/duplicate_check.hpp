#pragma once
// The editor's pre-save duplicate check and the import review's batch check (modes "full",
// "exact", "import"). Both only read.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "api/commands.hpp"
#include "api/error.hpp"
#include "api/questions/duplicate_records.hpp"
#include "api/state.hpp"

namespace kevrano::api {

inline constexpr std::size_t kDuplicateNearestRows = 256;
inline constexpr std::size_t kDuplicateBatchLimit = 100;
inline constexpr std::size_t kDuplicateImportLimit = 5000;

QuestionDuplicateCheckApi no_duplicate_result(std::uint32_t evaluated_count);
QuestionDuplicateCandidateApi duplicate_candidate_from_row(DuplicateCandidateRow row, std::uint32_t percent);
QuestionDuplicateCandidateApi duplicate_candidate_from_scan_row(const DuplicateScanRow& row, std::uint32_t percent);
// The batch entry at `position` (from 0) as a candidate of a later entry.
QuestionDuplicateCandidateApi within_batch_candidate(std::span<const QuestionDuplicateBatchEntryApi> entries,
                                                     std::size_t position, std::uint32_t percent);

ApiResult<QuestionDuplicateCheckApi> check_question_duplicate(const CommandEnv& env, QuestionDraftApi draft);

ApiResult<QuestionDuplicateBatchResultApi> batch_check_duplicates(db::ConnectionPool& pool,
                                                                  const QuestionDuplicateBatchRequestApi& request);
ApiResult<QuestionDuplicateBatchResultApi> check_question_duplicates_batch(const CommandEnv& env,
                                                                           QuestionDuplicateBatchRequestApi request);

// Mode "import": each entry against the earlier entries only; fails only when cancelled.
ApiResult<std::vector<QuestionDuplicateBatchResultItemApi>> check_within_batch(
    std::span<const QuestionDuplicateBatchEntryApi> entries, const std::optional<std::string>& scan_id);

}  // namespace kevrano::api
