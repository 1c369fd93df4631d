/*
 * Runs the cloud account commands: status, service address, register, login, logout, the
 * comparison before a sync and the list of open conflicts. A command first gets the shared cloud
 * state, does its own step and, where it answers with the account status, builds that afresh from
 * the session and the database. The session lock guards the live session; address changes, logout
 * and the comparison also hold the operation lock, so they exclude one another. Where both locks
 * are needed, the operation lock is taken first, and that order must be kept to avoid a deadlock.
 */
#include "api/cloud/account.hpp"

#include <tuple>

#include "api/cloud/address.hpp"
#include "api/cloud/records.hpp"
#include "api/cloud/requests.hpp"
#include "api/command_runner.hpp"
#include "api/db_calls.hpp"
#include "base/result_macros.hpp"
#include "base/saturating.hpp"

namespace kevrano::api::cloud {

namespace {

// Filled by column name, so the names in columns() must match the aliases in kStatusQuery. The two
// optionals stay empty when their subquery finds no row.
struct StatusRow {
    std::optional<std::string> bound_account_id;
    std::optional<std::int64_t> last_sync_at_ms;
    std::int64_t content_conflicts = 0;
    std::int64_t waiting_items = 0;

    static constexpr auto columns() {
        return std::tuple{db::column("bound_account_id", &StatusRow::bound_account_id),
                          db::column("last_sync_at_ms", &StatusRow::last_sync_at_ms),
                          db::column("content_conflicts", &StatusRow::content_conflicts),
                          db::column("waiting_items", &StatusRow::waiting_items)};
    }
};

// A SELECT without a FROM gives exactly one row even when the tables are empty: a missing binding
// or sync row reads as NULL and the counts as 0. The three placeholders all take the same account
// id.
constexpr std::string_view kStatusQuery = R"(
    SELECT
    (SELECT account_id FROM cloud_database_binding WHERE singleton_id = 1) AS bound_account_id,
    (SELECT last_sync_at_ms FROM cloud_sync_meta WHERE account_id = ?) AS last_sync_at_ms,
    (SELECT COUNT(*) FROM cloud_sync_conflicts
    WHERE account_id = ? AND conflict_kind = 'content'
    AND resolved_at_ms IS NULL) AS content_conflicts,
    (SELECT COUNT(*) FROM cloud_sync_conflicts
    WHERE account_id = ? AND conflict_kind = 'deferred_apply'
    AND resolved_at_ms IS NULL) AS waiting_items)";

struct LocalCountsRow {
    std::int64_t questions = 0;
    std::int64_t others = 0;

    static constexpr auto columns() {
        return std::tuple{db::column("questions", &LocalCountsRow::questions),
                          db::column("others", &LocalCountsRow::others)};
    }
};

// Built-in question types are left out, so a bank that holds nothing else still counts as empty.
constexpr std::string_view kLocalCountsQuery = R"(
    SELECT
    (SELECT COUNT(*) FROM questions) AS questions,
    (SELECT COUNT(*) FROM subjects)
    + (SELECT COUNT(*) FROM chapters)
    + (SELECT COUNT(*) FROM tags)
    + (SELECT COUNT(*) FROM resources)
    + (SELECT COUNT(*) FROM question_types WHERE is_builtin = 0) AS others)";

// The order of the tests is the order of importance, and one message is given: with 2 conflicts
// and 5 waiting items, the text mentions only the 2 conflicts.
std::string status_message(bool bound_elsewhere, std::int64_t conflicts, std::int64_t waiting) {
    if (bound_elsewhere) return "当前题库已绑定另一个云账号，为避免教师数据串号，已停止同步。";
    if (conflicts >= 1) return "云同步可用；有 " + std::to_string(conflicts) + " 项双方修改需要确认。";
    if (waiting >= 1) {
        return "云同步可用；有 " + std::to_string(waiting) + " 项云端内容正在等待依赖数据，点击立即同步后会自动补全。";
    }
    return "云同步已开通。只会同步当前登录教师自己的题目数据。";
}

