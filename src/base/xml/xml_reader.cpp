/*
 * Turns bytes in memory into a stream of events, one per call of the reader, with names and
 * contents that are views into the source rather than copies. Control runs from `next()` through
 * `read_markup()` to `read_tag()`, which also records the tag's namespace declarations so that
 * names can be resolved until the following event. Open element names and namespace bindings form
 * two stacks that grow and shrink together, except that bindings are dropped one event late. The
 * first error is final for the reader. Attribute values and text stay raw until the free functions
 * at the end decode them.
 */
#include "base/xml/xml_reader.hpp"

#include <algorithm>
#include <cstring>

#include "base/unicode_text.hpp"

namespace kevrano::base::xml {
namespace {

// The prefixes `xml` and `xmlns` have fixed URIs. `resolve_prefix()` answers them without a
// declaration, and `bind_namespaces()` refuses declarations that would give these URIs to other
// prefixes.
constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";

// The four characters XML counts as white space. Unlike the C library's `isspace`, this depends on
// no locale and is defined for bytes above 0x7F.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_name_end(char c) { return is_space(c) || c == '/' || c == '>' || c == '='; }

std::size_t find_from(std::string_view text, std::string_view what, std::size_t from) { return text.find(what, from); }

// Takes what follows `&#`, so "x41" gives base 16 and 4 * 16 + 1 = 65, the letter A. Only a
// lower-case `x` selects hexadecimal; an upper-case one fails as a bad digit.
std::optional<char32_t> parse_character_reference(std::string_view digits) {
    int base = 10;
    if (!digits.empty() && digits[0] == 'x') {
        base = 16;
        digits.remove_prefix(1);
    }
    // Eight digits is the most that cannot overflow 32 bits: "FFFFFFFF" just fits. The limit
    // counts leading zeros too, so a nine-digit "000000065" is refused.
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * base + d;
    }
    // Refuses zero, values beyond the last Unicode code point, and the surrogate range, which has
    // no UTF-8 form.
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return static_cast<char32_t>(value);
}

// The declared encoding of an XML declaration, if any.
std::optional<std::string_view> declared_encoding(std::string_view declaration) {
    const auto at = declaration.find("encoding");
    if (at == std::string_view::npos) return std::nullopt;
    // Skips the eight letters of "encoding". After that come optional white space, `=`, more white
    // space and a value in either kind of quote; anything else counts as no declared encoding.
    auto rest = declaration.substr(at + 8);
    while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
    if (rest.empty() || rest.front() != '=') return std::nullopt;
    rest.remove_prefix(1);
    while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
    if (rest.empty() || (rest.front() != '"' && rest.front() != '\'')) return std::nullopt;
    const char quote = rest.front();
    rest.remove_prefix(1);
    const auto close = rest.find(quote);
    if (close == std::string_view::npos) return std::nullopt;
    return rest.substr(0, close);
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    // The sizes are compared first because `std::equal` is given no end for `b` and would
    // otherwise read past it.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

}  // namespace

// Each call consumes one attribute and the white space before it. For the text ` a="1" b='2'` the
// first call returns key `a` with value `1` and leaves the position at 6, the space before `b`. An
// empty optional means that the end was reached, while an error means malformed or repeated input.
XmlResult<std::optional<Attribute>> AttributeCursor::next() {
    // The position is kept in a local while scanning, and stored where the scan ends.
    std::size_t at = at_;
    const std::string_view text = text_;
    // Captures `at` by reference, so the error points to where the scan stood when it failed.
    // Adding `base_` turns that into an offset in the whole document.
    auto fail = [&](std::string message) {
        at_ = at;
        return std::unexpected(XmlError{std::move(message), base_ + at});
    };
    while (at < text.size() && is_space(text[at])) ++at;
    if (at >= text.size()) {
        at_ = at;
        return std::optional<Attribute>();
    }
    const std::size_t key_start = at;
    while (at < text.size() && !is_name_end(text[at]) && text[at] != '"' && text[at] != '\'') ++at;
    const std::string_view key = text.substr(key_start, at - key_start);
    if (key.empty()) return fail("attribute name expected");
    while (at < text.size() && is_space(text[at])) ++at;
    if (at >= text.size() || text[at] != '=') return fail("attribute `" + std::string(key) + "` has no value");
    ++at;
    while (at < text.size() && is_space(text[at])) ++at;
    if (at >= text.size() || (text[at] != '"' && text[at] != '\''))
        return fail("value of attribute `" + std::string(key) + "` is not quoted");
    const char quote = text[at++];
    // Values are short: a plain loop is cheaper than a call to memchr.
    std::size_t close = at;
    while (close < text.size() && text[close] != quote) ++close;
    if (close == text.size()) return fail("value of attribute `" + std::string(key) + "` is not closed");
    const std::string_view value = text.substr(at, close - at);
    at = close + 1;
    // Reaching the end of the text is fine here, since the last attribute needs no white space
    // after it.
    if (at < text.size() && !is_space(text[at])) return fail("attributes must be separated by white space");
    at_ = at;
    // The test must come before `remember()`, or every key would count as its own duplicate. The
    // position is already stored, so the cursor stands behind the repeated attribute, while the
    // error points to the start of its key.
    if (seen(key))
        return std::unexpected(XmlError{"duplicate attribute `" + std::string(key) + "`", base_ + key_start});
    remember(key);
    return std::optional<Attribute>(Attribute{key, value});
}

// Makes the failure permanent: from now on `next()` returns an error at this position without
// reading further. Errors built directly as `XmlError` leave the reader's state alone, so those
// that must stop it have to pass through here.
XmlError XmlReader::fail(std::string message, std::size_t position) {
    failed_ = true;
    error_position_ = position;
    return XmlError{std::move(message), position};
}

XmlResult<void> XmlReader::check_encoding() {
    // Reads past the end yield 0x100, which equals no byte, so the comparisons below need no
    // length checks even for empty input.
    const auto b = [&](std::size_t i) { return i < bytes_.size() ? static_cast<unsigned char>(bytes_[i]) : 0x100u; };
    // Recognises UTF-16 by its byte-order mark in either order, or by a `<` paired with a zero
    // byte when there is no mark.
    if ((b(0) == 0xFE && b(1) == 0xFF) || (b(0) == 0xFF && b(1) == 0xFE) || (b(0) == 0 && b(1) == '<') ||
        (b(0) == '<' && b(1) == 0))
        return std::unexpected(fail("only UTF-8 XML parts are supported", 0));
    if (b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) offset_ = 3;
    if (bytes_.substr(offset_).starts_with("<?xml")) {
        const auto close = bytes_.find("?>", offset_);
        // A declaration without its `?>` is let through here; `read_markup()` then reports it as
        // unclosed markup.
        if (close != std::string_view::npos) {
            const auto encoding = declared_encoding(bytes_.substr(offset_, close - offset_));
            if (encoding && !equals_ignoring_ascii_case(*encoding, "UTF-8"))
                return std::unexpected(fail("only UTF-8 XML parts are supported", 0));
        }
    }
    return {};
}

// Bindings are stored in order of depth, so removing from the back is enough. A root element's
// bindings have depth 1; once it is closed the stack is empty and 1 > 0 drops them.
void XmlReader::pop_scope() {
    const std::size_t depth = open_.size();
    while (!bindings_.empty() && bindings_.back().depth > depth) bindings_.pop_back();
}

XmlResult<Event> XmlReader::next() {
    if (failed_) return std::unexpected(XmlError{"the reader stopped at an earlier error", error_position_});
    if (!started_) {
        started_ = true;
        if (auto ok = check_encoding(); !ok) return std::unexpected(ok.error());
    }
    // Must run before the next tag is read. In `<a xmlns:p="u"/><b/>` both siblings have depth 1,
    // so bindings left over from `a` could no longer be told from those of `b`.
    if (pop_pending_) {
        pop_pending_ = false;
        pop_scope();
    }
    const std::size_t start = offset_;
    // At the end the offset stays put, so further calls return `End` again.
    if (start >= bytes_.size()) return Event{EventKind::End, start, start, {}, {}, {}};
    const char c = bytes_[start];
    if (c == '<') return read_markup();
    if (c == '&') {
        const auto semicolon = bytes_.find(';', start + 1);
        const auto stop = bytes_.find_first_of("<& \t\r\n", start + 1);
        // White space, `<` or another `&` before the semicolon means the reference was never
        // closed. In "a & b;" the space at 3 comes before the semicolon at 5, so the `&` at 2 is
        // an error.
        if (semicolon == std::string_view::npos || (stop != std::string_view::npos && stop < semicolon))
            return std::unexpected(fail("unclosed reference: `&` must begin a reference ending in `;`", start));
        if (semicolon == start + 1) return std::unexpected(fail("empty reference `&;`", start));
        offset_ = semicolon + 1;
        return Event{EventKind::Reference, start, offset_, bytes_.substr(start + 1, semicolon - start - 1), {}, {}};
    }
    const auto* data = bytes_.data();
    std::size_t end = start;
    const void* lt = std::memchr(data + start, '<', bytes_.size() - start);
    // The search for `&` stops at the next `<`, so any hit lies before it and wins. This also
    // keeps each text event from scanning the rest of the document for a reference. The text is
    // never empty, because its first byte is neither of the two.
    const void* amp =
        std::memchr(data + start, '&', (lt ? static_cast<const char*>(lt) - data : bytes_.size()) - start);
    if (amp)
        end = static_cast<const char*>(amp) - data;
    else if (lt)
        end = static_cast<const char*>(lt) - data;
    else
        end = bytes_.size();
    offset_ = end;
    const auto text = bytes_.substr(start, end - start);
    return Event{EventKind::Text, start, end, {}, text, {}};
}

XmlResult<Event> XmlReader::read_markup() {
    const std::size_t start = offset_;
    const std::string_view rest = bytes_.substr(start);
    // `open` is the length of the opening delimiter, and the search starts behind it so that the
    // two delimiters cannot share characters: `<!-->` is unclosed. For `<!--a-->` at 0 the close
    // is found at 5, the content is the one byte at 4, and the next event starts at 8.
    auto delimited = [&](EventKind kind, std::size_t open, std::string_view close) -> XmlResult<Event> {
        const auto at = find_from(bytes_, close, start + open);
        if (at == std::string_view::npos) return std::unexpected(fail("unclosed markup", start));
        offset_ = at + close.size();
        return Event{kind, start, offset_, {}, bytes_.substr(start + open, at - start - open), {}};
    };
    // A `<` as the last byte gives a zero here and goes to `read_tag()`, which reports an unclosed
    // start tag.
    const char second = rest.size() > 1 ? rest[1] : '\0';
    if (second != '!' && second != '?' && second != '/') return read_tag(start);
    if (rest.starts_with("<!--")) return delimited(EventKind::Comment, 4, "-->");
    if (rest.starts_with("<![CDATA[")) return delimited(EventKind::CData, 9, "]]>");
    if (rest.starts_with("<!DOCTYPE")) {
        // Skips an internal subset with its quoted literals; nothing inside is interpreted.
        std::size_t at = start + 9;
        // A `>` ends the declaration only outside quotes and brackets. In `<!DOCTYPE a [<!ENTITY b
        // "]>">]>` the quoted `]>` is skipped, the entity's own `>` falls at bracket depth 1, and
        // the last one ends the event.
        int brackets = 0;
        char quote = 0;
        for (; at < bytes_.size(); ++at) {
            const char c = bytes_[at];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                ++brackets;
            } else if (c == ']') {
                --brackets;
            } else if (c == '>' && brackets <= 0) {
                break;
            }
        }
        if (at >= bytes_.size()) return std::unexpected(fail("unclosed DOCTYPE declaration", start));
        offset_ = at + 1;
        return Event{EventKind::Doctype, start, offset_, {}, bytes_.substr(start + 9, at - start - 9), {}};
    }
    if (rest.starts_with("<!")) return std::unexpected(fail("unknown markup declaration", start));
    if (rest.starts_with("<?")) {
        auto event = delimited(EventKind::ProcessingInstruction, 2, "?>");
        // The target must be exactly `xml`, so `<?xml-stylesheet ...?>` remains a processing
        // instruction.
        if (event &&
            (event->content.starts_with("xml ") || event->content == "xml" || event->content.starts_with("xml\t") ||
             event->content.starts_with("xml\r") || event->content.starts_with("xml\n")))
            event->kind = EventKind::Declaration;
        return event;
    }
    if (rest.starts_with("</")) {
        const auto close = bytes_.find('>', start + 2);
        if (close == std::string_view::npos) return std::unexpected(fail("unclosed end tag", start));
        std::string_view name = bytes_.substr(start + 2, close - start - 2);
        while (!name.empty() && is_space(name.back())) name.remove_suffix(1);
        if (open_.empty())
            return std::unexpected(fail("end tag `</" + std::string(name) + ">` has no open start tag", start));
        // Compares qualified names byte for byte, prefix included. Only trailing white space was
        // trimmed, so `</a >` matches `a` but `</ a>` does not.
        if (open_.back() != name)
            return std::unexpected(
                fail("expected `</" + std::string(open_.back()) + ">`, but `</" + std::string(name) + ">` was found",
                     start));
        offset_ = close + 1;
        open_.pop_back();
        // The closed element's declarations stay in scope for this event, as for an empty tag.
        pop_pending_ = true;
        return Event{EventKind::EndTag, start, offset_, name, {}, {}};
    }
    return read_tag(start);
}

