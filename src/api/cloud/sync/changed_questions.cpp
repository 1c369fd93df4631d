#include "api/cloud/sync/changed_questions.hpp"

#include <algorithm>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "api/cloud/sync/kinds.hpp"
#include "api/cloud/sync/mappings.hpp"
#include "api/db_calls.hpp"
#include "base/result_macros.hpp"
#include "db/sqlite.hpp"

namespace kevrano::api::cloud::sync {

namespace {

// Raised whenever a question's payload or digest is made otherwise: digests kept under an older
// encoding no longer tell whether a question changed.
constexpr std::int64_t kEncoding = 1;
// The triggers of the marks; with one missing (a table rebuilt without them) a write may go
// unmarked, and the marks tell nothing.
constexpr std::int64_t kMarkingTriggers = 16;
constexpr std::string_view kEveryQuestion = "";

constexpr std::string_view kCountMarkingTriggers =
    "SELECT count(*) FROM sqlite_schema WHERE type = 'trigger' "
    "AND name LIKE 'cloud\\_sync\\_question\\_changes\\_%' ESCAPE '\\'";
constexpr std::string_view kReadBasis =
    "SELECT account_id, encoding FROM cloud_sync_question_digest_basis WHERE singleton_id = 1";
constexpr std::string_view kPutBasis = R"(
    INSERT INTO cloud_sync_question_digest_basis (singleton_id, account_id, encoding) VALUES (1, ?, ?)
    ON CONFLICT(singleton_id) DO UPDATE SET account_id = excluded.account_id, encoding = excluded.encoding)";
constexpr std::string_view kTakeMarks = "UPDATE cloud_sync_question_changes SET taken = 1 WHERE taken = 0";
constexpr std::string_view kMarked = "SELECT question_id FROM cloud_sync_question_changes";
constexpr std::string_view kClearTakenMarks = "DELETE FROM cloud_sync_question_changes WHERE taken = 1";
// The questions a kept digest would upload: no live agreed state of that digest.
constexpr std::string_view kUnagreed = R"(
    SELECT d.question_id FROM cloud_sync_question_digests d
    WHERE NOT EXISTS (SELECT 1 FROM cloud_sync_state s WHERE s.account_id = ? AND s.entity_kind = 'question'
                      AND s.entity_id = d.cloud_id AND s.deleted = 0 AND s.synced_hash = d.content_hash))";
constexpr std::string_view kCountDigests = "SELECT count(*) FROM cloud_sync_question_digests";
constexpr std::string_view kForgetDigests = "DELETE FROM cloud_sync_question_digests";
constexpr std::string_view kPutDigest = R"(
    INSERT INTO cloud_sync_question_digests (question_id, cloud_id, content_hash) VALUES (?, ?, ?)
    ON CONFLICT(question_id) DO UPDATE SET cloud_id = excluded.cloud_id, content_hash = excluded.content_hash)";
constexpr std::string_view kForgetMark = "DELETE FROM cloud_sync_question_changes WHERE question_id = ?";
constexpr std::string_view kAnyQuestion = "SELECT EXISTS (SELECT 1 FROM questions)";
constexpr std::string_view kDropDigest = "DELETE FROM cloud_sync_question_digests WHERE question_id = ?";
// A state's key is a local question's when a pairing names a local question for its cloud id, or
// when a local question of that id is paired with no other.
constexpr std::string_view kStatesOfQuestionsGone = R"(
    SELECT s.entity_kind, s.entity_id, s.server_revision, s.deleted, s.synced_hash FROM cloud_sync_state s
    WHERE s.account_id = ?1 AND s.entity_kind = 'question' AND s.deleted = 0
      AND NOT EXISTS (SELECT 1 FROM cloud_entity_mappings m JOIN questions q ON q.id = m.local_entity_id
                      WHERE m.account_id = ?1 AND m.entity_kind = 'question' AND m.cloud_entity_id = s.entity_id)
      AND NOT EXISTS (SELECT 1 FROM questions q WHERE q.id = s.entity_id
                      AND NOT EXISTS (SELECT 1 FROM cloud_entity_mappings m WHERE m.account_id = ?1
                                      AND m.entity_kind = 'question' AND m.local_entity_id = q.id)))";

struct BasisRow {
    std::string account_id;
    std::int64_t encoding = 0;

