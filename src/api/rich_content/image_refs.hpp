#pragma once
// Image references of question content: the identifier rule, the rules for a question's list
// of references, the readiness test against the resources table, and the image nodes read
// out of a slot's HTML.
#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/error.hpp"
#include "api/records.hpp"
#include "api/rich_content/html_fragment.hpp"

namespace kevrano::db {
class Connection;
}

namespace kevrano::api {

inline constexpr std::size_t kMaxImageRefsPerQuestion = 512;
inline constexpr std::string_view kImageNodeIdLabel = "图片节点 ID";
inline constexpr std::string_view kImageResourceIdLabel = "图片资源 ID";
inline constexpr std::string_view kImageOptionIdLabel = "图片关联选项 ID";

// One image node read from HTML; identifiers canonical.
struct ManagedImageNode {
    std::string resource_id;
    std::optional<std::string> node_id;

    friend bool operator==(const ManagedImageNode&, const ManagedImageNode&) = default;
};

// Any standard UUID text form, no white space around it; answers the canonical text.
ApiResult<std::string> parse_labelled_uuid(std::string_view value, std::string_view label);

// `option_ids`: the identifiers of the question's own options (may be empty).
ApiResult<void> validate_image_resource_refs(std::span<const QuestionResourceRefApi> refs,
                                             std::span<const std::string> option_ids);
// The rules above, then every referenced resource must be an image that is ready; runs on the
// connection (or inside the transaction) the caller holds.
ApiResult<void> ensure_image_resources_ready(db::Connection& connection, std::span<const QuestionResourceRefApi> refs,
                                             std::span<const std::string> option_ids);

// Every `img[data-resource-id]` of the HTML in document order.
ApiResult<std::vector<ManagedImageNode>> managed_image_selector(std::string_view html);
ApiResult<ManagedImageNode> read_image_node_ids(HtmlNode element);

// Derives one slot's references from its HTML, reusing declared ones that fit; `taken` holds
// positions in `declared` already used by earlier slots of the same question.
ApiResult<void> collect_slot_image_nodes(std::string_view html, std::string_view slot,
                                         const std::optional<std::string>& option_id,
                                         std::span<const QuestionResourceRefApi> declared, std::set<std::size_t>& taken,
                                         std::vector<QuestionResourceRefApi>& result);

}  // namespace kevrano::api
