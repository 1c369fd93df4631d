/*
 * Checks a question's declared image references and matches them with the img elements found in
 * its HTML. Validation covers the form of the ids, the uniqueness of nodes and the fit between
 * slot and option, and can then go on to the state of each resource in the database. On the HTML
 * side, the managed images of one slot are read in document order and paired with declared
 * references, and a new reference is made where none fits. The slots of a question share one set
 * of taken indexes, so a declaration is used at most once.
 */
#include "api/rich_content/image_refs.hpp"

#include <algorithm>
#include <unordered_set>

#include "api/db_calls.hpp"
#include "base/ids.hpp"
#include "base/result_macros.hpp"
#include "base/unicode_text.hpp"

namespace kevrano::api {

namespace {

constexpr std::string_view kSlotMismatch = "图片内容位置必须是题干、选项、答案或解析，且关联信息要匹配。";

bool is_plain_slot(std::string_view slot) { return slot == "stem" || slot == "answer" || slot == "explanation"; }

// The id must be present, already in canonical form and among the question's options. The form is
// tested before the lookup because that lookup compares plain strings.
ApiResult<void> validate_option_ref(const QuestionResourceRefApi& ref, std::span<const std::string> option_ids) {
    if (!ref.option_id) return std::unexpected(validation_error("选项图片必须关联具体选项。"));
    ASSIGN_OR_RETURN(const std::string option, parse_labelled_uuid(*ref.option_id, kImageOptionIdLabel));
    if (option != *ref.option_id) return std::unexpected(validation_error("图片关联选项 ID 必须使用规范 UUID 格式。"));
    if (std::find(option_ids.begin(), option_ids.end(), option) == option_ids.end())
        return std::unexpected(validation_error("图片引用的选项不属于当前题目。"));
    return {};
}

struct ResourceState {
    std::string resource_kind;
    std::string availability_status;

