/*
 * Wraps the Gumbo parser: it parses HTML in body context, owns the resulting tree and gives read
 * access through light node handles. Parsing also counts the nodes and measures the greatest
 * depth, which later decides how the tree is released. Measuring, flattening and the preorder walk
 * all use explicit stacks, because the input sets the nesting depth. Handles and the string views
 * they return point into the tree, so they must not outlive the fragment.
 */
#include "api/rich_content/html_fragment.hpp"

#include <gumbo.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace kevrano::api {

namespace {

// Null marks a node type that cannot have children, as opposed to an empty list. Templates share
// the element layout, so both are read through the same union member.
const GumboVector* children_of(const GumboNode* node) {
    switch (node->type) {
        case GUMBO_NODE_DOCUMENT:
            return &node->v.document.children;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE:
            return &node->v.element.children;
        default:
            return nullptr;
    }
}

void* allocate(void*, std::size_t size) { return std::malloc(size); }
void deallocate(void*, void* pointer) { std::free(pointer); }

GumboOptions fragment_options() {
    GumboOptions options = kGumboDefaultOptions;
    // Our own malloc/free, so that the tree can be rearranged before it is freed.
    options.allocator = &allocate;
    options.deallocator = &deallocate;
    options.userdata = nullptr;
    options.max_errors = 0;  // parse errors are never looked at
    // As in a browser, a table cell tag without its table is ignored in body context while its
    // content stays: `<td>x</td>` yields just the text x.
    options.fragment_context = GUMBO_TAG_BODY;
    options.fragment_namespace = GUMBO_NAMESPACE_HTML;
    return options;
}

// Beyond this depth the tree is flattened before the parser frees it, because its release
// recurses once per level.
constexpr std::size_t kFreeDepthLimit = 512;

}  // namespace

// Keeps the options next to the tree because releasing it needs the same deallocator that matches
// the allocator used for parsing.
struct HtmlFragment::Output {
    GumboOptions options = fragment_options();
    GumboOutput* output = nullptr;
    // Levels below the document, which itself is at 0. It is set at the end of `parse` and read by
    // the destructor: 512 is still released as it is, 513 is flattened first.
    std::size_t depth = 0;

    ~Output() {
        if (!output) return;
        if (depth > kFreeDepthLimit) flatten();
        gumbo_destroy_output(&options, output);
    }

    // Hangs every node directly under the document with no children of its own, so that
    // releasing the tree goes one level deep.
    void flatten() {
        // All nodes are gathered before any child list is cut, since a cut list no longer leads to
        // the nodes below it. The document itself is not in `nodes`; its own list is replaced at
        // the end.
        std::vector<GumboNode*> nodes;
        std::vector<GumboNode*> pending{output->document};
        while (!pending.empty()) {
            GumboNode* node = pending.back();
            pending.pop_back();
            const GumboVector* children = children_of(node);
            if (!children) continue;
            for (unsigned i = 0; i < children->length; ++i) {
                auto* child = static_cast<GumboNode*>(children->data[i]);
                nodes.push_back(child);
                pending.push_back(child);
            }
        }
        // Only the length is reset. Each array stays attached to its node and is released with it,
        // while the former children are now reached through the document alone, so no node is
        // freed twice.
        for (GumboNode* node : nodes)
            if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE)
                node->v.element.children.length = 0;
        GumboVector& top = output->document->v.document.children;
        void** list = static_cast<void**>(std::malloc(sizeof(void*) * (nodes.empty() ? 1 : nodes.size())));
        if (!list) {
            // Without memory for the list the tree is left to the process rather than risk the stack.
            output = nullptr;
            return;
        }
        std::memcpy(list, nodes.data(), sizeof(void*) * nodes.size());
        // The old array came from `allocate`, so free is its counterpart; the new one comes from
        // malloc because the parser will release it through `deallocate`.
        std::free(top.data);
        top.data = list;
        top.length = static_cast<unsigned>(nodes.size());
        top.capacity = static_cast<unsigned>(nodes.empty() ? 1 : nodes.size());
    }
};

