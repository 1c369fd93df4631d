#include "api/cloud/sync/run.hpp"

#include <algorithm>
#include <array>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include "api/cloud/records.hpp"
#include "api/cloud/requests.hpp"
#include "api/cloud/sync/changed_questions.hpp"
#include "api/cloud/sync/checks.hpp"
#include "api/cloud/sync/conflicts.hpp"
#include "api/cloud/sync/kinds.hpp"
#include "api/cloud/sync/local_entities.hpp"
#include "api/cloud/sync/mutations.hpp"
#include "api/cloud/sync/page.hpp"
#include "api/cloud/sync/page_reader.hpp"
#include "api/cloud/sync/push.hpp"
#include "api/cloud/sync/settle.hpp"
#include "api/cloud/sync/states.hpp"
#include "api/db_calls.hpp"
#include "api/questions/search_index.hpp"
#include "base/result_macros.hpp"
#include "base/saturating.hpp"
#include "base/task_pools.hpp"
#include "db/sqlite.hpp"
#include "db/write_journal.hpp"

namespace kevrano::api::cloud::sync {

namespace {

constexpr std::string_view kReadCursor = "SELECT pull_cursor FROM cloud_sync_meta WHERE account_id = ?";
constexpr std::string_view kCloseRun = R"(
    INSERT INTO cloud_sync_meta (account_id, pull_cursor, last_sync_at_ms, last_error, updated_at_ms)
    VALUES (?, ?, ?, NULL, ?)
    ON CONFLICT(account_id) DO UPDATE SET pull_cursor = excluded.pull_cursor,
    last_sync_at_ms = excluded.last_sync_at_ms, last_error = NULL, updated_at_ms = excluded.updated_at_ms)";

constexpr std::array<std::string_view, 6> kKindOrder = {"question_type", "subject",  "chapter",
                                                        "tag",           "resource", "question"};


// The tables each kind's payloads are read from, and those every push decision rests on.
constexpr std::array<std::pair<std::string_view, std::array<std::string_view, 4>>, 6> kKindTables{{
    {"question_type", {"question_types", "question_type_aliases"}},
    {"subject", {"subjects"}},
    {"chapter", {"chapters"}},
    {"tag", {"tags"}},
    {"resource", {"resources"}},
    {"question", {"questions", "question_options", "question_tags", "question_resource_refs"}},
}};
constexpr std::array<std::string_view, 4> kDecisionTables{"cloud_sync_state", "cloud_entity_mappings",
                                                          "cloud_sync_conflicts", "cloud_database_binding"};

// Moves on from `marker` whenever one of the tables is written.
std::uint64_t with_writes_to(std::span<const std::string_view> tables, std::uint64_t marker) {
    for (std::string_view table : tables) {
        if (!table.empty()) marker = base::saturating_add(marker, db::table_write_count(table));
    }
    return marker;
}

// Changes whenever anything a push step of the kind decides on may have changed.
std::uint64_t step_marker(std::string_view kind) {
    std::uint64_t marker = with_writes_to(kDecisionTables, db::connections_opened());
    for (const auto& [k, tables] : kKindTables) {
        if (k == kind) marker = with_writes_to(tables, marker);
    }
    return marker;
}

// Past this many questions on one page, indexing them one by one as they are written costs more
// than indexing them afterwards in pieces.
constexpr std::size_t kDeferredIndexQuestions = 100;

bool writes_many_questions(const PullResponse& page) {
    const auto written = std::ranges::count_if(
        page.changes, [](const RemoteEntity& change) { return change.entityKind == kKindQuestion && !change.deleted; });
    return static_cast<std::size_t>(written) >= kDeferredIndexQuestions;
}

// A page of the feed checked and in the order it is applied, with the canonical payload texts its
// reader made (PullResponse::changes order).
struct FetchedPage {
    PullResponse page;
    std::vector<std::optional<std::string>> payload_texts;
};

// One page of the feed from `cursor`.
ApiResult<FetchedPage> fetch_pull_page(CloudClientState& cloud, const CloudSessionSnapshot& snapshot,
                                        std::int64_t cursor) {
    const std::string path =
        "/api/v1/sync/pull?cursor=" + std::to_string(cursor) + "&limit=" + std::to_string(kPullPageLimit);
    ASSIGN_OR_RETURN(const auto answer, authorized_cloud_exchange(cloud, HttpMethod::get, path, nullptr, &snapshot));
    if (answer.status < 200 || answer.status > 299) return std::unexpected(cloud_error_reply(answer));
    auto page = read_pull_page_text(answer.body);
    if (!page) return std::unexpected(cloud::cloud_response_invalid(page.error()));
    if (auto checked = validate_pull_page(*page, cursor); !checked) {
        // The strict reader holds an integer past 64 bits as the nearest double, whose digest is
        // not the service's: read change by change, such a change is set apart.
        if (!is_digest_mismatch(checked.error())) return std::unexpected(std::move(checked.error()));
        page = read_pull_page_apart(answer.body);
        if (!page) return std::unexpected(std::move(checked.error()));
        RETURN_IF_ERROR(validate_pull_page(*page, cursor));
    }
    if (page->changes.size() >= 2) sort_by_entity_kind(page->changes);
    // The text its digest is taken of again is the one stored as its agreed payload.
    FetchedPage fetched{std::move(*page), {}};
    fetched.payload_texts.reserve(fetched.page.changes.size());
    for (RemoteEntity& change : fetched.page.changes) fetched.payload_texts.push_back(without_tag_names(change));
    return fetched;
}

// The next page, fetched on a worker while the sync thread writes the one before: at most one
// page ahead. The worker first frees the page written before that, which would otherwise hold up
// the sync thread. The session lock every exchange takes keeps the login safe between the two
// threads. Dropping it waits for the worker, so a pull that stops leaves nothing running.
class PageAhead {
public:
    PageAhead(CloudClientState& cloud, const CloudSessionSnapshot& snapshot, std::int64_t cursor, FetchedPage written)
        : page_(base::start_blocking([&cloud, &snapshot, cursor, written = std::move(written)]() mutable {
              written = {};
              return fetch_pull_page(cloud, snapshot, cursor);
          })) {}
    PageAhead(const PageAhead&) = delete;
    PageAhead& operator=(const PageAhead&) = delete;
    ~PageAhead() {
        if (page_.valid()) page_.wait();
    }

