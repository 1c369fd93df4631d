#include "api/drafts/content_checks.hpp"

#include <limits>
#include <unordered_set>
#include <vector>

#include "api/questions/content_checks.hpp"
#include "api/rich_content/checks.hpp"
#include "api/rich_content/image_refs.hpp"
#include "base/ids.hpp"
#include "base/result_macros.hpp"
#include "base/unicode_text.hpp"
#include "base/saturating.hpp"

namespace kevrano::api {

namespace {

ApiResult<void> check_identity(const QuestionDraftApi& draft, const QuestionDraftIdentity& identity) {
    if (identity.draft_kind == kQuestionCreateKind) {
        if (draft.question_id || draft.base_content_version)
            return std::unexpected(validation_error("新建题目的草稿不能携带题目 ID 或基础内容版本。"));
        return {};
    }
    if (identity.draft_kind != kQuestionEditKind)
        return std::unexpected(validation_error("草稿类型不是题目编辑器支持的类型。"));
    if (!draft.question_id) return std::unexpected(validation_error("编辑草稿缺少题目 ID。"));
    const auto uuid = base::parse_uuid(*draft.question_id);
    if (!uuid) return std::unexpected(validation_error("编辑草稿的题目 ID 无效。"));
    if (base::uuid_to_canonical(*uuid) != identity.target_question_id)
        return std::unexpected(validation_error("编辑草稿中的题目 ID 与保存目标不一致。"));
    if (!draft.base_content_version || *draft.base_content_version <= 0)
        return std::unexpected(validation_error("编辑草稿必须记录大于零的基础内容版本。"));
    return {};
}

}  // namespace

ApiResult<void> check_optional_uuid_field(std::string_view value, std::string_view label) {
    if (value.empty() || base::parse_uuid(value)) return {};
    return std::unexpected(validation_error(std::string(label) + " 无效。"));
}

ApiResult<void> validate_question_draft_content(const QuestionDraftApi& draft, const QuestionDraftIdentity& identity) {
    if (base::trim_unicode_white_space(draft.type).empty() || draft.type.size() > kDraftTypeMaxBytes)
        return std::unexpected(validation_error("题型标识无效。"));
    if (draft.options.size() > kQuestionOptionLimit)
        return std::unexpected(
            validation_error("一道题最多允许 " + std::to_string(kQuestionOptionLimit) + " 个选项。"));
    if (draft.tag_ids.size() > kQuestionTagLimit)
        return std::unexpected(validation_error("一道题最多允许 " + std::to_string(kQuestionTagLimit) + " 个标签。"));
    std::unordered_set<std::string_view> tags;
    for (const std::string& tag : draft.tag_ids)
        if (!tags.insert(tag).second) return std::unexpected(validation_error("同一个标签不能在草稿中重复。"));
    RETURN_IF_ERROR(check_identity(draft, identity));
    RETURN_IF_ERROR(check_optional_uuid_field(draft.subject_id, "学科 ID"));
    RETURN_IF_ERROR(check_optional_uuid_field(draft.chapter_id, "章节 ID"));
    ASSIGN_OR_RETURN(const std::set<std::string> option_ids, collect_draft_option_ids(draft));
    for (std::size_t i = 0; i < draft.options.size(); ++i)
        RETURN_IF_ERROR(validate_rich_content_draft_slot(option_label(i), draft.options[i].content, true));
    const std::vector<std::string> option_list(option_ids.begin(), option_ids.end());
    RETURN_IF_ERROR(validate_image_resource_refs(draft.resource_refs, option_list));
    for (const std::string& tag : draft.tag_ids) RETURN_IF_ERROR(check_optional_uuid_field(tag, "标签 ID"));
    RETURN_IF_ERROR(validate_rich_content_draft_slot("题干", draft.stem, true));
    RETURN_IF_ERROR(validate_rich_content_draft_slot("答案", draft.answer, true));
    RETURN_IF_ERROR(validate_rich_content_draft_slot("解析", draft.explanation, true));
    std::uint64_t total = 0;
    for (const RichContentApi* slot : {&draft.stem, &draft.answer, &draft.explanation})
        total = base::saturating_add(total, rich_content_byte_size(*slot));
    for (const QuestionOptionApi& option : draft.options)
        total = base::saturating_add(total, rich_content_byte_size(option.content));
    if (total > kDraftContentLimit)
        return std::unexpected(
            validation_error("草稿内容合计超过 " + std::to_string(kDraftContentLimitMb) + " MB 的安全上限。"));
    return {};
}

}  // namespace kevrano::api