    static constexpr auto columns() {
        return std::tuple{db::column("account_id", &BasisRow::account_id),
                          db::column("encoding", &BasisRow::encoding)};
    }
};

ApiResult<bool> marking_triggers_in_place(db::Connection& connection) {
    ASSIGN_OR_RETURN(const auto triggers, sql_one<std::int64_t>(connection, kCountMarkingTriggers));
    return triggers == kMarkingTriggers;
}

ApiResult<bool> digests_of_account(db::Connection& connection, std::string_view account_id) {
    ASSIGN_OR_RETURN(const auto basis, sql_all<BasisRow>(connection, kReadBasis));
    return basis.size() == 1 && basis.front().account_id == account_id && basis.front().encoding == kEncoding;
}

// Whether the kept digests and marks tell which questions changed for this account.
ApiResult<bool> digests_hold(db::Connection& connection, std::string_view account_id) {
    ASSIGN_OR_RETURN(const bool triggers, marking_triggers_in_place(connection));
    if (!triggers) return false;
    return digests_of_account(connection, account_id);
}

// Past this share of the bank, reading it whole costs less than one question at a time.
bool cheaper_whole(std::size_t questions, std::int64_t bank) {
    return questions > 64 && static_cast<std::int64_t>(questions) * 2 > bank;
}

// Whether a whole collection would upload the question with this digest.
bool would_upload(const std::string& key, const std::string& content_hash, const SyncStates& states,
                  const std::unordered_set<std::string>& open_keys) {
    if (open_keys.contains(key)) return false;
    const auto state = states.find(key);
    return state == states.end() || state->second.deleted != 0 || state->second.synced_hash != content_hash;
}

// Every question's digest is kept; only the payloads that go out are.
ApiResult<QuestionUploadCandidates> collect_whole(const OpenDatabase& database, std::string_view account_id,
                                                  const std::unordered_set<std::string>& open_keys) {
    QuestionUploadCandidates found;
    {
        ASSIGN_OR_RETURN(auto connection, checked(database.pool->acquire()));
        ASSIGN_OR_RETURN(found.states, load_cloud_sync_states_of_kind(*connection, account_id, kKindQuestion));
    }
    const KeepPayload sent = [&](const std::string& key, const std::string& hash) {
        return would_upload(key, hash, found.states, open_keys);
    };
    ASSIGN_OR_RETURN(found.local, collect_local_sync_entities(database, account_id, found.states, kKindQuestion, sent));
    found.read = found.local.size();
    return found;
}

// The marked questions and those whose digest is not agreed, one at a time; none when the whole
// bank costs less or a mark stands for every question.
ApiResult<std::optional<QuestionUploadCandidates>> collect_changed(db::Connection& connection,
                                                                   const OpenDatabase& database,
                                                                   std::string_view account_id,
                                                                   std::vector<std::string>& gone) {
    ASSIGN_OR_RETURN(auto wanted, sql_all<std::string>(connection, kMarked));
    if (std::ranges::find(wanted, kEveryQuestion) != wanted.end()) return std::nullopt;
    ASSIGN_OR_RETURN(auto unagreed, sql_all<std::string>(connection, kUnagreed, std::string(account_id)));
    std::ranges::move(unagreed, std::back_inserter(wanted));
    std::ranges::sort(wanted);
    wanted.erase(std::ranges::unique(wanted).begin(), wanted.end());
    ASSIGN_OR_RETURN(const auto kept, sql_one<std::int64_t>(connection, kCountDigests));
    if (cheaper_whole(wanted.size(), kept)) return std::nullopt;

    QuestionUploadCandidates found;
    found.read = wanted.size();
    if (wanted.empty()) return found;
    // The pairings the payloads are rewritten by: of the questions read only, of what they name all.
    auto kinds = kinds_consulted_by(kKindQuestion);
    std::erase(kinds, kKindQuestion);
    ASSIGN_OR_RETURN(auto maps, load_cloud_entity_mappings_of_kinds(connection, account_id, kinds));
    RETURN_IF_ERROR(load_cloud_entity_mappings_of_local_ids(connection, account_id, kKindQuestion, wanted, maps));
    const SyncStates no_states;  // a question's payload reads none
    std::vector<std::string> cloud_ids;
    for (const std::string& local_id : wanted) {
        ASSIGN_OR_RETURN(auto entity,
                         collect_local_sync_entity(connection, database, maps, no_states, kKindQuestion, local_id));
        if (!entity) {
            gone.push_back(local_id);
            continue;
        }
        cloud_ids.push_back(entity->cloud_id);
        std::string key = entity_key(kKindQuestion, entity->cloud_id);
        found.local.insert_or_assign(std::move(key), std::move(*entity));
    }
    ASSIGN_OR_RETURN(found.states, load_cloud_sync_states_of_ids(connection, account_id, kKindQuestion, cloud_ids));
    return found;
}

