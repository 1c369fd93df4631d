#include "docx/template_config/mathtype_cleanup.hpp"

#include "docx/package/part_rules.hpp"
#include "docx/safe_xml.hpp"

namespace kevrano::docx {

namespace {

constexpr std::string_view kRelationshipsPart = "word/_rels/document.xml.rels";
constexpr std::string_view kContentTypesPart = "[Content_Types].xml";
constexpr std::string_view kEmbeddings = "word/embeddings/";

// The part written back event by event, without every element `drop` picks (and its content).
template <class Drop>
DocxResult<std::string> rewrite_without(std::string_view xml, std::string_view part, Drop&& drop) {
    XmlReader reader(xml);
    base::xml::XmlEventWriter writer(xml);
    writer.text().reserve(xml.size());
    std::uint64_t skipping = 0;
    for (;;) {
        auto event = reader.next();
        if (!event)
            return std::unexpected(DocxPackageError::xml(std::string(part), reader.error_position(),
                                                         std::move(event.error().message)));
        if (event->kind == EventKind::End) break;
        if (event->kind == EventKind::Doctype)
            return std::unexpected(
                DocxPackageError::xml(std::string(part), event->start, "DOCTYPE declarations are not allowed"));
        if (skipping > 0) {
            if (event->kind == EventKind::StartTag) ++skipping;
            if (event->kind == EventKind::EndTag) --skipping;
            continue;
        }
        if (event->kind == EventKind::StartTag || event->kind == EventKind::EmptyTag) {
            ASSIGN_OR_RETURN(const bool dropped, drop(reader, *event));
            if (dropped) {
                if (event->kind == EventKind::StartTag) skipping = 1;
                continue;
            }
        }
        writer.write(*event);
    }
    return std::move(writer.text());
}

DocxResult<std::string> attribute_or_empty(const XmlReader& reader, const Event& tag, std::string_view name,
                                           std::string_view part) {
    ASSIGN_OR_RETURN(auto value, find_attribute(reader, tag, name, XmlNamespace::Any, part));
    return value ? std::move(*value) : std::string();
}

DocxResult<std::string> clean_relationships(std::string_view xml, const std::set<std::string>& ids) {
    std::set<std::string> removed;
    ASSIGN_OR_RETURN(auto rewritten,
                     rewrite_without(xml, kRelationshipsPart, [&](const XmlReader& r, const Event& e) -> DocxResult<bool> {
                         if (local_name(e.name) != "Relationship" ||
                             element_namespace(r, e) != XmlNamespace::PackageRelationships)
                             return false;
                         ASSIGN_OR_RETURN(std::string id, attribute_or_empty(r, e, "Id", kRelationshipsPart));
                         if (!ids.contains(id)) return false;
                         removed.insert(std::move(id));
                         return true;
                     }));
    std::string missing;
    for (const auto& id : ids)
        if (!removed.contains(id)) missing += (missing.empty() ? "" : ", ") + id;
    if (!missing.empty())
        return std::unexpected(DocxPackageError::rejected({DocxDiagnostic::error(
            "TEMPLATE_MATHTYPE_RELATIONSHIP_MISSING", std::string(kRelationshipsPart),
            "无法找到需要清理的公式关系：" + missing)}));
    return rewritten;
}

DocxResult<std::string> clean_content_types(std::string_view xml) {
    return rewrite_without(xml, kContentTypesPart, [](const XmlReader& r, const Event& e) -> DocxResult<bool> {
        const std::string_view name = local_name(e.name);
        if ((name != "Default" && name != "Override") || element_namespace(r, e) != XmlNamespace::ContentTypes)
            return false;
        ASSIGN_OR_RETURN(const std::string type, attribute_or_empty(r, e, "ContentType", kContentTypesPart));
        ASSIGN_OR_RETURN(const std::string part_name, attribute_or_empty(r, e, "PartName", kContentTypesPart));
        const std::string lower_name = ascii_lowercase_copy(part_name);
        return ascii_lowercase_copy(type).find("oleobject") != std::string::npos ||
               (lower_name.size() >= 17 && lower_name.starts_with("/word/embeddings/"));
    });
}

Bytes to_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace

DocxResult<MathTypeCleanupPlan> plan_mathtype_cleanup(ByteView template_bytes,
                                                      const std::set<std::string>& object_relationship_ids,
                                                      const DocxLimits& limits) {
    auto reader = ZipReader::open(base::zip::span_source(template_bytes));
    if (!reader) return std::unexpected(from_zip_error(reader.error()));
    DocxLimits strict = limits;
    strict.allow_embedded_objects = false;

    ASSIGN_OR_RETURN(const Bytes relationships, read_docx_part(*reader, kRelationshipsPart, limits.max_xml_part_bytes));
    ASSIGN_OR_RETURN(const std::string cleaned_relationships,
                     clean_relationships(base::as_text(relationships), object_relationship_ids));
    std::vector<DocxDiagnostic> findings;
    RETURN_IF_ERROR(check_relationships(cleaned_relationships, kRelationshipsPart, strict, findings));
    if (has_error(findings)) return std::unexpected(DocxPackageError::rejected(std::move(findings)));

    ASSIGN_OR_RETURN(const Bytes content_types, read_docx_part(*reader, kContentTypesPart, limits.max_xml_part_bytes));
    ASSIGN_OR_RETURN(const std::string cleaned_types, clean_content_types(base::as_text(content_types)));
    RETURN_IF_ERROR(check_content_types(cleaned_types, strict));

    MathTypeCleanupPlan plan;
    for (std::size_t index = 0; index < reader->entries().size(); ++index) {
        if (auto opened = reader->open_entry(index); !opened) return std::unexpected(from_zip_error(opened.error()));
        const std::string& name = reader->entries()[index].name;
        if (name.size() >= kEmbeddings.size() && ascii_lowercase_copy(name).starts_with(kEmbeddings))
            plan.removals.insert(name);
    }
    if (plan.removals.empty())
        return std::unexpected(DocxPackageError::rejected({DocxDiagnostic::error(
            "TEMPLATE_MATHTYPE_PARTS_MISSING", "word/embeddings",
            "MathType 公式关系存在，但没有找到对应的嵌入对象部件。")}));
    plan.replacements.emplace(std::string(kContentTypesPart), to_bytes(cleaned_types));
    plan.replacements.emplace(std::string(kRelationshipsPart), to_bytes(cleaned_relationships));
    return plan;
}

}  // namespace kevrano::docx
