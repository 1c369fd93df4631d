/*
 * Serves three commands: run a synchronisation, settle a content conflict and describe the open
 * ones. Each takes a snapshot of the cloud session, stops if nobody is logged in, and hands the
 * main work to other modules. The two that write take the operation lock before the database. A
 * run first asks the service for its status and binds the bank to the account, and a failed run
 * leaves its message in the bank. Settling applies the choice and closes the conflict's row in one
 * write transaction.
 */
#include "api/cloud/sync/commands.hpp"

#include <tuple>

#include "api/cloud/account.hpp"
#include "api/cloud/conflict_list.hpp"
#include "api/cloud/requests.hpp"
#include "api/cloud/sync/apply.hpp"
#include "api/cloud/sync/blocked.hpp"
#include "api/cloud/sync/checks.hpp"
#include "api/cloud/sync/conflict_views.hpp"
#include "api/cloud/sync/conflicts.hpp"
#include "api/cloud/sync/kinds.hpp"
#include "api/cloud/sync/mappings.hpp"
#include "api/cloud/sync/run.hpp"
#include "api/cloud/sync/settle.hpp"
#include "api/command_runner.hpp"
#include "api/db_calls.hpp"
#include "base/result_macros.hpp"

namespace kevrano::api::cloud::sync {

namespace {

// The read and the insert both use singleton_id 1: the binding belongs to the bank as a whole, not
// to an account.
constexpr std::string_view kReadBinding =
    "SELECT account_id, username FROM cloud_database_binding WHERE singleton_id = 1";
constexpr std::string_view kInsertBinding = R"(
    INSERT INTO cloud_database_binding (singleton_id, account_id, username, bound_at_ms) VALUES (1, ?, ?, ?))";
// A first failure creates the account's row with pull_cursor 0. On a later one only the message
// and the time change, so a stored cursor of 250 is still 250 after a failed run.
constexpr std::string_view kRecordFailure = R"(
    INSERT INTO cloud_sync_meta (account_id, pull_cursor, last_error, updated_at_ms) VALUES (?, 0, ?, ?)
    ON CONFLICT(account_id) DO UPDATE SET last_error = excluded.last_error, updated_at_ms = excluded.updated_at_ms)";
// Account and open state are part of the lookup: another account's id, a closed conflict and one
// of another conflict_kind give no row, just like an unknown id.
constexpr std::string_view kOpenConflict = R"(
    SELECT id, entity_kind, entity_id, remote_payload_json, message FROM cloud_sync_conflicts
    WHERE id = ? AND account_id = ? AND conflict_kind = 'content' AND resolved_at_ms IS NULL)";
constexpr std::string_view kCloseConflict =
    "UPDATE cloud_sync_conflicts SET resolved_at_ms = ? WHERE id = ? AND account_id = ?";

struct BindingRow {
    std::string account_id;
    std::string username;

    static constexpr auto columns() {
        return std::tuple{db::column("account_id", &BindingRow::account_id),
                          db::column("username", &BindingRow::username)};
    }
};

// Must run inside the caller's write transaction. The choice is applied before the row is closed,
// so a choice that fails returns early and the conflict stays open.
ApiResult<void> settle_conflict(db::Connection& connection, const OpenDatabase& database,
                                std::string_view account_id, const ResolveCloudSyncConflictRequestApi& request) {
    const std::string account(account_id);
    ASSIGN_OR_RETURN(auto conflict, sql_optional<ConflictPayloadRow>(connection, kOpenConflict, request.id, account));
    if (!conflict) return std::unexpected(validation_error("待处理的同步冲突不存在或已经处理。"));
    RETURN_IF_ERROR(take_conflict_choice(connection, database, account_id, *conflict, request.resolution));
    return sql_run(connection, kCloseConflict, current_time_ms(), conflict->id, account);
}

// ---- commands --------------------------------------------------------------------------------