    ApiResult<FetchedPage> take() { return page_.get(); }

private:
    std::future<ApiResult<FetchedPage>> page_;
};

class SyncRun {
public:
    SyncRun(AppState& app, CloudClientState& cloud, const OpenDatabase& database, const CloudSessionSnapshot& snapshot,
            std::string_view account_id)
        : app_(app), cloud_(cloud), database_(database), snapshot_(snapshot), account_(account_id) {}

    ApiResult<CloudSyncResultApi> run() {
        const std::int64_t started = current_time_ms();
        const std::string owner = std::string(account_) + "\x1F" + database_.paths.database_file.string();
        if (cloud_.sync_steps_owner != owner) {
            cloud_.sync_steps_owner = owner;
            cloud_.sync_step_markers.clear();
        }
        ASSIGN_OR_RETURN(auto first, replay_deferred_applies(database_, account_));
        counts_.auto_completed = first.completed;
        counts_.conflicts = first.became_conflicts;
        ASSIGN_OR_RETURN(std::int64_t cursor, stored_cursor());
        auto pulled = pull(cursor);
        // Also after a failed page: what was written until then is searched by the index again.
        const auto indexed =
            index_deferred_ ? complete_deferred_search_index(app_, database_, *index_deferred_) : ApiResult<void>{};
        if (!pulled) return std::unexpected(std::move(pulled.error()));
        RETURN_IF_ERROR(indexed);
        cursor = *pulled;
        ASSIGN_OR_RETURN(const auto waited, apply_name_waits(database_, account_, cursor));
        counts_.conflicts = base::saturating_add(counts_.conflicts, waited.conflicts);
        ASSIGN_OR_RETURN(auto second, replay_deferred_applies(database_, account_));
        counts_.auto_completed = base::saturating_add(counts_.auto_completed, second.completed);
        counts_.conflicts = base::saturating_add(counts_.conflicts, second.became_conflicts);
        // What waited since before this run's whole pull and is still waiting gets no parent from
        // any page: the teacher sees it.
        ASSIGN_OR_RETURN(const std::uint64_t given_up, give_up_deferred_applies(database_, account_, started));
        counts_.conflicts = base::saturating_add(counts_.conflicts, given_up);
        counts_.still_waiting = second.still_waiting - std::min(second.still_waiting, given_up);
        // Before the push: a local version of a row closed so goes up in this run.
        ASSIGN_OR_RETURN(const std::uint64_t alike, close_conflicts_alike_on_both_sides(database_, account_));
        counts_.conflicts -= std::min(counts_.conflicts, alike);
        for (const bool deleted : {false, true}) {
            for (std::size_t i = 0; i < kKindOrder.size(); ++i) {
                RETURN_IF_ERROR(push_step(kKindOrder[deleted ? kKindOrder.size() - 1 - i : i], deleted));
            }
        }
        return close(cursor);
    }

private:
    ApiResult<std::int64_t> stored_cursor() {
        ASSIGN_OR_RETURN(auto connection, checked(database_.pool->acquire()));
        ASSIGN_OR_RETURN(auto cursor, sql_optional<std::int64_t>(*connection, kReadCursor, std::string(account_)));
        return cursor.value_or(0);
    }

