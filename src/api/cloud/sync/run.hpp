#pragma once
// One synchronisation of the bound bank: replay of waiting entities, the pull page by page from
// the stored cursor, a second replay, the push kind by kind, and the closing record.
#include <cstdint>
#include <string>
#include <string_view>

#include "api/cloud/client_state.hpp"
#include "api/codec.hpp"
#include "api/error.hpp"
#include "api/state.hpp"

namespace kevrano::api::cloud::sync {

inline constexpr int kPullPageLimit = 500;

struct CloudSyncResultApi {
    std::uint64_t pulledCount = 0;
    std::uint64_t uploadedCount = 0;
    std::uint64_t mergedCount = 0;
    std::uint64_t conflictCount = 0;
    std::uint64_t skippedCount = 0;
    std::int64_t completedAtMs = 0;
    std::string message;

    friend bool operator==(const CloudSyncResultApi&, const CloudSyncResultApi&) = default;
    static constexpr auto codec() {
        using namespace codec;
        using R = CloudSyncResultApi;
        return record<R>("CloudSyncResultApi", Strictness::lenient, field("pulledCount", &R::pulledCount),
                         field("uploadedCount", &R::uploadedCount), field("mergedCount", &R::mergedCount),
                         field("conflictCount", &R::conflictCount), field("skippedCount", &R::skippedCount),
                         field("completedAtMs", &R::completedAtMs), field("message", &R::message));
    }
};

// The run's counters as its closing message names them.
struct SyncRunCounts {
    std::uint64_t pulled = 0;
    std::uint64_t auto_completed = 0;
    std::uint64_t uploaded = 0;
    std::uint64_t merged = 0;
    std::uint64_t conflicts = 0;
    std::uint64_t still_waiting = 0;
    std::uint64_t open_at_end = 0;
};
std::string sync_result_message(const SyncRunCounts& counts);

// `app` is told while keyword search must scan (a large pull indexes its questions after it).
ApiResult<CloudSyncResultApi> run_cloud_sync(AppState& app, CloudClientState& cloud, const OpenDatabase& database,
                                             const CloudSessionSnapshot& snapshot, std::string_view account_id);

}  // namespace kevrano::api::cloud::sync
