/*
 * Decides whether a draft repeats a stored question or an earlier item of its batch, first by
 * exact fingerprint, then by a Dice score over character bigrams of the candidates nearest in text
 * length. A single draft has its candidates picked by SQL. A batch against the bank loads the scan
 * rows once, walks them in memory and fetches full texts as needed, while an import batch compares
 * its items just with each other. Both commands bring stored fingerprints up to date before
 * comparing. Batch work polls for cancellation between steps and then returns an error instead of
 * partial results.
 */
#include "api/questions/duplicate_check.hpp"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "api/db_calls.hpp"
#include "api/question_types.hpp"
#include "api/questions/content_checks.hpp"
#include "api/questions/duplicate_cancel.hpp"
#include "api/questions/duplicate_rows.hpp"
#include "api/questions/fingerprint.hpp"
#include "api/questions/similarity.hpp"
#include "api/uuid.hpp"
#include "api/questions/fingerprint_refresh.hpp"
#include "base/hex.hpp"
#include "base/ids.hpp"
#include "base/result_macros.hpp"

namespace kevrano::api {

namespace {

constexpr std::int64_t kCut = static_cast<std::int64_t>(kSimilarityPartMaxChars);
constexpr std::size_t kPlainTextSlice = 400;
constexpr std::size_t kTextCacheLimit = 1024;
constexpr std::size_t kCheckpointEvery = 32;
// 64 MiB, or 67,108,864 bytes, of bigram profiles held at once by check_within_batch.
constexpr std::size_t kWithinBatchProfileBytes = 64u << 20;

// Binds the cut length, the fingerprint and the draft's own id, in that order. Options and answer
// are selected as empty text so that the row fits the same type as the nearest query; an exact hit
// needs just the stem for its preview. Of several matches the most recently updated wins, with the
// id settling ties.
constexpr std::string_view kExactQuery =
    "SELECT q.id, q.question_type, substr(q.stem_plain, 1, ?) AS stem_plain, '' AS options_plain, '' AS "
    "answer_plain, s.name AS subject_name, c.name AS chapter_name, q.content_version FROM questions q JOIN subjects "
    "s ON s.id = q.subject_id JOIN chapters c ON c.id = q.chapter_id WHERE q.deleted_at_ms IS NULL AND "
    "q.fingerprint_version = 1 AND q.exact_fingerprint = ? AND q.id <> ? ORDER BY q.updated_at_ms DESC, q.id LIMIT 1";

// Nine positional parameters: three cuts, the own id, three cuts again, the draft's length and the
// row limit. Each part's length is capped at the cut before summing, so long texts are ranked by
// the part that is compared. For a draft of length 120, a row with parts 80, 20 and 10 is 10 away
// and comes before a row of 135, which is 15 away.
constexpr std::string_view kNearestQuery =
    "SELECT q.id, q.question_type, substr(q.stem_plain, 1, ?) AS stem_plain, substr(q.options_plain, 1, ?) AS "
    "options_plain, substr(q.answer_plain, 1, ?) AS answer_plain, s.name AS subject_name, c.name AS chapter_name, "
    "q.content_version FROM questions q JOIN subjects s ON s.id = q.subject_id JOIN chapters c ON c.id = "
    "q.chapter_id WHERE q.deleted_at_ms IS NULL AND q.id <> ? ORDER BY abs((min(length(q.stem_plain), ?) + "
    "min(length(q.options_plain), ?) + min(length(q.answer_plain), ?)) - ?) ASC, q.updated_at_ms DESC, q.id LIMIT ?";

// Copies the raw bytes with an explicit size, so zero bytes inside a digest do not end the key.
// The overload for stored blobs builds the same form, which lets computed and stored fingerprints
// meet in one map.
std::string fingerprint_key(const base::Sha256Digest& digest) {
    return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

std::string fingerprint_key(const db::Blob& blob) { return std::string(blob.begin(), blob.end()); }

// Starts from the empty result so that threshold and method are filled in the same way everywhere.
// The status may also be "none": callers use this to report the best candidate even though it is
// below the threshold.
QuestionDuplicateCheckApi found(std::string status, QuestionDuplicateCandidateApi candidate, std::uint32_t count) {
    QuestionDuplicateCheckApi check = no_duplicate_result(count);
    check.status = std::move(status);
    check.candidate = std::move(candidate);
    return check;
}

std::string own_id(const QuestionDraftApi& draft) { return draft.question_id.value_or(""); }

// Asks just that the id parses, which is looser than the canonical form demanded of client ids in
// a batch. A draft without an id passes.
ApiResult<void> check_question_id_form(const QuestionDraftApi& draft) {
    if (draft.question_id && !base::parse_uuid(*draft.question_id))
        return std::unexpected(validation_error("题目标识无效，请刷新后重试。"));
    return {};
}

// ---- batch: preparation ------------------------------------------------------------------------

ApiResult<void> prepare_entries(db::ConnectionPool& pool, const QuestionDuplicateBatchRequestApi& request) {
    std::unordered_set<std::string> client_ids;
    std::unordered_map<std::string, std::string> behaviors;
    for (const auto& entry : request.items) {
        RETURN_IF_ERROR(ensure_scan_not_cancelled(request.scan_id));
        if (!base::parse_uuid(entry.client_id))
            return std::unexpected(validation_error("批量重复检查的题目标识无效。"));
        // Reached with an id that parses, so what fails here is a non-canonical spelling or a
        // repeat within the batch; both share one message. The insert runs only for canonical ids.
        if (!parse_canonical_uuid(entry.client_id, "") || !client_ids.insert(entry.client_id).second)
            return std::unexpected(validation_error("批量重复检查的题目标识必须是互不重复的规范 UUID。"));
        // Behaviours are remembered per question type, so 300 items of one type cost one load. A
        // failed load ends the whole batch at once and leaves nothing in the map.
        auto behavior = behaviors.find(entry.draft.type);
        if (behavior == behaviors.end()) {
            ASSIGN_OR_RETURN(auto loaded, load_enabled_question_type_behavior(pool, entry.draft.type));
            behavior = behaviors.emplace(entry.draft.type, std::move(loaded)).first;
        }
        RETURN_IF_ERROR(prepare_question_content(entry.draft, behavior->second));
        RETURN_IF_ERROR(check_question_id_form(entry.draft));
    }
    return {};
}

// ---- batch: mode "full" similar check ------------------------------------------------------------

// Positions of the rows nearest to `length`, as the two cursors take them, the own row passed over.
std::vector<std::size_t> nearest_positions(const std::vector<DuplicateScanRow>& rows, std::int64_t length,
                                           const std::string& own) {
    // Needs the rows in ascending order of similarity_length; in another order the split point,
    // and the walk outward from it, would be meaningless.
    const auto first_not_less = std::partition_point(
        rows.begin(), rows.end(), [&](const DuplicateScanRow& row) { return row.similarity_length < length; });
    // Signed, because -1 is how the left cursor says that no shorter row is left.
    std::ptrdiff_t left = (first_not_less - rows.begin()) - 1;
    std::size_t right = static_cast<std::size_t>(first_not_less - rows.begin());
    std::vector<std::size_t> selected;
    while (selected.size() < kDuplicateNearestRows) {
        std::size_t taken;
        const bool has_left = left >= 0, has_right = right < rows.size();
        if (has_left && has_right) {
            // Takes the nearer side and moves that cursor outward; a tie goes left. With row
            // lengths 10, 20, 30 and a target of 24, the cursors start at 20 and 30: distances 4
            // and 6 take 20, then 14 and 6 take 30, then 10 is left, so the positions are 1, 2, 0.
            const auto d_left = std::abs(length - rows[static_cast<std::size_t>(left)].similarity_length);
            const auto d_right = std::abs(length - rows[right].similarity_length);
            if (d_right < d_left)
                taken = right++;
            else
                taken = static_cast<std::size_t>(left--);
        } else if (has_left) {
            taken = static_cast<std::size_t>(left--);
        } else if (has_right) {
            taken = right++;
        } else {
            break;
        }
        // The draft's own stored row is stepped over without using up a place, so the limit counts
        // other questions.
        if (rows[taken].id != own) selected.push_back(taken);
    }
    return selected;
}

// Bigram profiles of stored questions, keyed by question id and shared by the items of one batch,
// whose nearest rows often overlap when their lengths are alike.
class TextCache {
public:
    ApiResult<void> bring(db::ConnectionPool& pool, const std::vector<DuplicateScanRow>& rows,
                          const std::vector<std::size_t>& selected, const std::optional<std::string>& scan_id) {
        std::vector<std::string> missing;
        for (std::size_t position : selected)
            if (!counts_.contains(rows[position].id)) missing.push_back(rows[position].id);
        // Going over the limit empties the cache as a whole. The missing list must then be rebuilt
        // from the full selection, since rows that were hits a moment ago are gone too. With 1,000
        // profiles held, 24 more still fit and 25 cause a reset. An empty cache accepts a
        // selection of any size.
        if (!counts_.empty() && counts_.size() + missing.size() > kTextCacheLimit) {
            counts_.clear();
            missing.clear();
            for (std::size_t position : selected) missing.push_back(rows[position].id);
        }
        // Loads in slices, with a cancellation check before each: 900 missing ids become loads of
        // 400, 400 and 100.
        for (std::size_t at = 0; at < missing.size(); at += kPlainTextSlice) {
            RETURN_IF_ERROR(ensure_scan_not_cancelled(scan_id));
            const std::span<const std::string> slice(missing.data() + at,
                                                     std::min(kPlainTextSlice, missing.size() - at));
            ASSIGN_OR_RETURN(auto texts, load_plain_texts_by_ids(pool, slice));
            for (auto& [id, row] : texts)
                counts_.insert_or_assign(
                    id, char_bigram_counts(scan_similarity_text(row.stem_plain, row.options_plain, row.answer_plain)));
        }
        return {};
    }

    // The pointer stays good until a later bring() clears the map, so use it before the next item
    // is prepared. Null means the loader returned no text for that id.
    const BigramCounts* find(const std::string& id) const {
        const auto found = counts_.find(id);
        return found == counts_.end() ? nullptr : &found->second;
    }

private:
    std::unordered_map<std::string, BigramCounts> counts_;
};

// Picks the nearest rows, makes sure their profiles are cached, then keeps the best Dice score.
// The rows come from one earlier read while the texts are loaded now, so the two need not agree.
ApiResult<QuestionDuplicateCheckApi> similar_check(db::ConnectionPool& pool, const std::vector<DuplicateScanRow>& rows,
                                                   const QuestionDraftApi& draft, TextCache& cache,
                                                   const std::optional<std::string>& scan_id) {
    const auto selected = nearest_positions(rows, draft_similarity_length(draft), own_id(draft));
    RETURN_IF_ERROR(cache.bring(pool, rows, selected, scan_id));
    const BigramCounts own = char_bigram_counts(draft_similarity_text(draft));
    std::optional<std::size_t> best;
    std::uint32_t best_score = 0;
    for (std::size_t k = 0; k < selected.size(); ++k) {
        if (k % kCheckpointEvery == 0) RETURN_IF_ERROR(ensure_scan_not_cancelled(scan_id));
        const BigramCounts* counts = cache.find(rows[selected[k]].id);
        // A row whose text did not come back is passed over without failing the batch; it still
        // counts in the evaluated number below, which is the size of the selection.
        if (counts == nullptr) continue;
        const std::uint32_t score = dice_percent_from_counts(own, *counts);
        // The strict comparison leaves a tie with the earlier row, which is the one nearer in
        // length.
        if (!best || score > best_score) best = selected[k], best_score = score;
    }
    const auto count = static_cast<std::uint32_t>(selected.size());
    if (!best) return no_duplicate_result(count);
    return found(best_score >= kSuspectedThresholdPercent ? "suspected" : "none",
                 duplicate_candidate_from_scan_row(rows[*best], best_score), count);
}

ApiResult<QuestionDuplicateBatchResultApi> check_against_bank(db::ConnectionPool& pool,
                                                              const QuestionDuplicateBatchRequestApi& request,
                                                              bool full) {
    std::vector<DuplicateScanRow> rows;
    {
        // The inner block gives up the connection handle before the comparisons start; later text
        // loads take the pool again, so none is held through the long part of the scan.
        ASSIGN_OR_RETURN(auto connection, checked(pool.acquire()));
        ASSIGN_OR_RETURN(rows, load_duplicate_scan_rows(*connection, true));
    }
    RETURN_IF_ERROR(ensure_scan_not_cancelled(request.scan_id));
    // Maps a fingerprint to its row positions. A bucket holds a list because several stored
    // questions may share one fingerprint, and the first may be the very question being checked.
    std::unordered_map<std::string, std::vector<std::size_t>> stored;
    for (std::size_t at = 0; at < rows.size(); ++at) stored[fingerprint_key(rows[at].exact_fingerprint)].push_back(at);

    const auto& entries = request.items;
    std::unordered_map<std::string, std::size_t> in_batch;
    std::vector<base::Sha256Digest> fingerprints(entries.size());
    std::vector<std::optional<QuestionDuplicateCandidateApi>> exact(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        RETURN_IF_ERROR(ensure_scan_not_cancelled(request.scan_id));
        fingerprints[i] = exact_fingerprint(entries[i].draft);
        const std::string key = fingerprint_key(fingerprints[i]);
        const std::string own = own_id(entries[i].draft);
        if (const auto bucket = stored.find(key); bucket != stored.end()) {
            for (std::size_t position : bucket->second) {
                if (rows[position].id == own) continue;
                exact[i] = duplicate_candidate_from_scan_row(rows[position], 100);
                break;
            }
        }
        const auto earlier = in_batch.find(key);
        // A stored match takes precedence over one inside the batch. An earlier item is named just
        // when the bank offers none.
        if (!exact[i] && earlier != in_batch.end()) exact[i] = within_batch_candidate(entries, earlier->second, 100);
        // emplace leaves an existing key alone, so repeats point to the first item. If items 0, 1
        // and 2 are equal and the bank has no match, both 1 and 2 name item 0.
        in_batch.emplace(key, i);
    }

    QuestionDuplicateBatchResultApi result;
    result.items.reserve(entries.size());
    TextCache cache;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        RETURN_IF_ERROR(ensure_scan_not_cancelled(request.scan_id));
        QuestionDuplicateCheckApi check;
        if (exact[i]) {
            check = found("exact", std::move(*exact[i]), 1);
        } else if (!full) {
            // Exact mode stops here, with an evaluated count of 0 because no similarity was
            // computed.
            check = no_duplicate_result(0);
        } else {
            ASSIGN_OR_RETURN(check, similar_check(pool, rows, entries[i].draft, cache, request.scan_id));
        }
        result.items.push_back({entries[i].client_id, base::hex_encode(fingerprints[i]), std::move(check)});
    }
    return result;
}

}  // namespace

QuestionDuplicateCheckApi no_duplicate_result(std::uint32_t evaluated_count) {
    QuestionDuplicateCheckApi check;
    check.status = "none";
    check.evaluated_candidate_count = evaluated_count;
    check.suspected_threshold_percent = kSuspectedThresholdPercent;
    check.similarity_method = std::string(kSimilarityMethod);
    return check;
}

QuestionDuplicateCandidateApi duplicate_candidate_from_row(DuplicateCandidateRow row, std::uint32_t percent) {
    return {std::move(row.id),
            std::move(row.question_type),
            preview_text(row.stem_plain),
            std::move(row.subject_name),
            std::move(row.chapter_name),
            percent,
            row.content_version,
            std::nullopt,
            std::nullopt};
}

QuestionDuplicateCandidateApi duplicate_candidate_from_scan_row(const DuplicateScanRow& row, std::uint32_t percent) {
    return {row.id,  row.question_type,   preview_text(row.stem_preview), row.subject_name, row.chapter_name,
            percent, row.content_version, std::string("question"),        std::nullopt};
}

// The position must lie inside entries, as it is not checked. The ordinal counts from 1, so
// position 0 is shown as item 1. The id is the client id and the content version 0, since the
// candidate is a batch entry and not a stored question.
QuestionDuplicateCandidateApi within_batch_candidate(std::span<const QuestionDuplicateBatchEntryApi> entries,
                                                     std::size_t position, std::uint32_t percent) {
    const auto& entry = entries[position];
    const auto ordinal = static_cast<std::uint32_t>(position + 1);
    return {entry.client_id,
            entry.draft.type,
            preview_text(entry.draft.stem.plain_text),
            "本批导入",
            "第 " + std::to_string(ordinal) + " 题",
            percent,
            0,
            std::string("import-item"),
            ordinal};
}

ApiResult<QuestionDuplicateCheckApi> check_question_duplicate(const CommandEnv& env, QuestionDraftApi draft) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    // Exact groups are known only once stored fingerprints count formulas and pictures.
    RETURN_IF_ERROR(ensure_exact_fingerprints_current(*env.state, access.database));
    db::ConnectionPool& pool = *access.database.pool;
    ASSIGN_OR_RETURN(const auto behavior, load_enabled_question_type_behavior(pool, draft.type));
    RETURN_IF_ERROR(prepare_question_content(draft, behavior));
    RETURN_IF_ERROR(check_question_id_form(draft));
    const base::Sha256Digest fingerprint = exact_fingerprint(draft);
    const std::string own = own_id(draft);

