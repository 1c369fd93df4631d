#pragma once
// The question upload step without reading the whole bank each time: the digests it last collected
// are kept, and only the questions written since (as the row journal lists them) are read again,
// with those whose kept digest differs from their agreed state.
#include <string>
#include <string_view>
#include <unordered_set>

#include "api/cloud/client_state.hpp"
#include "api/cloud/sync/local_entities.hpp"
#include "api/cloud/sync/states.hpp"
#include "api/error.hpp"
#include "api/state.hpp"

namespace kevrano::api::cloud::sync {

// The questions the uploads are built from: every one a whole collection would turn into an
// upload against `states` and `open_keys`, each as a whole collection holds it, and perhaps more.
// The whole bank is read when the digests are missing, when a connection was opened since (it may
// find what another process wrote), when the journal cannot tell what was written, or when so much
// changed that one pass costs less.
ApiResult<LocalEntityMap> collect_question_upload_candidates(const OpenDatabase& database, std::string_view account_id,
                                                             const SyncStates& states,
                                                             const std::unordered_set<std::string>& open_keys,
                                                             SyncQuestionDigests& digests);

}  // namespace kevrano::api::cloud::sync
