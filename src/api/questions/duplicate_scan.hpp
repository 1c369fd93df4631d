#pragma once
// The duplicate scan of a subject or chapter against the whole bank.
#include <cstddef>
#include <cstdint>

#include "api/commands.hpp"
#include "api/error.hpp"
#include "api/questions/duplicate_records.hpp"

namespace kevrano::api {

inline constexpr std::size_t kDuplicateScanScopeLimit = 5000;

ApiResult<QuestionDuplicateScanResultApi> scan_question_duplicates(const CommandEnv& env,
                                                                   QuestionDuplicateScanRequestApi request);

namespace testing_hooks {
// Where the last scan spent its time, for the benchmarks.
struct DuplicateScanTimings {
    double row_query_ms = 0;
    double profile_loading_ms = 0;
    double comparison_ms = 0;
    double grouping_ms = 0;
    std::uint64_t comparisons = 0;
    std::uint64_t merges = 0;  // comparisons the bucket bound did not settle
    std::size_t threads = 0;
};
DuplicateScanTimings last_duplicate_scan_timings();
std::size_t duplicate_profile_cache_bytes();
// Threads the scan compares on; 0 restores every core.
void set_duplicate_scan_threads(std::size_t threads);
// Forgets every cached profile.
void clear_duplicate_profile_cache();
// The tickets taken so far: a scan takes its own before it waits for the database.
std::uint64_t duplicate_scan_tickets();
}  // namespace testing_hooks

}  // namespace kevrano::api
