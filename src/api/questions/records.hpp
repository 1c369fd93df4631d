/*
 * Pairs plain structs with a codec() that ties JSON keys to their members, so that the generic
 * JSON reader and writer can handle them. A stored question and a submitted draft share the option
 * and rich content types but differ elsewhere: the first carries resolved names, tags and times,
 * the second only identifiers and the version it was based on. The free functions read and write
 * whole texts through these descriptions. A new member takes part in JSON only once its codec()
 * lists it.
 */
#pragma once
// The question records of the command channel and of stored text: a stored question as read
// (QuestionApi), one option, and the question as the editor submits it (QuestionDraftApi).
// Stored content slots are RichContentApi JSON texts, read back through one reader that reports
// CONTENT_CORRUPTED.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/codec.hpp"
#include "api/error.hpp"
#include "api/records.hpp"

namespace kevrano::api {

// Defined ahead of the two question records because both hold a vector of it.
struct QuestionOptionApi {
    std::string id;
    std::uint32_t position = 0;
    RichContentApi content;

    // Shares its name with the namespace it uses. A name before :: is looked up among namespaces
    // and types only, so codec::record in the body still reaches the namespace and not this
    // function.
    static constexpr auto codec() {
        using T = QuestionOptionApi;
        return codec::record<T>("QuestionOptionApi", codec::Strictness::lenient, codec::field("id", &T::id),
                                codec::field("position", &T::position), codec::field("content", &T::content));
    }
};

struct QuestionApi {
    std::string id;
    std::string type;
    std::optional<std::string> question_type_name;  // never filled by the store
    RichContentApi stem;
    std::vector<QuestionOptionApi> options;
    RichContentApi answer;
    RichContentApi explanation;
    std::string subject_id;
    std::string chapter_id;
    std::string subject_name;
    std::string chapter_name;
    // Whole tag records here, whereas a draft names its tags by identifier alone (tag_ids), so a
    // question read cannot be sent back as a draft unchanged.
    std::vector<TagApi> tags;
    std::vector<QuestionResourceRefApi> resource_refs;
    std::optional<std::int64_t> last_used_at;
    // Empty for a question outside the recycle bin.
    std::optional<std::int64_t> deleted_at;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    // The counterpart of a draft's base_content_version.
    std::int64_t content_version = 0;

    static constexpr auto codec() {
        using T = QuestionApi;
        // JSON keys are camelCase and members snake_case, so each pair is spelled out: subject_id
        // travels as "subjectId". Renaming a member leaves the JSON alone, while changing a key
        // string changes what can be read from texts already written. The order of the fields is
        // the order of the written keys.
        return codec::record<T>(
            "QuestionApi", codec::Strictness::lenient, codec::field("id", &T::id), codec::field("type", &T::type),
            codec::field("questionTypeName", &T::question_type_name, {.write = codec::WriteRule::omit_when_none}),
            codec::field("stem", &T::stem), codec::field("options", &T::options), codec::field("answer", &T::answer),
            codec::field("explanation", &T::explanation), codec::field("subjectId", &T::subject_id),
            codec::field("chapterId", &T::chapter_id), codec::field("subjectName", &T::subject_name),
            codec::field("chapterName", &T::chapter_name), codec::field("tags", &T::tags),
            codec::field("resourceRefs", &T::resource_refs, {.presence = codec::Presence::defaulted}),
            codec::field("lastUsedAt", &T::last_used_at), codec::field("deletedAt", &T::deleted_at),
            codec::field("createdAt", &T::created_at), codec::field("updatedAt", &T::updated_at),
            codec::field("contentVersion", &T::content_version));
    }
};

struct QuestionDraftApi {
    // The identifier an import chose for a new question. The list import requires it and passes it
    // to the write core; the other save commands do not pass it as the chosen identifier.
    std::optional<std::string> id;
    // Names the existing question to overwrite; empty for a new one. Imported lists refuse a draft
    // that sets it.
    std::optional<std::string> question_id;
    std::string type;
    RichContentApi stem;
    std::vector<QuestionOptionApi> options;
    RichContentApi answer;
    RichContentApi explanation;
    std::string subject_id;
    std::string chapter_id;
    std::vector<std::string> tag_ids;
    std::vector<QuestionResourceRefApi> resource_refs;
    // Belongs to an edit of an existing question, so imported lists refuse it as well.
    std::optional<std::int64_t> base_content_version;

    static constexpr auto codec() {
        using T = QuestionDraftApi;
        // Shared by the two list fields below, tagIds and resourceRefs; the other fields keep the
        // codec's standard presence rule.
        constexpr codec::FieldOptions defaulted{.presence = codec::Presence::defaulted};
        return codec::record<T>("QuestionDraftApi", codec::Strictness::lenient, codec::field("id", &T::id),
                                codec::field("questionId", &T::question_id), codec::field("type", &T::type),
                                codec::field("stem", &T::stem), codec::field("options", &T::options),
                                codec::field("answer", &T::answer), codec::field("explanation", &T::explanation),
                                codec::field("subjectId", &T::subject_id), codec::field("chapterId", &T::chapter_id),
                                codec::field("tagIds", &T::tag_ids, defaulted),
                                codec::field("resourceRefs", &T::resource_refs, defaulted),
                                codec::field("baseContentVersion", &T::base_content_version));
    }
};

// Stored text: failures end with " at line L column C".
std::expected<QuestionApi, std::string> parse_question_json(std::string_view text);
std::expected<QuestionDraftApi, std::string> parse_question_draft_json(std::string_view text);
// Gives the bare reason as text; parse_stored_rich_content is the variant with an error code.
std::expected<RichContentApi, std::string> parse_rich_content_json(std::string_view text);

// One stored content column; an unreadable one is CONTENT_CORRUPTED "题目富内容无法读取：…".
ApiResult<RichContentApi> parse_stored_rich_content(std::string_view text);

// The written forms: compact, keys in declaration order.
std::string write_question_draft_api(const QuestionDraftApi& draft);
std::string write_rich_content_api(const RichContentApi& content);

}  // namespace kevrano::api
