/*
 * Compares the questions of one subject or chapter with the whole bank and reports exact and
 * suspected duplicates. A request takes a ticket, brings stored fingerprints up to date, checks
 * that its scope exists and hands over to a Scan. That object loads all rows, groups equal
 * fingerprints, ranks rows by text length and compares scope questions with their neighbours in
 * length, batch by batch on the compute pool. The shared ticket counter links concurrent scans:
 * raising it makes older ones end with a cancelled error.
 */
#include "api/questions/duplicate_scan.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "api/db_calls.hpp"
#include "api/questions/duplicate_profiles.hpp"
#include "api/questions/duplicate_rows.hpp"
#include "api/questions/similarity.hpp"
#include "api/state.hpp"
#include "api/uuid.hpp"
#include "api/questions/fingerprint_refresh.hpp"
#include "base/result_macros.hpp"
#include "base/task_pools.hpp"

namespace kevrano::api {

namespace {

// Used twice: as the reach on either side in the length order, and as the number kept from those
// up to 512 neighbours.
constexpr std::size_t kCandidates = 256;
// The profiles one batch of scope questions holds at once: below the cache budget, so they stay
// cached while in use and a batch never holds more than the cache does.
constexpr std::size_t kBatchProfileBytes = 96u << 20;

// A number above the pool's thread count is cut down to it when a scan reads this.
std::atomic<std::size_t> g_scan_threads{0};
// Every scan takes a ticket; a newer ticket supersedes the older scans at their next checkpoint.
std::atomic<std::uint64_t> g_latest_scan{0};

// Guards g_last_timings, which a scan replaces as a whole when it succeeds. A cancelled or failed
// scan leaves the earlier values in place.
std::mutex g_timings_mutex;
testing_hooks::DuplicateScanTimings g_last_timings;

using Clock = std::chrono::steady_clock;
double elapsed_ms(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// Pins large counts to the 32-bit maximum instead of wrapping; a plain cast would turn 4294967296
// into 0.
std::uint32_t saturated(std::size_t count) {
    return static_cast<std::uint32_t>(std::min<std::size_t>(count, UINT32_MAX));
}

// ---- the scan ---------------------------------------------------------------------------------

class Scan {
public:
    // Good for one run: scope_, ignored_ and the timings are added to and not reset.
    Scan(std::shared_ptr<db::ConnectionPool> pool, std::uint64_t ticket) : pool_(std::move(pool)), ticket_(ticket) {}

    // Relaxed order is enough because this is just a hint to stop early; the checkpoint after the
    // parallel loop decides whether results are kept.
    bool superseded() const { return g_latest_scan.load(std::memory_order_relaxed) != ticket_; }

    ApiResult<void> checkpoint() const {
        if (g_latest_scan.load() != ticket_)
            return std::unexpected(api_error("DUPLICATE_SCAN_CANCELLED", "重复题检查已取消。"));
        return {};
    }

    // The order of steps matters: exact_groups needs the fingerprint heads and scope flags, and
    // suspected_groups needs the ignored pairs and the length order.
    ApiResult<QuestionDuplicateScanResultApi> run(const std::string& subject_id,
                                                  const std::optional<std::string>& chapter_id) {
        const auto started = Clock::now();
        {
            // The inner block ends this connection's use before later steps take their own from
            // the same pool.
            ASSIGN_OR_RETURN(auto connection, checked(pool_->acquire()));
            // Unordered, because order_by_length sorts in memory by the same keys.
            ASSIGN_OR_RETURN(rows_, load_duplicate_scan_rows(*connection, false));
        }
        timings_.row_query_ms = elapsed_ms(started);
        RETURN_IF_ERROR(checkpoint());
        for (std::size_t at = 0; at < rows_.size(); ++at) {
            if (rows_[at].subject_id == subject_id && (!chapter_id || rows_[at].chapter_id == *chapter_id))
                scope_.push_back(at);
        }
        // Limits the questions being checked, not the bank they are compared with: 5000 pass, 5001
        // fail.
        if (scope_.size() > kDuplicateScanScopeLimit)
            return std::unexpected(
                api_error("DUPLICATE_SCAN_SCOPE_TOO_LARGE",
                          "一次最多扫描 " + std::to_string(kDuplicateScanScopeLimit) + " 道题，请按章节分别查重。"));
        // Filled before the parallel loop starts, since the workers read it without a lock.
        in_scope_.assign(rows_.size(), false);
        for (std::size_t at : scope_) in_scope_[at] = true;

        QuestionDuplicateScanResultApi result;
        result.scanned_question_count = saturated(scope_.size());
        result.compared_question_count = saturated(rows_.size());
        result.suspected_threshold_percent = kSuspectedThresholdPercent;
        fingerprint_head_.resize(rows_.size());
        for (std::size_t at = 0; at < rows_.size(); ++at) {
            // Starting from zero pads fingerprints shorter than eight bytes, so equal fingerprints
            // have equal heads. Unequal ones can share a head, which is why the full bytes are
            // still compared on a match. The numeric order of heads depends on the machine's byte
            // order and serves for grouping alone.
            std::uint64_t head = 0;
            const auto& bytes = rows_[at].exact_fingerprint;
            std::memcpy(&head, bytes.data(), std::min<std::size_t>(sizeof head, bytes.size()));
            fingerprint_head_[at] = head;
        }
        result.exact_groups = exact_groups();
        RETURN_IF_ERROR(load_ignores());
        order_by_length();
        ASSIGN_OR_RETURN(result.suspected_groups, suspected_groups());
        // Grouping is what the other three timers leave over: of 100 ms with 20, 30 and 40 ms
        // measured, it gets 10. Loading ignores and picking candidates therefore count here too.
        timings_.grouping_ms =
            elapsed_ms(started) - timings_.row_query_ms - timings_.profile_loading_ms - timings_.comparison_ms;
        std::lock_guard lock(g_timings_mutex);
        g_last_timings = timings_;
        return result;
    }

private:
    // a is the scope question being visited and b its candidate, both as positions in rows_.
    struct Pair {
        std::size_t a, b;
        std::uint32_t percent;
    };

    // Values are matched by position, so their order must follow that of
    // QuestionDuplicateMemberApi.
    QuestionDuplicateMemberApi member(std::size_t at) const {
        const auto& row = rows_[at];
        return {row.id,           row.question_type,   preview_text(row.stem_preview),
                row.subject_id,   row.chapter_id,      row.subject_name,
                row.chapter_name, row.content_version, row.created_at_ms,
                row.updated_at_ms};
    }

    // The id settles equal creation times, so member order does not depend on the order the
    // database returned.
    bool created_before(std::size_t a, std::size_t b) const {
        if (rows_[a].created_at_ms != rows_[b].created_at_ms) return rows_[a].created_at_ms < rows_[b].created_at_ms;
        return rows_[a].id < rows_[b].id;
    }

    // A run of equal fingerprints in fingerprint order is one bucket.
    std::vector<QuestionDuplicateGroupApi> exact_groups() const {
        // Sorts positions instead of rows, because the other members refer to rows by position.
        std::vector<std::size_t> order(rows_.size());
        for (std::size_t at = 0; at < rows_.size(); ++at) order[at] = at;
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            if (fingerprint_head_[a] != fingerprint_head_[b]) return fingerprint_head_[a] < fingerprint_head_[b];
            return rows_[a].exact_fingerprint < rows_[b].exact_fingerprint;
        });
        std::vector<QuestionDuplicateGroupApi> groups;
        // With sorted fingerprints A A B C C C the runs are [0,2), [2,3) and [3,6); the single B
        // is then dropped.
        for (std::size_t first = 0, last = 0; first < order.size(); first = last) {
            last = first + 1;
            while (last < order.size() && same_fingerprint(order[first], order[last])) ++last;
            const std::span<std::size_t> bucket(order.data() + first, last - first);
            // One member in scope is enough to report a bucket, and its members from outside the
            // scope are listed as well.
            if (bucket.size() < 2 ||
                std::none_of(bucket.begin(), bucket.end(), [&](std::size_t at) { return in_scope_[at]; }))
                continue;
            // Oldest first, so the oldest question names the group and its id stays the same while
            // that question remains in it. Sorting through the span rearranges just this run of
            // order, which the loop has already passed.
            std::sort(bucket.begin(), bucket.end(), [&](std::size_t a, std::size_t b) { return created_before(a, b); });
            QuestionDuplicateGroupApi group{"exact:" + rows_[bucket.front()].id, "exact", 100, {}};
            for (std::size_t at : bucket) group.members.push_back(member(at));
            groups.push_back(std::move(group));
        }
        std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
        return groups;
    }

