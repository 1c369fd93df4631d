#pragma once
// Stored HTML parsed as a fragment in the context of a body element, the way a browser
// parses it, with read access to the tree. Deep nesting is walked without recursion.
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

struct GumboInternalNode;
struct GumboInternalOutput;

namespace kevrano::api {

enum class HtmlNodeKind { document, element, text, comment, other };

// A node of a parsed fragment; valid while its HtmlFragment lives.
class HtmlNode {
public:
    HtmlNodeKind kind() const;
    bool is_element() const { return kind() == HtmlNodeKind::element; }
    // The lower-case local name of an element; empty for a name the parser does not know
    // (those are never singled out) and for other nodes.
    std::string_view local_name() const;
    // An attribute of an element by its lower-case name, decoded.
    std::optional<std::string_view> attribute(std::string_view name) const;
    // The attributes of an element in source order, names lower-case and values decoded; none
    // for other nodes.
    std::size_t attribute_count() const;
    std::pair<std::string_view, std::string_view> attribute_at(std::size_t index) const;
    // The decoded text of a text node, empty for other nodes.
    std::string_view text() const;
    std::size_t child_count() const;
    HtmlNode child(std::size_t index) const;

    friend bool operator==(HtmlNode, HtmlNode) = default;

private:
    friend class HtmlFragment;
    friend class HtmlPreorder;
    explicit HtmlNode(const GumboInternalNode* node) : node_(node) {}
    const GumboInternalNode* node_;
};

class HtmlFragment {
public:
    static HtmlFragment parse(std::string_view html);
    HtmlFragment(HtmlFragment&&) noexcept;
    HtmlFragment& operator=(HtmlFragment&&) noexcept;
    ~HtmlFragment();

    // The document node; its one child is the html wrapper that holds the fragment.
    HtmlNode root() const;
    // Every node of the tree, the document and the html wrapper included.
    std::size_t node_count() const { return node_count_; }

private:
    struct Output;
    explicit HtmlFragment(std::unique_ptr<Output> output);
    std::unique_ptr<Output> output_;
    std::size_t node_count_ = 0;
};

// Every node below a start node (not the start itself), in document order, without recursion.
class HtmlPreorder {
public:
    explicit HtmlPreorder(HtmlNode start);
    std::optional<HtmlNode> next();

private:
    struct Level {
        HtmlNode parent;
        std::size_t next = 0;
    };
    std::vector<Level> stack_;
};

// The matcher of `img[data-resource-id]`: an img element that carries the attribute at all.
bool is_managed_image_element(HtmlNode node);

}  // namespace kevrano::api