    std::vector<DuplicateCandidateRow> rows;
    {
        ASSIGN_OR_RETURN(auto connection, checked(pool.acquire()));
        ASSIGN_OR_RETURN(auto exact,
                         sql_optional<DuplicateCandidateRow>(*connection, kExactQuery, kCut,
                                                             db::Blob(fingerprint.begin(), fingerprint.end()), own));
        // An exact hit returns before the costlier nearest query runs, and releases the connection
        // on the way out.
        if (exact) return found("exact", duplicate_candidate_from_row(std::move(*exact), 100), 1);
        ASSIGN_OR_RETURN(rows, sql_all<DuplicateCandidateRow>(*connection, kNearestQuery, kCut, kCut, kCut, own, kCut,
                                                              kCut, kCut, draft_similarity_length(draft),
                                                              static_cast<std::int64_t>(kDuplicateNearestRows)));
    }
    const SimilaritySequence sequence = draft_similarity_text(draft);
    const auto count = static_cast<std::uint32_t>(rows.size());
    if (rows.empty()) return no_duplicate_result(0);
    const BigramCounts own_counts = char_bigram_counts(sequence);
    std::size_t best = 0;
    std::uint32_t best_score = 0;
    for (std::size_t at = 0; at < rows.size(); ++at) {
        const auto& row = rows[at];
        const SimilaritySequence theirs = scan_similarity_text(row.stem_plain, row.options_plain, row.answer_plain);
        // An empty text on either side scores 0 without calling the Dice function, so two empty
        // texts do not count as alike.
        const std::uint32_t score =
            sequence.empty() || theirs.empty() ? 0 : dice_percent_from_counts(own_counts, char_bigram_counts(theirs));
        // The first row is taken whatever its score, so best refers to a real row even when all
        // scores are 0; later rows must beat it strictly.
        if (at == 0 || score > best_score) best = at, best_score = score;
    }
    return found(best_score >= kSuspectedThresholdPercent ? "suspected" : "none",
                 duplicate_candidate_from_row(std::move(rows[best]), best_score), count);
}

