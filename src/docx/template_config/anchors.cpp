/*
 * Finds the places in a Word template that can be replaced and reports what is wrong with them.
 * inspect_template_anchors checks the package in stages, reads the main document part and passes
 * it to find_template_anchors, which merges tagged content controls with whole-paragraph markers
 * into one list in document order. Spans are byte offsets into that XML, so they hold only for the
 * same bytes. Problems with a template's anchors become diagnostics in a successful result, while
 * unreadable input or XML ends the call with an error.
 */
#include "docx/template_config/anchors.hpp"

#include <algorithm>
#include <map>

#include "base/unicode_text.hpp"
#include "docx/package/part_reading.hpp"
#include "docx/package/validation.hpp"
#include "docx/safe_xml.hpp"
#include "docx/template_config/package_checks.hpp"

namespace kevrano::docx {
namespace {

// A KX_ name outside this list is still accepted as an anchor; the list only decides which names
// are called unknown.
constexpr std::string_view kKnownNames[] = {"KX_TITLE", "KX_QUESTIONS", "KX_ANSWERS", "KX_EXPLANATIONS"};

bool anchor_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
}

// Removes one outer pair of double braces: "{{KX_TITLE}}" has 12 bytes, so 8 bytes from offset 2
// remain. Text without both pairs comes back unchanged.
std::string_view strip_braces(std::string_view text) {
    if (text.size() >= 4 && text.starts_with("{{") && text.ends_with("}}")) return text.substr(2, text.size() - 4);
    return text;
}

// Ends may coincide, so a span contains itself.
bool contains(const TemplateByteSpan& outer, std::uint64_t start, std::uint64_t end) {
    return outer.start <= start && outer.end >= end;
}

// What is known of a content control between its opening and closing tags. The optional fields
// stay empty until the matching element is seen, which lets the closing tag tell a missing
// sdtContent from one at offset 0.
struct OpenControl {
    std::optional<std::uint64_t> content_start;
    std::optional<std::uint64_t> content_end;
    std::optional<std::string> tag;
    std::uint64_t start = 0;
    // Above 0 while the scan is inside this control's sdtPr; a tag element counts only then.
    std::uint64_t properties_depth = 0;
};

// Collects an anchor for each closed content control whose tag is an anchor name. Controls can
// nest, so the open ones form a stack and every sdtPr, tag and sdtContent is credited to the
// innermost.
DocxResult<void> scan_content_controls(std::string_view xml, const DocxLimits& limits, TemplateAnchorScan& scan) {
    XmlReader reader(xml);
    std::vector<OpenControl> stack;
    std::uint64_t depth = 0;
    auto fault = [](std::uint64_t at, std::string message) {
        return std::unexpected(DocxPackageError::xml(std::string(kDocumentPart), at, std::move(message)));
    };
    auto tag_rule = [&](const Event& e) -> DocxResult<void> {
        // The first tag value of a control wins, and a tag element outside its properties is
        // ignored.
        if (stack.empty() || stack.back().properties_depth == 0 || stack.back().tag) return {};
        ASSIGN_OR_RETURN(auto value, find_attribute(reader, e, "val", XmlNamespace::WordprocessingMl, kDocumentPart));
        if (value) stack.back().tag = std::move(*value);
        return {};
    };
    while (true) {
        auto event = reader.next();
        if (!event) return std::unexpected(reader_error(event.error(), kDocumentPart));
        const Event& e = *event;
        switch (e.kind) {
            case EventKind::StartTag: {
                // Depth counts elements of every namespace, so this comes before the namespace
                // filter.
                if (++depth > limits.max_xml_depth)
                    return std::unexpected(
                        DocxPackageError::limit("XML depth in word/document.xml", limits.max_xml_depth, depth));
                if (element_namespace(reader, e) != XmlNamespace::WordprocessingMl) break;
                const auto name = local_name(e.name);
                if (name == "sdt") {
                    OpenControl control;
                    control.start = e.start;
                    stack.push_back(std::move(control));
                } else if (name == "sdtPr" && !stack.empty()) {
                    ++stack.back().properties_depth;
                } else if (name == "tag") {
                    RETURN_IF_ERROR(tag_rule(e));
                } else if (name == "sdtContent" && !stack.empty() && !stack.back().content_start) {
                    // The content begins after the opening tag, so replacing the span leaves the
                    // sdtContent element itself in place.
                    stack.back().content_start = e.end;
                }
                break;
            }
            case EventKind::EmptyTag: {
                if (element_namespace(reader, e) != XmlNamespace::WordprocessingMl) break;
                const auto name = local_name(e.name);
                if (name == "tag") {
                    RETURN_IF_ERROR(tag_rule(e));
                } else if (name == "sdtContent" && !stack.empty()) {
                    // A self-closing sdtContent has no inside, so both ends take the same offset
                    // and the span has zero length. The test at the closing sdt accepts that.
                    stack.back().content_start = e.end;
                    stack.back().content_end = e.end;
                }
                break;
            }
            case EventKind::EndTag: {
                if (depth > 0) --depth;
                if (element_namespace(reader, e) != XmlNamespace::WordprocessingMl) break;
                const auto name = local_name(e.name);
                if (name == "sdtPr" && !stack.empty()) {
                    if (stack.back().properties_depth > 0) --stack.back().properties_depth;
                } else if (name == "sdtContent" && !stack.empty()) {
                    // The content ends before the closing tag starts, the counterpart of the start
                    // taken at the end of the opening tag.
                    stack.back().content_end = e.start;
                } else if (name == "sdt") {
                    if (stack.empty()) return fault(e.start, "w:sdt closing tag has no matching opening tag");
                    // The control leaves the stack before its tag is judged, so a control that
                    // yields no anchor still uncovers its parent.
                    OpenControl control = std::move(stack.back());
                    stack.pop_back();
                    const auto anchor_name = control.tag ? normalize_anchor_name(*control.tag) : std::nullopt;
                    // A control without a tag, or with a tag that is no anchor name, is ordinary
                    // template content and gives no diagnostic.
                    if (!anchor_name) break;
                    if (control.content_start && control.content_end &&
                        *control.content_end >= *control.content_start) {
                        // The first span is the content alone; the second runs from the start of
                        // the opening sdt tag to the end of the closing one.
                        scan.anchors.push_back(TemplateAnchor{std::nullopt,
                                                              *anchor_name,
                                                              std::string(kDocumentPart),
                                                              {*control.content_start, *control.content_end},
                                                              {control.start, e.end},
                                                              TemplateAnchorKind::ContentControl});
                    } else {
                        scan.diagnostics.push_back(DocxDiagnostic::error(
                            "DOCX_TEMPLATE_ANCHOR_MALFORMED", std::string(kDocumentPart),
                            "content control tagged '" + *anchor_name + "' has no usable w:sdtContent"));
                    }
                }
                break;
            }
            case EventKind::Doctype:
                return fault(e.start, std::string(kDoctypeRefused));
            case EventKind::End:
                // Failing here keeps an unclosed control from dropping out of the result
                // unnoticed.
                if (!stack.empty()) return fault(e.start, "document ended inside a content control");
                return {};
            default:
                break;
        }
    }
}

}  // namespace