// The profile of the logged-in account, stored in the session; every failure is dropped.
void refresh_profile(CloudClientState& cloud) {
    // The lambda limits how long the session lock is held: it is released on return, before the
    // lock is taken again below. It also keeps the macro's early return inside, so a failure ends
    // up in `answer`.
    ApiResult<CurrentAccountResponse> answer = [&]() -> ApiResult<CurrentAccountResponse> {
        auto guard = cloud.session_lock->lock_exclusive();
        ASSIGN_OR_RETURN(auto response, authorized_exchange_locked(cloud, HttpMethod::get, "/api/v1/auth/me", nullptr));
        return read_cloud_json_response<CurrentAccountResponse>(response);
    }();
    if (!answer) return;
    auto guard = cloud.session_lock->lock_exclusive();
    auto& session = cloud.session.session;
    // The lock was free between the two holds, so the user may have logged out or changed account.
    // A profile is stored only into a session of the same account.
    if (!session || session->user.id != answer->user.id) return;
    // An unchanged profile leaves the file as it is: a durable rewrite per status call costs far
    // more than the call itself.
    if (session->user == answer->user && !cloud.session.profile_unsaved) return;
    session->user = std::move(answer->user);
    // A failed save is remembered, so the next refresh writes the file again even if the profile
    // has not changed since.
    cloud.session.profile_unsaved = !save_cloud_session(cloud, *session).has_value();
}

// The step has already run when the status is built, because its result comes in as an argument.
// If both failed, the status error is the one returned; the step's error shows only when the
// status could be built.
ApiResult<CloudAccountStatusApi> status_after(CloudClientState& cloud, const CommandEnv& env, ApiResult<void> step) {
    auto status = build_cloud_account_status(cloud, *env.state);
    if (!status) return status;
    if (!step) return std::unexpected(std::move(step.error()));
    return status;
}

// ---- commands --------------------------------------------------------------------------------

ApiResult<CloudAccountStatusApi> get_cloud_account_status(const CommandEnv& env) {
    ASSIGN_OR_RETURN(auto cloud, command_cloud_state(env));
    return build_cloud_account_status(*cloud, *env.state);
}

ApiResult<CloudAccountStatusApi> set_cloud_api_url(const CommandEnv& env, std::string api_base_url) {
    ASSIGN_OR_RETURN(auto cloud, command_cloud_state(env));
    RETURN_IF_ERROR(set_cloud_service_address(*cloud, api_base_url));
    return build_cloud_account_status(*cloud, *env.state);
}

ApiResult<CloudAccountStatusApi> cloud_register(const CommandEnv& env, CloudRegisterRequestApi request) {
    ASSIGN_OR_RETURN(auto state, command_cloud_state(env));
    CloudClientState& cloud = *state;
    // A missing email is sent as an explicit null, so the key is present either way.
    const codec::Json body{{"username", std::move(request.username)},
                           {"email", request.email ? codec::Json(std::move(*request.email)) : codec::Json(nullptr)},
                           {"password", std::move(request.password)},
                           {"device_name", cloud.device_name}};
    RETURN_IF_ERROR(post_cloud_auth_request(cloud, "/api/v1/auth/register", body));
    return build_cloud_account_status(cloud, *env.state);
}

ApiResult<CloudAccountStatusApi> cloud_login(const CommandEnv& env, CloudLoginRequestApi request) {
    ASSIGN_OR_RETURN(auto state, command_cloud_state(env));
    CloudClientState& cloud = *state;
    const codec::Json body{{"account", std::move(request.account)},
                           {"password", std::move(request.password)},
                           {"device_name", cloud.device_name}};
    RETURN_IF_ERROR(post_cloud_auth_request(cloud, "/api/v1/auth/login", body));
    return build_cloud_account_status(cloud, *env.state);
}