// Finds the closing `>` first and then splits what lies between. For `<a b="1"/>` at 0 the `>` is
// at 9, the slash makes `inner_end` 8, the name is `a`, and the attributes are the six bytes from
// 2.
XmlResult<Event> XmlReader::read_tag(std::size_t start) {
    std::size_t at = start + 1;
    char quote = 0;
    for (; at < bytes_.size(); ++at) {
        const char c = bytes_[at];
        // Inside quotes `>` and `<` are passed over, so `b="x>y"` does not end the tag. A quoted
        // `<` is refused later, by `normalize_attribute_value()`.
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            break;
        } else if (c == '<') {
            return std::unexpected(fail("`<` is not allowed inside a tag", at));
        }
    }
    if (at >= bytes_.size()) return std::unexpected(fail("unclosed start tag", start));
    const bool empty = at > start + 1 && bytes_[at - 1] == '/';
    const std::size_t inner_end = empty ? at - 1 : at;
    std::size_t name_end = start + 1;
    while (name_end < inner_end && !is_name_end(bytes_[name_end])) ++name_end;
    const std::string_view name = bytes_.substr(start + 1, name_end - start - 1);
    if (name.empty()) return std::unexpected(fail("element name expected", start));
    const std::string_view attributes = bytes_.substr(name_end, inner_end - name_end);
    offset_ = at + 1;
    // Pushed before the namespaces are bound, because a binding's depth is the stack size with its
    // own element included.
    open_.push_back(name);
    // `bind_namespaces()` only returns an error; passing it through `fail()` is what stops the
    // reader.
    if (auto bound = bind_namespaces(attributes, name_end); !bound) {
        return std::unexpected(fail(bound.error().message, bound.error().position));
    }
    // An empty tag opens and closes in one event. Its bindings survive until the next call, so the
    // caller can still resolve its names.
    if (empty) {
        open_.pop_back();
        pop_pending_ = true;
    }
    return Event{empty ? EventKind::EmptyTag : EventKind::StartTag, start, offset_, name, {}, attributes};
}