std::string_view anchor_kind_text(TemplateAnchorKind kind) {
    return kind == TemplateAnchorKind::ContentControl ? "content_control" : "paragraph_marker";
}

// White space is trimmed outside and inside the braces, so " {{ KX_TITLE }} " and "KX_TITLE" give
// the same name. Anything else yields nullopt.
std::optional<std::string> normalize_anchor_name(std::string_view raw) {
    std::string_view text = base::trim_unicode_white_space(raw);
    text = base::trim_unicode_white_space(strip_braces(text));
    // The prefix alone is 3 bytes, so the minimum of 4 demands at least one character after it.
    // The comparison is case-sensitive, and "kx_title" is refused.
    if (text.size() < 4 || !text.starts_with("KX_") || !std::all_of(text.begin(), text.end(), anchor_char))
        return std::nullopt;
    return std::string(text);
}

// Compares the text as given, without trimming or removing braces, so callers pass a bare name.
// Text without the prefix is not an anchor name and returns false.
bool is_unknown_anchor_name(std::string_view text) {
    return text.starts_with("KX_") &&
           std::find(std::begin(kKnownNames), std::end(kKnownNames), text) == std::end(kKnownNames);
}

// A name used by several anchors appears once, and the set hands the names back sorted.
std::set<std::string> collect_unknown_anchor_names(const std::vector<TemplateAnchor>& anchors) {
    std::set<std::string> names;
    for (const auto& a : anchors)
        if (std::find(std::begin(kKnownNames), std::end(kKnownNames), a.name) == std::end(kKnownNames))
            names.insert(a.name);
    return names;
}