ApiResult<CloudAccountStatusApi> cloud_logout(const CommandEnv& env) {
    ASSIGN_OR_RETURN(auto cloud, command_cloud_state(env));
    return status_after(*cloud, env, revoke_cloud_session(*cloud));
}

ApiResult<CloudSyncPreflightApi> get_cloud_sync_preflight(const CommandEnv& env) {
    ASSIGN_OR_RETURN(auto state, command_cloud_state(env));
    CloudClientState& cloud = *state;
    // Held to the end, so neither a logout nor a change of address can come between the snapshot
    // and the counts.
    auto operation = cloud.operation_lock->lock_exclusive();
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    const CloudSessionSnapshot snapshot = snapshot_cloud_session(cloud);
    if (!snapshot.session) return std::unexpected(cloud_not_logged_in());
    // The request is given the snapshot checked above, not whatever session is live by then.
    ASSIGN_OR_RETURN(auto remote, authorized_cloud_json_request<SyncStatusResponse>(
                                      cloud, HttpMethod::get, "/api/v1/sync/status", nullptr, &snapshot));
    // Taken only after the service has answered, so a slow request does not keep a pooled
    // connection busy.
    ASSIGN_OR_RETURN(auto connection, checked(access.database.pool->acquire()));
    ASSIGN_OR_RETURN(auto local, sql_one<LocalCountsRow>(*connection, kLocalCountsQuery));
    CloudSyncPreflightApi result;
    result.localQuestionCount = local.questions;
    // The entity count includes the questions: 120 questions and 8 other rows give 128. Either
    // kind alone is therefore enough to set localHasData.
    result.localEntityCount = base::saturating_add(local.questions, local.others);
    result.cloudEntityCount = remote.activeEntityCount;
    result.cloudQuestionCount = remote.activeQuestionCount;
    result.localHasData = result.localEntityCount > 0;
    result.cloudHasData = result.cloudEntityCount > 0;
    result.bothNonEmpty = result.localHasData && result.cloudHasData;
    return result;
}

ApiResult<std::vector<CloudSyncConflictApi>> list_cloud_sync_conflicts(const CommandEnv& env) {
    ASSIGN_OR_RETURN(auto cloud, command_cloud_state(env));
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    return list_open_sync_conflicts(*cloud, *access.database.pool);
}

// The text after a function names the argument its command reads; commands that take only the
// environment have none.
constexpr CommandEntry kRows[] = {
    {"get_cloud_account_status", &run_command<&get_cloud_account_status>},
    {"set_cloud_api_url", &run_command<&set_cloud_api_url, "apiBaseUrl">},
    {"cloud_register", &run_command<&cloud_register, "request">},
    {"cloud_login", &run_command<&cloud_login, "request">},
    {"cloud_logout", &run_command<&cloud_logout>},
    {"get_cloud_sync_preflight", &run_command<&get_cloud_sync_preflight>},
    {"list_cloud_sync_conflicts", &run_command<&list_cloud_sync_conflicts>},
};

}  // namespace

ApiResult<CloudAccountStatusApi> build_cloud_account_status(CloudClientState& cloud, AppState& app) {
    const CloudSessionSnapshot first = snapshot_cloud_session(cloud);
    if (!first.service_address.empty() && first.session) refresh_profile(cloud);
    // Taken again because the refresh may have changed the profile, and the session may have ended
    // meanwhile. The answer is built from this snapshot alone.
    CloudSessionSnapshot second = snapshot_cloud_session(cloud);
    CloudAccountStatusApi status;
    status.configured = !second.service_address.empty();
    status.apiBaseUrl = std::move(second.service_address);
    // Returns before the database is touched, so the status of a logged-out user needs no open
    // database.
    if (!second.session) {
        status.message = "尚未登录云账号。桌面离线功能不受影响。";
        return status;
    }
    ASSIGN_OR_RETURN(auto access, acquire_database(app));
    // A reference into the snapshot's user, which is why that user is moved into the status only
    // at the very end.
    const std::string& user_id = second.session->user.id;
    ASSIGN_OR_RETURN(auto connection, checked(access.database.pool->acquire()));
    ASSIGN_OR_RETURN(auto row, sql_one<StatusRow>(*connection, kStatusQuery, user_id, user_id, user_id));
    // Three cases follow: an unbound database may sync but is not bound, one bound to this account
    // is both, and one bound to another account is neither.
    const bool bound_here = row.bound_account_id && *row.bound_account_id == user_id;
    const bool bound_elsewhere = row.bound_account_id && !bound_here;
    status.loggedIn = true;
    status.canSync = !row.bound_account_id || bound_here;
    status.databaseBound = bound_here;
    status.lastSyncAtMs = row.last_sync_at_ms;
    status.conflictCount = row.content_conflicts;
    status.message = status_message(bound_elsewhere, row.content_conflicts, row.waiting_items);
    status.user = std::move(second.session->user);
    return status;
}

