#pragma once
// The account commands: status, service address, register, login, logout, the sync preflight and
// the conflict list. Every command but the last two answers with the account status.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "api/cloud/client_state.hpp"
#include "api/cloud/conflict_list.hpp"
#include "api/codec.hpp"
#include "api/commands.hpp"
#include "api/error.hpp"
#include "api/state.hpp"

namespace kevrano::api::cloud {

struct CloudAccountStatusApi {
    bool configured = false;
    std::string apiBaseUrl;
    bool loggedIn = false;
    std::optional<CloudUserApi> user;
    bool canSync = false;
    bool databaseBound = false;
    std::optional<std::int64_t> lastSyncAtMs;
    std::int64_t conflictCount = 0;
    std::string message;

    friend bool operator==(const CloudAccountStatusApi&, const CloudAccountStatusApi&) = default;
    static constexpr auto codec() {
        using namespace codec;
        return record<CloudAccountStatusApi>(
            "CloudAccountStatusApi", Strictness::lenient, field("configured", &CloudAccountStatusApi::configured),
            field("apiBaseUrl", &CloudAccountStatusApi::apiBaseUrl), field("loggedIn", &CloudAccountStatusApi::loggedIn),
            field("user", &CloudAccountStatusApi::user), field("canSync", &CloudAccountStatusApi::canSync),
            field("databaseBound", &CloudAccountStatusApi::databaseBound),
            field("lastSyncAtMs", &CloudAccountStatusApi::lastSyncAtMs),
            field("conflictCount", &CloudAccountStatusApi::conflictCount),
            field("message", &CloudAccountStatusApi::message));
    }
};

struct CloudRegisterRequestApi {
    std::string username;
    std::optional<std::string> email;
    std::string password;

    static constexpr auto codec() {
        using namespace codec;
        return record<CloudRegisterRequestApi>("CloudRegisterRequestApi", Strictness::lenient,
                                               field("username", &CloudRegisterRequestApi::username),
                                               field("email", &CloudRegisterRequestApi::email),
                                               field("password", &CloudRegisterRequestApi::password));
    }
};

struct CloudLoginRequestApi {
    std::string account;
    std::string password;

    static constexpr auto codec() {
        using namespace codec;
        return record<CloudLoginRequestApi>("CloudLoginRequestApi", Strictness::lenient,
                                            field("account", &CloudLoginRequestApi::account),
                                            field("password", &CloudLoginRequestApi::password));
    }
};

struct CloudSyncPreflightApi {
    std::int64_t localEntityCount = 0;
    std::int64_t localQuestionCount = 0;
    std::int64_t cloudEntityCount = 0;
    std::int64_t cloudQuestionCount = 0;
    bool localHasData = false;
    bool cloudHasData = false;
    bool bothNonEmpty = false;
    std::string recommendedMode = "merge";

    static constexpr auto codec() {
        using namespace codec;
        return record<CloudSyncPreflightApi>(
            "CloudSyncPreflightApi", Strictness::lenient,
            field("localEntityCount", &CloudSyncPreflightApi::localEntityCount),
            field("localQuestionCount", &CloudSyncPreflightApi::localQuestionCount),
            field("cloudEntityCount", &CloudSyncPreflightApi::cloudEntityCount),
            field("cloudQuestionCount", &CloudSyncPreflightApi::cloudQuestionCount),
            field("localHasData", &CloudSyncPreflightApi::localHasData),
            field("cloudHasData", &CloudSyncPreflightApi::cloudHasData),
            field("bothNonEmpty", &CloudSyncPreflightApi::bothNonEmpty),
            field("recommendedMode", &CloudSyncPreflightApi::recommendedMode));
    }
};

// Fetches the profile while logged in (its failures are dropped), then reads binding, last
// synchronisation and conflict counts; fails only with the database's error.
ApiResult<CloudAccountStatusApi> build_cloud_account_status(CloudClientState& cloud, AppState& app);
// Checks, saves and applies a new address; a new one ends the login.
ApiResult<void> set_cloud_service_address(CloudClientState& cloud, std::string_view input);
// Asks the service to revoke the login, then clears it locally whatever the service said.
ApiResult<void> revoke_cloud_session(CloudClientState& cloud);

// The cloud state of a command; CLOUD_NOT_CONFIGURED when the process has none.
ApiResult<CloudClientState*> command_cloud_state(const CommandEnv& env);

std::span<const CommandEntry> cloud_account_commands();

}  // namespace kevrano::api::cloud
