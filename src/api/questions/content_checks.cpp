/*
 * Checks one question draft in memory and ties the images in its HTML to the stored image
 * references. prepare_question_content stops at the first broken rule, so the order of its checks
 * decides which message the user sees. The two image functions walk the same slot list: one
 * derives references from the HTML, the other confirms that given references fit it. Nothing is
 * kept between calls, and the draft is read but not changed.
 */
#include "api/questions/content_checks.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <tuple>
#include <unordered_set>

#include "api/rich_content/checks.hpp"
#include "api/rich_content/image_refs.hpp"
#include "base/ids.hpp"
#include "base/result_macros.hpp"
#include "base/saturating.hpp"

namespace kevrano::api {

namespace {

bool is_choice_behavior(std::string_view behavior) {
    return behavior == "single_choice" || behavior == "multiple_choice";
}

// Sums with saturation because a wrapped total could come out small and slip under the byte limit;
// a saturated one stays at the maximum and is refused.
std::uint64_t total_content_bytes(const QuestionDraftApi& draft) {
    std::uint64_t total = rich_content_byte_size(draft.stem);
    total = base::saturating_add(total, rich_content_byte_size(draft.answer));
    total = base::saturating_add(total, rich_content_byte_size(draft.explanation));
    for (const auto& option : draft.options) total = base::saturating_add(total, rich_content_byte_size(option.content));
    return total;
}

// One content slot of a question as the image walk sees it.
struct Slot {
    // The html view borrows from the draft and the name view from a string literal, so a Slot must
    // not outlive the draft it was made from.
    std::string_view html;
    std::string_view name;
    std::optional<std::string> option_id;
};

// Stem, each option with its id, answer, explanation: the order of derivation and verification.
std::vector<Slot> slots_of(const QuestionDraftApi& draft) {
    std::vector<Slot> slots;
    // The 3 stands for stem, answer and explanation: a question with four options gives seven
    // slots.
    slots.reserve(draft.options.size() + 3);
    slots.push_back({draft.stem.html, "stem", std::nullopt});
    for (const auto& option : draft.options) slots.push_back({option.content.html, "option", option.id});
    slots.push_back({draft.answer.html, "answer", std::nullopt});
    slots.push_back({draft.explanation.html, "explanation", std::nullopt});
    return slots;
}

using ImageTally = std::map<std::tuple<std::string, std::optional<std::string>, std::string>, std::size_t>;

// The option id takes part in the match, so the same picture in two options counts as two places.
// Two empty option ids compare equal, which is how stem, answer and explanation match.
bool same_place(const QuestionResourceRefApi& ref, const Slot& slot, std::string_view resource_id) {
    return ref.content_slot == slot.name && ref.option_id == slot.option_id && ref.resource_id == resource_id;
}

std::unexpected<ApiError> mismatch(std::string_view message) {
    return std::unexpected(api_error("QUESTION_RESOURCE_RELATIONSHIP_MISMATCH", std::string(message)));
}

}  // namespace

std::string option_label(std::size_t index) { return "选项 " + std::to_string(index + 1); }

ApiResult<void> prepare_question_content(const QuestionDraftApi& draft, std::string_view behavior) {
    // The count limits come first, so an oversized list is refused before the loops below run over
    // it.
    if (draft.options.size() > kQuestionOptionLimit) {
        return std::unexpected(
            validation_error("一道题最多允许 " + std::to_string(kQuestionOptionLimit) + " 个选项。"));
    }
    if (draft.tag_ids.size() > kQuestionTagLimit) {
        return std::unexpected(validation_error("一道题最多允许 " + std::to_string(kQuestionTagLimit) + " 个标签。"));
    }
    RETURN_IF_ERROR(validate_rich_content_slot("题干", draft.stem, false));
    RETURN_IF_ERROR(validate_rich_content_slot("答案", draft.answer, false));
    RETURN_IF_ERROR(validate_rich_content_slot("解析", draft.explanation, true));
    for (std::size_t i = 0; i < draft.options.size(); ++i) {
        RETURN_IF_ERROR(validate_rich_content_slot(option_label(i), draft.options[i].content, false));
    }
    // Options must fit the behaviour both ways: a choice question needs at least two, and for
    // other behaviours a single option is already an error.
    if (is_choice_behavior(behavior)) {
        if (draft.options.size() < 2) return std::unexpected(validation_error("选择题至少需要两个非空选项。"));
    } else if (!draft.options.empty()) {
        return std::unexpected(validation_error("非选择题不能保存选择题选项。"));
    }
    std::unordered_set<std::string_view> tags;
    for (const auto& tag_id : draft.tag_ids) {
        if (!tags.insert(tag_id).second) return std::unexpected(validation_error("同一道题不能重复选择同一个标签。"));
    }
    // Comes last because it covers the question as a whole: slots that each pass their own check
    // can still exceed the limit together.
    if (total_content_bytes(draft) > kQuestionContentByteLimit) {
        return std::unexpected(validation_error("题目内容合计超过 12 MB 的安全上限，请压缩图片或拆分内容。"));
    }
    return {};
}

ApiResult<std::vector<std::string>> check_question_option_ids(const QuestionDraftApi& draft) {
    std::unordered_set<std::string_view> seen;
    seen.reserve(draft.options.size());
    std::vector<std::string> ids;
    ids.reserve(draft.options.size());
    for (const auto& option : draft.options) {
        const auto parsed = base::parse_uuid(option.id);
        if (!parsed) return std::unexpected(validation_error("选项 ID 无效，请重新打开题目后重试。"));
        // Writing the parsed value back and comparing it with the input refuses an id that parses
        // but is spelled differently from its canonical form. Without this, two spellings of one
        // UUID would pass as different ids in the set.
        if (base::uuid_to_canonical(*parsed) != option.id || !seen.insert(option.id).second) {
            return std::unexpected(validation_error("选项 ID 必须使用规范 UUID，且同一道题中不能重复。"));
        }
        ids.push_back(option.id);
    }
    return ids;
}

ApiResult<std::vector<QuestionResourceRefApi>> collect_question_image_nodes(
    const QuestionDraftApi& draft, std::span<const QuestionResourceRefApi> declared) {
    std::vector<QuestionResourceRefApi> refs;
    // Indexes of declared references already used. One set serves all slots, so a reference used
    // up in the stem cannot be used again in an option.
    std::set<std::size_t> taken;
    for (const Slot& slot : slots_of(draft)) {
        RETURN_IF_ERROR(collect_slot_image_nodes(slot.html, slot.name, slot.option_id, declared, taken, refs));
    }
    return refs;
}

ApiResult<void> verify_question_image_relationships(const QuestionDraftApi& draft,
                                                    std::span<const QuestionResourceRefApi> refs) {
    ImageTally in_content;
    for (const Slot& slot : slots_of(draft)) {
        ASSIGN_OR_RETURN(const auto nodes, managed_image_selector(slot.html));
        for (const auto& node : nodes) {
            ++in_content[{std::string(slot.name), slot.option_id, node.resource_id}];
            // A node without an id cannot be matched to one particular reference, so it skips this
            // search; it was already counted above and still has to balance in the tally.
            if (!node.node_id) continue;
            const bool declared = std::any_of(refs.begin(), refs.end(), [&](const QuestionResourceRefApi& ref) {
                return ref.node_id == *node.node_id && same_place(ref, slot, node.resource_id);
            });
            if (!declared) return mismatch("题目图片节点与图片资源关联不一致，请重新打开题目后再保存。");
        }
    }
    ImageTally in_refs;
    for (const auto& ref : refs) ++in_refs[{ref.content_slot, ref.option_id, ref.resource_id}];
    // The node search alone misses references that no image uses and images without a node id.
    // Comparing counts per place catches both: one picture shown twice in the stem with a single
    // reference gives 2 against 1 and fails.
    if (in_content != in_refs) {
        return mismatch("题目正文中的图片与保存的图片关联数量不一致，请重新打开题目后再保存。");
    }
    return {};
}

}  // namespace kevrano::api