XmlResult<void> XmlReader::bind_namespaces(std::string_view attributes, std::size_t attributes_offset) {
    // Most tags declare nothing, and this spares them a pass over their attributes. A match inside
    // some value does no harm, since the loop tests the keys.
    if (attributes.find("xmlns") == std::string_view::npos) return {};
    const std::size_t depth = open_.size();
    AttributeCursor cursor(attributes, attributes_offset);
    while (true) {
        auto attribute = cursor.next();
        // Attribute syntax is checked when the caller looks at attributes.
        if (!attribute || !*attribute) break;
        const std::string_view key = (*attribute)->key;
        std::string_view prefix;
        if (key == "xmlns") {
            prefix = {};
        } else if (key.starts_with("xmlns:")) {
            prefix = key.substr(6);
            // A prefix cannot be bound to an empty URI, but `xmlns=""` is allowed and turns the
            // default namespace off.
            if (prefix.empty() || prefix == "xmlns" || (*attribute)->raw_value.empty())
                return std::unexpected(
                    XmlError{"malformed namespace declaration `" + std::string(key) + "`", attributes_offset});
        } else {
            continue;
        }
        const std::string_view uri = (*attribute)->raw_value;
        // The prefix `xml` and its URI must come together or not at all. Binding `p` to that URI
        // gives false != true and fails, as does binding `xml` to any other.
        if ((prefix == "xml") != (uri == kXmlNamespace) || uri == kXmlnsNamespace)
            return std::unexpected(
                XmlError{"malformed namespace declaration `" + std::string(key) + "`", attributes_offset});
        bindings_.push_back(Binding{prefix, uri, depth, 0xFF});
    }
    return {};
}

