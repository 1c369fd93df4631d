#pragma once
// The keyword search index after start-up. The start's integrity pass checks its tables only
// structurally; its own consistency check, which recomputes every trigram's checksum and grows
// with the bank, runs after the first list (api/after_paint_checks). The index is derived from the
// questions, so a failed check rebuilds it instead of locking the bank; until the rebuild
// commits, keyword search scans the questions.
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

// Checks the index and rebuilds it when the check fails, in one write transaction with its
// operation_logs row. True when it was rebuilt.
ApiResult<bool> settle_search_index(AppState& state, const OpenDatabase& database);

}  // namespace kevrano::api
