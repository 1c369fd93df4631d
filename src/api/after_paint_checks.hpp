#pragma once
// The checks that follow the first page of the question list: the search index's probe (a failure
// rebuilds it) and, when due, its daily rebuild, and the refresh of the stored exact
// fingerprints. The first list of a start starts them, once per open database, on a thread of
// their own at the lowest priority, so they take no connection, gate or core from what the
// teacher waits for. The probe runs at every start; the daily rebuild when its last run did not
// end or has not run for a day. Its runs are recorded in a small file beside the database; the
// rebuild's own row in the database says how far a run cut short had come, and the next start
// goes on from there.
#include <cstdint>
#include <filesystem>
#include <memory>

#include "api/state.hpp"

namespace kevrano::api {

inline constexpr std::int64_t kSearchIndexCheckIntervalMs = 86'400'000;

void start_after_paint_checks(const std::shared_ptr<AppState>& state);

// After a command: when it found the search index damaged and marked it, its rebuild, on a thread
// of the same kind.
void start_search_index_repair(const std::shared_ptr<AppState>& state);

// The record of the search-index check's runs below the data root.
std::filesystem::path search_index_check_record(const db::DataRootPaths& paths);
// Whether the check is due at `now_ms` by that record: missing, unreadable, a run that began and
// never ended, a day or more since the last end, or an end in the future (a clock set back).
bool search_index_check_due(const std::filesystem::path& record, std::int64_t now_ms);

// The checks themselves, on the calling thread: what the thread of start_after_paint_checks runs.
void run_after_paint_checks(AppState& state, const OpenDatabase& database);

}  // namespace kevrano::api
