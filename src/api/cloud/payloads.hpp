#pragma once
// The content of each synchronised entity: question types with their aliases, subjects,
// chapters, tags, managed resources (with their bytes) and questions with their options, tag
// links and image references.
//
// Readers take a parsed JSON value: object members in key order (the first wrong type ends the
// read), then the missing required members in declaration order; or the array form in
// declaration order. Unknown keys are dropped. Writers give a JSON object value holding every
// member, none as null; its text lists the members in byte order.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "api/codec.hpp"

namespace kevrano::api::cloud {

using PayloadRead = std::string;  // the reader's error text

struct QuestionTypeAliasPayload {
    std::string id;
    std::string alias;
    std::string aliasKey;
    std::int64_t createdAtMs = 0;

    friend bool operator==(const QuestionTypeAliasPayload&, const QuestionTypeAliasPayload&) = default;
    static constexpr auto codec() {
        using namespace codec;
        using P = QuestionTypeAliasPayload;
        return record<P>("QuestionTypeAliasPayload", Strictness::lenient, field("id", &P::id),
                         field("alias", &P::alias), field("aliasKey", &P::aliasKey),
                         field("createdAtMs", &P::createdAtMs));
    }
};

struct QuestionTypePayload {
    std::string code;
    std::string name;
    std::string nameKey;
    std::string behavior;
    bool isBuiltin = false;
    bool isEnabled = false;
    std::int64_t sortOrder = 0;
    codec::Json defaultOptions;
    std::int64_t createdAtMs = 0;
    std::int64_t updatedAtMs = 0;
    std::vector<QuestionTypeAliasPayload> aliases;

    friend bool operator==(const QuestionTypePayload&, const QuestionTypePayload&) = default;
    static constexpr auto codec() {
        using namespace codec;
        using P = QuestionTypePayload;
        return record<P>("QuestionTypePayload", Strictness::lenient, field("code", &P::code), field("name", &P::name),
                         field("nameKey", &P::nameKey), field("behavior", &P::behavior),
                         field("isBuiltin", &P::isBuiltin), field("isEnabled", &P::isEnabled),
                         field("sortOrder", &P::sortOrder), field("defaultOptions", &P::defaultOptions),
                         field("createdAtMs", &P::createdAtMs), field("updatedAtMs", &P::updatedAtMs),
                         field("aliases", &P::aliases));
    }
};

struct SubjectPayload {
    std::string id;
    std::string name;
    std::string nameKey;
    std::int64_t sortOrder = 0;
    std::int64_t createdAtMs = 0;
    std::int64_t updatedAtMs = 0;

    friend bool operator==(const SubjectPayload&, const SubjectPayload&) = default;
    static constexpr auto codec() {
        using namespace codec;
        using P = SubjectPayload;
        return record<P>("SubjectPayload", Strictness::lenient, field("id", &P::id), field("name", &P::name),
                         field("nameKey", &P::nameKey), field("sortOrder", &P::sortOrder),
                         field("createdAtMs", &P::createdAtMs), field("updatedAtMs", &P::updatedAtMs));
    }
};

struct ChapterPayload {
    std::string id;
    std::string subjectId;
    std::string name;
    std::string nameKey;
    std::int64_t sortOrder = 0;
    std::int64_t createdAtMs = 0;
    std::int64_t updatedAtMs = 0;

    friend bool operator==(const ChapterPayload&, const ChapterPayload&) = default;
    static constexpr auto codec() {
        using namespace codec;
        using P = ChapterPayload;
        return record<P>("ChapterPayload", Strictness::lenient, field("id", &P::id), field("subjectId", &P::subjectId),
                         field("name", &P::name), field("nameKey", &P::nameKey), field("sortOrder", &P::sortOrder),
                         field("createdAtMs", &P::createdAtMs), field("updatedAtMs", &P::updatedAtMs));
    }
};

struct TagPayload {
    std::string id;
    std::string name;
    std::string nameKey;
    std::int64_t createdAtMs = 0;
    std::int64_t updatedAtMs = 0;

