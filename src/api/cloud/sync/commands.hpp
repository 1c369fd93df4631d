#pragma once
// The synchronisation commands: one run on demand, and settling one content conflict.
#include <span>
#include <string>
#include <string_view>

#include "api/cloud/client_state.hpp"
#include "api/codec.hpp"
#include "api/commands.hpp"
#include "api/error.hpp"
#include "api/state.hpp"

namespace kevrano::api::cloud::sync {

struct ResolveCloudSyncConflictRequestApi {
    std::string id;
    std::string resolution;  // "use_cloud" or "keep_local", exactly

    static constexpr auto codec() {
        using namespace codec;
        using R = ResolveCloudSyncConflictRequestApi;
        return record<R>("ResolveCloudSyncConflictRequestApi", Strictness::lenient, field("id", &R::id),
                         field("resolution", &R::resolution));
    }
};

// Binds the bank to the snapshot's account on the first synchronisation; refuses another one.
ApiResult<void> ensure_database_binding(const OpenDatabase& database, const CloudSessionSnapshot& snapshot);
// Stores a failed run's message as the account's last error; its own failure is dropped.
void record_sync_failure(const OpenDatabase& database, std::string_view account_id, std::string_view message);

std::span<const CommandEntry> cloud_sync_commands();

}  // namespace kevrano::api::cloud::sync