NameResolution XmlReader::resolve_prefix(std::string_view prefix) const {
    if (prefix == "xml") return {NameResolution::Kind::Bound, kXmlNamespace};
    if (prefix == "xmlns") return {NameResolution::Kind::Bound, kXmlnsNamespace};
    // Searches from the newest binding back, so an inner declaration hides an outer one with the
    // same prefix.
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
        // Prefixes are short: the first byte settles most comparisons without a call.
        if (it->prefix.size() != prefix.size() || (!prefix.empty() && it->prefix[0] != prefix[0]) ||
            it->prefix != prefix)
            continue;
        // An empty URI comes from `xmlns=""`. It must end the search here, or an outer default
        // namespace would show through.
        if (it->uri.empty()) return {NameResolution::Kind::Unbound, {}};
        // Points into `bindings_`, whose elements may move or vanish when the next tag is read.
        // The reserved prefixes above have no binding, so their memo is null.
        return {NameResolution::Kind::Bound, it->uri, &it->memo};
    }
    if (prefix.empty()) return {NameResolution::Kind::Unbound, {}};
    return {NameResolution::Kind::UndeclaredPrefix, {}};
}

// A name without a prefix is looked up with an empty one and so takes the default namespace.
NameResolution XmlReader::resolve_element(std::string_view qualified_name) const {
    const auto colon = qualified_name.find(':');
    return resolve_prefix(colon == std::string_view::npos ? std::string_view() : qualified_name.substr(0, colon));
}