    // Translates stored ignore rows from question ids to row positions, so the comparison loop can
    // test a pair with one integer lookup.
    ApiResult<void> load_ignores() {
        struct IgnoreRow {
            std::string question_id_low, question_id_high;
            std::int64_t content_version_low = 0, content_version_high = 0;
            static constexpr auto columns() {
                using R = IgnoreRow;
                return std::tuple{db::column("question_id_low", &R::question_id_low),
                                  db::column("question_id_high", &R::question_id_high),
                                  db::column("content_version_low", &R::content_version_low),
                                  db::column("content_version_high", &R::content_version_high)};
            }
        };
        ASSIGN_OR_RETURN(auto connection, checked(pool_->acquire()));
        ASSIGN_OR_RETURN(const auto rows,
                         sql_all<IgnoreRow>(*connection,
                                            "SELECT question_id_low, question_id_high, content_version_low, "
                                            "content_version_high FROM question_duplicate_ignores"));
        if (rows.empty()) return {};
        // The keys are views into the id strings of rows_, so rows_ must not change while this map
        // is in use.
        std::unordered_map<std::string_view, std::size_t> position_of;
        for (std::size_t at = 0; at < rows_.size(); ++at) position_of.emplace(rows_[at].id, at);
        // Only a row whose two versions are the current ones hides its pair.
        for (const auto& row : rows) {
            const auto low = position_of.find(row.question_id_low), high = position_of.find(row.question_id_high);
            // An ignore row can name a question that was not loaded, such as a deleted one; there
            // is then no pair to hide.
            if (low == position_of.end() || high == position_of.end()) continue;
            if (rows_[low->second].content_version == row.content_version_low &&
                rows_[high->second].content_version == row.content_version_high)
                ignored_.insert(pair_key(low->second, high->second));
        }
        return {};
    }