    // Pages are written strictly in order, each in its own transaction; a page fetched ahead of
    // one that fails to be written is dropped.
    ApiResult<std::int64_t> pull(std::int64_t cursor) {
        ASSIGN_OR_RETURN(FetchedPage page, fetch_pull_page(cloud_, snapshot_, cursor));
        FetchedPage written;
        for (;;) {
            std::optional<PageAhead> ahead;
            if (page.page.hasMore) ahead.emplace(cloud_, snapshot_, page.page.nextCursor, std::move(written));
            RETURN_IF_ERROR(write_page(page));
            if (!ahead) return page.page.nextCursor;
            written = std::move(page);
            ASSIGN_OR_RETURN(page, ahead->take());
        }
    }

    ApiResult<void> write_page(const FetchedPage& fetched) {
        // Pages follow one another at once: a save that waits for this one would otherwise find
        // the next begun before its own retry, page after page.
        database_.pool->yield_to_writers();
        if (!index_deferred_ && writes_many_questions(fetched.page)) {
            ASSIGN_OR_RETURN(index_deferred_, defer_search_index_of_new_questions(app_, database_));
        }
        ASSIGN_OR_RETURN(auto applied, apply_pulled_page(database_, account_, fetched.page, {}, ClashesAtEnd::may_wait,
                                                         fetched.payload_texts));
        counts_.pulled = base::saturating_add(counts_.pulled, applied.pulled);
        counts_.merged = base::saturating_add(counts_.merged, applied.merged);
        counts_.conflicts = base::saturating_add(counts_.conflicts, applied.conflicts);
        return {};
    }

    // What a push step decides on: the agreed states of its kind and the entities an open conflict
    // holds back.
    struct StepBasis {
        SyncStates states;
        std::unordered_set<std::string> open_keys;
    };

    // A kind's uploads and deletions decide on the same basis unless a step between wrote to it.
    ApiResult<std::shared_ptr<const StepBasis>> step_basis(std::string_view kind) {
        constexpr std::array<std::string_view, 2> kBasisTables{"cloud_sync_state", "cloud_sync_conflicts"};
        const std::uint64_t marker = with_writes_to(kBasisTables, db::connections_opened());
        if (!last_basis_.basis || last_basis_.kind != kind || last_basis_.marker != marker) {
            ASSIGN_OR_RETURN(auto basis, load_step_basis(kind));
            last_basis_ = {std::string(kind), marker, std::make_shared<const StepBasis>(std::move(basis))};
        }
        return last_basis_.basis;
    }

    ApiResult<StepBasis> load_step_basis(std::string_view kind) {
        StepBasis basis;
        ASSIGN_OR_RETURN(auto connection, checked(database_.pool->acquire()));
        // The question steps load the states of what they send only.
        if (kind != kKindQuestion) {
            ASSIGN_OR_RETURN(basis.states, load_cloud_sync_states_of_kind(*connection, account_, kind));
        }
        // Conflicts of either kind hold the entity back.
        for (std::string_view conflict_kind : {kContentConflict, kDeferredApply}) {
            ASSIGN_OR_RETURN(auto keys, list_open_conflict_keys(*connection, account_, conflict_kind));
            basis.open_keys.merge(keys);
        }
        return basis;
    }

    // A step sees only its own kind: the same entries and decisions as a full collection, since
    // every entity key names its kind.
    ApiResult<void> push_step(std::string_view kind, bool deleted) {
        // Nothing written since this step last collected the kind: nothing new to send.
        const std::string step = std::string(kind) + (deleted ? "/deletions" : "/uploads");
        const std::uint64_t marker = step_marker(kind);
        auto& seen = cloud_.sync_step_markers;
        if (const auto found = seen.find(step); found != seen.end() && found->second == marker) return {};
        RETURN_IF_ERROR(run_push_step(kind, deleted));
        seen.insert_or_assign(step, marker);
        return {};
    }