// Unlike elements, attributes without a prefix belong to no namespace, even where a default is
// declared.
NameResolution XmlReader::resolve_attribute(std::string_view qualified_name) const {
    const auto colon = qualified_name.find(':');
    if (colon == std::string_view::npos) return {NameResolution::Kind::Unbound, {}};
    return resolve_prefix(qualified_name.substr(0, colon));
}

XmlResult<std::string> decode_reference(std::string_view name, std::uint64_t position) {
    if (name.starts_with("#")) {
        const auto cp = parse_character_reference(name.substr(1));
        if (!cp)
            return std::unexpected(XmlError{"invalid character reference `&" + std::string(name) + ";`", position});
        std::string out;
        append_utf8(out, *cp);
        return out;
    }
    if (!is_valid_utf8(name)) return std::unexpected(XmlError{"reference name is not valid UTF-8", position});
    if (name == "lt") return std::string("<");
    if (name == "gt") return std::string(">");
    if (name == "amp") return std::string("&");
    if (name == "apos") return std::string("'");
    if (name == "quot") return std::string("\"");
    return std::unexpected(XmlError{"custom entity '&" + std::string(name) + ";' is not allowed", position});
}

// Only literal white space becomes a space; a character written as a reference is kept. Thus a tab
// in the source turns into a space, but `&#9;` stays a tab.
XmlResult<std::string> normalize_attribute_value(std::string_view raw, std::uint64_t position) {
    if (!is_valid_utf8(raw)) return std::unexpected(XmlError{"attribute value is not valid UTF-8", position});
    std::string out;
    // Enough for the whole result, since no replacement is longer than what it stands for:
    // `&#128;` takes six bytes and becomes two.
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '\r') {
            if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
            out.push_back(' ');
        } else if (c == '\t' || c == '\n') {
            out.push_back(' ');
        } else if (c == '&') {
            const auto semicolon = raw.find(';', i + 1);
            if (semicolon == std::string_view::npos)
                return std::unexpected(XmlError{"unclosed reference in attribute value", position});
            auto decoded = decode_reference(raw.substr(i + 1, semicolon - i - 1), position);
            if (!decoded) return decoded;
            out += *decoded;
            // Moves to the semicolon, which the loop then steps over. Decoded text is not scanned
            // again, so `&amp;lt;` yields `&lt;` and not `<`.
            i = semicolon;
        } else if (c == '<') {
            return std::unexpected(XmlError{"`<` is not allowed in an attribute value", position});
        } else {
            out.push_back(c);
        }
    }
    return out;
}

XmlResult<std::string> decode_text(std::string_view raw, std::uint64_t position) {
    std::string out;
    if (auto appended = append_decoded_text(out, raw, position); !appended) return std::unexpected(appended.error());
    return out;
}

XmlResult<void> append_decoded_text(std::string& out, std::string_view raw, std::uint64_t position) {
    // The whole input is checked before the first append, which is how `out` stays untouched on
    // failure.
    if (!is_valid_utf8(raw)) return std::unexpected(XmlError{"text is not valid UTF-8", position});
    std::size_t at = 0;
    // For "a\r\nb\rc" the first CR is at 1 and copying resumes at 3, behind the pair; the second
    // is at 4 and resumes at 5, giving "a\nb\nc". An `&` is copied as it stands, because the
    // reader delivers references as separate events.
    for (std::size_t cr = raw.find('\r'); cr != std::string_view::npos; cr = raw.find('\r', at)) {
        out.append(raw.substr(at, cr - at));
        out.push_back('\n');
        at = cr + 1 < raw.size() && raw[cr + 1] == '\n' ? cr + 2 : cr + 1;
    }
    out.append(raw.substr(at));
    return {};
}

}  // namespace kevrano::base::xml
