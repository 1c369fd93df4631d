#include "api/questions/search_index.hpp"

#include "api/audit.hpp"
#include "api/codec.hpp"
#include "api/db_calls.hpp"
#include "api/questions/listing.hpp"
#include "base/codec/json_text.hpp"
#include "base/result_macros.hpp"
#include "db/clock.hpp"

namespace kevrano::api {

namespace {

ApiResult<void> rebuild_search_index(const OpenDatabase& database, std::string_view app_version,
                                     std::string_view complaint) {
    AuditEntry entry{.action = kSearchIndexRebuildAction,
                     .entity_type = "database",
                     .summary = "搜索索引检查未通过，已根据题目重新建立",
                     .level = "warning"};
    entry.details_json = "{\"check\":";
    codec::write_json_string(entry.details_json, complaint);
    entry.details_json.push_back('}');
    return commit_with_audit(*database.pool, AuditClock{app_version, db::now_unix_ms()}, entry,
                             [](db::Connection& c) -> ApiResult<void> {
                                 return sql_run(c, "INSERT INTO question_fts (question_fts) VALUES ('rebuild')");
                             });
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

ApiResult<std::optional<std::string>> check_search_index(const OpenDatabase& database) {
    ASSIGN_OR_RETURN(auto connection, checked(database.pool->acquire()));
    // A read: the table's own integrity method, without the b-trees the start already checked.
    const db::OnePassCache one_pass(*connection);
    auto first = connection->query_one<std::string>("PRAGMA quick_check(question_fts)");
    // A damaged index may fail the statement itself instead of answering a row.
    if (!first) return complaint_of(first.error());
    if (*first == "ok") return std::nullopt;
    return std::move(*first);
}

ApiResult<std::optional<std::string>> probe_search_index(const OpenDatabase& database) {
    ASSIGN_OR_RETURN(auto connection, checked(database.pool->acquire()));
    auto indexed = connection->query_one<std::int64_t>("SELECT COUNT(*) FROM question_fts_docsize");
    if (!indexed) return complaint_of(indexed.error());
    ASSIGN_OR_RETURN(const auto questions, sql_one<std::int64_t>(*connection, "SELECT COUNT(*) FROM questions"));
    if (*indexed != questions)
        return "the index holds " + std::to_string(*indexed) + " rows for " + std::to_string(questions) + " questions";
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
    if (!state.search_index_damaged) return true;
    // Until the checks after the first list have passed the probe, each keyword search asks it: a
    // rebuild under way keeps it failing, and any failure, or one it cannot run, scans.
    auto probed = probe_search_index(database);
    if (!probed || *probed) return false;
    state.search_index_damaged = false;
    return true;
}

ApiResult<bool> settle_search_index(AppState& state, const OpenDatabase& database, bool full_check) {
    ASSIGN_OR_RETURN(auto complaint, probe_search_index(database));
    if (!complaint) state.search_index_damaged = false;
    if (!complaint && full_check) {
        ASSIGN_OR_RETURN(complaint, check_search_index(database));
    }
    if (!complaint) return false;
    state.search_index_damaged = true;
    RETURN_IF_ERROR(rebuild_search_index(database, state.app_version, *complaint));
    state.search_index_damaged = false;
    return true;
}

}  // namespace kevrano::api