// Reads the same bytes twice, once for paragraphs and once for content controls, so the offsets of
// both can be compared directly.
DocxResult<TemplateAnchorScan> find_template_anchors(std::string_view document_xml,
                                                     const std::vector<std::string>& required_names,
                                                     const DocxLimits& limits) {
    ASSIGN_OR_RETURN(const DocxDocument document, parse_document_xml(document_xml, limits));
    TemplateAnchorScan scan;
    RETURN_IF_ERROR(scan_content_controls(document_xml, limits, scan));
    // Marks where the control anchors end, because the loop below appends markers to the same
    // vector and must compare paragraphs with controls only.
    const std::size_t controls = scan.anchors.size();
    for (const auto& p : document.paragraphs) {
        const std::string_view text = base::trim_unicode_white_space(p.text);
        // The marker must fill the paragraph apart from outer white space; "Name: {{KX_TITLE}}" is
        // passed over here.
        if (text.size() < 4 || !text.starts_with("{{") || !text.ends_with("}}")) continue;
        const auto name = normalize_anchor_name(text.substr(2, text.size() - 4));
        if (!name) continue;
        // A control tagged KX_TITLE that wraps the paragraph "{{KX_TITLE}}" is one anchor. Without
        // this test the pair would be reported as a duplicate. A marker with a different name
        // inside the control is still added.
        const bool inside_control =
            std::any_of(scan.anchors.begin(), scan.anchors.begin() + controls,
                        [&](const auto& a) { return a.name == *name && contains(a.replacement_span, p.start, p.end); });
        if (inside_control) continue;
        // A marker has no wrapper of its own, so both spans are the whole paragraph.
        scan.anchors.push_back(TemplateAnchor{p.index,
                                              *name,
                                              std::string(kDocumentPart),
                                              {p.start, p.end},
                                              {p.start, p.end},
                                              TemplateAnchorKind::ParagraphMarker});
    }
    // Controls were added when they closed, inner before outer, and markers after them all.
    // Sorting by start restores document order: an outer control at 10 to 90 comes before an inner
    // one at 20 to 60.
    std::stable_sort(scan.anchors.begin(), scan.anchors.end(), [](const auto& a, const auto& b) {
        return std::pair(a.container_span.start, a.container_span.end) <
               std::pair(b.container_span.start, b.container_span.end);
    });
    std::map<std::string, std::uint64_t> counts;
    // Both kinds count together, so a name used by one control and one separate marker occurs 2
    // times.
    for (const auto& a : scan.anchors) ++counts[a.name];
    for (const auto& [name, count] : counts)
        if (count > 1)
            scan.diagnostics.push_back(
                DocxDiagnostic::error("DOCX_TEMPLATE_ANCHOR_DUPLICATE", std::string(kDocumentPart),
                                      "template anchor '" + name + "' occurs " + std::to_string(count) + " times"));
    for (const auto& required : required_names) {
        // Required names may be written with braces. One that cannot be normalised is kept as it
        // stands; it matches no anchor, since those names are all normalised, and is reported
        // missing.
        const std::string name = normalize_anchor_name(required).value_or(required);
        if (counts.contains(name)) continue;
        DocxDiagnostic missing = DocxDiagnostic::error("DOCX_TEMPLATE_ANCHOR_MISSING", std::string(kDocumentPart),
                                                       "required template anchor '" + name + "' is missing");
        missing.suggested_action =
            "Add a content control tagged '" + name + "' or a whole paragraph containing '{{" + name + "}}'.";
        scan.diagnostics.push_back(std::move(missing));
    }
    return scan;
}