    // The smaller position goes in the upper half, so both orders give one key: (5, 3) and (3, 5)
    // both yield 3 * 2^32 + 5 = 12884901893. Positions must stay below 2^32, or the halves would
    // overlap.
    static std::uint64_t pair_key(std::size_t a, std::size_t b) {
        return (std::uint64_t{std::min(a, b)} << 32) | std::uint64_t{std::max(a, b)};
    }

    // The leading bytes, kept beside each other, settle almost every pair without the full digest.
    bool same_fingerprint(std::size_t a, std::size_t b) const {
        return fingerprint_head_[a] == fingerprint_head_[b] && rows_[a].exact_fingerprint == rows_[b].exact_fingerprint;
    }

    bool ignored(std::size_t a, std::size_t b) const { return !ignored_.empty() && ignored_.contains(pair_key(a, b)); }

    // Sort keys kept beside each other; the id breaks the rare full tie.
    struct Ranked {
        // Smaller sorts first. The length order puts the length in first, candidate selection puts
        // the distance in length there, and both use the negated update time as second so that
        // newer rows win ties.
        std::int64_t first, second;
        std::uint32_t at;
    };
    bool before(const Ranked& x, const Ranked& y) const {
        if (x.first != y.first) return x.first < y.first;
        if (x.second != y.second) return x.second < y.second;
        return rows_[x.at].id < rows_[y.at].id;
    }

    // Builds two inverse arrays: length_order_ maps a place to a row and place_ maps a row to its
    // place. Lengths 30, 10, 20 give length_order_ {1, 2, 0} and place_ {2, 0, 1}.
    void order_by_length() {
        std::vector<Ranked> ranked(rows_.size());
        for (std::size_t at = 0; at < rows_.size(); ++at)
            ranked[at] = {rows_[at].similarity_length, -rows_[at].updated_at_ms, static_cast<std::uint32_t>(at)};
        std::sort(ranked.begin(), ranked.end(), [&](const Ranked& x, const Ranked& y) { return before(x, y); });
        length_order_.resize(rows_.size());
        place_.resize(rows_.size());
        for (std::size_t k = 0; k < ranked.size(); ++k) {
            length_order_[k] = ranked[k].at;
            place_[ranked[k].at] = k;
        }
    }

    // The half-open window includes q itself. Place 1000 spans 744 to 1257, which is 513 places;
    // place 100 spans 0 to 357, where the test keeps the unsigned subtraction from wrapping.
    std::size_t window_begin(std::size_t q) const { return place_[q] >= kCandidates ? place_[q] - kCandidates : 0; }
    std::size_t window_end(std::size_t q) const { return std::min(rows_.size(), place_[q] + kCandidates + 1); }

