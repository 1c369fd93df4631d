#pragma once
// The question push steps at the cost of what changed, after a start as before one: the database
// marks each question written since the upload step last collected it (its triggers, in the
// write's own transaction) and keeps the digest each had then, so that the step reads only the
// marked questions and those whose kept digest differs from their agreed state, and the deletions
// come from the agreed states alone.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>

#include "api/cloud/sync/local_entities.hpp"
#include "api/cloud/sync/states.hpp"
#include "api/error.hpp"
#include "api/state.hpp"

namespace kevrano::api::cloud::sync {

struct QuestionUploadCandidates {
    // Every question a whole collection would turn into an upload against the agreed states and
    // the open conflicts, each as a whole collection holds it, and perhaps more.
    LocalEntityMap local;
    SyncStates states;  // the agreed states of their keys
    std::size_t read = 0;  // the questions read: the whole bank, or the changed ones
};

// The whole bank is read when the kept digests are of another account or encoding, when the
// triggers are not all in place, when a pairing of an image changed, or when so much changed that
// one pass costs less. The marks it read are cleared with the digests it took, in one transaction:
// a run stopped before that reads them again, and a write meanwhile keeps its own mark.
ApiResult<QuestionUploadCandidates> collect_question_upload_candidates(
    const OpenDatabase& database, std::string_view account_id, const std::unordered_set<std::string>& open_keys);

// The live agreed states of the questions no local question stands for: what their deletions are
// built from, as a collection of every local question's key would decide.
ApiResult<SyncStates> load_states_of_questions_gone(const OpenDatabase& database, std::string_view account_id);

}  // namespace kevrano::api::cloud::sync