    friend bool operator==(const TagPayload&, const TagPayload&) = default;
    static constexpr auto codec() {
        using namespace codec;
        using P = TagPayload;
        return record<P>("TagPayload", Strictness::lenient, field("id", &P::id), field("name", &P::name),
                         field("nameKey", &P::nameKey), field("createdAtMs", &P::createdAtMs),
                         field("updatedAtMs", &P::updatedAtMs));
    }
};

struct ResourcePayload {
    std::string id;
    std::string sha256Hex;
    std::string resourceKind;
    std::string mimeType;
    std::optional<std::string> originalFilename;
    std::int64_t byteSize = 0;
    std::optional<std::int64_t> intrinsicWidthPx;
    std::optional<std::int64_t> intrinsicHeightPx;
    std::string availabilityStatus;
    std::int64_t createdAtMs = 0;
    std::optional<std::string> dataBase64;

    friend bool operator==(const ResourcePayload&, const ResourcePayload&) = default;
    static constexpr auto codec() {
        using namespace codec;
        using P = ResourcePayload;
        return record<P>("ResourcePayload", Strictness::lenient, field("id", &P::id), field("sha256Hex", &P::sha256Hex),
                         field("resourceKind", &P::resourceKind), field("mimeType", &P::mimeType),
                         field("originalFilename", &P::originalFilename), field("byteSize", &P::byteSize),
                         field("intrinsicWidthPx", &P::intrinsicWidthPx),
                         field("intrinsicHeightPx", &P::intrinsicHeightPx),
                         field("availabilityStatus", &P::availabilityStatus), field("createdAtMs", &P::createdAtMs),
                         field("dataBase64", &P::dataBase64));
    }
};

struct QuestionOptionPayload {
    std::string id;
    std::string questionId;
    std::int64_t position = 0;
    codec::Json content;
    std::string plainText;
    std::int64_t createdAtMs = 0;
    std::int64_t updatedAtMs = 0;

    friend bool operator==(const QuestionOptionPayload&, const QuestionOptionPayload&) = default;
    static constexpr auto codec() {
        using namespace codec;
        using P = QuestionOptionPayload;
        return record<P>("QuestionOptionPayload", Strictness::lenient, field("id", &P::id),
                         field("questionId", &P::questionId), field("position", &P::position),
                         field("content", &P::content), field("plainText", &P::plainText),
                         field("createdAtMs", &P::createdAtMs), field("updatedAtMs", &P::updatedAtMs));
    }
};

struct QuestionTagPayload {
    std::string questionId;
    std::string tagId;
    std::int64_t createdAtMs = 0;

    friend bool operator==(const QuestionTagPayload&, const QuestionTagPayload&) = default;
    static constexpr auto codec() {
        using namespace codec;
        using P = QuestionTagPayload;
        return record<P>("QuestionTagPayload", Strictness::lenient, field("questionId", &P::questionId),
                         field("tagId", &P::tagId), field("createdAtMs", &P::createdAtMs));
    }
};

struct QuestionResourceRefPayload {
    std::string id;
    std::string questionId;
    std::optional<std::string> optionId;
    std::string resourceId;
    std::string contentSlot;
    std::string nodeId;
    std::int64_t createdAtMs = 0;

    friend bool operator==(const QuestionResourceRefPayload&, const QuestionResourceRefPayload&) = default;
    static constexpr auto codec() {
        using namespace codec;
        using P = QuestionResourceRefPayload;
        return record<P>("QuestionResourceRefPayload", Strictness::lenient, field("id", &P::id),
                         field("questionId", &P::questionId), field("optionId", &P::optionId),
                         field("resourceId", &P::resourceId), field("contentSlot", &P::contentSlot),
                         field("nodeId", &P::nodeId), field("createdAtMs", &P::createdAtMs));
    }
};

struct QuestionPayload {
    std::string id;
    std::string questionType;
    std::string subjectId;
    std::string chapterId;
    std::int64_t contentSchemaVersion = 0;
    codec::Json stem;
    codec::Json answer;
    codec::Json explanation;
    std::string stemPlain;
    std::string optionsPlain;
    std::string answerPlain;
    std::string explanationPlain;
    std::string tagsPlain;
    std::int64_t fingerprintVersion = 0;
    std::string exactFingerprintHex;
    std::int64_t contentVersion = 0;
    std::optional<std::int64_t> lastUsedAtMs;
    std::optional<std::int64_t> deletedAtMs;
    std::int64_t createdAtMs = 0;
    std::int64_t updatedAtMs = 0;
    std::vector<QuestionOptionPayload> options;
    std::vector<QuestionTagPayload> tags;
    std::vector<QuestionResourceRefPayload> resourceRefs;