// Goes through the entries once and compares each with those before it. Of two equal items the
// later one is reported as the duplicate, and the first entry has nothing to match.
ApiResult<std::vector<QuestionDuplicateBatchResultItemApi>> check_within_batch(
    std::span<const QuestionDuplicateBatchEntryApi> entries, const std::optional<std::string>& scan_id) {
    std::unordered_map<std::string, std::size_t> first_with;
    std::map<std::int64_t, std::vector<std::size_t>> by_length;
    // Every entry's profile is kept for the call, bounded by bytes rather than by 1024 entries: an
    // entry bound drops profiles that the nearest-length walk asks for again at once.
    std::unordered_map<std::size_t, BigramCounts> profiles;
    std::size_t profile_bytes = 0;
    // Drops all profiles when the next one would exceed the byte budget, then stores the new one
    // even if it is larger than the budget by itself. The returned reference holds until a later
    // call clears the map, so it must be used at once.
    const auto keep = [&](std::size_t j, BigramCounts counts) -> const BigramCounts& {
        if (profile_bytes + counts.byte_size() > kWithinBatchProfileBytes) profiles.clear(), profile_bytes = 0;
        profile_bytes += counts.byte_size();
        return profiles.insert_or_assign(j, std::move(counts)).first->second;
    };
    const auto profile_of = [&](std::size_t j) -> const BigramCounts& {
        auto cached = profiles.find(j);
        if (cached != profiles.end()) return cached->second;
        return keep(j, char_bigram_counts(draft_similarity_text(entries[j].draft)));
    };
    std::vector<QuestionDuplicateBatchResultItemApi> items;
    items.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        RETURN_IF_ERROR(ensure_scan_not_cancelled(scan_id));
        const auto& draft = entries[i].draft;
        const base::Sha256Digest fingerprint = exact_fingerprint(draft);
        const std::string key = fingerprint_key(fingerprint);
        const std::int64_t length = draft_similarity_length(draft);
        RETURN_IF_ERROR(ensure_scan_not_cancelled(scan_id));

        QuestionDuplicateCheckApi check;
        if (const auto earlier = first_with.find(key); earlier != first_with.end()) {
            check = found("exact", within_batch_candidate(entries, earlier->second, 100), 1);
        } else {
            // Earlier entries nearest in length: equal lengths on the lower side, later entries first.
            std::vector<std::size_t> collected;
            // upper_bound finds the first length strictly greater, so entries of equal length fall
            // to the lower side, which the reverse iterator walks downward. The map must not
            // change during this walk; the current entry is therefore added after it.
            auto upper = by_length.upper_bound(length);
            auto lower = std::make_reverse_iterator(upper);
            while (collected.size() < kDuplicateNearestRows) {
                const bool has_lower = lower != by_length.rend(), has_upper = upper != by_length.end();
                const std::vector<std::size_t>* taken;
                // A tie goes to the shorter side. With earlier lengths 10, 20, 30 and a current
                // length of 20, it takes 20 at distance 0, then 10 before 30, both at distance 10.
                if (has_lower && (!has_upper || length - lower->first <= upper->first - length))
                    taken = &(lower++)->second;
                else if (has_upper)
                    taken = &(upper++)->second;
                else
                    break;
                // Reads a bucket from its newest position back, and checks the limit here as well
                // because one bucket can hold more entries than there are places left.
                for (auto at = taken->rbegin(); at != taken->rend() && collected.size() < kDuplicateNearestRows; ++at)
                    collected.push_back(*at);
            }
            // Kept as a local value during the scoring loop: profile_of may clear the cache, and a
            // reference into it would then dangle. It moves into the cache after the loop.
            BigramCounts own = char_bigram_counts(draft_similarity_text(draft));
            RETURN_IF_ERROR(ensure_scan_not_cancelled(scan_id));
            std::optional<std::size_t> best;
            std::uint32_t best_score = 0;
            for (std::size_t k = 0; k < collected.size(); ++k) {
                if (k % kCheckpointEvery == 0) RETURN_IF_ERROR(ensure_scan_not_cancelled(scan_id));
                const std::uint32_t score = dice_percent_from_counts(own, profile_of(collected[k]));
                if (!best || score > best_score) best = collected[k], best_score = score;
            }
            keep(i, std::move(own));
            const auto count = static_cast<std::uint32_t>(collected.size());
            // Below the threshold the candidate is left out, unlike the checks against stored
            // questions, which report their best candidate with status "none".
            if (best && best_score >= kSuspectedThresholdPercent)
                check = found("suspected", within_batch_candidate(entries, *best, best_score), count);
            else
                check = no_duplicate_result(count);
        }
        first_with.emplace(key, i);
        // Exact repeats are recorded too, so they can turn up as neighbours of later entries.
        // Their profile was not built in this pass; profile_of computes it when asked.
        by_length[length].push_back(i);
        items.push_back({entries[i].client_id, base::hex_encode(fingerprint), std::move(check)});
    }
    return items;
}