    // The 256 rows nearest in length among the 256 on either side in the length order, sorted by
    // row for membership tests.
    std::vector<std::uint32_t> candidates_of(std::size_t q) const {
        const std::int64_t length = rows_[q].similarity_length;
        std::vector<Ranked> window;
        window.reserve(2 * kCandidates);
        // Ranks neighbours by distance in length: for a question of length 100, a row of 90
        // (distance 10) comes before one of 130 (distance 30).
        for (std::size_t p = window_begin(q); p < window_end(q); ++p) {
            const std::size_t at = length_order_[p];
            if (at != q)
                window.push_back({std::abs(rows_[at].similarity_length - length), -rows_[at].updated_at_ms,
                                  static_cast<std::uint32_t>(at)});
        }
        const auto nearer = [&](const Ranked& x, const Ranked& y) { return before(x, y); };
        // Moves the nearest 256 to the front without fully sorting the rest. Near either end of
        // the order, or in a small bank, the window may already be small enough to keep whole.
        if (window.size() > kCandidates) {
            std::nth_element(window.begin(), window.begin() + kCandidates, window.end(), nearer);
            window.resize(kCandidates);
        }
        std::vector<std::uint32_t> candidates(window.size());
        for (std::size_t i = 0; i < window.size(); ++i) candidates[i] = window[i].at;
        std::sort(candidates.begin(), candidates.end());
        return candidates;
    }

