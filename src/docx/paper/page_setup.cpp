/*
 * Handles the page geometry of word/document.xml in two independent passes over the XML.
 * section_text_area reads page sizes and margins section by section and returns the smallest width
 * and height left for text, falling back on defaults and reporting no error.
 * apply_paper_page_setup refuses sizes out of range, collects a rewritten tag and its byte range
 * for each WordprocessingML pgSz element, and swaps them in once the whole text has been read.
 * Both find elements by namespace and local name, so the element prefix a template uses does not
 * matter.
 */
#include "docx/paper/page_setup.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <vector>

#include "docx/safe_xml.hpp"

namespace kevrano::docx {
namespace {

constexpr std::string_view kPart = "word/document.xml";
// Counts open elements, the root being level 1.
constexpr std::uint64_t kDepthLimit = 256;
constexpr std::uint64_t kMaxDocumentBytes = 64ull << 20;

struct TagEdit {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string text;
};

std::string_view after_last_colon(std::string_view name) {
    const std::size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

DocxPackageError page_refusal(std::string_view code, std::string message) {
    return DocxPackageError::rejected({DocxDiagnostic::error(code, std::string(kPart), std::move(message))});
}

// The new start or empty tag: the other attributes kept raw and in order, then the size.
DocxResult<std::string> page_size_tag(const XmlReader& reader, const Event& tag, std::uint32_t width,
                                      std::uint32_t height) {
    const std::string_view name = tag.name;
    const std::size_t colon = name.find(':');
    std::string prefix = colon == std::string_view::npos ? std::string() : std::string(name.substr(0, colon));
    bool declare_w = false;
    // An unprefixed attribute is in no namespace, even when its element gets one from a default
    // xmlns, so a bare pgSz still needs prefixed size attributes. The prefix w is taken, and is
    // declared on the tag when it is not already bound to WordprocessingML there.
    if (prefix.empty()) {
        prefix = "w";
        declare_w = namespace_kind(reader.resolve_attribute("w:w")) != XmlNamespace::WordprocessingMl;
    }
    std::string out = "<" + std::string(name);
    auto cursor = reader.attributes(tag);
    while (true) {
        auto attribute = cursor.next();
        if (!attribute) return std::unexpected(DocxPackageError::xml(std::string(kPart), tag.start, attribute.error().message));
        if (!*attribute) break;
        const std::string_view key = (*attribute)->key;
        const std::string_view local = after_last_colon(key);
        if (local == "w" || local == "h" || local == "orient") continue;
        if (declare_w && key == "xmlns:w") continue;
        std::string value((*attribute)->raw_value);
        // A value that stood in single quotes may hold a bare double quote, which would end the
        // value early now that double quotes enclose it.
        for (std::size_t at = value.find('"'); at != std::string::npos; at = value.find('"', at)) {
            value.replace(at, 1, "&quot;");
            at += 6;
        }
        out += " " + std::string(key) + "=\"" + value + "\"";
    }
    if (declare_w) {
        // Reuses the element's own namespace, so the size attributes of a Strict document stay
        // Strict.
        const auto resolution = reader.resolve_element(name);
        out += " xmlns:w=\"" + std::string(resolution.uri) + "\"";
    }
    out += " " + prefix + ":w=\"" + std::to_string(width) + "\" " + prefix + ":h=\"" + std::to_string(height) + "\"";
    // 16838 by 11906 gets landscape. An upright or square page gets no orient at all, and the old
    // one was skipped in the loop, so a template's landscape mark does not survive a change to
    // portrait.
    if (height < width) out += " " + prefix + ":orient=\"landscape\"";
    out += tag.kind == EventKind::EmptyTag ? "/>" : ">";
    return out;
}

// Word's own page when a section says nothing: A4 with margins of 1.25 inches at the sides and
// an inch at the top and bottom.
constexpr std::uint32_t kDefaultPageWidth = 11906;
constexpr std::uint32_t kDefaultPageHeight = 16838;
constexpr std::uint32_t kDefaultSideMargin = 1800;
constexpr std::uint32_t kDefaultEndMargin = 1440;
// Floor of one inch, so that margins as wide as the page still leave a positive size to fit
// content into.
constexpr std::uint32_t kMinTextSize = 1440;

// Gives no value for a reader error, a missing attribute or text that is not a whole number to its
// last character, so "20mm" and "11906.5" both end up as the default. The sign is kept: "-1440"
// gives -1440.
std::optional<std::int64_t> twips_attribute(const XmlReader& reader, const Event& tag, std::string_view local_name) {
    auto cursor = reader.attributes(tag);
    while (true) {
        auto attribute = cursor.next();
        if (!attribute || !*attribute) return std::nullopt;
        if (after_last_colon((*attribute)->key) != local_name) continue;
        const std::string_view raw = (*attribute)->raw_value;
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(raw.data(), raw.data() + raw.size(), value);
        if (error != std::errc() || end != raw.data() + raw.size()) return std::nullopt;
        return value;
    }
}

// The clamp has to come before the cast, or a negative difference would wrap to a huge unsigned
// number. A page of 11906 with side margins of 12000 in all gives -94, hence 1440.
std::uint32_t text_size(std::int64_t page, std::int64_t margins) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(page - margins, kMinTextSize, kMaxPageTwips));
}

// What a section states, with unset fields for what it leaves out. Defaults are filled in field by
// field, so a section that gives only its left margin still has 1800 on the right.
struct SectionGeometry {
    std::optional<std::int64_t> width, height, left, right, gutter, top, bottom;