    ApiResult<void> run_push_step(std::string_view kind, bool deleted) {
        ASSIGN_OR_RETURN(const auto shared_basis, step_basis(kind));
        const StepBasis& basis = *shared_basis;
        std::vector<PushMutation> mutations;
        LocalEntityMap local;
        if (deleted && kind == kKindQuestion) {
            ASSIGN_OR_RETURN(const auto gone, load_states_of_questions_gone(database_, account_));
            mutations = build_push_deletions({}, gone, basis.open_keys);
        } else if (deleted) {
            // A deletion is never an entity of the collection, so the push needs none of its payloads.
            ASSIGN_OR_RETURN(const auto keys, collect_local_entity_keys(database_, account_, kind));
            mutations = build_push_deletions(keys, basis.states, basis.open_keys);
        } else if (kind == kKindQuestion) {
            ASSIGN_OR_RETURN(auto candidates, collect_question_upload_candidates(database_, account_, basis.open_keys));
            cloud_.sync_questions_read = candidates.read;
            local = std::move(candidates.local);
            mutations = build_push_uploads(local, candidates.states, basis.open_keys);
        } else {
            ASSIGN_OR_RETURN(local, collect_local_sync_entities(database_, account_, basis.states, kind));
            mutations = build_push_uploads(local, basis.states, basis.open_keys);
            if (kind == kKindTag || kind == kKindChapter || kind == kKindSubject) {
                RETURN_IF_ERROR(order_by_freed_names(kind, mutations));
            }
        }
        ASSIGN_OR_RETURN(auto pushed,
                         push_local_changes(std::move(mutations), cloud_, database_, account_, snapshot_, local));
        counts_.uploaded = base::saturating_add(counts_.uploaded, pushed.uploaded);
        counts_.merged = base::saturating_add(counts_.merged, pushed.merged);
        counts_.conflicts = base::saturating_add(counts_.conflicts, pushed.conflicts);
        std::ranges::move(pushed.applied, std::back_inserter(applied_));
        return {};
    }

    ApiResult<void> order_by_freed_names(std::string_view kind, std::vector<PushMutation>& uploads) {
        if (uploads.size() < 2) return {};
        ASSIGN_OR_RETURN(auto connection, checked(database_.pool->acquire()));
        ASSIGN_OR_RETURN(const auto synced, load_synced_name_places(*connection, account_, kind));
        order_freed_names_first(uploads, synced);
        return {};
    }

    ApiResult<CloudSyncResultApi> close(std::int64_t pulled_to) {
        // This run's own uploads are taken as agreed already: the next pull need not fetch them.
        const std::int64_t cursor = cursor_past_own_uploads(pulled_to, std::move(applied_));
        ASSIGN_OR_RETURN(auto connection, checked(database_.pool->acquire()));
        ASSIGN_OR_RETURN(auto open, list_open_conflict_keys(*connection, account_, "content"));
        counts_.open_at_end = open.size();
        const std::int64_t completed = current_time_ms();
        RETURN_IF_ERROR(sql_run(*connection, kCloseRun, std::string(account_), cursor, completed, completed));
        return CloudSyncResultApi{counts_.pulled,
                                  counts_.uploaded,
                                  counts_.merged,
                                  counts_.conflicts,
                                  base::saturating_add(counts_.open_at_end, counts_.still_waiting),
                                  completed,
                                  sync_result_message(counts_)};
    }

    AppState& app_;
    CloudClientState& cloud_;
    const OpenDatabase& database_;
    const CloudSessionSnapshot& snapshot_;
    std::string_view account_;
    SyncRunCounts counts_;
    std::vector<AppliedUpload> applied_;  // by every push step of the run
    struct LoadedBasis {
        std::string kind;
        std::uint64_t marker = 0;
        std::shared_ptr<const StepBasis> basis;
    };
    LoadedBasis last_basis_;
    std::optional<DeferredSearchIndex> index_deferred_;  // the questions this pull adds are indexed after it
};

}  // namespace

std::string sync_result_message(const SyncRunCounts& c) {
    auto n = [](std::uint64_t value) { return std::to_string(value); };
    const std::string counts = n(c.pulled) + " 项、自动补全 " + n(c.auto_completed) + " 项、上传 " + n(c.uploaded) +
                               " 项、自动归一 " + n(c.merged) + " 项；";
    // Only what the list still holds: a row the same run closed again (a fold, both sides alike)
    // is nothing for the teacher to look at.
    if (c.open_at_end > 0) {
        return "同步完成：下载 " + counts + n(c.open_at_end) + " 项冲突内容已保留，未自动覆盖。";
    }
    if (c.still_waiting > 0) {
        return "同步已安全完成：下载 " + counts + n(c.still_waiting) + " 项云端内容仍在等待依赖数据，将在后续同步自动补全。";
    }
    return "同步完成：下载 " + n(c.pulled) + " 项，自动补全 " + n(c.auto_completed) + " 项，上传 " + n(c.uploaded) +
           " 项，自动归一 " + n(c.merged) + " 项。";
}

ApiResult<CloudSyncResultApi> run_cloud_sync(AppState& app, CloudClientState& cloud, const OpenDatabase& database,
                                             const CloudSessionSnapshot& snapshot, std::string_view account_id) {
    return SyncRun(app, cloud, database, snapshot, account_id).run();
}

}  // namespace kevrano::api::cloud::sync
