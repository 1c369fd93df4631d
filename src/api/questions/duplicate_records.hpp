/*
 * Gives duplicate detection its data shapes: request and result records whose `codec()` maps
 * members to camelCase keys, and query rows whose `columns()` maps members to result columns.
 * Requests carry drafts to check, a subject to scan or a pair to ignore. Results nest a candidate
 * in a check and checks in batch items, while a scan returns members in groups. All the wire
 * records are read strictly, so renaming a key breaks callers even where the member keeps its
 * name. Query rows stay on the server side and are turned into wire records by other code.
 */
#pragma once
// The records of duplicate detection on the command channel, and the rows its queries read.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "api/codec.hpp"
#include "api/questions/records.hpp"
#include "db/sqlite.hpp"

namespace kevrano::api {

// One question found by a check. Also stored inside review-draft items, hence strict reading
// (object or array of 7 to 9 values); the two source keys are left out when absent and may be
// missing or null when read.
struct QuestionDuplicateCandidateApi {
    std::string id;
    std::string type;
    std::string stem_preview;
    std::string subject_name;
    std::string chapter_name;
    std::uint32_t similarity_percent = 0;
    std::int64_t content_version = 0;
    // Independent optionals: the type itself does not force the two source values to be present
    // together.
    std::optional<std::string> source_kind;
    std::optional<std::uint32_t> source_ordinal;

    // Because an array is accepted too, the field order is part of the stored format. The seven
    // required fields come first and the two that may be missing last, so arrays of 7, 8 or 9
    // values fill the right members. A new field placed in the middle would shift the values of
    // drafts already saved.
    static constexpr auto codec() {
        using T = QuestionDuplicateCandidateApi;
        constexpr codec::FieldOptions omitted{.presence = codec::Presence::defaulted,
                                              .write = codec::WriteRule::omit_when_none};
        return codec::record<T>(
            "QuestionDuplicateCandidateApi", codec::Strictness::strict, codec::field("id", &T::id),
            codec::field("type", &T::type), codec::field("stemPreview", &T::stem_preview),
            codec::field("subjectName", &T::subject_name), codec::field("chapterName", &T::chapter_name),
            codec::field("similarityPercent", &T::similarity_percent),
            codec::field("contentVersion", &T::content_version), codec::field("sourceKind", &T::source_kind, omitted),
            codec::field("sourceOrdinal", &T::source_ordinal, omitted));
    }
};

// Holds at most one candidate, so a check reports a single question and not a list of matches. The
// candidate has no omit rule, unlike the source keys inside it.
struct QuestionDuplicateCheckApi {
    std::string status;
    std::optional<QuestionDuplicateCandidateApi> candidate;
    std::uint32_t evaluated_candidate_count = 0;
    // Reported to the caller, not applied here. `QuestionDuplicateScanResultApi` repeats the same
    // default, and the two have to change together for checks and scans to report one threshold.
    std::uint32_t suspected_threshold_percent = 82;
    // A Dice score is twice the shared pairs over all pairs. "abcd" and "abce" have three
    // character pairs each and share two, so 2 * 2 / (3 + 3) is about 67 percent, below a
    // threshold of 82.
    std::string similarity_method = "nfkc_char_bigram_dice_v1";

    static constexpr auto codec() {
        using T = QuestionDuplicateCheckApi;
        return codec::record<T>("QuestionDuplicateCheckApi", codec::Strictness::strict,
                                codec::field("status", &T::status), codec::field("candidate", &T::candidate),
                                codec::field("evaluatedCandidateCount", &T::evaluated_candidate_count),
                                codec::field("suspectedThresholdPercent", &T::suspected_threshold_percent),
                                codec::field("similarityMethod", &T::similarity_method));
    }
};

// `client_id` comes back as the same key in `QuestionDuplicateBatchResultItemApi`, which lets a
// caller match results to drafts without relying on their order.
struct QuestionDuplicateBatchEntryApi {
    std::string client_id;
    QuestionDraftApi draft;

    static constexpr auto codec() {
        using T = QuestionDuplicateBatchEntryApi;
        return codec::record<T>("QuestionDuplicateBatchEntryApi", codec::Strictness::strict,
                                codec::field("clientId", &T::client_id), codec::field("draft", &T::draft));
    }
};

// The codec neither limits the number of items nor restricts `mode` to known words, so the handler
// has to check both. The limits are declared in duplicate_check.hpp: 100 entries for a batch and
// 5000 for an import.
struct QuestionDuplicateBatchRequestApi {
    std::vector<QuestionDuplicateBatchEntryApi> items;
    std::optional<std::string> mode;
    std::optional<std::string> scan_id;

