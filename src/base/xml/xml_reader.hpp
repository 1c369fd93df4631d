#pragma once
// A namespace-aware XML pull reader over bytes in memory, and a writer that puts events back
// in their source form. Every event carries its byte span, so callers can splice the source.
//
// Rules: UTF-8 only (a byte-order mark is skipped; any other encoding fails at byte 0); end
// tags must match; text is not trimmed; references arrive as events of their own; a DOCTYPE
// arrives as an event and is never interpreted; elements still open at the end are the
// caller's concern; duplicate attributes are found only when iteration reaches them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kevrano::base::xml {

struct XmlError {
    std::string message;
    std::uint64_t position = 0;

    friend bool operator==(const XmlError&, const XmlError&) = default;
};

template <class T>
using XmlResult = std::expected<T, XmlError>;

enum class EventKind {
    StartTag,
    EndTag,
    EmptyTag,
    Text,
    CData,
    Comment,
    Declaration,
    ProcessingInstruction,
    Doctype,
    Reference,
    End,
};

struct Event {
    EventKind kind = EventKind::End;
    std::size_t start = 0;  // first byte of the event
    std::size_t end = 0;    // one past its last byte
    // Tags: the qualified name. Reference: the text between "&" and ";". Text, CDATA,
    // comment, PI, declaration and DOCTYPE: the content between the delimiters.
    std::string_view name;
    std::string_view content;
    std::string_view attributes;  // tags: the raw text after the name
};

struct Attribute {
    std::string_view key;
    std::string_view raw_value;  // between the quotes, undecoded
};

// Iterates a tag's attributes in order; a malformed or repeated attribute fails when reached.
class AttributeCursor {
public:
    AttributeCursor(std::string_view text, std::size_t text_offset) : text_(text), base_(text_offset) {}
    XmlResult<std::optional<Attribute>> next();

private:
    bool seen(std::string_view key) const {
        // Keys are short and mostly differ in their first byte: that settles them without a call.
        const auto same = [&](std::string_view other) {
            return other.size() == key.size() && (key.empty() || (other[0] == key[0] && other.substr(1) == key.substr(1)));
        };
        for (std::size_t i = 0; i < seen_count_ && i < first_seen_.size(); ++i)
            if (same(first_seen_[i])) return true;
        for (const auto other : more_seen_)
            if (same(other)) return true;
        return false;
    }
    void remember(std::string_view key) {
        if (seen_count_ < first_seen_.size())
            first_seen_[seen_count_] = key;
        else
            more_seen_.push_back(key);
        ++seen_count_;
    }

    std::string_view text_;
    std::size_t base_;
    std::size_t at_ = 0;
    // The keys so far; a tag rarely has more than a few, so they are kept without an allocation.
    std::array<std::string_view, 8> first_seen_;
    std::size_t seen_count_ = 0;
    std::vector<std::string_view> more_seen_;
};

struct NameResolution {
    enum class Kind { Unbound, Bound, UndeclaredPrefix };
    Kind kind = Kind::Unbound;
    std::string_view uri;
    // A byte the caller may keep with the declaration (0xFF until set), so a classification
    // of the URI is made once per declaration rather than once per name. Valid until the
    // next event.
    std::uint8_t* memo = nullptr;
};

class XmlReader {
public:
    explicit XmlReader(std::string_view bytes) : bytes_(bytes) {}

    XmlResult<Event> next();
    std::size_t offset() const { return offset_; }
    std::uint64_t error_position() const { return error_position_; }

    // Against the declarations in scope of the last tag (an end tag still sees its element's).
    NameResolution resolve_element(std::string_view qualified_name) const;
    NameResolution resolve_attribute(std::string_view qualified_name) const;
    AttributeCursor attributes(const Event& tag) const {
        return AttributeCursor(tag.attributes, static_cast<std::size_t>(tag.attributes.data() - bytes_.data()));
    }

private:
    struct Binding {
        std::string_view prefix;  // empty for the default namespace
        std::string_view uri;
        std::size_t depth;
        mutable std::uint8_t memo = 0xFF;
    };
    XmlError fail(std::string message, std::size_t position);
    XmlResult<void> check_encoding();
    XmlResult<Event> read_markup();
    XmlResult<Event> read_tag(std::size_t start);
    XmlResult<void> bind_namespaces(std::string_view attributes, std::size_t attributes_offset);
    void pop_scope();
    NameResolution resolve_prefix(std::string_view prefix) const;

    std::string_view bytes_;
    std::size_t offset_ = 0;
    std::uint64_t error_position_ = 0;
    bool started_ = false;
    bool failed_ = false;
    bool pop_pending_ = false;  // the last event closed an element: drop its declarations next
    std::vector<std::string_view> open_;
    std::vector<Binding> bindings_;
};

// The local name: after the first ":", else the whole name.
inline std::string_view local_name(std::string_view qualified_name) {
    // Names are short: a plain loop is cheaper than a call to memchr.
    for (std::size_t at = 0; at < qualified_name.size(); ++at)
        if (qualified_name[at] == ':') return qualified_name.substr(at + 1);
    return qualified_name;
}

// Attribute value normalisation of XML 1.0 for CDATA attributes: literal tab, line feed and
// carriage return (a CR LF pair as one) become a space; character references and the five
// predefined entities are expanded; any other entity fails. `position` is used in errors.
XmlResult<std::string> normalize_attribute_value(std::string_view raw, std::uint64_t position);

// Text with XML line ends (CR LF and lone CR become LF); refuses bytes that are not UTF-8.
XmlResult<std::string> decode_text(std::string_view raw, std::uint64_t position);
// The same, appended to `out`; on failure `out` is as it was.
XmlResult<void> append_decoded_text(std::string& out, std::string_view raw, std::uint64_t position);

// The one character a reference name stands for ("#65", "#x41", "amp", ...), as UTF-8. A
// name that is no predefined entity fails with "custom entity '&{name};' is not allowed".
XmlResult<std::string> decode_reference(std::string_view name, std::uint64_t position);

// Writes events back byte for byte, or raw text in their place.
class XmlEventWriter {
public:
    explicit XmlEventWriter(std::string_view source) : source_(source) {}
    void write(const Event& event) { out_.append(source_.substr(event.start, event.end - event.start)); }
    void write_raw(std::string_view text) { out_.append(text); }
    std::string& text() { return out_; }

private:
    std::string_view source_;
    std::string out_;
};

}  // namespace kevrano::base::xml