    ApiResult<std::vector<QuestionDuplicateGroupApi>> suspected_groups() {
        // Scope questions in length order, so a batch's candidates share one window of profiles.
        std::vector<std::size_t> visits = scope_;
        std::sort(visits.begin(), visits.end(), [&](std::size_t a, std::size_t b) { return place_[a] < place_[b]; });
        // Index into visits and candidates, meaningful for scope rows alone. Other rows hold 0,
        // which would point at the first visit's list, so lists must be called with a scope
        // question as q.
        std::vector<std::uint32_t> ordinal(rows_.size(), 0);
        std::vector<std::vector<std::uint32_t>> candidates(visits.size());
        for (std::size_t k = 0; k < visits.size(); ++k) {
            ordinal[visits[k]] = static_cast<std::uint32_t>(k);
            candidates[k] = candidates_of(visits[k]);
        }
        const auto lists = [&](std::size_t q, std::size_t c) {
            const auto& list = candidates[ordinal[q]];
            return std::binary_search(list.begin(), list.end(), static_cast<std::uint32_t>(c));
        };
        // A pair seen from both sides is compared from the side of the smaller id only.
        const auto compares = [&](std::size_t q, std::size_t c) {
            // If "a" and "b" are both in scope and list each other, the visit to "b" skips "a" and
            // the visit to "a" compares them, so the pair is reported once. If the list of "a"
            // lacks "b", the visit to "b" does the comparison. The scope test has to come first,
            // because lists(c, q) relies on c being in scope.
            return !(in_scope_[c] && rows_[c].id < rows_[q].id && lists(c, q));
        };
        // Estimated profile bytes before each place of the length order.
        std::vector<std::size_t> bytes_before(rows_.size() + 1, 0);
        // A running sum lets the cost of a range be read as one difference: estimates 5, 7, 4 give
        // 0, 5, 12, 16, so places 1 to 2 cost 16 - 5 = 11.
        for (std::size_t p = 0; p < rows_.size(); ++p)
            bytes_before[p + 1] = bytes_before[p] + estimated_profile_bytes(rows_[length_order_[p]]);

        std::vector<Pair> pairs;
        // Null means no profile is loaded for the row, and the comparison loop skips it.
        profile_at_.assign(rows_.size(), nullptr);
        profile_cache().attach(pool_);
        ProfileLoader profiles(pool_, rows_, profile_at_, [this] { return checkpoint(); });
        const std::size_t threads = g_scan_threads.load();
        timings_.threads =
            threads == 0 ? base::compute_pool().thread_count() : std::min(threads, base::compute_pool().thread_count());
        std::vector<std::uint32_t> needed_by(rows_.size(), 0);  // the last batch that needs the row
        // Raised before its first use, so a 0 in needed_by means not needed yet. Stamping with the
        // batch number avoids clearing the array between batches.
        std::uint32_t batch = 0;
        for (std::size_t first = 0, last = 0; first < visits.size(); first = last) {
            RETURN_IF_ERROR(checkpoint());
            // As many scope questions as the estimated profiles of their joint window allow.
            std::size_t covered_to = window_end(visits[first]);
            // The first question is taken even if its window alone exceeds the budget; otherwise
            // the outer loop could not advance.
            std::size_t bytes = bytes_before[covered_to] - bytes_before[window_begin(visits[first])];
            for (last = first + 1; last < visits.size(); ++last) {
                const std::size_t to = window_end(visits[last]);
                // Visits ascend by place, so a further window adds just the places past
                // covered_to: from 600 to 650 adds the cost of 50 places. A gap between two
                // windows is counted too, which makes the estimate larger, not smaller.
                const std::size_t more = to > covered_to ? bytes_before[to] - bytes_before[covered_to] : 0;
                if (bytes + more > kBatchProfileBytes) break;
                bytes += more;
                covered_to = std::max(covered_to, to);
            }
            ++batch;
            std::vector<std::size_t> needed;
            // Queues a row once per batch, however many candidate lists contain it.
            const auto need = [&](std::size_t at) {
                if (needed_by[at] != batch) {
                    needed_by[at] = batch;
                    needed.push_back(at);
                }
            };
            for (std::size_t k = first; k < last; ++k) {
                need(visits[k]);
                for (std::uint32_t c : candidates[k]) need(c);
            }
            std::vector<ProfileCache::Profile> held;  // keeps this batch's profiles alive
            const auto loading = Clock::now();
            // Has to finish before the parallel loop, which reads profile_at_ without a lock.
            RETURN_IF_ERROR(profiles.bring_profiles(needed, held, threads));
            timings_.profile_loading_ms += elapsed_ms(loading);

            // One job over the whole batch: threads take scope questions one at a time, so none
            // idles while another still has a long list.
            const auto comparing = Clock::now();
            // One slot per scope question lets threads write without a lock, and joining the slots
            // in index order keeps the result independent of thread timing.
            std::vector<std::vector<Pair>> found(last - first);
            std::vector<std::uint64_t> compared(last - first, 0), merged(last - first, 0);
            base::compute_pool().parallel_for(
                last - first,
                [&](std::size_t i) {
                    const std::size_t q = visits[first + i];
                    const BigramCounts* own = profile_at_[q];
                    // Once a newer scan exists, the remaining indexes return at once and the job
                    // drains quickly. The incomplete results are discarded by the checkpoint that
                    // follows.
                    if (own == nullptr || superseded()) return;
                    for (std::size_t c : candidates[first + i]) {
                        const BigramCounts* theirs = profile_at_[c];
                        // Pairs with equal fingerprints already appear in an exact group, so they
                        // are left out of the suspected ones.
                        if (theirs == nullptr || !compares(q, c) || same_fingerprint(q, c) || ignored(q, c)) continue;
                        ++compared[i];
                        // A cheap test that spares the full count comparison when the pair cannot
                        // reach the threshold. It must not reject a pair that could, since nothing
                        // looks at that pair again.
                        if (!may_reach_percent(*own, *theirs, kSuspectedThresholdPercent)) continue;
                        ++merged[i];
                        const std::uint32_t percent = dice_percent_from_counts(*own, *theirs);
                        if (percent >= kSuspectedThresholdPercent) found[i].push_back({q, c, percent});
                    }
                },
                threads);
            timings_.comparison_ms += elapsed_ms(comparing);
            RETURN_IF_ERROR(checkpoint());
            for (const std::uint64_t n : compared) timings_.comparisons += n;
            for (const std::uint64_t n : merged) timings_.merges += n;
            for (auto& some : found) pairs.insert(pairs.end(), some.begin(), some.end());
            // held releases its profiles at the end of this pass, so the pointers are cleared
            // first and cannot dangle into the next batch. Walking needed avoids touching the
            // whole bank.
            for (std::size_t at : needed) profile_at_[at] = nullptr;
        }
        return group_pairs(pairs);
    }

