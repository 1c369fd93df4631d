#include "docx/safe_xml.hpp"

#include <array>
#include <utility>

namespace kevrano::docx {
namespace {

constexpr std::array<std::pair<std::string_view, XmlNamespace>, 12> kNamespaces{{
    {"http://schemas.openxmlformats.org/wordprocessingml/2006/main", XmlNamespace::WordprocessingMl},
    {"http://purl.oclc.org/ooxml/wordprocessingml/main", XmlNamespace::WordprocessingMl},
    {"http://schemas.openxmlformats.org/officeDocument/2006/math", XmlNamespace::OfficeMath},
    {"http://purl.oclc.org/ooxml/officeDocument/math", XmlNamespace::OfficeMath},
    {"http://schemas.openxmlformats.org/drawingml/2006/main", XmlNamespace::DrawingMl},
    {"http://purl.oclc.org/ooxml/drawingml/main", XmlNamespace::DrawingMl},
    {"urn:schemas-microsoft-com:office:office", XmlNamespace::VmlOffice},
    {"http://schemas.openxmlformats.org/officeDocument/2006/relationships", XmlNamespace::OfficeDocumentRelationships},
    {"http://purl.oclc.org/ooxml/officeDocument/relationships", XmlNamespace::OfficeDocumentRelationships},
    {"http://schemas.openxmlformats.org/package/2006/content-types", XmlNamespace::ContentTypes},
    {"http://schemas.openxmlformats.org/package/2006/relationships", XmlNamespace::PackageRelationships},
    {"", XmlNamespace::Other},
}};

}  // namespace

XmlNamespace namespace_kind(const base::xml::NameResolution& resolution) {
    using Kind = base::xml::NameResolution::Kind;
    if (resolution.kind == Kind::Unbound) return XmlNamespace::Unbound;
    if (resolution.kind == Kind::UndeclaredPrefix) return XmlNamespace::Other;
    if (resolution.memo && *resolution.memo != 0xFF) return static_cast<XmlNamespace>(*resolution.memo);
    XmlNamespace found = XmlNamespace::Other;
    for (const auto& [uri, kind] : kNamespaces) {
        if (uri.size() == resolution.uri.size() && uri == resolution.uri && !uri.empty()) {
            found = kind;
            break;
        }
    }
    if (resolution.memo) *resolution.memo = static_cast<std::uint8_t>(found);
    return found;
}

XmlNamespace element_namespace(const XmlReader& reader, const Event& tag) {
    return namespace_kind(reader.resolve_element(tag.name));
}

bool is_element(const XmlReader& reader, const Event& tag, XmlNamespace ns, std::string_view name) {
    return local_name(tag.name) == name && element_namespace(reader, tag) == ns;
}

DocxPackageError reader_error(const base::xml::XmlError& error, std::string_view part) {
    return DocxPackageError::xml(std::string(part), error.position, error.message);
}

DocxResult<std::optional<std::string>> find_attribute(const XmlReader& reader, const Event& tag, std::string_view name,
                                                      XmlNamespace ns, std::string_view part) {
    auto cursor = reader.attributes(tag);
    while (true) {
        auto attribute = cursor.next();
        if (!attribute) return std::unexpected(reader_error(attribute.error(), part));
        if (!*attribute) return std::optional<std::string>();
        const auto& [key, raw] = **attribute;
        if (local_name(key) != name) continue;
        if (ns != XmlNamespace::Any && namespace_kind(reader.resolve_attribute(key)) != ns) continue;
        auto value = base::xml::normalize_attribute_value(raw, tag.start);
        if (!value) return std::unexpected(reader_error(value.error(), part));
        return std::optional<std::string>(std::move(*value));
    }
}

DocxResult<std::string> decode_xml_reference(std::string_view reference, std::string_view part,
                                             std::uint64_t position) {
    auto decoded = base::xml::decode_reference(reference, position);
    if (!decoded) return std::unexpected(reader_error(decoded.error(), part));
    return std::move(*decoded);
}

DocxResult<void> check_xml_part(std::string_view bytes, std::string_view part, const DocxLimits& limits) {
    if (bytes.size() > limits.max_xml_part_bytes)
        return std::unexpected(DocxPackageError::limit(std::string(part), limits.max_xml_part_bytes, bytes.size()));
    XmlReader reader(bytes);
    std::uint64_t depth = 0;
    while (true) {
        auto event = reader.next();
        if (!event) return std::unexpected(reader_error(event.error(), part));
        switch (event->kind) {
            case EventKind::StartTag:
                if (++depth > limits.max_xml_depth)
                    return std::unexpected(
                        DocxPackageError::limit("XML depth in " + std::string(part), limits.max_xml_depth, depth));
                break;
            case EventKind::EndTag:
                if (depth > 0) --depth;
                break;
            case EventKind::Doctype:
                return std::unexpected(
                    DocxPackageError::xml(std::string(part), reader.offset(), std::string(kDoctypeRefused)));
            case EventKind::End:
                return {};
            default:
                break;
        }
    }
}

}  // namespace kevrano::docx