    static constexpr auto codec() {
        using T = QuestionDuplicateBatchRequestApi;
        return codec::record<T>("QuestionDuplicateBatchRequestApi", codec::Strictness::strict,
                                codec::field("items", &T::items), codec::field("mode", &T::mode),
                                codec::field("scanId", &T::scan_id));
    }
};

struct QuestionDuplicateBatchResultItemApi {
    std::string client_id;
    // Text on the wire, whereas the query rows hold the fingerprint as a blob, so the two cannot
    // be compared without a conversion.
    std::string exact_fingerprint;
    QuestionDuplicateCheckApi check;

    static constexpr auto codec() {
        using T = QuestionDuplicateBatchResultItemApi;
        return codec::record<T>(
            "QuestionDuplicateBatchResultItemApi", codec::Strictness::strict, codec::field("clientId", &T::client_id),
            codec::field("exactFingerprint", &T::exact_fingerprint), codec::field("check", &T::check));
    }
};

struct QuestionDuplicateBatchResultApi {
    std::vector<QuestionDuplicateBatchResultItemApi> items;

    static constexpr auto codec() {
        using T = QuestionDuplicateBatchResultApi;
        return codec::record<T>("QuestionDuplicateBatchResultApi", codec::Strictness::strict,
                                codec::field("items", &T::items));
    }
};

// A scan always names a subject, while the chapter may be absent. An absent chapter differs from
// an empty string, which would arrive as a value.
struct QuestionDuplicateScanRequestApi {
    std::string subject_id;
    std::optional<std::string> chapter_id;

    static constexpr auto codec() {
        using T = QuestionDuplicateScanRequestApi;
        return codec::record<T>("QuestionDuplicateScanRequestApi", codec::Strictness::strict,
                                codec::field("subjectId", &T::subject_id), codec::field("chapterId", &T::chapter_id));
    }
};

// Carries subject and chapter ids besides their names, which `QuestionDuplicateCandidateApi` does
// not.
struct QuestionDuplicateMemberApi {
    std::string id;
    std::string type;
    std::string stem_preview;
    std::string subject_id;
    std::string chapter_id;
    std::string subject_name;
    std::string chapter_name;
    // The ignore command compares the version it is sent with the stored one, so a caller should
    // pass on this number unchanged.
    std::int64_t content_version = 0;
    // `DuplicateScanRow` names its times with an `_ms` suffix; the names here and on the wire show
    // no unit.
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;

    static constexpr auto codec() {
        using T = QuestionDuplicateMemberApi;
        return codec::record<T>("QuestionDuplicateMemberApi", codec::Strictness::strict, codec::field("id", &T::id),
                                codec::field("type", &T::type), codec::field("stemPreview", &T::stem_preview),
                                codec::field("subjectId", &T::subject_id), codec::field("chapterId", &T::chapter_id),
                                codec::field("subjectName", &T::subject_name),
                                codec::field("chapterName", &T::chapter_name),
                                codec::field("contentVersion", &T::content_version),
                                codec::field("createdAt", &T::created_at), codec::field("updatedAt", &T::updated_at));
    }
};

// One percentage stands for the whole group, even when it has more than two members, so it does
// not tell how close a particular pair is.
struct QuestionDuplicateGroupApi {
    std::string id;
    std::string duplicate_kind;
    std::uint32_t similarity_percent = 0;
    std::vector<QuestionDuplicateMemberApi> members;

    static constexpr auto codec() {
        using T = QuestionDuplicateGroupApi;
        return codec::record<T>("QuestionDuplicateGroupApi", codec::Strictness::strict, codec::field("id", &T::id),
                                codec::field("duplicateKind", &T::duplicate_kind),
                                codec::field("similarityPercent", &T::similarity_percent),
                                codec::field("members", &T::members));
    }
};

// Exact and suspected groups share one type but travel in separate lists. The scanned and compared
// counts are separate numbers too, so neither should be derived from the other.
struct QuestionDuplicateScanResultApi {
    std::uint32_t scanned_question_count = 0;
    std::uint32_t compared_question_count = 0;
    std::uint32_t suspected_threshold_percent = 82;
    std::vector<QuestionDuplicateGroupApi> exact_groups;
    std::vector<QuestionDuplicateGroupApi> suspected_groups;

