#include "docx/package/part_rules.hpp"

#include "docx/safe_xml.hpp"

namespace kevrano::docx {
namespace {

constexpr std::string_view kContentTypesPart = "[Content_Types].xml";
constexpr std::string_view kRootRelationships = "_rels/.rels";

// Runs `on_tag` for every start and empty-element tag of a part that passes check_xml_part.
template <class OnTag>
DocxResult<void> scan_tags(std::string_view bytes, std::string_view part, const DocxLimits& limits, OnTag&& on_tag,
                           std::vector<DocxDiagnostic>* findings = nullptr) {
    XmlReader reader(bytes);
    return checked_pass(
        reader, bytes, part, limits,
        [&](const Event& event) -> DocxResult<void> {
            if (event.kind != EventKind::StartTag && event.kind != EventKind::EmptyTag) return {};
            return on_tag(reader, event);
        },
        findings);
}

}  // namespace

std::string ascii_lowercase_copy(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

bool ends_with_ignoring_ascii_case(std::string_view text, std::string_view lower_suffix) {
    return text.size() >= lower_suffix.size() &&
           ascii_lowercase_copy(text.substr(text.size() - lower_suffix.size())) == lower_suffix;
}

std::uint64_t part_size_limit(const DocxLimits& limits, std::string_view name) {
    const std::string lower = ascii_lowercase_copy(name);
    if (lower.ends_with(".xml") || lower.ends_with(".rels")) return limits.max_xml_part_bytes;
    if (lower.find("/media/") != std::string::npos || lower.starts_with("word/media/"))
        return limits.max_media_part_bytes;
    return limits.max_part_bytes;
}

std::vector<std::string_view> split_segments(std::string_view name) {
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    while (true) {
        const auto slash = name.find('/', start);
        segments.push_back(
            name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) return segments;
        start = slash + 1;
    }
}

bool find_dot_segment(std::span<const std::string_view> segments) {
    for (auto s : segments)
        if (s.empty() || s == "." || s == "..") return true;
    return false;
}

bool has_unsafe_segment(std::string_view name) { return find_dot_segment(split_segments(name)); }

bool is_safe_part_name(std::string_view name) {
    if (name.empty() || name.front() == '/') return false;
    if (name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
    return !has_unsafe_segment(name);
}

std::optional<std::string_view> active_content_reason(std::string_view name, const DocxLimits& limits) {
    const std::string lower = ascii_lowercase_copy(name);
    if (lower.ends_with("vbaproject.bin") || lower.find("/vba/") != std::string::npos)
        return "VBA macro projects are not allowed";
    if (lower.find("/activex/") != std::string::npos) return "ActiveX controls are not allowed";
    if (lower.find("/embeddings/") != std::string::npos && !limits.allow_embedded_objects)
        return "embedded OLE/package objects are not allowed";
    if (lower.starts_with("_xmlsignatures/") || lower.ends_with("origin.sigs"))
        return "digital-signature package parts are not preserved by this workflow";
    return std::nullopt;
}

bool is_admitted_external_hyperlink(std::string_view type, const DocxLimits& limits) {
    return limits.external_targets != ExternalTargets::Refused && ends_with_ignoring_ascii_case(type, "/hyperlink");
}

bool is_left_out_external_target(std::string_view type, const DocxLimits& limits) {
    if (limits.external_targets != ExternalTargets::LeftOut) return false;
    const std::string lower = ascii_lowercase_copy(type);
    return !lower.ends_with("/vbaproject") && !lower.ends_with("/control");
}

bool leaves_embedded_packages_out(const DocxLimits& limits) {
    return limits.allow_embedded_objects && limits.external_targets == ExternalTargets::LeftOut;
}

std::string_view external_target_kind(std::string_view type) {
    const std::string lower = ascii_lowercase_copy(type);
    if (lower.ends_with("/attachedtemplate")) return "附加模板";
    if (lower.ends_with("/image")) return "链接的图片";
    if (lower.ends_with("/oleobject") || lower.ends_with("/package")) return "链接的对象";
    if (lower.ends_with("/subdocument")) return "子文档";
    if (lower.ends_with("/frame")) return "框架网页";
    return "外部目标";
}

namespace {

struct RelationshipFields {
    std::string type;
    std::string target;
    bool external = false;
};

// What one relationship of an external or active kind adds to the findings.
void judge_relationship(const RelationshipFields& r, std::string_view part, const DocxLimits& limits,
                        std::vector<DocxDiagnostic>& diagnostics, std::uint64_t& hyperlinks) {
    const std::string type_lower = ascii_lowercase_copy(r.type);
    const std::string part_name(part);
    if (r.external) {
        if (is_admitted_external_hyperlink(r.type, limits)) {
            ++hyperlinks;
            return;
        }
        if (is_left_out_external_target(r.type, limits)) {
            diagnostics.push_back(DocxDiagnostic{
                DocxSeverity::Warning, "DOCX_EXTERNAL_TARGET_LEFT_OUT", part_name,
                "external target is neither followed nor imported: " + r.target,
                std::string(external_target_kind(r.type)) + "“" + r.target + "”不会导入，文档的其余内容照常导入。"});
            return;
        }
        if (limits.external_targets == ExternalTargets::AttachedTemplateReported &&
            type_lower.ends_with("/attachedtemplate")) {
            diagnostics.push_back(DocxDiagnostic{
                DocxSeverity::Warning, "DOCX_ATTACHED_TEMPLATE_REMOVED", part_name,
                "the attached template is removed from the stored copy: " + r.target,
                "模板记录的附加模板“" + r.target + "”已从保存的模板副本中删除，导出的试卷不会指向它。"});
            return;
        }
        if (limits.external_targets != ExternalTargets::Refused && type_lower.ends_with("/image"))
            diagnostics.push_back(DocxDiagnostic::error("DOCX_LINKED_PICTURE", part_name,
                                                        "a linked picture is not allowed: " + r.target));
        else
            diagnostics.push_back(DocxDiagnostic::error("DOCX_EXTERNAL_RELATIONSHIP", part_name,
                                                        "external target is not allowed: " + r.target));
    }
    // A Word import never opens an embedded package (a chart's workbook, a Visio drawing): the
    // object is left out where it stood.
    const bool package = type_lower.ends_with("/package") && !leaves_embedded_packages_out(limits);
    const bool active = package || type_lower.ends_with("/afchunk") ||
                        type_lower.ends_with("/attachedtemplate") || type_lower.ends_with("/vbaproject") ||
                        type_lower.ends_with("/control") ||
                        (type_lower.ends_with("/oleobject") && !limits.allow_embedded_objects);
    if (active)
        diagnostics.push_back(DocxDiagnostic::error("DOCX_ACTIVE_RELATIONSHIP", part_name,
                                                    "active relationship type is not allowed: " + r.type));
}

}  // namespace

DocxResult<void> check_relationships(std::string_view bytes, std::string_view part_name, const DocxLimits& limits,
                                     std::vector<DocxDiagnostic>& diagnostics) {
    const bool root = part_name == kRootRelationships;
    bool points_to_document = false;
    std::uint64_t hyperlinks = 0;
    auto scanned = scan_tags(
        bytes, part_name, limits,
        [&](const XmlReader& reader, const Event& tag) -> DocxResult<void> {
            if (!is_element(reader, tag, XmlNamespace::PackageRelationships, "Relationship")) return {};
            ASSIGN_OR_RETURN(auto type, find_attribute(reader, tag, "Type", XmlNamespace::Any, part_name));
            ASSIGN_OR_RETURN(auto target, find_attribute(reader, tag, "Target", XmlNamespace::Any, part_name));
            ASSIGN_OR_RETURN(auto mode, find_attribute(reader, tag, "TargetMode", XmlNamespace::Any, part_name));
            const RelationshipFields fields{type.value_or(""), target.value_or(""),
                                            mode && ascii_lowercase_copy(*mode) == "external"};
            if (root && ascii_lowercase_copy(fields.type).ends_with("/officedocument")) {
                std::string_view t = fields.target;
                while (t.starts_with('/')) t.remove_prefix(1);
                points_to_document = t == "word/document.xml" && !fields.external;
            }
            judge_relationship(fields, part_name, limits, diagnostics, hyperlinks);
            return {};
        },
        &diagnostics);
    if (!scanned) return scanned;
    // Only a Word import turns links into text; a template keeps them as links.
    if (hyperlinks > 0 && limits.external_targets == ExternalTargets::LeftOut)
        diagnostics.push_back(DocxDiagnostic{
            DocxSeverity::Warning, "DOCX_EXTERNAL_HYPERLINK", std::string(part_name),
            "external hyperlink targets are not followed, their text is kept: " + std::to_string(hyperlinks),
            "链接文字按普通文字导入，链接地址不会保留。"});
    if (root && !points_to_document)
        diagnostics.push_back(DocxDiagnostic::error("DOCX_OFFICE_DOCUMENT_RELATIONSHIP_MISSING",
                                                    std::string(kRootRelationships),
                                                    "root relationships do not point to word/document.xml"));
    return {};
}

namespace {

// A workbook or document embedded in a Word import (an .xlsb or .xlsm behind a chart or an object)
// is never opened, so its macro-enabled type refuses nothing; the main part's type still does.
bool is_left_out_embedded_file(bool is_override, std::string_view named, const DocxLimits& limits) {
    if (!leaves_embedded_packages_out(limits)) return false;
    if (is_override) return named.starts_with("/word/embeddings/");
    const std::string extension = ascii_lowercase_copy(named);
    return !extension.empty() && extension != "xml" && extension != "rels" && extension != "bin";
}

}  // namespace

DocxResult<DocxPackageKind> check_content_types(std::string_view bytes, const DocxLimits& limits) {
    std::optional<std::optional<std::string>> main_type, xml_default;
    auto scanned =
        scan_tags(bytes, kContentTypesPart, limits, [&](const XmlReader& reader, const Event& tag) -> DocxResult<void> {
            const bool is_default = is_element(reader, tag, XmlNamespace::ContentTypes, "Default");
            const bool is_override = !is_default && is_element(reader, tag, XmlNamespace::ContentTypes, "Override");
            if (!is_default && !is_override) return {};
            ASSIGN_OR_RETURN(auto type,
                             find_attribute(reader, tag, "ContentType", XmlNamespace::Any, kContentTypesPart));
            ASSIGN_OR_RETURN(auto named, find_attribute(reader, tag, is_override ? "PartName" : "Extension",
                                                        XmlNamespace::Any, kContentTypesPart));
            if (type) {
                const std::string lower = ascii_lowercase_copy(*type);
                if ((lower.find("macroenabled") != std::string::npos &&
                     !is_left_out_embedded_file(is_override, named.value_or(""), limits)) ||
                    lower.find("vbaproject") != std::string::npos || lower.find("activex") != std::string::npos ||
                    (lower.find("oleobject") != std::string::npos && !limits.allow_embedded_objects))
                    return std::unexpected(
                        DocxPackageError::xml(std::string(kContentTypesPart), reader.offset(),
                                              "active or macro-enabled content type is not allowed: " + *type));
            }
            if (is_override && named && *named == "/word/document.xml") main_type = type;
            if (!is_override && named && ascii_lowercase_copy(*named) == "xml") xml_default = type;
            return {};
        });
    if (!scanned) return std::unexpected(scanned.error());
    // As Word reads a package: without an Override the part has its extension's Default type.
    if (!main_type) main_type = xml_default;
    if (!main_type || !*main_type)
        return std::unexpected(DocxPackageError::xml(std::string(kContentTypesPart), 0,
                                                     "missing content type override for /word/document.xml"));
    if (**main_type == kDocumentMainContentType) return DocxPackageKind::Document;
    if (**main_type == kTemplateMainContentType) return DocxPackageKind::Template;
    return std::unexpected(DocxPackageError::xml(std::string(kContentTypesPart), 0,
                                                 "unsupported main document content type: " + **main_type));
}

DocxResult<void> check_no_alt_chunk(std::string_view bytes, const DocxLimits& limits,
                                    std::vector<DocxDiagnostic>& diagnostics) {
    return scan_tags(
        bytes, "word/document.xml", limits,
        [&](const XmlReader& reader, const Event& tag) -> DocxResult<void> {
            if (is_element(reader, tag, XmlNamespace::WordprocessingMl, "altChunk"))
                diagnostics.push_back(
                    DocxDiagnostic::error("DOCX_ALT_CHUNK", "word/document.xml",
                                          "altChunk can import external HTML or document content and is not allowed"));
            return {};
        },
        &diagnostics);
}

DocxResult<void> validate_added_part(std::string_view name, std::string_view bytes, const DocxLimits& limits) {
    if (name == kContentTypesPart) {
        auto kind = check_content_types(bytes, limits);
        if (!kind) return std::unexpected(kind.error());
        return {};
    }
    if (ends_with_ignoring_ascii_case(name, ".rels")) {
        std::vector<DocxDiagnostic> list;
        RETURN_IF_ERROR(check_relationships(bytes, name, limits, list));
        return diagnostics_into_result(std::move(list));
    }
    if (ends_with_ignoring_ascii_case(name, ".xml")) return check_xml_part(bytes, name, limits);
    return {};
}

}  // namespace kevrano::docx
