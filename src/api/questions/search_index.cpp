#include "api/questions/search_index.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

#include "api/audit.hpp"
#include "api/codec.hpp"
#include "api/db_calls.hpp"
#include "api/questions/listing.hpp"
#include "api/questions/search_index_check.hpp"
#include "base/codec/json_text.hpp"
#include "base/result_macros.hpp"
#include "db/clock.hpp"
#include "db/search_index_schema.hpp"

namespace kevrano::api {

namespace {

// The rebuild under way, as its row says.
struct RebuildMark {
    std::int64_t indexed_through = 0;
    std::int64_t last_local_id = 0;
    std::string reason;

    static constexpr auto columns() {
        return std::tuple{db::column("indexed_through", &RebuildMark::indexed_through),
                          db::column("last_local_id", &RebuildMark::last_local_id),
                          db::column("reason", &RebuildMark::reason)};
    }
};

constexpr std::string_view kRebuildMark = "SELECT indexed_through, last_local_id, reason FROM search_index_rebuild";

constexpr std::string_view kDeferredReason = "questions written at once";
constexpr std::string_view kDailyReason = "the daily rebuild";

// A rebuild begun again replaces the one under way. What is left of the index is dropped, however
// damaged, and the index made anew, empty.
ApiResult<void> begin_rebuild(db::Connection& c, std::string_view reason,
                              const std::vector<std::string>& abandoned = {}) {
    if (auto remade = db::remake_search_index_for_rebuild(c, reason, abandoned); !remade)
        return std::unexpected(database_error(remade.error()));
    return {};
}

ApiResult<void> begin_rebuild(db::ConnectionPool& pool, std::string_view reason) {
    return in_write_transaction(pool, [&](db::Connection& c) { return begin_rebuild(c, reason); });
}

ApiResult<bool> index_next_piece(db::ConnectionPool& pool, std::int64_t piece) {
    return in_write_transaction(pool, [&](db::Connection& c) -> ApiResult<bool> {
        ASSIGN_OR_RETURN(const auto mark, sql_optional<RebuildMark>(c, kRebuildMark));
        if (!mark || mark->indexed_through >= mark->last_local_id) return false;
        ASSIGN_OR_RETURN(const auto piece_end,
                         sql_optional<std::int64_t>(c,
                                                    "SELECT local_id FROM questions WHERE local_id > ? AND local_id "
                                                    "<= ? ORDER BY local_id LIMIT 1 OFFSET ?",
                                                    mark->indexed_through, mark->last_local_id, piece - 1));
        const std::int64_t through = piece_end.value_or(mark->last_local_id);
        RETURN_IF_ERROR(sql_run(c,
                                "INSERT INTO question_fts (rowid, stem_plain, options_plain, answer_plain, "
                                "explanation_plain, tags_plain) SELECT local_id, stem_plain, options_plain, "
                                "answer_plain, explanation_plain, tags_plain FROM questions WHERE local_id > ? AND "
                                "local_id <= ? ORDER BY local_id",
                                mark->indexed_through, through));
        RETURN_IF_ERROR(sql_run(c, "UPDATE search_index_rebuild SET indexed_through = ?", through));
        return through < mark->last_local_id;
    });
}

// The mark removed with the rebuild's log row, once every piece is in; false when the rebuild was
// begun again meanwhile (a repair), and its pieces are still to come.
ApiResult<bool> finish_rebuild(db::ConnectionPool& pool, std::string_view app_version) {
    return in_write_transaction(pool, [&](db::Connection& c) -> ApiResult<bool> {
        ASSIGN_OR_RETURN(const auto mark, sql_optional<RebuildMark>(c, kRebuildMark));
        if (!mark) return true;
        if (mark->indexed_through < mark->last_local_id) return false;
        RETURN_IF_ERROR(sql_run(c, "DELETE FROM search_index_rebuild"));
        // A deferral or the daily rebuild is no failed check: its completion leaves no warning.
        if (mark->reason == kDeferredReason || mark->reason == kDailyReason) return true;
        AuditEntry entry{.action = kSearchIndexRebuildAction,
                         .entity_type = "database",
                         .summary = "搜索索引检查未通过，已根据题目重新建立",
                         .level = "warning"};
        entry.details_json = "{\"check\":";
        codec::write_json_string(entry.details_json, mark->reason);
        entry.details_json.push_back('}');
        RETURN_IF_ERROR(write_audit_log(c, AuditClock{app_version, db::now_unix_ms()}, entry));
        return true;
    });
}

// About how long a piece should take, a save waiting for one at most: in a large bank the index's
// own merging makes the same number of questions take several times as long.
constexpr auto kPieceTime = std::chrono::milliseconds(250);
constexpr std::int64_t kSmallestPiece = 100;

std::int64_t next_piece_size(std::int64_t size, std::int64_t largest, std::chrono::steady_clock::duration took) {
    if (took > kPieceTime) return std::max(std::min(size, kSmallestPiece), size / 2);
    if (took < kPieceTime / 2) return std::min(largest, size * 2);
    return size;
}

ApiResult<std::optional<RebuildMark>> rebuild_under_way(db::ConnectionPool& pool) {
    ASSIGN_OR_RETURN(auto connection, checked(pool.acquire()));
    return sql_optional<RebuildMark>(*connection, kRebuildMark);
}

// A complaint for a statement the damage itself failed; other failures stay errors.
ApiResult<std::optional<std::string>> complaint_of(const db::SqlError& error) {
    if (db::reports_damage(error)) return error.message;
    return std::unexpected(database_error_from_text(error.message));
}

// The most recently edited question in the list and the first characters of its first text.
struct NewestQuestion {
    std::int64_t local_id = 0;
    std::string word;