    static constexpr auto codec() {
        using T = QuestionDuplicateScanResultApi;
        return codec::record<T>("QuestionDuplicateScanResultApi", codec::Strictness::strict,
                                codec::field("scannedQuestionCount", &T::scanned_question_count),
                                codec::field("comparedQuestionCount", &T::compared_question_count),
                                codec::field("suspectedThresholdPercent", &T::suspected_threshold_percent),
                                codec::field("exactGroups", &T::exact_groups),
                                codec::field("suspectedGroups", &T::suspected_groups));
    }
};

// The pair may come in either order, since the handler sorts it, but each version must stay with
// the id of its own position. The default version 0 fails the handler's check for positive
// numbers, so a version left unset is refused and not stored.
struct IgnoreQuestionDuplicateRequestApi {
    std::string first_question_id;
    std::int64_t first_content_version = 0;
    std::string second_question_id;
    std::int64_t second_content_version = 0;

    static constexpr auto codec() {
        using T = IgnoreQuestionDuplicateRequestApi;
        return codec::record<T>("IgnoreQuestionDuplicateRequestApi", codec::Strictness::strict,
                                codec::field("firstQuestionId", &T::first_question_id),
                                codec::field("firstContentVersion", &T::first_content_version),
                                codec::field("secondQuestionId", &T::second_question_id),
                                codec::field("secondContentVersion", &T::second_content_version));
    }
};

// ---- rows -------------------------------------------------------------------------------------

struct DuplicateCandidateRow {
    std::string id;
    std::string question_type;
    // Holds the three plain texts themselves, where `DuplicateScanRow` has a preview and a length,
    // so these rows are much heavier to keep in number.
    std::string stem_plain;
    std::string options_plain;
    std::string answer_plain;
    std::string subject_name;
    std::string chapter_name;
    std::int64_t content_version = 0;

    // Fields are found by column name, so a query may select them in any order but must return
    // every name listed, with an alias for computed or joined values.
    static constexpr auto columns() {
        using R = DuplicateCandidateRow;
        return std::tuple{db::column("id", &R::id),
                          db::column("question_type", &R::question_type),
                          db::column("stem_plain", &R::stem_plain),
                          db::column("options_plain", &R::options_plain),
                          db::column("answer_plain", &R::answer_plain),
                          db::column("subject_name", &R::subject_name),
                          db::column("chapter_name", &R::chapter_name),
                          db::column("content_version", &R::content_version)};
    }
};

// Leaves out the full texts so that a large set of rows can stay in memory; `ProfileLoader`
// fetches texts later for the rows that need them. Id, content version, fingerprint and similarity
// length together form the profile cache key, so a query filling this row has to supply all four.
struct DuplicateScanRow {
    std::string id;
    std::string question_type;
    std::string subject_id;
    std::string chapter_id;
    std::string stem_preview;
    std::string subject_name;
    std::string chapter_name;
    db::Blob exact_fingerprint;
    std::int64_t content_version = 0;
    std::int64_t created_at_ms = 0;
    std::int64_t updated_at_ms = 0;
    // Sum of the three text lengths, each capped before adding. If the cap were 1,000, lengths of
    // 1,200, 300 and 50 would give 1,000 + 300 + 50 = 1,350. It must follow the formula of the
    // profile queries, or `build_profiles` takes the row for edited and skips it.
    std::int64_t similarity_length = 0;

    static constexpr auto columns() {
        using R = DuplicateScanRow;
        return std::tuple{db::column("id", &R::id),
                          db::column("question_type", &R::question_type),
                          db::column("subject_id", &R::subject_id),
                          db::column("chapter_id", &R::chapter_id),
                          db::column("stem_preview", &R::stem_preview),
                          db::column("subject_name", &R::subject_name),
                          db::column("chapter_name", &R::chapter_name),
                          db::column("exact_fingerprint", &R::exact_fingerprint),
                          db::column("content_version", &R::content_version),
                          db::column("created_at_ms", &R::created_at_ms),
                          db::column("updated_at_ms", &R::updated_at_ms),
                          db::column("similarity_length", &R::similarity_length)};
    }
};

// Has no version or fingerprint, so a reader cannot tell from this row whether the question
// changed since an earlier query.
struct QuestionPlainTextRow {
    std::string id;
    std::string stem_plain;
    std::string options_plain;
    std::string answer_plain;

    static constexpr auto columns() {
        using R = QuestionPlainTextRow;
        return std::tuple{db::column("id", &R::id), db::column("stem_plain", &R::stem_plain),
                          db::column("options_plain", &R::options_plain), db::column("answer_plain", &R::answer_plain)};
    }
};

}  // namespace kevrano::api
