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
#include "db/sqlite.hpp"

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

// Whether a pulled page may keep the digests of the questions it writes, inside its own
// transaction: the kept digests hold for this account, or the bank holds no question yet, so that
// they begin to hold here (every question written from now on is marked or kept).
ApiResult<bool> pulled_digests_may_be_kept(db::Connection& connection, std::string_view account_id);

// A question just written exactly as its pulled payload, whose digest is `content_hash`: kept
// as what the upload step would read of it, its mark cleared, so that the step reads it no more.
ApiResult<void> keep_pulled_question_digest(db::Connection& connection, std::string_view local_id,
                                            std::string_view cloud_id, std::string_view content_hash);

// The live agreed states of the questions no local question stands for: what their deletions are
// built from, as a collection of every local question's key would decide.
ApiResult<SyncStates> load_states_of_questions_gone(const OpenDatabase& database, std::string_view account_id);

}  // namespace kevrano::api::cloud::sync
