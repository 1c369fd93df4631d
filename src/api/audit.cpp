/*
 * Writes operation_logs rows on the caller's connection, so that a row shares whatever transaction
 * is open there.
 */
#include "api/audit.hpp"

#include "api/commands.hpp"
#include "base/ids.hpp"
#include "db/clock.hpp"

namespace kevrano::api {

AuditClock audit_clock(const CommandEnv& env) { return AuditClock{env.state->app_version, db::now_unix_ms()}; }

ApiResult<void> write_audit_log(db::Connection& connection, const AuditClock& clock, const AuditEntry& entry) {
    // Values are bound by position: thirteen columns, placeholders and values in the same order. A
    // new column needs all three, at the same place in each list.
    return sql_run(connection,
                   "INSERT INTO operation_logs (id, occurred_at_ms, level, action, entity_type, entity_id, "
                   "correlation_id, outcome, summary, details_json, error_code, duration_ms, app_version) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   base::new_uuid_v7(), clock.now, entry.level, entry.action, entry.entity_type, entry.entity_id,
                   entry.correlation_id, entry.outcome, entry.summary, entry.details_json, entry.error_code,
                   entry.duration_ms, clock.app_version);
}

}  // namespace kevrano::api