std::optional<std::size_t> find_inline_anchor_marker(std::string_view text) {
    std::size_t from = 0;
    while (true) {
        const auto at = text.find("{{", from);
        if (at == std::string_view::npos) return std::nullopt;
        // A found "{{" occupies two bytes, so at + 2 is at most the text's length and substr stays
        // in range.
        if (text.substr(at + 2).starts_with("KX_")) return at;
        // Both braces are skipped: in "{{{KX_A}}" the pair at 0 is followed by another brace, the
        // search resumes at 2 and the result is nullopt.
        from = at + 2;
    }
}

// Reports paragraphs that show a placeholder which no anchor would replace, at most one diagnostic
// per paragraph. The anchors must come from the same document XML as the paragraphs, because
// coverage is decided by byte offsets.
std::vector<DocxDiagnostic> find_unregistered_visible_markers(const std::vector<DocxParagraph>& paragraphs,
                                                              const std::vector<TemplateAnchor>& anchors) {
    std::vector<DocxDiagnostic> found;
    for (const auto& p : paragraphs) {
        if (!find_inline_anchor_marker(p.text)) continue;
        const bool covered = std::any_of(anchors.begin(), anchors.end(), [&](const auto& a) {
            // Any control around the whole paragraph covers it, whatever its name, since replacing
            // the control's content takes the paragraph with it.
            if (a.kind == TemplateAnchorKind::ContentControl) return contains(a.replacement_span, p.start, p.end);
            return a.replacement_span == TemplateByteSpan{p.start, p.end};
        });
        if (covered) continue;
        DocxDiagnostic d =
            DocxDiagnostic::error("PAPER_EXPORT_UNREGISTERED_VISIBLE_MARKER", std::string(kDocumentPart),
                                  "template paragraph " + std::to_string(p.index + 1) +
                                      " contains a visible KX placeholder that is not a registered replaceable anchor");
        d.suggested_action =
            "请把占位符改成独占整段的 {{KX_NAME}}，或改用包住完整段落的 Word "
            "内容控件；不要把占位符和其他可见文字写在同一段。";
        found.push_back(std::move(d));
    }
    return found;
}

DocxResult<TemplateAnchorInspection> inspect_template_anchors(ByteView package_bytes,
                                                              const std::vector<std::string>& required_names,
                                                              const DocxLimits& limits) {
    TemplateAnchorInspection inspection;
    inspection.archive_bytes = package_bytes.size();
    // The size is tested before the archive is opened, so an oversized package returns with only
    // its byte count and this diagnostic.
    if (package_bytes.size() > limits.max_archive_bytes) {
        inspection.diagnostics.push_back(archive_too_large(package_bytes.size(), limits.max_archive_bytes));
        return inspection;
    }
    auto reader = base::zip::ZipReader::open(base::zip::span_source(package_bytes));
    if (!reader) return std::unexpected(not_a_zip_archive(package_bytes, reader.error().message));
    ASSIGN_OR_RETURN(DocxPackage package, validate_docx_package(*reader, package_bytes.size(), std::nullopt, limits));
    // The counts and kind are filled in before the next checks, so they are present even when an
    // error stops the inspection.
    inspection.part_count = package.entries.size();
    inspection.total_uncompressed_bytes = package.total_uncompressed_bytes;
    inspection.package_kind = package.kind;
    // The parts are checked only if the package itself showed no error, and their findings join
    // the same list.
    if (!has_error(package.diagnostics)) RETURN_IF_ERROR(check_template_parts(*reader, package, limits, package.diagnostics));
    inspection.diagnostics = std::move(package.diagnostics);
    // After an error the anchors stay empty and document_xml stays unset, which tells the caller
    // that the document was not scanned.
    if (has_error(inspection.diagnostics)) return inspection;
    ASSIGN_OR_RETURN(Bytes xml, read_docx_part(*reader, kDocumentPart, limits.max_xml_part_bytes));
    ASSIGN_OR_RETURN(TemplateAnchorScan scan, find_template_anchors(base::as_text(xml), required_names, limits));
    inspection.anchors = std::move(scan.anchors);
    for (auto& d : scan.diagnostics) inspection.diagnostics.push_back(std::move(d));
    // The XML is moved only after the scan has finished with its view of it. Anchors hold offsets
    // and copied names, so they remain usable with the moved bytes.
    inspection.document_xml = std::move(xml);
    return inspection;
}

}  // namespace kevrano::docx
