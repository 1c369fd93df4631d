#pragma once
// The keyword search index after start-up. The start checks its tables structurally and its
// schema objects against the migrations' (db/search_index_schema.hpp); what is found wanting
// there is made anew. After the first list a cheap probe runs at every start (as many index rows
// as questions and as the index counts, each segment's last leaves reached by its term b-tree,
// and the newest question found by a word of its own), and once a day the index is rebuilt from
// the questions (api/after_paint_checks), so that no damage outlives a day. The index is derived
// from the questions, so a failed probe rebuilds it too, in pieces that leave the bank free for
// saves between them; until the last piece, keyword search scans the questions, with the same
// results.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/error.hpp"
#include "api/questions/search_index_check.hpp"
#include "api/state.hpp"
#include "db/checks.hpp"
#include "db/sqlite.hpp"

namespace kevrano::api {

inline constexpr std::string_view kSearchIndexRebuildAction = "search_index.rebuild";

// The check's first complaint, or none when the index is consistent: in pieces from `from`
// (api/questions/search_index_check.hpp), each place reached told to `reached`.
ApiResult<std::optional<std::string>> check_search_index(const OpenDatabase& database, SearchIndexCheckPlace from = {},
                                                         const std::function<void(SearchIndexCheckPlace)>& reached = {});

// The probe's complaint, or none when the index holds every question and finds the newest one.
ApiResult<std::optional<std::string>> probe_search_index(const OpenDatabase& database);

// Whether keyword search may read the index now: AppState::search_index_damaged stands until this
// start's probe has passed (a keyword search before the checks after the first list runs the
// probe itself), and again while a failed probe or check waits for its rebuild.
bool search_index_usable(AppState& state, const OpenDatabase& database);

// The probe, and the index rebuilt when it fails or with `daily_rebuild`: whatever damage the
// index took that no probe sees, it outlives no daily rebuild. A rebuild left unfinished by an
// earlier run is completed. True when it was rebuilt.
ApiResult<bool> settle_search_index(AppState& state, const OpenDatabase& database, bool daily_rebuild = false);

// The index's shadow tables the integrity pass found wanting (db/checks.hpp): the index is made
// anew without reading them and marked for its rebuild, which starts once the command has
// answered (start_search_index_repair); meanwhile search scans.
ApiResult<void> repair_search_index_tables(const OpenDatabase& database, const db::IndexDamage& damage);

// Questions indexed per transaction at most: a save waits for at most one piece. A rebuild takes
// fewer at a time while a piece of them takes longer than about a quarter of a second.
inline constexpr std::int64_t kSearchIndexRebuildPiece = 2000;

// Empties the index and marks every question there is now as still to come, in one transaction.
ApiResult<void> start_search_index_rebuild(const OpenDatabase& database, std::string_view reason);
// Indexes the next `piece` questions still to come and moves the mark past them, in one
// transaction. False once none is left.
ApiResult<bool> index_search_index_piece(const OpenDatabase& database, std::int64_t piece);

// Completes the rebuild under way, if there is one: `piece` questions at a time at most, in short
// transactions of their own, then the mark removed with the operation_logs row.
// Before each piece it lets a save that waits to begin go first, so a save waits for the piece
// under way at most; saves reach the index through its triggers. Until the last piece the probe
// fails and keyword search scans. One rebuild runs at a time.
ApiResult<void> rebuild_search_index(AppState& state, const OpenDatabase& database,
                                     std::int64_t piece = kSearchIndexRebuildPiece);

// A keyword search failed on the index's damage: it is marked for its rebuild, which starts once
// the command has answered (start_search_index_repair); meanwhile search scans.
void note_search_index_failure(AppState& state, const OpenDatabase& database, const db::SqlError& failure);

// Many questions about to be written at once (a large pull) reach the index afterwards, in the
// rebuild's pieces, instead of row by row: every question added from now on is marked as still to
// come, and keyword search scans until the rebuild is completed. Nothing is marked while another
// rebuild is under way (its questions are counted already).
struct DeferredSearchIndex {
    bool was_usable = false;  // this start's probe had passed: the completed index is used at once
};
ApiResult<std::optional<DeferredSearchIndex>> defer_search_index_of_new_questions(AppState& state,
                                                                                  const OpenDatabase& database);
// Completes the rebuild under way, if there is one.
ApiResult<void> complete_deferred_search_index(AppState& state, const OpenDatabase& database,
                                               const DeferredSearchIndex& deferred);

}  // namespace kevrano::api