    // A size in given wins over the section's own. With nothing set anywhere the result is 11906 -
    // 3600 = 8306 wide and 16838 - 2880 = 13958 high.
    TextArea text_area(const PageSize& given) const {
        // A negative gutter counts as zero, so it cannot widen the text.
        const std::int64_t sides = left.value_or(kDefaultSideMargin) + right.value_or(kDefaultSideMargin) +
                                   std::max<std::int64_t>(gutter.value_or(0), 0);
        // A negative top or bottom margin is kept whatever the header or footer holds.
        const std::int64_t ends =
            std::abs(top.value_or(kDefaultEndMargin)) + std::abs(bottom.value_or(kDefaultEndMargin));
        return {text_size(given.width ? *given.width : width.value_or(kDefaultPageWidth), sides),
                text_size(given.height ? *given.height : height.value_or(kDefaultPageHeight), ends)};
    }
};

}  // namespace

TextArea section_text_area(std::string_view document_xml, const PageSize& page) {
    XmlReader reader(document_xml);
    std::optional<TextArea> smallest;
    std::optional<SectionGeometry> section;
    while (true) {
        auto event = reader.next();
        // There is no error result: on bad XML or a doctype the scan stops, and the sections seen
        // so far decide.
        if (!event || event->kind == EventKind::End || event->kind == EventKind::Doctype) break;
        if (event->kind != EventKind::StartTag && event->kind != EventKind::EmptyTag && event->kind != EventKind::EndTag)
            continue;
        const std::string_view local = after_last_colon(event->name);
        if (namespace_kind(reader.resolve_element(event->name)) != XmlNamespace::WordprocessingMl) continue;
        if (local == "sectPr") {
            if (event->kind == EventKind::StartTag) {
                section.emplace();
                continue;
            }
            // Reached at the end tag, once the children have been read, or at an empty sectPr,
            // where an unset section means the defaults. Width and height are minimised
            // separately: A4 sections with default margins, 8306 by 13958 upright and 13238 by
            // 9026 landscape, give 8306 by 9026, which fits both.
            const TextArea area = (section ? *section : SectionGeometry{}).text_area(page);
            smallest = smallest ? TextArea{std::min(smallest->width_twips, area.width_twips),
                                           std::min(smallest->height_twips, area.height_twips)}
                                : area;
            section.reset();
        } else if (section && event->kind != EventKind::EndTag && local == "pgSz") {
            section->width = twips_attribute(reader, *event, "w");
            section->height = twips_attribute(reader, *event, "h");
        } else if (section && event->kind != EventKind::EndTag && local == "pgMar") {
            section->left = twips_attribute(reader, *event, "left");
            section->right = twips_attribute(reader, *event, "right");
            section->gutter = twips_attribute(reader, *event, "gutter");
            section->top = twips_attribute(reader, *event, "top");
            section->bottom = twips_attribute(reader, *event, "bottom");
        }
    }
    // With no section found the defaults count, still subject to the given page.
    return smallest.value_or(SectionGeometry{}.text_area(page));
}

DocxResult<std::string> apply_paper_page_setup(std::string_view document_xml, std::uint32_t width_twips,
                                               std::uint32_t height_twips) {
    auto in_range = [](std::uint32_t v) { return v >= kMinPageTwips && v <= kMaxPageTwips; };
    if (!in_range(width_twips) || !in_range(height_twips))
        return std::unexpected(
            page_refusal("PAPER_PAGE_SETUP_INVALID", "requested paper dimensions are outside the supported range"));
    XmlReader reader(document_xml);
    // The offsets refer to document_xml, which stays unchanged while the reader walks it.
    std::vector<TagEdit> edits;
    std::uint64_t depth = 0;
    while (true) {
        auto event = reader.next();
        if (!event) return std::unexpected(reader_error(event.error(), kPart));
        if (event->kind == EventKind::End) break;
        if (event->kind == EventKind::Doctype)
            return std::unexpected(DocxPackageError::xml(std::string(kPart), event->start, std::string(kDoctypeRefused)));
        if (event->kind == EventKind::EndTag) {
            // The guard keeps the unsigned counter from wrapping below zero.
            if (depth > 0) --depth;
            continue;
        }
        if (event->kind != EventKind::StartTag && event->kind != EventKind::EmptyTag) continue;
        // Tested before counting, so an empty tag is held to the limit too, though it does not
        // raise depth: with 256 elements open, any child is refused.
        if (depth + 1 > kDepthLimit)
            return std::unexpected(DocxPackageError::limit("XML depth in word/document.xml", kDepthLimit, depth + 1));
        if (event->kind == EventKind::StartTag) ++depth;
        if (after_last_colon(event->name) != "pgSz" ||
            namespace_kind(reader.resolve_element(event->name)) != XmlNamespace::WordprocessingMl)
            continue;
        auto tag = page_size_tag(reader, *event, width_twips, height_twips);
        if (!tag) return std::unexpected(tag.error());
        edits.push_back({event->start, event->end, std::move(*tag)});
    }
    // section_text_area can fall back on defaults, but here there would be no element to carry the
    // size, so the template is refused.
    if (edits.empty())
        return std::unexpected(
            page_refusal("PAPER_PAGE_SETUP_ELEMENT_MISSING", "template does not contain a Word page-size element"));
    std::string document(document_xml);
    // Edits were collected in document order and are applied back to front: a tag of another
    // length shifts only what follows it, so the offsets still to be used stay right.
    for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
        document.replace(it->start, it->end - it->start, it->text);
        // A rewritten tag can be longer than the old one, so the size is tested after each
        // replacement.
        if (document.size() > kMaxDocumentBytes)
            return std::unexpected(DocxPackageError::limit("generated word/document.xml", kMaxDocumentBytes, document.size()));
    }
    return document;
}

}  // namespace kevrano::docx
