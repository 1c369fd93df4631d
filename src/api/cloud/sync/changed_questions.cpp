#include "api/cloud/sync/changed_questions.hpp"

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "api/cloud/sync/kinds.hpp"
#include "api/cloud/sync/mappings.hpp"
#include "api/db_calls.hpp"
#include "base/result_macros.hpp"
#include "db/sqlite.hpp"
#include "db/write_journal.hpp"

namespace kevrano::api::cloud::sync {

namespace {

// A question's payload is read from these rows, each naming its question by these columns.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kQuestionRows{{
    {"questions", "id"},
    {"question_options", "question_id"},
    {"question_tags", "question_id"},
    {"question_resource_refs", "question_id"},
}};
// Its references are rewritten by these pairings: a new pairing changes the questions that name
// the entity. A resource may also stand inside rich content, which no column lists.
constexpr std::string_view kMappings = "cloud_entity_mappings";
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kReferrers{{
    {kKindTag, "SELECT question_id FROM question_tags WHERE tag_id = ?"},
    {kKindChapter, "SELECT id FROM questions WHERE chapter_id = ?"},
    {kKindSubject, "SELECT id FROM questions WHERE subject_id = ?"},
}};

// Named before main, so that every connection the process opens keeps them in the journal.
const bool kJournaled = [] {
    for (const auto& [table, column] : kQuestionRows) db::journal_row_keys(table, {std::string(column)});
    db::journal_row_keys(kMappings, {"entity_kind", "local_entity_id"});
    return true;
}();

// Past this share of the bank, reading it whole costs less than one question at a time.
bool cheaper_whole(std::size_t questions, std::size_t bank) { return questions > 64 && questions * 2 > bank; }

// The local ids of the questions that may read otherwise than when the digests were taken; none
// when the journal cannot tell.
ApiResult<std::optional<std::unordered_set<std::string>>> changed_since(db::Connection& connection,
                                                                        std::uint64_t position) {
    std::unordered_set<std::string> changed;
    for (const auto& [table, column] : kQuestionRows) {
        auto keys = db::row_keys_since(table, position);
        if (!keys) return std::nullopt;
        changed.merge(*keys);
    }
    const auto pairings = db::row_keys_since(kMappings, position);
    if (!pairings) return std::nullopt;
    for (const std::string& pairing : *pairings) {
        const auto separator = pairing.find('\x1F');
        if (separator == std::string::npos) return std::nullopt;
        const std::string_view kind = std::string_view(pairing).substr(0, separator);
        std::string local_id = pairing.substr(separator + 1);
        if (kind == kKindQuestion) {
            changed.insert(std::move(local_id));
            continue;
        }
        if (kind == kKindQuestionType) continue;  // a question's payload names its type by code, never remapped
        const auto referrers = std::ranges::find(kReferrers, kind, &std::pair<std::string_view, std::string_view>::first);
        if (referrers == kReferrers.end()) return std::nullopt;
        ASSIGN_OR_RETURN(auto ids, sql_all<std::string>(connection, referrers->second, local_id));
        for (std::string& id : ids) changed.insert(std::move(id));
    }
    return changed;
}

// Whether a whole collection would upload the question with this digest.
bool would_upload(const std::string& key, const std::string& content_hash, const SyncStates& states,
                  const std::unordered_set<std::string>& open_keys) {
    if (open_keys.contains(key)) return false;
    const auto state = states.find(key);
    return state == states.end() || state->second.deleted != 0 || state->second.synced_hash != content_hash;
}

// Every question's digest is kept; only the payloads that go out are.
ApiResult<LocalEntityMap> collect_whole(const OpenDatabase& database, std::string_view account_id,
                                        const SyncStates& states, const std::unordered_set<std::string>& open_keys,
                                        SyncQuestionDigests& digests) {
    const KeepPayload sent = [&](const std::string& key, const std::string& hash) {
        return would_upload(key, hash, states, open_keys);
    };
    ASSIGN_OR_RETURN(auto whole, collect_local_sync_entities(database, account_id, states, kKindQuestion, sent));
    digests.by_local_id.clear();
    for (const auto& [key, entity] : whole) {
        digests.by_local_id.insert_or_assign(entity.local_id, SyncQuestionDigests::Digest{key, entity.content_hash});
    }
    digests.last_collected = whole.size();
    return whole;
}

}  // namespace

ApiResult<LocalEntityMap> collect_question_upload_candidates(const OpenDatabase& database, std::string_view account_id,
                                                             const SyncStates& states,
                                                             const std::unordered_set<std::string>& open_keys,
                                                             SyncQuestionDigests& digests) {
    (void)kJournaled;
    // Taken before anything is read: whatever commits later is listed after it.
    const std::uint64_t position = db::row_journal_position();
    const std::uint64_t opened = db::connections_opened();
    const bool kept = digests.taken && digests.connections_opened == opened;
    digests.taken = false;  // until this collection is whole

    std::optional<db::PooledConnection> connection;
    ASSIGN_OR_RETURN(connection, checked(database.pool->acquire()));
    std::optional<std::unordered_set<std::string>> changed;
    if (kept) {
        ASSIGN_OR_RETURN(changed, changed_since(**connection, digests.journal_position));
    }
    std::vector<std::string> wanted;
    if (changed) {
        wanted.assign(changed->begin(), changed->end());
        for (const auto& [local_id, digest] : digests.by_local_id) {
            if (!changed->contains(local_id) && would_upload(digest.entity_key, digest.content_hash, states, open_keys))
                wanted.push_back(local_id);
        }
    }

    LocalEntityMap candidates;
    if (!changed || cheaper_whole(wanted.size(), digests.by_local_id.size())) {
        connection.reset();  // the whole collection takes its own: the pool need not open another
        ASSIGN_OR_RETURN(candidates, collect_whole(database, account_id, states, open_keys, digests));
    } else {
        // The pairings the payloads are rewritten by: of the questions read only, of what they name all.
        auto kinds = kinds_consulted_by(kKindQuestion);
        std::erase(kinds, kKindQuestion);
        EntityIdMappings maps;
        if (!wanted.empty()) {
            ASSIGN_OR_RETURN(maps, load_cloud_entity_mappings_of_kinds(**connection, account_id, kinds));
            RETURN_IF_ERROR(
                load_cloud_entity_mappings_of_local_ids(**connection, account_id, kKindQuestion, wanted, maps));
        }
        for (const std::string& local_id : wanted) {
            ASSIGN_OR_RETURN(auto found, collect_local_sync_entity(**connection, database, maps, states, kKindQuestion,
                                                                   local_id));
            if (!found) {
                digests.by_local_id.erase(local_id);
                continue;
            }
            std::string key = entity_key(kKindQuestion, found->cloud_id);
            digests.by_local_id.insert_or_assign(local_id, SyncQuestionDigests::Digest{key, found->content_hash});
            candidates.insert_or_assign(std::move(key), std::move(*found));
        }
        digests.last_collected = wanted.size();
    }
    digests.journal_position = position;
    digests.connections_opened = opened;
    digests.taken = true;
    return candidates;
}

}  // namespace kevrano::api::cloud::sync