ApiResult<void> set_cloud_service_address(CloudClientState& cloud, std::string_view input) {
    auto operation = cloud.operation_lock->lock_exclusive();
    ASSIGN_OR_RETURN(auto accepted, validate_cloud_api_base_url(input));
    auto guard = cloud.session_lock->lock_exclusive();
    CloudSessionState& live = cloud.session;
    // Entering the address already in use changes nothing and keeps the login.
    if (accepted == live.service_address) return {};
    // The login goes first: a stale session must never meet the new address at the next start.
    RETURN_IF_ERROR(clear_cloud_session(cloud));
    live.session.reset();
    live.access_token.reset();
    raise_session_generation(live);
    RETURN_IF_ERROR(save_cloud_config(*cloud.file_ops, cloud.storage_folder / kCloudConfigFileName, {accepted}));
    // The live address changes only once the file is written. If that save fails, the old address
    // stays in use, with the login already gone.
    live.service_address = std::move(accepted);
    return {};
}

ApiResult<void> revoke_cloud_session(CloudClientState& cloud) {
    auto operation = cloud.operation_lock->lock_exclusive();
    auto guard = cloud.session_lock->lock_exclusive();
    CloudSessionState& live = cloud.session;
    // Starts as success and stays so when no request is sent, for lack of a usable address or of a
    // login.
    ApiResult<void> service_result;
    auto base = parse_cloud_base_url(live.service_address);
    if (base && live.session) {
        ASSIGN_OR_RETURN(auto url, join_cloud_endpoint(*base, "/api/v1/auth/logout"));
        auto answer = post_cloud_json(*cloud.http, url, codec::Json{{"refresh_token", live.session->refresh_token}});
        if (!answer) {
            // Kept for later instead of returned here, so an unreachable service does not stop the
            // local login from being cleared.
            service_result = std::unexpected(std::move(answer.error()));
        } else if (answer->status < 200 || answer->status > 299) {
            service_result =
                std::unexpected(api_error("CLOUD_LOGOUT_FAILED", "服务器未能撤销登录，但本机登录信息已清除。"));
        }
    }
    // A failure to clear the stored login is returned at once and takes the place of any error
    // from the service.
    RETURN_IF_ERROR(clear_cloud_session(cloud));
    live.session.reset();
    live.access_token.reset();
    raise_session_generation(live);
    return service_result;
}

ApiResult<CloudClientState*> command_cloud_state(const CommandEnv& env) {
    // A process without the cloud state (a test of another area) answers as the fallback would.
    if (!env.cloud) {
        return std::unexpected(api_error("CLOUD_NOT_CONFIGURED", "云服务地址尚未配置；备案完成后填写正式 HTTPS 域名即可启用。"));
    }
    // The pointer is borrowed; ownership stays with the environment's own handle.
    return env.cloud.get();
}

// The table has static storage, so the span stays valid after the call.
std::span<const CommandEntry> cloud_account_commands() { return kRows; }

}  // namespace kevrano::api::cloud