    std::vector<QuestionDuplicateGroupApi> group_pairs(std::vector<Pair>& pairs) const {
        std::vector<QuestionDuplicateGroupApi> groups;
        groups.reserve(pairs.size());
        // The group id orders the two by question id and the members by age, so the same pair
        // keeps its id whichever side found it. low and high refer to strings in rows_, so
        // swapping the copied positions does not affect them.
        for (auto [a, b, percent] : pairs) {
            const auto& low = rows_[a].id < rows_[b].id ? rows_[a].id : rows_[b].id;
            const auto& high = rows_[a].id < rows_[b].id ? rows_[b].id : rows_[a].id;
            if (created_before(b, a)) std::swap(a, b);
            groups.push_back({"suspected:" + low + ":" + high, "suspected", percent, {member(a), member(b)}});
        }
        // Most similar first; the group id settles equal percentages.
        std::sort(groups.begin(), groups.end(), [](const auto& x, const auto& y) {
            if (x.similarity_percent != y.similarity_percent) return x.similarity_percent > y.similarity_percent;
            return x.id < y.id;
        });
        return groups;
    }

    std::shared_ptr<db::ConnectionPool> pool_;
    std::uint64_t ticket_;
    // A row's position here identifies it in the other members, so the vector must keep its order
    // and size once loaded.
    std::vector<DuplicateScanRow> rows_;
    std::vector<std::size_t> scope_;
    std::vector<bool> in_scope_;
    // Keys made by pair_key.
    std::unordered_set<std::uint64_t> ignored_;
    std::vector<const BigramCounts*> profile_at_;  // the current batch's profiles by row
    std::vector<std::uint64_t> fingerprint_head_;
    std::vector<std::size_t> length_order_;
    std::vector<std::size_t> place_;
    testing_hooks::DuplicateScanTimings timings_;
};

}  // namespace

ApiResult<QuestionDuplicateScanResultApi> scan_question_duplicates(const CommandEnv& env,
                                                                   QuestionDuplicateScanRequestApi request) {
    // Taken before the wait for the database, so a new request stops a running scan at once. A
    // request that later fails its own checks has still cancelled the older one.
    const std::uint64_t ticket = ++g_latest_scan;
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    // Exact groups are known only once stored fingerprints count formulas and pictures.
    RETURN_IF_ERROR(ensure_exact_fingerprints_current(*env.state, access.database));
    Scan scan(access.database.pool, ticket);
    // The steps before this can take long enough for a newer request to arrive.
    RETURN_IF_ERROR(scan.checkpoint());
    // run compares these ids as text with the loaded rows, so they have to be in canonical form.
    ASSIGN_OR_RETURN(const auto subject_id, parse_canonical_uuid(request.subject_id, "学科标识"));
    std::optional<std::string> chapter_id;
    if (request.chapter_id) {
        ASSIGN_OR_RETURN(chapter_id, parse_canonical_uuid(*request.chapter_id, "章节标识"));
    }
    {
        ASSIGN_OR_RETURN(auto connection, checked(access.database.pool->acquire()));
        // A chapter must also belong to the given subject; one that sits under another subject
        // counts as not found.
        ASSIGN_OR_RETURN(
            const auto exists,
            chapter_id
                ? sql_one<std::int64_t>(*connection,
                                        "SELECT EXISTS(SELECT 1 FROM chapters WHERE id = ? AND "
                                        "subject_id = ?)",
                                        *chapter_id, subject_id)
                : sql_one<std::int64_t>(*connection, "SELECT EXISTS(SELECT 1 FROM subjects WHERE id = ?)", subject_id));
        if (exists == 0)
            return std::unexpected(
                api_error("DUPLICATE_SCAN_SCOPE_NOT_FOUND", "要查重的学科或章节已经不存在，请刷新后重试。"));
    }
    return scan.run(subject_id, chapter_id);
}

namespace testing_hooks {
// A scan reads this when it begins its suspected comparison, so a change after that point affects
// later scans.
void set_duplicate_scan_threads(std::size_t threads) { g_scan_threads = threads; }
void clear_duplicate_profile_cache() { profile_cache().clear(); }
DuplicateScanTimings last_duplicate_scan_timings() {
    // Copies under the lock, so the caller does not get a mix of two scans' figures.
    std::lock_guard lock(g_timings_mutex);
    return g_last_timings;
}
std::size_t duplicate_profile_cache_bytes() { return profile_cache().bytes(); }
std::uint64_t duplicate_scan_tickets() { return g_latest_scan.load(); }
}  // namespace testing_hooks

}  // namespace kevrano::api