    static constexpr auto columns() {
        return std::tuple{db::column("local_id", &NewestQuestion::local_id), db::column("word", &NewestQuestion::word)};
    }
};

constexpr std::string_view kNewestQuestion =
    "SELECT local_id, substr(COALESCE(NULLIF(stem_plain, ''), NULLIF(options_plain, ''), NULLIF(answer_plain, ''), "
    "NULLIF(explanation_plain, ''), NULLIF(tags_plain, ''), ''), 1, 3) AS word FROM questions "
    "WHERE deleted_at_ms IS NULL ORDER BY updated_at_ms DESC, id LIMIT 1";

}  // namespace

ApiResult<std::optional<std::string>> check_search_index(const OpenDatabase& database, SearchIndexCheckPlace from,
                                                         const std::function<void(SearchIndexCheckPlace)>& reached) {
    db::ConnectionPool& pool = *database.pool;
    ASSIGN_OR_RETURN(auto connection, checked(pool.acquire()));
    std::optional<SearchIndexCheckPlace> place = from;
    while (place) {
        // Each piece reads in a transaction of its own; saves go on beside it and between pieces.
        pool.yield_to_writers();
        ASSIGN_OR_RETURN(auto step, check_search_index_piece(*connection, *place));
        if (step.complaint) return std::move(step.complaint);
        place = step.next;
        if (place && reached) reached(*place);
    }
    return std::nullopt;
}

ApiResult<std::optional<std::string>> probe_search_index(const OpenDatabase& database) {
    ASSIGN_OR_RETURN(auto connection, checked(database.pool->acquire()));
    ASSIGN_OR_RETURN(const auto rebuilding, sql_optional<RebuildMark>(*connection, kRebuildMark));
    if (rebuilding) return "the index is being rebuilt";
    // Two counts over whole tables.
    const db::OnePassCache one_pass(*connection);
    auto indexed = connection->query_one<std::int64_t>("SELECT COUNT(*) FROM question_fts_docsize");
    if (!indexed) return complaint_of(indexed.error());
    ASSIGN_OR_RETURN(const auto questions, sql_one<std::int64_t>(*connection, "SELECT COUNT(*) FROM questions"));
    if (*indexed != questions)
        return "the index holds " + std::to_string(*indexed) + " rows for " + std::to_string(questions) + " questions";
    ASSIGN_OR_RETURN(auto ends, check_search_index_ends(*connection));
    if (ends) return ends;
    ASSIGN_OR_RETURN(const auto newest, sql_optional<NewestQuestion>(*connection, kNewestQuestion));
    if (!newest) return std::nullopt;
    const auto query = keyword_index_query(newest->word);
    if (!query) return std::nullopt;
    db::StatementBuilder found("SELECT COUNT(*) FROM question_fts WHERE question_fts MATCH ");
    found.value(query->match).text(" AND rowid = ").value(newest->local_id);
    auto hits = connection->query_one<std::int64_t>(found);
    if (!hits) return complaint_of(hits.error());
    if (*hits == 1) return std::nullopt;
    return "the index does not find question " + std::to_string(newest->local_id) + " by " + query->match;
}

bool search_index_usable(AppState& state, const OpenDatabase& database) {
    if (database.pool->index_repair_asked()) state.search_index_damaged = true;
    if (!state.search_index_damaged) return true;
    // Until the checks after the first list have passed the probe, each keyword search asks it: a
    // rebuild under way keeps it failing, and any failure, or one it cannot run, scans.
    auto probed = probe_search_index(database);
    if (!probed || *probed) return false;
    state.search_index_damaged = false;
    return true;
}

ApiResult<void> start_search_index_rebuild(const OpenDatabase& database, std::string_view reason) {
    return begin_rebuild(*database.pool, reason);
}

ApiResult<bool> index_search_index_piece(const OpenDatabase& database, std::int64_t piece) {
    return index_next_piece(*database.pool, piece);
}

ApiResult<void> rebuild_search_index(AppState& state, const OpenDatabase& database, std::int64_t piece) {
    db::ConnectionPool& pool = *database.pool;
    const std::lock_guard one_at_a_time(state.search_index_rebuild_mutex);
    // Another run may have completed it meanwhile.
    ASSIGN_OR_RETURN(const auto mark, rebuild_under_way(pool));
    if (!mark) return {};
    state.search_index_damaged = true;
    std::int64_t size = piece;
    for (;;) {
        pool.yield_to_writers();
        const auto began = std::chrono::steady_clock::now();
        ASSIGN_OR_RETURN(const bool more, index_next_piece(pool, size));
        size = next_piece_size(size, piece, std::chrono::steady_clock::now() - began);
        if (more) continue;
        pool.yield_to_writers();
        ASSIGN_OR_RETURN(const bool finished, finish_rebuild(pool, state.app_version));
        if (finished) break;
    }
    if (!pool.index_repair_asked()) state.search_index_damaged = false;
    return {};
}

namespace {

// The index's tables whose pages are found wanting, by their structural checks.
std::vector<std::string> damaged_index_tables(db::Connection& c) {
    std::vector<std::string> damaged;
    for (const std::string& table : db::search_index_tables()) {
        auto quick = c.query_one<std::string>("PRAGMA quick_check(\"" + table + "\")");
        if (!quick || *quick != "ok") damaged.push_back(table);
    }
    return damaged;
}

}  // namespace

bool mark_search_index_for_repair(db::ConnectionPool& pool, db::Connection& connection, const db::SqlError& failure) {
    std::vector<std::string> abandoned;
    if (!db::reports_index_damage(failure)) {
        // A page found malformed: the index's only when one of its own tables holds it.
        abandoned = damaged_index_tables(connection);
        if (abandoned.empty()) return false;
    }
    // Before the mark commits: no keyword search may read the emptied index.
    pool.ask_index_repair();
    return in_write_transaction(connection, [&](db::Connection& c) {
               return begin_rebuild(c, failure.message, abandoned);
           }).has_value();
}

void note_search_index_failure(AppState& state, const OpenDatabase& database, const db::SqlError& failure) {
    state.search_index_damaged = true;
    auto connection = database.pool->acquire();
    if (connection) (void)mark_search_index_for_repair(*database.pool, **connection, failure);
}

ApiResult<std::optional<DeferredSearchIndex>> defer_search_index_of_new_questions(AppState& state,
                                                                                  const OpenDatabase& database) {
    using Deferred = std::optional<DeferredSearchIndex>;
    return in_write_transaction(*database.pool, [&](db::Connection& c) -> ApiResult<Deferred> {
        ASSIGN_OR_RETURN(const auto mark, sql_optional<RebuildMark>(c, kRebuildMark));
        if (mark) return Deferred();
        // Before the mark is visible: no search may read the index while it lacks them.
        const DeferredSearchIndex deferred{.was_usable = !state.search_index_damaged.exchange(true)};
        // New local ids only ever grow past the highest one there is now.
        RETURN_IF_ERROR(sql_run(c,
                                "INSERT INTO search_index_rebuild (id, indexed_through, last_local_id, reason) "
                                "SELECT 1, COALESCE(MAX(local_id), 0), ?, ? FROM questions",
                                std::numeric_limits<std::int64_t>::max(), kDeferredReason));
        return Deferred(deferred);
    });
}

ApiResult<void> complete_deferred_search_index(AppState& state, const OpenDatabase& database,
                                               const DeferredSearchIndex& deferred) {
    ASSIGN_OR_RETURN(const auto mark, rebuild_under_way(*database.pool));
    if (mark) RETURN_IF_ERROR(rebuild_search_index(state, database));
    // The questions there were before are still to be probed.
    if (!deferred.was_usable) state.search_index_damaged = true;
    return {};
}

ApiResult<bool> settle_search_index(AppState& state, const OpenDatabase& database, bool daily_rebuild) {
    // A rebuild that a kill or the end of the program cut short goes on where it stopped.
    ASSIGN_OR_RETURN(const auto under_way, rebuild_under_way(*database.pool));
    if (!under_way) {
        ASSIGN_OR_RETURN(auto complaint, probe_search_index(database));
        if (!complaint) state.search_index_damaged = false;
        if (!complaint && !daily_rebuild) return false;
        // Searches scan until the last piece is in.
        state.search_index_damaged = true;
        RETURN_IF_ERROR(begin_rebuild(*database.pool, complaint ? *complaint : kDailyReason));
    }
    RETURN_IF_ERROR(rebuild_search_index(state, database));
    return true;
}

ApiResult<void> repair_search_index_tables(const OpenDatabase& database, const db::IndexDamage& damage) {
    database.pool->ask_index_repair();
    return in_write_transaction(*database.pool,
                                [&](db::Connection& c) { return begin_rebuild(c, damage.complaint, damage.tables); });
}

}  // namespace kevrano::api
