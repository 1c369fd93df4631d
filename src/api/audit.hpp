#pragma once
// The audit trail: one operation_logs row per data-changing command, written in the same write
// transaction as the change, so the row exists exactly when the change does.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/db_calls.hpp"
#include "api/error.hpp"

namespace kevrano::api {

struct CommandEnv;

// What every row of one command shares: the version it is logged under and its one time stamp.
struct AuditClock {
    std::string_view app_version;
    std::int64_t now = 0;
};

// The application version of env's state and one db::now_unix_ms() reading.
AuditClock audit_clock(const CommandEnv& env);

// One row; every column of operation_logs has its field.
struct AuditEntry {
    std::string_view action;       // dotted key, e.g. "subject.create"
    std::string_view entity_type;  // "subject", "paper", …
    std::string_view summary;      // Chinese, for people
    std::optional<std::string_view> entity_id = std::nullopt;
    std::string_view level = "info";       // "info", "warning", "error"
    std::string_view outcome = "success";  // "success", "partial", "failure"
    std::string details_json = "{}";       // valid JSON text
    std::optional<std::string_view> error_code = std::nullopt;
    std::optional<std::string_view> correlation_id = std::nullopt;
    std::optional<std::int64_t> duration_ms = std::nullopt;
};

ApiResult<void> write_audit_log(db::Connection& connection, const AuditClock& clock, const AuditEntry& entry);

// Runs `steps` (db::Connection& -> ApiResult<R>) and then the audit row in one write transaction;
// a failure of either leaves the database as it was.
template <class Steps>
auto commit_with_audit(db::ConnectionPool& pool, const AuditClock& clock, const AuditEntry& entry, Steps&& steps)
    -> std::invoke_result_t<Steps&, db::Connection&> {
    return in_write_transaction(pool, [&](db::Connection& c) -> std::invoke_result_t<Steps&, db::Connection&> {
        auto result = steps(c);
        if (!result) return result;
        if (auto logged = write_audit_log(c, clock, entry); !logged) return std::unexpected(logged.error());
        return result;
    });
}

}  // namespace kevrano::api
