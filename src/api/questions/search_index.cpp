#include "api/questions/search_index.hpp"

#include "api/audit.hpp"
#include "api/db_calls.hpp"
#include "api/codec.hpp"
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

}  // namespace

ApiResult<std::optional<std::string>> check_search_index(const OpenDatabase& database) {
    ASSIGN_OR_RETURN(auto connection, checked(database.pool->acquire()));
    // A read: the table's own integrity method, without the b-trees the start already checked.
    const db::OnePassCache one_pass(*connection);
    auto first = connection->query_one<std::string>("PRAGMA quick_check(question_fts)");
    if (!first) {
        // A damaged index may fail the statement itself instead of answering a row.
        if (db::reports_damage(first.error())) return first.error().message;
        return std::unexpected(database_error_from_text(first.error().message));
    }
    if (*first == "ok") return std::nullopt;
    return std::move(*first);
}

ApiResult<bool> settle_search_index(AppState& state, const OpenDatabase& database) {
    ASSIGN_OR_RETURN(const auto complaint, check_search_index(database));
    if (!complaint) return false;
    state.search_index_damaged = true;
    RETURN_IF_ERROR(rebuild_search_index(database, state.app_version, *complaint));
    state.search_index_damaged = false;
    return true;
}

}  // namespace kevrano::api
