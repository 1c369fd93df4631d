/*
 * Defines the records a batch edit request and its result travel in, and declares the path from
 * command to database. A request names its targets with their expected versions, an optional
 * classification, a usage operation and a tag operation; the result carries a count and a list of
 * questions with their versions. Each record describes its own wire form through a static codec(),
 * so a member added to a struct also needs a field there before it can be read or written. The
 * request records are marked strict and the result records lenient.
 */
#pragma once
// Batch editing: a new subject and chapter, a change of tags and a reset of the last use for up
// to 500 questions, all or nothing, under each question's content version.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/codec.hpp"
#include "api/commands.hpp"
#include "api/error.hpp"
#include "db/pool.hpp"

namespace kevrano::api {

inline constexpr std::size_t kBatchEditQuestionLimit = 500;
inline constexpr std::size_t kBatchEditTagLimit = 100;

struct QuestionBatchTargetApi {
    std::string id;
    // The codec field has no defaulted presence, unlike tagIds, so the 0 here is just the value
    // before decoding and not a documented fallback.
    std::int64_t expected_content_version = 0;

    static constexpr auto codec() {
        using T = QuestionBatchTargetApi;
        return codec::record<T>("QuestionBatchTargetApi", codec::Strictness::strict, codec::field("id", &T::id),
                                codec::field("expectedContentVersion", &T::expected_content_version));
    }
};

// Both ids sit in one record so that the request's optional covers them together: a request holds
// the pair or neither of them.
struct QuestionBatchClassificationApi {
    std::string subject_id;
    std::string chapter_id;

    static constexpr auto codec() {
        using T = QuestionBatchClassificationApi;
        return codec::record<T>("QuestionBatchClassificationApi", codec::Strictness::strict,
                                codec::field("subjectId", &T::subject_id), codec::field("chapterId", &T::chapter_id));
    }
};

struct QuestionBatchTagOperationApi {
    // Free text as far as this type goes: the codec entry names no set of allowed values, so a
    // decoded mode still needs checking.
    std::string mode;
    std::vector<std::string> tag_ids;

    static constexpr auto codec() {
        using T = QuestionBatchTagOperationApi;
        // tagIds is the one field in this header with defaulted presence, so a tag operation may
        // arrive without a list; code that reads tag_ids must cope with an empty vector.
        return codec::record<T>("QuestionBatchTagOperationApi", codec::Strictness::strict,
                                codec::field("mode", &T::mode),
                                codec::field("tagIds", &T::tag_ids, {.presence = codec::Presence::defaulted}));
    }
};

struct QuestionBatchEditRequestApi {
    std::vector<QuestionBatchTargetApi> questions;
    std::optional<QuestionBatchClassificationApi> classification;
    std::string usage_operation;
    QuestionBatchTagOperationApi tag_operation;

    static constexpr auto codec() {
        using T = QuestionBatchEditRequestApi;
        return codec::record<T>(
            "QuestionBatchEditRequestApi", codec::Strictness::strict, codec::field("questions", &T::questions),
            codec::field("classification", &T::classification), codec::field("usageOperation", &T::usage_operation),
            codec::field("tagOperation", &T::tag_operation));
    }
};

struct QuestionVersionApi {
    std::string id;
    std::int64_t content_version = 0;

    static constexpr auto codec() {
        using T = QuestionVersionApi;
        return codec::record<T>("QuestionVersionApi", codec::Strictness::lenient, codec::field("id", &T::id),
                                codec::field("contentVersion", &T::content_version));
    }
};

struct QuestionBatchEditResultApi {
    std::uint32_t updated_count = 0;
    std::vector<QuestionVersionApi> questions;

    static constexpr auto codec() {
        using T = QuestionBatchEditResultApi;
        return codec::record<T>("QuestionBatchEditResultApi", codec::Strictness::lenient,
                                codec::field("updatedCount", &T::updated_count),
                                codec::field("questions", &T::questions));
    }
};

// The request alone, without the database; the first failure in the documented order.
ApiResult<void> validate_batch_edit_request(const QuestionBatchEditRequestApi& request);

// Validates, then applies the edit in one transaction with one log row.
ApiResult<QuestionBatchEditResultApi> apply_question_batch_edit(db::ConnectionPool& pool,
                                                                const QuestionBatchEditRequestApi& request,
                                                                std::string_view app_version, std::int64_t now);

// Takes the whole command environment, where apply_question_batch_edit takes the pool, the version
// text and the time one by one; the edit itself can thus be run with a chosen time and no
// CommandEnv.
ApiResult<QuestionBatchEditResultApi> batch_edit_questions(const CommandEnv& env, QuestionBatchEditRequestApi request);

}  // namespace kevrano::api
