#pragma once
// The keyword search index after start-up. The start's integrity pass checks its tables only
// structurally. After the first list a cheap probe runs at every start (as many index rows as
// questions, and the newest question found by a word of its own); the index's own consistency
// check, which recomputes every trigram's checksum and grows with the bank, runs when due
// (api/after_paint_checks). The index is derived from the questions, so a failed probe or check
// rebuilds it instead of locking the bank; until the rebuild commits, keyword search scans the
// questions, with the same results.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/error.hpp"
#include "api/state.hpp"

namespace kevrano::api {

inline constexpr std::string_view kSearchIndexRebuildAction = "search_index.rebuild";

// The check's first complaint, or none when the index is consistent.
ApiResult<std::optional<std::string>> check_search_index(const OpenDatabase& database);

// The probe's complaint, or none when the index holds every question and finds the newest one.
ApiResult<std::optional<std::string>> probe_search_index(const OpenDatabase& database);

// Whether keyword search may read the index now: AppState::search_index_damaged stands until this
// start's probe has passed (a keyword search before the checks after the first list runs the
// probe itself), and again while a failed probe or check waits for its rebuild.
bool search_index_usable(AppState& state, const OpenDatabase& database);

// The probe, then with `full_check` the consistency check; a failure rebuilds the index in one
// write transaction with its operation_logs row. True when it was rebuilt.
ApiResult<bool> settle_search_index(AppState& state, const OpenDatabase& database, bool full_check = true);

}  // namespace kevrano::api
