/*
 * Decides whether a rich content slot may be stored, and measures how many bytes it takes. Both
 * slot validators start with the schema version and the editor document, go on to sizes and
 * reserved separators, and end with the markup test, returning the first failure as an error whose
 * text begins with the slot's label. The markup test has two passes that complement each other: a
 * quick search through a normalised copy of the text, then a walk over the parsed tree. A hit in
 * either pass is enough to refuse. Nothing is kept between calls.
 */
#include "api/rich_content/checks.hpp"

#include <array>
#include <cstring>
#include <limits>
#include <string>

#include "api/rich_content/html_fragment.hpp"
#include "base/unicode_text.hpp"
#include "base/saturating.hpp"

namespace kevrano::api {

namespace {

// The messages in this code are sentence tails, so the label comes first and acts as their
// subject. The reserve covers both parts, which lets the two appends run without growing the
// string again.
std::string with_label(std::string_view label, std::string_view message) {
    std::string text;
    text.reserve(label.size() + message.size());
    text.append(label).append(message);
    return text;
}

// Builds the plain validation error. The unsafe markup refusals bypass it because they carry their
// own code, kUnsafeRichContentCode.
std::unexpected<ApiError> refuse(std::string_view label, std::string_view message) {
    return std::unexpected(validation_error(with_label(label, message)));
}

bool is_ascii_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool is_ascii_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Holds the same five bytes as is_ascii_space, as a table, so the loop in normalised_markup can
// classify a byte with one load and no branches. Change both together, or the copy and the
// attribute test will disagree on what white space is.
constexpr std::array<bool, 256> kAsciiSpace = [] {
    std::array<bool, 256> spaces{};
    for (unsigned char c : {' ', '\t', '\n', '\f', '\r'}) spaces[c] = true;
    return spaces;
}();

// Whether any byte of the word is below 0x21 (white space among them) or an upper-case letter.
bool word_needs_care(std::uint64_t word) {
    // The division gives 0x01 in each of the eight bytes, so multiplying it by a value below 256
    // repeats that value in each byte.
    constexpr std::uint64_t ones = ~std::uint64_t{0} / 255;
    constexpr std::uint64_t high = ones * 128;
    // Subtracting 0x21 sets the top bit of a byte below 0x21, and ~word discards bytes that had it
    // set already, such as UTF-8 bytes of Chinese text. A borrow can mark a further byte above a
    // real hit, which is harmless because only "any or none" is asked.
    const std::uint64_t low = (word - ones * 0x21) & ~word & high;
    const std::uint64_t seven = word & ones * 127;
    // Both terms have their top bit set only for 0x41 to 0x5A. For 'A', 0xDA - 0x41 = 0x99 and
    // 0x41 + 0x3F = 0x80, so both bits are set; '[' gives 0xDA - 0x5B = 0x7F and '@' gives 0x40 +
    // 0x3F = 0x7F, so each fails one. With seven bits per byte, neither sum carries nor borrows
    // into a neighbour.
    const std::uint64_t upper = (ones * (127 + 0x5B) - seven) & ~word & (seven + ones * (127 - 0x40)) & high;
    return (low | upper) != 0;
}

// The lower-cased copy with its white space runs collapsed to one space and none at either end.
// Eight bytes at a time where they hold neither white space nor capitals (Chinese text and long
// words); byte by byte without branches elsewhere: every byte is stored, and the write position
// moves on unless the byte is white space that follows white space (or starts the text).
std::string normalised_markup(std::string_view html) {
    std::string out;
    // The copy can't be longer than the input, so html.size() is room enough, and the write
    // position never passes the read position. The lambda's return value becomes the final length.
    // For example, "  <A\n\nB " becomes "<a b".
    out.resize_and_overwrite(html.size(), [&](char* start, std::size_t) {
        char* write = start;
        // Starting as true treats the beginning like a preceding space, which drops leading white
        // space.
        bool suppress = true;
        const char* read = html.data();
        const char* const end = read + html.size();
        while (read != end) {
            if (end - read >= 8) {
                // The copy through memcpy allows a read from an unaligned address, which a cast
                // pointer would not.
                std::uint64_t word;
                std::memcpy(&word, read, 8);
                if (!word_needs_care(word)) {
                    std::memcpy(write, read, 8);
                    write += 8;
                    read += 8;
                    // The eight bytes held no white space, so a space that comes next must be
                    // kept.
                    suppress = false;
                    continue;
                }
            }
            // Handles one block of at most eight bytes, then returns to the word test, so a single
            // capital doesn't keep the rest of the text on the slow path.
            const char* const stop = end - read >= 8 ? read + 8 : end;
            for (; read != stop; ++read) {
                const auto c = static_cast<unsigned char>(*read);
                const bool space = kAsciiSpace[c];
                // Bytes below 'A' wrap to large unsigned values, so one comparison covers both
                // ends of the range. 'Q' is 0x51 and becomes 0x71, 'q'.
                const auto lower = static_cast<unsigned char>(c | (static_cast<unsigned>(c - 'A') < 26u ? 0x20 : 0));
                *write = static_cast<char>(space ? ' ' : lower);
                // A suppressed space has been stored already, but the position stays put and the
                // next byte overwrites it.
                write += !(space && suppress);
                suppress = space;
            }
        }
        // A set flag here means that the last byte kept is a space. The check on start covers
        // empty or blank input, where nothing was kept and stepping back would leave the buffer.
        if (write != start && suppress) --write;
        return static_cast<std::size_t>(write - start);
    });
    return out;
}

// Small fixed texts compared byte by byte: a library compare per candidate costs more than
// the comparison itself.
template <std::size_t N>
bool at(std::string_view text, std::size_t position, const char (&expected)[N]) {
    // N counts the literal's closing zero byte, which is not part of the comparison.
    constexpr std::size_t length = N - 1;
    // The position is tested first because the unsigned subtraction after it would wrap for a
    // position past the end.
    if (position > text.size() || text.size() - position < length) return false;
    for (std::size_t k = 0; k < length; ++k)
        if (text[position + k] != expected[k]) return false;
    return true;
}

// Ends right before `position` with `expected`.
template <std::size_t N>
bool before(std::string_view text, std::size_t position, const char (&expected)[N]) {
    return position >= N - 1 && at(text, position - (N - 1), expected);
}

// "<script", "<iframe", "<object", "<embed", "<link", "<meta", "<base" at a "<".
bool unsafe_tag_at(std::string_view text, std::size_t lt) {
    // Compares prefixes of a lower-cased name, so "<basefont" matches through "base" as well. A
    // closing tag has "/" at this place and matches nothing.
    const std::size_t name = lt + 1;
    if (name >= text.size()) return false;
    switch (text[name]) {
        case 's':
            return at(text, name, "script");
        case 'i':
            return at(text, name, "iframe");
        case 'o':
            return at(text, name, "object");
        case 'e':
            return at(text, name, "embed");
        case 'l':
            return at(text, name, "link");
        case 'm':
            return at(text, name, "meta");
        case 'b':
            return at(text, name, "base");
        default:
            return false;
    }
}

// " on", letters, then white space, then "=", with something between "on" and "=", seen from
// the "=". The letters form one maximal run that must start right after the space.
bool event_attribute_before(std::string_view text, std::size_t equals) {
    // For " onclick =", end moves back over the space and start stops at the "o", leaving a run of
    // seven letters after a space. " on=" is turned down because nothing stands between "on" and
    // "=", while " on =" is accepted through spaced.
    std::size_t end = equals;
    while (end > 0 && is_ascii_space(static_cast<unsigned char>(text[end - 1]))) --end;
    const bool spaced = end < equals;
    std::size_t start = end;
    while (start > 0 && is_ascii_letter(static_cast<unsigned char>(text[start - 1]))) --start;
    // The test for zero must come first, since text[start - 1] would otherwise read before the
    // text.
    if (start == 0 || text[start - 1] != ' ' || end - start < 2 || !at(text, start, "on")) return false;
    return spaced || end - start > 2;
}

// Every fragment holds a "<", ":" or "=" at a fixed place, and so does every event attribute:
// the text is searched for those three bytes only, each candidate then compared in place.
bool normalised_text_is_unsafe(std::string_view text) {
    for (std::size_t i = text.find('<'); i != std::string_view::npos; i = text.find('<', i + 1))
        if (unsafe_tag_at(text, i)) return true;
    for (std::size_t i = text.find(':'); i != std::string_view::npos; i = text.find(':', i + 1))
        if (before(text, i, "javascript") || (before(text, i, "data") && at(text, i + 1, "text/html"))) return true;
    for (std::size_t i = text.find('='); i != std::string_view::npos; i = text.find('=', i + 1))
        if (before(text, i, "srcdoc") || event_attribute_before(text, i)) return true;
    return false;
}

// The second argument must already be lower-case. Only letters are folded, because setting 0x20 on
// other bytes would make '@' equal to '`'.
bool is_ascii_case(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((is_ascii_letter(static_cast<unsigned char>(text[i])) ? (text[i] | 0x20) : text[i]) != lower[i])
            return false;
    return true;
}

// Compares whole names without folding case, so it relies on the tree giving lower-case names.
bool is_unsafe_element(std::string_view name) {
    for (std::string_view unsafe : {"script", "iframe", "object", "embed", "link", "meta", "base"})
        if (name == unsafe) return true;
    return false;
}

// A URL's scheme as a browser reads it: leading spaces and controls dropped, tabs and line
// breaks removed anywhere, letters compared without case. The parser hands controls over as
// U+FFFD, so leading ones of those go too.
bool runs_script_as_url(std::string_view value) {
    constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::size_t start = 0;
    while (start < value.size()) {
        // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed and
        // be skipped as controls.
        if (static_cast<unsigned char>(value[start]) <= 0x20)
            ++start;
        else if (value.substr(start).starts_with(kReplacement))
            start += kReplacement.size();
        else
            break;
    }
    std::string scheme;
    // Sixteen kept characters are enough, as the longest prefix tested, "data:text/html", has
    // fourteen. Skipped tabs and line breaks don't count towards the limit, so "Java\nScript:x"
    // still yields "javascript:x".
    for (std::size_t i = start; i < value.size() && scheme.size() < 16; ++i) {
        const char c = value[i];
        if (c == '\t' || c == '\n' || c == '\r') continue;
        scheme.push_back(is_ascii_letter(static_cast<unsigned char>(c)) ? static_cast<char>(c | 0x20) : c);
    }
    return scheme.starts_with("javascript:") || scheme.starts_with("vbscript:") ||
           scheme.starts_with("data:text/html");
}

// The value is tested whatever the attribute is called, so no list of URL attributes has to be
// maintained. A name counts as an event when it has at least one character after "on".
bool is_unsafe_attribute(std::string_view name, std::string_view value) {
    const bool event = name.size() > 2 && is_ascii_case(name.substr(0, 2), "on");
    return event || is_ascii_case(name, "srcdoc") || runs_script_as_url(value);
}

bool has_reserved_separator(std::string_view text) { return text.find_first_of("\x1E\x1F") != std::string_view::npos; }

// Serialises the whole document just to count its bytes, so the cost grows with the document.
std::uint64_t document_bytes(const codec::Json& document) { return codec::json_value_text(document).size(); }

// Selects only the wording for an unknown schema version; the checks themselves are the same for
// both values.
enum class Check { save, draft };

ApiResult<void> validate_version(std::string_view label, const RichContentApi& content, Check check,
                                 bool test_document_size) {
    switch (content.schema_version) {
        case kRichContentLegacyVersion:
            if (content.editor || content.editor_version || content.document)
                return refuse(label, "的旧内容版本不能携带编辑器 JSON。");
            return {};
        case kRichContentEditorVersion: {
            // An absent editor compares unequal too, so this line also refuses content that names
            // none.
            if (content.editor != kRichContentEditor) return refuse(label, "的编辑器类型不受支持。");
            const std::string_view version =
                content.editor_version ? base::trim_unicode_white_space(*content.editor_version) : std::string_view();
            // Counts code points after trimming, not bytes. A missing or blank version gives zero
            // and is refused by the lower bound.
            const std::size_t chars = base::code_point_count(version);
            if (chars < 1 || chars > kEditorVersionMaxChars) return refuse(label, "的编辑器版本无效。");
            if (!content.document) return refuse(label, "缺少 Tiptap 文档 JSON。");
            const codec::Json& document = *content.document;
            const auto type = document.is_object() ? document.find("type") : document.end();
            // The order matters: the iterator may be dereferenced only after the object test and
            // the comparison with end() have passed.
            if (!document.is_object() || type == document.end() || !type->is_string() || *type != "doc")
                return refuse(label, "的 Tiptap 文档根节点无效。");
            // The flag comes first so that callers who skip the size test don't pay for
            // serialising.
            if (test_document_size && document_bytes(document) > kRichDocumentLimit)
                return refuse(label, "的 Tiptap 文档 JSON 超过安全上限。");
            return {};
        }
        default:
            return refuse(label,
                          check == Check::save ? "使用了软件暂不支持的内容版本。" : "使用了当前软件不支持的内容版本。");
    }
}

bool source_too_large(const RichContentApi& content) {
    return content.source_ooxml && content.source_ooxml->size() > kRichSourceOoxmlLimit;
}

}  // namespace

bool detect_inline_event_attribute(std::string_view text) {
    // Each backward walk stops at the previous "=" at the latest, as that is neither a letter nor
    // white space, so the scan stays linear. The text is compared as it stands, which means
    // lower-case "on" after a plain space.
    for (std::size_t equals = text.find('='); equals != std::string_view::npos; equals = text.find('=', equals + 1))
        if (event_attribute_before(text, equals)) return true;
    return false;
}

bool matches_unsafe_markup_text(std::string_view html) { return normalised_text_is_unsafe(normalised_markup(html)); }

bool parses_to_unsafe_markup(std::string_view html) {
    // Without a "<" the fragment is text alone.
    if (html.find('<') == std::string_view::npos) return false;
    // The tree shows what the text search can't. A URL written as "java\nscript:" becomes "java
    // script:" in the normalised copy and doesn't match there, but runs_script_as_url joins it
    // again.
    const HtmlFragment fragment = HtmlFragment::parse(html);
    HtmlPreorder walk(fragment.root());
    while (const auto node = walk.next()) {
        if (!node->is_element()) continue;
        if (is_unsafe_element(node->local_name())) return true;
        for (std::size_t i = 0; i < node->attribute_count(); ++i) {
            const auto [name, value] = node->attribute_at(i);
            if (is_unsafe_attribute(name, value)) return true;
        }
    }
    return false;
}

bool contains_unsafe_markup(std::string_view html) {
    // The text search runs first, and a hit there saves the parse. It looks at the whole string,
    // so "javascript:" written as ordinary prose matches too.
    return matches_unsafe_markup_text(html) || parses_to_unsafe_markup(html);
}

// Lets a slot without visible text count as filled. A formula needs a data-latex that isn't blank,
// on any element; an image needs a data-resource-id that isn't blank, so an img with only a src
// doesn't count.
bool has_formula_or_image(std::string_view html) {
    const HtmlFragment fragment = HtmlFragment::parse(html);
    HtmlPreorder walk(fragment.root());
    while (const auto node = walk.next()) {
        if (!node->is_element()) continue;
        if (const auto latex = node->attribute("data-latex"); latex && !base::trim_unicode_white_space(*latex).empty())
            return true;
        if (node->local_name() != "img") continue;
        if (const auto id = node->attribute("data-resource-id"); id && !base::trim_unicode_white_space(*id).empty())
            return true;
    }
    return false;
}

ApiResult<void> validate_rich_content_slot(std::string_view label, const RichContentApi& content, bool allow_empty) {
    if (auto version = validate_version(label, content, Check::save, true); !version) return version;
    // The HTML is parsed only when the plain text is blank and empty slots aren't allowed.
    if (!allow_empty && base::trim_unicode_white_space(content.plain_text).empty() &&
        !has_formula_or_image(content.html))
        return refuse(label, "不能为空。");
    if (has_reserved_separator(content.plain_text)) return refuse(label, "包含软件保留的控制字符，请删除后重试。");
    // Limits are in bytes, and a text of exactly the limit passes. These tests stand before the
    // markup check, which copies and parses the HTML.
    if (content.html.size() > kRichHtmlLimit) return refuse(label, "的富文本超过 2 MB 的安全上限。");
    if (content.plain_text.size() > kRichPlainTextLimit) return refuse(label, "的可搜索文字过长，请拆分内容。");
    if (source_too_large(content)) return refuse(label, "保留的 Word 原始内容超过安全上限。");
    if (contains_unsafe_markup(content.html))
        return std::unexpected(
            api_error(kUnsafeRichContentCode, with_label(label, "中包含不安全的网页代码，已停止保存。")));
    return {};
}

// Unlike the check for saving, this one has no test for emptiness, and it looks for the separators
// in the HTML and the source OOXML as well as the plain text. With test_sizes false, the limits
// are skipped, including the one on the document JSON, but separators and markup are still
// checked.
ApiResult<void> validate_rich_content_draft_slot(std::string_view label, const RichContentApi& content,
                                                 bool test_sizes) {
    if (auto version = validate_version(label, content, Check::draft, test_sizes); !version) return version;
    if (test_sizes) {
        if (content.html.size() > kRichHtmlLimit) return refuse(label, "的富文本超过 2 MB 的安全上限。");
        if (content.plain_text.size() > kRichPlainTextLimit) return refuse(label, "的可搜索文字过长。");
        if (source_too_large(content)) return refuse(label, "保留的 Word 原始内容超过安全上限。");
    }
    if (has_reserved_separator(content.html) || has_reserved_separator(content.plain_text) ||
        (content.source_ooxml && has_reserved_separator(*content.source_ooxml)))
        return refuse(label, "包含软件保留的控制分隔符，请删除后重试。");
    if (contains_unsafe_markup(content.html))
        return std::unexpected(
            api_error(kUnsafeRichContentCode, with_label(label, "中包含不安全的网页代码，已停止自动保存。")));
    return {};
}

std::uint64_t rich_content_byte_size(const RichContentApi& content) {
    // Saturating sums stop at the largest value instead of wrapping, so a huge slot can't appear
    // small. Absent parts add nothing: 10 bytes of HTML, 4 of plain text and a document of 20
    // serialised bytes give 34. The editor name and version aren't counted.
    std::uint64_t total = base::saturating_add(content.html.size(), content.plain_text.size());
    if (content.source_ooxml) total = base::saturating_add(total, content.source_ooxml->size());
    if (content.document) total = base::saturating_add(total, document_bytes(*content.document));
    return total;
}

}  // namespace kevrano::api