    friend bool operator==(const QuestionPayload&, const QuestionPayload&) = default;
    static constexpr auto codec() {
        using namespace codec;
        using P = QuestionPayload;
        return record<P>(
            "QuestionPayload", Strictness::lenient, field("id", &P::id), field("questionType", &P::questionType),
            field("subjectId", &P::subjectId), field("chapterId", &P::chapterId),
            field("contentSchemaVersion", &P::contentSchemaVersion), field("stem", &P::stem),
            field("answer", &P::answer), field("explanation", &P::explanation), field("stemPlain", &P::stemPlain),
            field("optionsPlain", &P::optionsPlain), field("answerPlain", &P::answerPlain),
            field("explanationPlain", &P::explanationPlain), field("tagsPlain", &P::tagsPlain),
            field("fingerprintVersion", &P::fingerprintVersion), field("exactFingerprintHex", &P::exactFingerprintHex),
            field("contentVersion", &P::contentVersion), field("lastUsedAtMs", &P::lastUsedAtMs),
            field("deletedAtMs", &P::deletedAtMs), field("createdAtMs", &P::createdAtMs),
            field("updatedAtMs", &P::updatedAtMs), field("options", &P::options), field("tags", &P::tags),
            field("resourceRefs", &P::resourceRefs));
    }
};

// Any payload record from a JSON value, and back.
template <class P>
std::expected<P, PayloadRead> read_payload(const codec::Json& value) {
    return codec::read_json_value<P>(value);
}
template <class P>
codec::Json write_payload(const P& payload) {
    // The record writer's compact text parsed again: the value then holds every object's members
    // in byte order, as the canonical text needs.
    auto value = codec::parse_json(codec::to_json_text(payload));
    return value ? std::move(*value) : codec::Json();
}

std::expected<QuestionTypePayload, PayloadRead> read_question_type_payload(const codec::Json& value);
std::expected<QuestionTypeAliasPayload, PayloadRead> read_question_type_alias_payload(const codec::Json& value);
std::expected<SubjectPayload, PayloadRead> read_subject_payload(const codec::Json& value);
std::expected<ChapterPayload, PayloadRead> read_chapter_payload(const codec::Json& value);
std::expected<TagPayload, PayloadRead> read_tag_payload(const codec::Json& value);
std::expected<ResourcePayload, PayloadRead> read_resource_payload(const codec::Json& value);
std::expected<QuestionPayload, PayloadRead> read_question_payload(const codec::Json& value);
std::expected<QuestionOptionPayload, PayloadRead> read_question_option_payload(const codec::Json& value);
std::expected<QuestionTagPayload, PayloadRead> read_question_tag_payload(const codec::Json& value);
std::expected<QuestionResourceRefPayload, PayloadRead> read_question_resource_ref_payload(const codec::Json& value);

codec::Json write_question_type_payload(const QuestionTypePayload& payload);
codec::Json write_question_type_alias_payload(const QuestionTypeAliasPayload& payload);
codec::Json write_subject_payload(const SubjectPayload& payload);
codec::Json write_chapter_payload(const ChapterPayload& payload);
codec::Json write_tag_payload(const TagPayload& payload);
codec::Json write_resource_payload(const ResourcePayload& payload);
codec::Json write_question_payload(const QuestionPayload& payload);
codec::Json write_question_option_payload(const QuestionOptionPayload& payload);
codec::Json write_question_tag_payload(const QuestionTagPayload& payload);
codec::Json write_question_resource_ref_payload(const QuestionResourceRefPayload& payload);

}  // namespace kevrano::api::cloud
