#include "docx/template_config/body.hpp"

#include <algorithm>
#include <map>

#include "docx/document.hpp"
#include "docx/template_config/containers.hpp"
#include "docx/template_config/placements.hpp"
#include "docx/template_config/template_scan.hpp"

namespace kevrano::docx {

DocxResult<TemplateAnchorInspection> inspect_configurable_template(ByteView template_bytes, const DocxLimits& limits) {
    ASSIGN_OR_RETURN(auto inspection, inspect_template_anchors(template_bytes, {}, limits));
    if (!inspection.document_xml || has_error(inspection.diagnostics))
        return std::unexpected(DocxPackageError::rejected(std::move(inspection.diagnostics)));
    if (inspection.package_kind != DocxPackageKind::Document)
        return std::unexpected(DocxPackageError::rejected({DocxDiagnostic::error(
            "TEMPLATE_CONFIGURATION_PACKAGE_UNSUPPORTED", std::nullopt,
            "only .docx document templates can be configured")}));
    return inspection;
}

DocxResult<void> reject_unknown_anchors(const std::vector<TemplateAnchor>& anchors) {
    const auto unknown = collect_unknown_anchor_names(anchors);
    if (unknown.empty()) return {};
    std::string names;
    for (const auto& name : unknown) names += (names.empty() ? "" : ", ") + name;
    auto refusal = DocxDiagnostic::error("TEMPLATE_CONFIGURATION_UNKNOWN_ANCHOR", "word/document.xml",
                                         "template contains unsupported anchor(s): " + names);
    refusal.suggested_action = "请删除不受支持的 KX_* 标记后重新导入模板。";
    return std::unexpected(DocxPackageError::rejected({std::move(refusal)}));
}

DocxResult<TemplateConfigurationPreview> build_template_configuration_preview(ByteView template_bytes,
                                                                              const DocxLimits& limits) {
    auto inspected = inspect_configurable_template(template_bytes, limits);
    if (!inspected) return std::unexpected(std::move(inspected.error()));
    const TemplateAnchorInspection& inspection = *inspected;
    ASSIGN_OR_RETURN(auto document, parse_document_xml(base::as_text(*inspection.document_xml), limits));
    ASSIGN_OR_RETURN(const auto containers, paragraph_containers(base::as_text(*inspection.document_xml),
                                                                 document.paragraphs, limits.max_xml_depth));
    std::map<std::uint64_t, std::uint64_t> ordinals;  // container start -> its number among its kind
    std::uint64_t cells = 0, boxes = 0;
    TemplateConfigurationPreview preview;
    for (std::size_t i = 0; i < document.paragraphs.size(); ++i) {
        auto& paragraph = document.paragraphs[i];
        const ParagraphContainer& container = containers[i];
        auto [at, fresh] = ordinals.try_emplace(container.start, 0);
        if (fresh && container.kind != ParagraphContainer::Kind::Body)
            at->second = container.kind == ParagraphContainer::Kind::TableCell ? ++cells : ++boxes;
        const auto anchor = std::ranges::find_if(inspection.anchors, [&](const TemplateAnchor& anchor) {
            return anchor.container_span.start <= paragraph.start && paragraph.end <= anchor.container_span.end;
        });
        TemplateParagraph listed{paragraph.index, std::move(paragraph.text), container_label(container, at->second)};
        if (anchor == inspection.anchors.end())
            preview.paragraphs.push_back(std::move(listed));
        else if (anchor->name == "KX_QUESTIONS" && !preview.questions_anchor)
            preview.questions_anchor = std::move(listed);
    }
    for (const auto& anchor : inspection.anchors) {
        preview.has_questions_anchor |= anchor.name == "KX_QUESTIONS";
        preview.has_title_anchor |= anchor.name == "KX_TITLE";
    }
    return preview;
}

namespace {

constexpr std::string_view kDocumentDepth = "XML depth in word/document.xml";

}  // namespace

DocxResult<std::string_view> locate_document_body(std::string_view document_xml, std::uint64_t max_xml_depth) {
    std::optional<std::string_view> found;
    bool unsupported = false;
    RETURN_IF_ERROR(scan_template_xml(
        document_xml, kDocumentPart, max_xml_depth, kDocumentDepth,
        [&](const XmlReader& reader, const Event& event, std::uint64_t) -> DocxResult<bool> {
            if ((event.kind != EventKind::StartTag && event.kind != EventKind::EmptyTag) ||
                local_name(event.name) != "document")
                return true;
            const auto resolved = reader.resolve_element(event.name);
            using Kind = base::xml::NameResolution::Kind;
            if (resolved.kind == Kind::Bound && resolved.uri == kTransitionalWordNamespace)
                found = kTransitionalWordNamespace;
            else if (resolved.kind == Kind::Bound && resolved.uri == kStrictWordNamespace)
                found = kStrictWordNamespace;
            else
                unsupported = true;
            return false;
        }));
    if (unsupported)
        return std::unexpected(document_refusal("TEMPLATE_CONFIGURATION_WORD_NAMESPACE_UNSUPPORTED",
                                                "document root does not use a supported WordprocessingML namespace"));
    if (!found)
        return std::unexpected(document_refusal("TEMPLATE_CONFIGURATION_DOCUMENT_MISSING",
                                                "template package has no readable word/document.xml"));
    return *found;
}

DocxResult<std::uint64_t> find_body_span(std::string_view document_xml, std::uint64_t max_xml_depth) {
    std::optional<std::uint64_t> body_depth;
    std::optional<std::uint64_t> offset;
    RETURN_IF_ERROR(scan_template_xml(
        document_xml, kDocumentPart, max_xml_depth, kDocumentDepth,
        [&](const XmlReader& reader, const Event& event, std::uint64_t depth) -> DocxResult<bool> {
            const std::string_view name = local_name(event.name);
            const bool tag = event.kind == EventKind::StartTag || event.kind == EventKind::EmptyTag;
            const bool word = tag && element_namespace(reader, event) == XmlNamespace::WordprocessingMl;
            if (event.kind == EventKind::StartTag && word) {
                if (name == "body") {
                    body_depth = depth + 1;
                } else if (name == "sectPr" && body_depth && depth == *body_depth) {
                    offset = event.start;
                    return false;
                }
            } else if (event.kind == EventKind::EmptyTag && word && name == "sectPr" && body_depth &&
                       depth == *body_depth) {
                offset = event.start;
                return false;
            } else if (event.kind == EventKind::EndTag && body_depth && depth == *body_depth && name == "body") {
                offset = event.start;
                return false;
            }
            return true;
        }));
    if (!offset)
        return std::unexpected(document_refusal("TEMPLATE_CONFIGURATION_BODY_MISSING",
                                                "word/document.xml has no configurable document body"));
    return *offset;
}

DocxResult<OleRelationshipIds> collect_ole_relationship_ids(std::string_view document_xml,
                                                            std::uint64_t max_xml_part_bytes) {
    if (document_xml.size() > max_xml_part_bytes)
        return std::unexpected(
            DocxPackageError::limit(std::string(kDocumentPart), max_xml_part_bytes, document_xml.size()));
    OleRelationshipIds result;
    std::uint64_t object_depth = 0;  // 0: no object open
    OleRelationshipIds open;
    XmlReader reader(document_xml);
    for (;;) {
        auto event = reader.next();
        if (!event)
            return std::unexpected(DocxPackageError::xml(std::string(kDocumentPart), reader.error_position(),
                                                         std::move(event.error().message)));
        if (event->kind == EventKind::End) break;
        const bool start = event->kind == EventKind::StartTag;
        if (start) {
            if (object_depth == 0 && local_name(event->name) == "object" &&
                element_namespace(reader, *event) == XmlNamespace::WordprocessingMl) {
                object_depth = 1;
                open = {};
            } else if (object_depth > 0) {
                ++object_depth;
            }
        }
        if ((start || event->kind == EventKind::EmptyTag) && object_depth > 0) {
            ASSIGN_OR_RETURN(auto id, find_attribute(reader, *event, "id", XmlNamespace::OfficeDocumentRelationships,
                                                     kDocumentPart));
            if (id) {
                if (local_name(event->name) == "OLEObject" &&
                    element_namespace(reader, *event) == XmlNamespace::VmlOffice)
                    open.ole_object_ids.insert(*id);
                open.object_relationship_ids.insert(std::move(*id));
            }
        } else if (event->kind == EventKind::EndTag && object_depth > 0 && --object_depth == 0 &&
                   !open.ole_object_ids.empty()) {
            result.ole_object_ids.merge(open.ole_object_ids);
            result.object_relationship_ids.merge(open.object_relationship_ids);
        }
    }
    return result;
}

}  // namespace kevrano::docx
