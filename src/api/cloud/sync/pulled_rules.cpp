#include "api/cloud/sync/pulled_rules.hpp"

#include <algorithm>
#include <limits>

#include "api/cloud/sync/kinds.hpp"
#include "api/db_calls.hpp"
#include "api/questions/content_checks.hpp"
#include "api/questions/records.hpp"
#include "base/ids.hpp"
#include "base/result_macros.hpp"

namespace kevrano::api::cloud::sync {

namespace {

std::string text_member(const codec::Json& payload, std::string_view member) {
    if (!payload.is_object()) return {};
    const auto found = payload.find(member);
    return found != payload.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::string_view name_member(std::string_view kind) {
    if (kind == kKindResource) return "originalFilename";
    return "name";
}

std::unexpected<ApiError> refuse(std::string_view kind, std::string_view name, const ApiError& why) {
    return std::unexpected(refused_version(kind, name, why.message));
}

bool is_canonical_uuid(std::string_view text) {
    const auto parsed = base::parse_uuid(text);
    return parsed && base::uuid_to_canonical(*parsed) == text;
}

ApiResult<RichContentApi> rich_content(const codec::Json& value) {
    auto content = parse_rich_content_json(codec::json_value_text(value));
    if (!content) return std::unexpected(validation_error("内容格式无法识别。"));
    return std::move(*content);
}

// A type this bank lacks yet: the options are taken as they come, the write waits for the type.
}  // namespace

ApiResult<QuestionDraftApi> pulled_question_draft(const QuestionPayload& p) {
    QuestionDraftApi draft;
    draft.question_id = p.id;
    draft.type = p.questionType;
    draft.subject_id = p.subjectId;
    draft.chapter_id = p.chapterId;
    ASSIGN_OR_RETURN(draft.stem, rich_content(p.stem));
    ASSIGN_OR_RETURN(draft.answer, rich_content(p.answer));
    ASSIGN_OR_RETURN(draft.explanation, rich_content(p.explanation));
    for (const auto& option : p.options) {
        ASSIGN_OR_RETURN(auto content, rich_content(option.content));
        const auto position = static_cast<std::uint32_t>(
            std::clamp<std::int64_t>(option.position, 0, std::numeric_limits<std::uint32_t>::max()));
        draft.options.push_back({option.id, position, std::move(content)});
    }
    // Two cloud tags of one name are one tag here, linked once.
    for (const auto& tag : p.tags) {
        if (std::ranges::find(draft.tag_ids, tag.tagId) == draft.tag_ids.end()) draft.tag_ids.push_back(tag.tagId);
    }
    return draft;
}

std::string pulled_version_title(std::string_view kind, const codec::Json& payload) {
    if (kind != kKindQuestion) return text_member(payload, name_member(kind));
    const auto stem = payload.is_object() ? payload.find("stem") : payload.end();
    std::string title = stem == payload.end() ? std::string() : text_member(*stem, "plainText");
    return title.empty() ? text_member(payload, "stemPlain") : title;
}

std::string pulled_question_title(const QuestionPayload& payload) {
    std::string title = text_member(payload.stem, "plainText");
    return title.empty() ? payload.stemPlain : title;
}

bool is_refused_version(const ApiError& error) { return error.code == kRefusedVersionCode; }

ApiError refused_version(std::string_view kind, std::string_view name, std::string_view reason) {
    const std::string shown = shortened_title(name);
    return api_error(kRefusedVersionCode, "云端的" + std::string(sync_kind_label(kind)) +
                                              (shown.empty() ? std::string() : "“" + shown + "”") + "未写入本机：" +
                                              std::string(reason) + "本机内容保持不变。");
}

ApiError unreadable_version(std::string_view kind, const codec::Json& payload) {
    return refused_version(kind, pulled_version_title(kind, payload), "内容不完整或格式无法识别。");
}

ApiResult<NormalizedName> pulled_taxonomy_name(std::string_view kind, std::string_view name) {
    const std::size_t limit = kind == kKindChapter ? kChapterNameLimit
                              : kind == kKindTag   ? kTagNameLimit
                                                   : kSubjectNameLimit;
    const std::string_view label = kind == kKindChapter ? "章节" : kind == kKindTag ? "标签" : "学科";
    // The key is the name's, made here as a save makes it: a key sent beside the name would let
    // two entities of one name stand apart on this computer.
    auto cleaned = normalize_taxonomy_name(name, label, limit);
    if (!cleaned) return refuse(kind, name, cleaned.error());
    return std::move(*cleaned);
}

ApiResult<void> check_pulled_ids(std::string_view kind, std::string_view name,
                                 std::initializer_list<std::string_view> ids) {
    for (const std::string_view id : ids) {
        if (!is_canonical_uuid(id)) return refuse(kind, name, validation_error("标识无效。"));
    }
    return {};
}

ApiResult<std::string> pulled_question_behavior(db::Connection& connection, const QuestionPayload& p) {
    ASSIGN_OR_RETURN(
        auto behavior,
        sql_optional<std::string>(connection, "SELECT behavior FROM question_types WHERE code = ?", p.questionType));
    return pulled_question_behavior(std::move(behavior), p);
}

std::string pulled_question_behavior(std::optional<std::string> stored, const QuestionPayload& p) {
    if (stored) return std::move(*stored);
    return std::string(p.options.empty() ? "" : "multiple_choice");
}

ApiResult<void> check_pulled_question_content(const QuestionPayload& p, const ApiResult<QuestionDraftApi>& draft,
                                              std::string_view behavior) {
    const std::string title = pulled_question_title(p);
    RETURN_IF_ERROR(check_pulled_ids(kKindQuestion, title, {p.id, p.subjectId, p.chapterId}));
    for (const auto& tag : p.tags) RETURN_IF_ERROR(check_pulled_ids(kKindQuestion, title, {tag.tagId}));
    for (const auto& ref : p.resourceRefs) {
        RETURN_IF_ERROR(check_pulled_ids(kKindQuestion, title, {ref.id, ref.resourceId}));
    }
    if (!draft) return refuse(kKindQuestion, title, draft.error());
    if (auto checked = prepare_question_content(*draft, behavior); !checked) {
        return refuse(kKindQuestion, title, checked.error());
    }
    if (auto ids = check_question_option_ids(*draft); !ids) return refuse(kKindQuestion, title, ids.error());
    return {};
}

}  // namespace kevrano::api::cloud::sync
