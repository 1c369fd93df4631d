/*
 * Moves questions into and out of the recycle bin by setting or clearing deleted_at_ms, and
 * deletes recycled ones for good. Each operation acquires the database, returns early on an empty
 * list, then changes the rows and writes one log row inside a single write transaction. The log
 * details set the number of rows changed beside the number of identifiers asked for.
 */
#include "api/questions/recycle_bin.hpp"

#include <cstdint>
#include <string_view>

#include "api/audit.hpp"
#include "api/db_calls.hpp"
#include "api/state.hpp"
#include "base/result_macros.hpp"

namespace kevrano::api {

namespace {

// {"<counted>":n,"requestedCount":m}; both callers' keys sort before "requestedCount".
std::string count_details(std::string_view counted_key, std::int64_t counted, std::size_t requested) {
    // The key goes in unescaped, so it must be plain text without quotes or backslashes.
    // ("affectedCount", 2, 3) gives {"affectedCount":2,"requestedCount":3}.
    return "{\"" + std::string(counted_key) + "\":" + std::to_string(counted) +
           ",\"requestedCount\":" + std::to_string(requested) + "}";
}

}  // namespace

ApiResult<void> set_questions_recycled(const CommandEnv& env, const std::vector<std::string>& ids, bool recycled) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    // Comes after the database is acquired, so even an empty list fails when there is no database
    // to use.
    if (ids.empty()) return {};
    // Read once, so deleted_at_ms, updated_at_ms and the log row's clock agree.
    const AuditClock clock = audit_clock(env);
    return in_write_transaction(*access.database.pool, [&](db::Connection& c) -> ApiResult<void> {
        db::StatementBuilder update("UPDATE questions SET deleted_at_ms = ");
        if (recycled)
            update.value(clock.now);
        else
            update.text("NULL");
        // The present state is not tested: recycling a question already in the bin renews its time
        // there, and restoring one outside it still advances updated_at_ms.
        update.text(", updated_at_ms = ").value(clock.now).text(" WHERE id IN (").values(ids).text(")");
        // Unknown or repeated identifiers are no error. For the list a, a, b with b not stored,
        // one row changes and the log says affected 1, requested 3.
        ASSIGN_OR_RETURN(const std::int64_t affected, sql_changes(c, update));
        return write_audit_log(c, clock,
                               AuditEntry{.action = recycled ? "question.recycle" : "question.restore",
                                          .entity_type = "question",
                                          .summary = recycled ? "题目移入回收站" : "从回收站恢复题目",
                                          .details_json = count_details("affectedCount", affected, ids.size())});
    });
}

ApiResult<void> move_questions_to_recycle(const CommandEnv& env, std::vector<std::string> ids) {
    return set_questions_recycled(env, ids, true);
}

ApiResult<void> restore_questions(const CommandEnv& env, std::vector<std::string> ids) {
    return set_questions_recycled(env, ids, false);
}

ApiResult<void> permanently_delete_questions(const CommandEnv& env, std::vector<std::string> ids) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    if (ids.empty()) return {};
    const AuditClock clock = audit_clock(env);
    return in_write_transaction(*access.database.pool, [&](db::Connection& c) -> ApiResult<void> {
        // The deleted_at_ms condition sits in the statement itself, so a question restored
        // beforehand is passed over without an error. With three identifiers, one of them outside
        // the bin, the log says deletedCount 2 and requestedCount 3.
        db::StatementBuilder remove("DELETE FROM questions WHERE deleted_at_ms IS NOT NULL AND id IN (");
        remove.values(ids).text(")");
        ASSIGN_OR_RETURN(const std::int64_t deleted, sql_changes(c, remove));
        return write_audit_log(c, clock,
                               AuditEntry{.action = "question.delete_permanently",
                                          .entity_type = "question",
                                          .summary = "永久删除回收站题目",
                                          .level = "warning",
                                          .details_json = count_details("deletedCount", deleted, ids.size())});
    });
}

}  // namespace kevrano::api