// The digests of what was read, the marks taken before it cleared, together.
ApiResult<void> keep_digests(const OpenDatabase& database, std::string_view account_id, const LocalEntityMap& read,
                             const std::vector<std::string>& gone, bool whole) {
    return in_write_transaction(*database.pool, [&](db::Connection& connection) -> ApiResult<void> {
        if (whole) {
            RETURN_IF_ERROR(sql_run(connection, kForgetDigests));
            RETURN_IF_ERROR(sql_run(connection, kPutBasis, std::string(account_id), kEncoding));
        }
        for (const auto& [key, entity] : read) {
            RETURN_IF_ERROR(sql_run(connection, kPutDigest, entity.local_id, entity.cloud_id, entity.content_hash));
        }
        for (const std::string& local_id : gone) RETURN_IF_ERROR(sql_run(connection, kDropDigest, local_id));
        return sql_run(connection, kClearTakenMarks);
    });
}

}  // namespace

ApiResult<QuestionUploadCandidates> collect_question_upload_candidates(
    const OpenDatabase& database, std::string_view account_id, const std::unordered_set<std::string>& open_keys) {
    std::optional<QuestionUploadCandidates> found;
    std::vector<std::string> gone;
    {
        ASSIGN_OR_RETURN(auto connection, checked(database.pool->acquire()));
        // Taken before anything is read: a write from here on marks its question afresh.
        RETURN_IF_ERROR(sql_run(*connection, kTakeMarks));
        ASSIGN_OR_RETURN(const bool hold, digests_hold(*connection, account_id));
        if (hold) {
            ASSIGN_OR_RETURN(found, collect_changed(*connection, database, account_id, gone));
        }
    }
    const bool whole = !found;
    if (whole) {
        gone.clear();
        ASSIGN_OR_RETURN(found, collect_whole(database, account_id, open_keys));
    }
    RETURN_IF_ERROR(keep_digests(database, account_id, found->local, gone, whole));
    return std::move(*found);
}

ApiResult<bool> pulled_digests_may_be_kept(db::Connection& connection, std::string_view account_id) {
    ASSIGN_OR_RETURN(const bool triggers, marking_triggers_in_place(connection));
    if (!triggers) return false;
    ASSIGN_OR_RETURN(const bool hold, digests_of_account(connection, account_id));
    if (hold) return true;
    ASSIGN_OR_RETURN(const auto any, sql_one<std::int64_t>(connection, kAnyQuestion));
    if (any != 0) return false;
    RETURN_IF_ERROR(sql_run(connection, kForgetDigests));
    RETURN_IF_ERROR(sql_run(connection, kPutBasis, std::string(account_id), kEncoding));
    return true;
}

ApiResult<void> keep_pulled_question_digest(db::Connection& connection, std::string_view local_id,
                                            std::string_view cloud_id, std::string_view content_hash) {
    RETURN_IF_ERROR(sql_run(connection, kPutDigest, std::string(local_id), std::string(cloud_id),
                            std::string(content_hash)));
    return sql_run(connection, kForgetMark, std::string(local_id));
}

ApiResult<SyncStates> load_states_of_questions_gone(const OpenDatabase& database, std::string_view account_id) {
    ASSIGN_OR_RETURN(auto connection, checked(database.pool->acquire()));
    ASSIGN_OR_RETURN(auto rows, sql_all<CloudSyncStateRow>(*connection, kStatesOfQuestionsGone, std::string(account_id)));
    SyncStates states;
    for (CloudSyncStateRow& row : rows) {
        std::string key = entity_key(row.entity_kind, row.entity_id);
        states.insert_or_assign(std::move(key), std::move(row));
    }
    return states;
}

}  // namespace kevrano::api::cloud::sync
