#pragma once
// The open synchronisation conflicts of one account that wait for the user: the conflict list
// command and the conflict resolution answer with the same set in the same order.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/codec.hpp"
#include "api/error.hpp"

namespace kevrano::db {
class ConnectionPool;
}

namespace kevrano::api::cloud {

struct CloudClientState;

struct CloudSyncConflictApi {
    std::string id;
    std::string entityKind;
    std::string entityId;
    std::int64_t detectedAtMs = 0;
    std::string message;

    static constexpr auto codec() {
        using namespace codec;
        return record<CloudSyncConflictApi>(
            "CloudSyncConflictApi", Strictness::lenient, field("id", &CloudSyncConflictApi::id),
            field("entityKind", &CloudSyncConflictApi::entityKind), field("entityId", &CloudSyncConflictApi::entityId),
            field("detectedAtMs", &CloudSyncConflictApi::detectedAtMs),
            field("message", &CloudSyncConflictApi::message));
    }
};

// Open conflicts of kind "content", newest first, ties by id.
ApiResult<std::vector<CloudSyncConflictApi>> list_open_sync_conflicts(db::ConnectionPool& pool,
                                                                      std::string_view account_id);
// The same for the account of a fresh session snapshot; CLOUD_NOT_LOGGED_IN without a login.
ApiResult<std::vector<CloudSyncConflictApi>> list_open_sync_conflicts(CloudClientState& cloud,
                                                                      db::ConnectionPool& pool);

}  // namespace kevrano::api::cloud