    static constexpr auto columns() {
        return std::tuple{db::column("resource_kind", &ResourceState::resource_kind),
                          db::column("availability_status", &ResourceState::availability_status)};
    }
};

}  // namespace

// Refuses surrounding white space instead of trimming it, and returns the canonical spelling.
// Callers that demand canonical input compare the result with what they passed in.
ApiResult<std::string> parse_labelled_uuid(std::string_view value, std::string_view label) {
    if (base::trim_unicode_white_space(value).size() != value.size())
        return std::unexpected(validation_error(std::string(label) + "前后不能包含空白字符。"));
    const auto uuid = base::parse_uuid(value);
    if (!uuid) return std::unexpected(validation_error(std::string(label) + "无效。"));
    return base::uuid_to_canonical(*uuid);
}

// Stops at the first reference that breaks a rule. An empty list passes.
ApiResult<void> validate_image_resource_refs(std::span<const QuestionResourceRefApi> refs,
                                             std::span<const std::string> option_ids) {
    if (refs.size() > kMaxImageRefsPerQuestion)
        return std::unexpected(validation_error("一道题最多允许 512 个图片资源节点。"));
    // Holds views into `refs`, which outlives the set. Comparing the raw strings is enough to find
    // duplicates, since each id has been shown to be canonical before it is inserted.
    std::unordered_set<std::string_view> node_ids;
    node_ids.reserve(refs.size());
    for (const QuestionResourceRefApi& ref : refs) {
        ASSIGN_OR_RETURN(const std::string node_id, parse_labelled_uuid(ref.node_id, kImageNodeIdLabel));
        ASSIGN_OR_RETURN(const std::string resource_id, parse_labelled_uuid(ref.resource_id, kImageResourceIdLabel));
        if (node_id != ref.node_id || resource_id != ref.resource_id)
            return std::unexpected(validation_error("图片节点和资源 ID 必须使用规范 UUID 格式。"));
        if (!node_ids.insert(ref.node_id).second)
            return std::unexpected(validation_error("同一道题不能包含重复的图片节点 ID。"));
        if (is_plain_slot(ref.content_slot)) {
            // Stem, answer and explanation belong to the question as a whole, so an option id
            // there contradicts the slot.
            if (ref.option_id) return std::unexpected(validation_error(std::string(kSlotMismatch)));
        } else if (ref.content_slot == "option") {
            RETURN_IF_ERROR(validate_option_ref(ref, option_ids));
        } else {
            return std::unexpected(validation_error(std::string(kSlotMismatch)));
        }
    }
    return {};
}

// The checks that need no database run first, so a malformed list causes no query. After that
// there is one query per reference, even when several name the same resource.
ApiResult<void> ensure_image_resources_ready(db::Connection& connection, std::span<const QuestionResourceRefApi> refs,
                                             std::span<const std::string> option_ids) {
    RETURN_IF_ERROR(validate_image_resource_refs(refs, option_ids));
    for (const QuestionResourceRefApi& ref : refs) {
        ASSIGN_OR_RETURN(const std::string id, parse_labelled_uuid(ref.resource_id, kImageResourceIdLabel));
        ASSIGN_OR_RETURN(const auto state,
                         sql_optional<ResourceState>(
                             connection, "SELECT resource_kind, availability_status FROM resources WHERE id = ?", id));
        // A missing row, another kind and another status all give the same message, so the caller
        // cannot tell them apart.
        if (!state || state->resource_kind != "image" || state->availability_status != "ready")
            return std::unexpected(validation_error("题目引用了不存在或尚未就绪的图片资源。"));
    }
    return {};
}

// Stored HTML is read more leniently than declared references: white space around an id is trimmed
// and any spelling the parser accepts becomes canonical. A missing or blank data-node-id leaves
// `node_id` unset rather than failing.
ApiResult<ManagedImageNode> read_image_node_ids(HtmlNode element) {
    ManagedImageNode node;
    const std::string_view resource =
        base::trim_unicode_white_space(element.attribute("data-resource-id").value_or(""));
    ASSIGN_OR_RETURN(node.resource_id, parse_labelled_uuid(resource, kImageResourceIdLabel));
    const std::string_view node_id = base::trim_unicode_white_space(element.attribute("data-node-id").value_or(""));
    if (!node_id.empty()) {
        ASSIGN_OR_RETURN(node.node_id, parse_labelled_uuid(node_id, kImageNodeIdLabel));
    }
    return node;
}

// Returns the images in document order. One bad id fails the whole call, so no partial list gets
// out.
ApiResult<std::vector<ManagedImageNode>> managed_image_selector(std::string_view html) {
    const HtmlFragment fragment = HtmlFragment::parse(html);
    std::vector<ManagedImageNode> nodes;
    HtmlPreorder walk(fragment.root());
    while (const auto node = walk.next()) {
        if (!is_managed_image_element(*node)) continue;
        ASSIGN_OR_RETURN(ManagedImageNode image, read_image_node_ids(*node));
        nodes.push_back(std::move(image));
    }
    return nodes;
}

// Adds one reference per image to `result` without clearing it, so successive slots can build up
// one list. Ids are read before anything is changed: a failure leaves `taken` and `result` as they
// were.
ApiResult<void> collect_slot_image_nodes(std::string_view html, std::string_view slot,
                                         const std::optional<std::string>& option_id,
                                         std::span<const QuestionResourceRefApi> declared, std::set<std::size_t>& taken,
                                         std::vector<QuestionResourceRefApi>& result) {
    ASSIGN_OR_RETURN(const auto nodes, managed_image_selector(html));
    const auto first_free = [&](auto&& fits) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < declared.size(); ++i)
            if (!taken.contains(i) && fits(declared[i])) return i;
        return std::nullopt;
    };
    for (const ManagedImageNode& node : nodes) {
        // Resource, slot and option must all agree; two unset options count as equal. The HTML
        // side is canonical, so a declared resource id in another spelling does not match.
        const auto same_place = [&](const QuestionResourceRefApi& ref) {
            return ref.resource_id == node.resource_id && ref.content_slot == slot && ref.option_id == option_id;
        };
        std::optional<std::size_t> match;
        if (node.node_id)
            match = first_free(
                [&](const QuestionResourceRefApi& ref) { return ref.node_id == *node.node_id && same_place(ref); });
        // Without a match on the node id, the first free declaration for the same place is used,
        // and its node id goes into the result. With two declarations for one picture and three
        // images without ids, the first two images take them in order and the third gets a new
        // reference.
        if (!match) match = first_free(same_place);
        if (match) {
            taken.insert(*match);
            result.push_back(declared[*match]);
        } else {
            // Keeps the node id from the HTML if there is one, and otherwise creates it here; the
            // HTML itself is not changed.
            result.push_back(
                {node.node_id ? *node.node_id : base::new_uuid_v7(), node.resource_id, std::string(slot), option_id});
        }
    }
    return {};
}

}  // namespace kevrano::api