ApiResult<CloudSyncResultApi> cloud_sync_now(const CommandEnv& env) {
    ASSIGN_OR_RETURN(auto state, command_cloud_state(env));
    CloudClientState& cloud = *state;
    // Held to the end of the command. Settling a conflict takes the same lock, also before the
    // database; keep one order in both, so that neither can wait for what the other holds.
    auto sync_lock = cloud.operation_lock->lock_exclusive();
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    const CloudSessionSnapshot snapshot = snapshot_cloud_session(cloud);
    if (!snapshot.session) return std::unexpected(cloud_not_logged_in());
    // The reply is discarded; only an error counts, and it ends the command before the bank is
    // bound to an account. Errors up to and including the binding are returned but not stored as
    // the last error.
    RETURN_IF_ERROR(authorized_cloud_json_request<codec::Json>(cloud, HttpMethod::get, "/api/v1/sync/status",
                                                               nullptr, &snapshot));
    RETURN_IF_ERROR(ensure_database_binding(access.database, snapshot));
    const std::string& account_id = snapshot.session->user.id;
    auto result = run_cloud_sync(*env.state, cloud, access.database, snapshot, account_id);
    // The run's own error is returned whether or not its message could be stored.
    if (!result) record_sync_failure(access.database, account_id, result.error().message);
    return result;
}

ApiResult<std::vector<CloudSyncConflictApi>> resolve_cloud_sync_conflict(const CommandEnv& env,
                                                                         ResolveCloudSyncConflictRequestApi request) {
    ASSIGN_OR_RETURN(auto state, command_cloud_state(env));
    CloudClientState& cloud = *state;
    auto sync_lock = cloud.operation_lock->lock_exclusive();
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    if (request.resolution != kUseCloud && request.resolution != kKeepLocal) {
        return std::unexpected(validation_error("冲突处理方式无效。"));
    }
    const CloudSessionSnapshot snapshot = snapshot_cloud_session(cloud);
    if (!snapshot.session) return std::unexpected(cloud_not_logged_in());
    const std::string& account_id = snapshot.session->user.id;
    RETURN_IF_ERROR(in_write_transaction(*access.database.pool, [&](db::Connection& connection) {
        return settle_conflict(connection, access.database, account_id, request);
    }));
    // Reached only when the transaction succeeded, so the list shows the state after the choice.
    return list_open_sync_conflicts(cloud, *access.database.pool);
}

ApiResult<std::vector<CloudSyncConflictViewApi>> describe_cloud_sync_conflicts(const CommandEnv& env) {
    ASSIGN_OR_RETURN(auto state, command_cloud_state(env));
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    const CloudSessionSnapshot snapshot = snapshot_cloud_session(*state);
    if (!snapshot.session) return std::unexpected(cloud_not_logged_in());
    return describe_open_conflicts(access.database, snapshot.session->user.id);
}

// cloud_sync_commands hands out a span over this array; its static storage keeps that view valid.
constexpr CommandEntry kRows[] = {
    {"describe_cloud_sync_conflicts", &run_command<&describe_cloud_sync_conflicts>},
    {"cloud_sync_now", &run_command<&cloud_sync_now>},
    {"resolve_cloud_sync_conflict", &run_command<&resolve_cloud_sync_conflict, "request">},
};

}  // namespace

// The caller must have checked that the session is set, as it is dereferenced here. Accounts are
// compared by id alone: a changed username is neither refused nor written to the binding.
ApiResult<void> ensure_database_binding(const OpenDatabase& database, const CloudSessionSnapshot& snapshot) {
    ASSIGN_OR_RETURN(auto connection, checked(database.pool->acquire()));
    ASSIGN_OR_RETURN(auto binding, sql_optional<BindingRow>(*connection, kReadBinding));
    const StoredSession& session = *snapshot.session;
    if (!binding) {
        return sql_run(*connection, kInsertBinding, session.user.id, session.user.username, current_time_ms());
    }
    if (binding->account_id == session.user.id) return {};
    return std::unexpected(api_error("CLOUD_DATABASE_ACCOUNT_MISMATCH",
                                     "当前题库已经绑定云账号“" + binding->username +
                                         "”。为避免不同教师的数据混在一起，不能改用另一个账号同步。"));
}

void record_sync_failure(const OpenDatabase& database, std::string_view account_id, std::string_view message) {
    auto connection = database.pool->acquire();
    if (!connection) return;
    (void)(*connection)->execute(kRecordFailure, std::string(account_id), std::string(message), current_time_ms());
}

std::span<const CommandEntry> cloud_sync_commands() { return kRows; }

}  // namespace kevrano::api::cloud::sync