ApiResult<QuestionDuplicateBatchResultApi> batch_check_duplicates(db::ConnectionPool& pool,
                                                                  const QuestionDuplicateBatchRequestApi& request) {
    if (request.scan_id) RETURN_IF_ERROR(parse_canonical_uuid(*request.scan_id, "重复检查任务标识"));
    RETURN_IF_ERROR(ensure_scan_not_cancelled(request.scan_id));
    if (request.items.empty()) return std::unexpected(validation_error("批量重复检查至少需要一道题目。"));
    const std::string mode = request.mode.value_or("full");
    // The size limit is tested before the mode is known to be valid, so an unknown mode is held to
    // the ordinary batch limit and an oversized batch reports its size first. A missing mode means
    // "full".
    const std::size_t limit = mode == "import" ? kDuplicateImportLimit : kDuplicateBatchLimit;
    if (request.items.size() > limit)
        return std::unexpected(validation_error("当前模式单次最多批量检查 " + std::to_string(limit) + " 道题。"));
    if (mode != "full" && mode != "exact" && mode != "import")
        return std::unexpected(validation_error("批量重复检查模式无效。"));
    RETURN_IF_ERROR(prepare_entries(pool, request));
    // Import mode uses the pool just for the preparation above, where question types are looked
    // up; its items are not compared with stored questions.
    if (mode == "import") {
        ASSIGN_OR_RETURN(auto items, check_within_batch(request.items, request.scan_id));
        return QuestionDuplicateBatchResultApi{std::move(items)};
    }
    return check_against_bank(pool, request, mode == "full");
}

ApiResult<QuestionDuplicateBatchResultApi> check_question_duplicates_batch(const CommandEnv& env,
                                                                           QuestionDuplicateBatchRequestApi request) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    // Exact groups are known only once stored fingerprints count formulas and pictures.
    RETURN_IF_ERROR(ensure_exact_fingerprints_current(*env.state, access.database));
    return batch_check_duplicates(*access.database.pool, request);
}

}  // namespace kevrano::api