// The whole tree is visited once, right after parsing. For `<p>a</p>` it holds the document, the
// html wrapper, the p and the text, which gives a count of 4 and a depth of 3.
HtmlFragment HtmlFragment::parse(std::string_view html) {
    auto output = std::make_unique<Output>();
    output->output = gumbo_parse_with_options(&output->options, html.data(), html.size());
    HtmlFragment fragment(std::move(output));
    // Count and measure depth with an explicit stack: the input decides how deep it goes.
    std::size_t count = 1;
    std::size_t deepest = 0;
    std::vector<std::pair<const GumboNode*, std::size_t>> pending{{fragment.output_->output->document, 0}};
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        if (depth > deepest) deepest = depth;
        const GumboVector* children = children_of(node);
        if (!children) continue;
        // Each node is counted through its parent's list, which is why the count starts at 1 for
        // the document.
        count += children->length;
        for (unsigned i = 0; i < children->length; ++i)
            pending.emplace_back(static_cast<const GumboNode*>(children->data[i]), depth + 1);
    }
    fragment.node_count_ = count;
    fragment.output_->depth = deepest;
    return fragment;
}

// The constructor, moves and destructor are defined here because the unique_ptr needs the complete
// `Output`, which the header only declares. Moving a fragment leaves the tree where it is, so
// existing handles stay valid as long as the new owner lives.
HtmlFragment::HtmlFragment(std::unique_ptr<Output> output) : output_(std::move(output)) {}
HtmlFragment::HtmlFragment(HtmlFragment&&) noexcept = default;
HtmlFragment& HtmlFragment::operator=(HtmlFragment&&) noexcept = default;
HtmlFragment::~HtmlFragment() = default;

HtmlNode HtmlFragment::root() const { return HtmlNode(output_->output->document); }

HtmlNodeKind HtmlNode::kind() const {
    switch (node_->type) {
        case GUMBO_NODE_DOCUMENT:
            return HtmlNodeKind::document;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE:
            return HtmlNodeKind::element;
        // White-space-only text and CDATA count as text too, so callers that want to ignore blank
        // text must test for it themselves.
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            return HtmlNodeKind::text;
        case GUMBO_NODE_COMMENT:
            return HtmlNodeKind::comment;
    }
    return HtmlNodeKind::other;
}

std::string_view HtmlNode::local_name() const {
    if (!is_element() || node_->v.element.tag == GUMBO_TAG_UNKNOWN) return {};
    return gumbo_normalized_tagname(node_->v.element.tag);
}

// An attribute without a value gives an empty view, and only an absent one gives nullopt; callers
// use this to tell presence from content.
std::optional<std::string_view> HtmlNode::attribute(std::string_view name) const {
    if (!is_element()) return std::nullopt;
    const GumboVector& attributes = node_->v.element.attributes;
    for (unsigned i = 0; i < attributes.length; ++i) {
        const auto* attribute = static_cast<const GumboAttribute*>(attributes.data[i]);
        if (name == attribute->name) return std::string_view(attribute->value);
    }
    return std::nullopt;
}

std::size_t HtmlNode::attribute_count() const { return is_element() ? node_->v.element.attributes.length : 0; }

// Valid only for an element and an index below `attribute_count`; neither is checked.
std::pair<std::string_view, std::string_view> HtmlNode::attribute_at(std::size_t index) const {
    const auto* attribute = static_cast<const GumboAttribute*>(node_->v.element.attributes.data[index]);
    return {attribute->name, attribute->value};
}

std::string_view HtmlNode::text() const {
    // The check must come first, because the text member of the union is meaningful only for
    // text-like nodes.
    if (kind() != HtmlNodeKind::text) return {};
    return node_->v.text.text;
}

std::size_t HtmlNode::child_count() const {
    const GumboVector* children = children_of(node_);
    return children ? children->length : 0;
}

// The index must be below `child_count`. A node that cannot have children has no list at all to
// index.
HtmlNode HtmlNode::child(std::size_t index) const {
    return HtmlNode(static_cast<const GumboNode*>(children_of(node_)->data[index]));
}

HtmlPreorder::HtmlPreorder(HtmlNode start) { stack_.push_back({start}); }

// Each node returned is also pushed as the next level, so its children come before its following
// siblings. Exhausted levels are popped on the way; once the stack is empty, every further call
// returns nullopt.
std::optional<HtmlNode> HtmlPreorder::next() {
    while (!stack_.empty()) {
        Level& level = stack_.back();
        if (level.next >= level.parent.child_count()) {
            stack_.pop_back();
            continue;
        }
        const HtmlNode node = level.parent.child(level.next++);
        // `level` may dangle after this push, so its index was advanced beforehand.
        stack_.push_back({node});
        return node;
    }
    return std::nullopt;
}

bool is_managed_image_element(HtmlNode node) {
    return node.local_name() == "img" && node.attribute("data-resource-id").has_value();
}

}  // namespace kevrano::api
