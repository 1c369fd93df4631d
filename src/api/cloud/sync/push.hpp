#pragma once
// Sends local changes in bounded batches, one authorised request and one transaction each, and
// writes the service's answer per change: the agreed state, merged identities and versions, or
// a conflict.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/cloud/client_state.hpp"
#include "api/cloud/records.hpp"
#include "api/cloud/sync/local_entities.hpp"
#include "api/error.hpp"
#include "api/state.hpp"

namespace kevrano::api::cloud::sync {

inline constexpr std::size_t kPushBatchMutations = 100;
inline constexpr std::uint64_t kPushBatchBytes = 17'825'792;  // 17 MiB

// An upload the service applied: where its version stands in the account's feed.
struct AppliedUpload {
    std::int64_t change_cursor = 0;
    std::string key;  // entity key
};

struct PushCounts {
    std::uint64_t uploaded = 0;
    std::uint64_t merged = 0;
    std::uint64_t conflicts = 0;
    std::vector<AppliedUpload> applied;
};

// The pull cursor after a run whose pull ended at `cursor`: past the feed entries right after it
// when every one of them is an applied upload of the run, whose echo would bring nothing. A
// service that gives two entities one position has not placed them in its feed yet, and a lone
// position may be such a stand-in: then, and at the first gap (another computer's change, or
// another account's in a shared numbering), the cursor stays and the pull reads them.
std::int64_t cursor_past_own_uploads(std::int64_t cursor, std::vector<AppliedUpload> applied);

// The length of a mutation's compact JSON text.
std::uint64_t push_mutation_size(const PushMutation& mutation);

// Cuts the list, in order, into batches of at most 100 whose estimate (32 plus each size plus 1)
// stays within 17 MiB, a lone oversized first member aside. CLOUD_SYNC_ITEM_TOO_LARGE for any
// mutation above 17 MiB - 1, before anything is sent.
ApiResult<std::vector<std::vector<PushMutation>>> batch_push_mutations(std::vector<PushMutation> mutations);

// `local` is the collection the uploads were built from; its ids and digests are read, the payloads
// travel in the mutations.
ApiResult<PushCounts> push_local_changes(std::vector<PushMutation> mutations, CloudClientState& cloud,
                                         const OpenDatabase& database, std::string_view account_id,
                                         const CloudSessionSnapshot& snapshot, const LocalEntityMap& local);

}  // namespace kevrano::api::cloud::sync
