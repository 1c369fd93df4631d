/*
 * Gives the passes over Word parts one way to classify namespaces, look up attributes and report
 * reader failures under the part's name. Element and attribute tests both go through
 * namespace_kind, which maps a resolved URI to a class and keeps the answer in the resolution's
 * memo when there is one. check_xml_part drives XmlPartCheck over every event up to End and turns
 * its refusal into an error.
 */
#include "docx/safe_xml.hpp"

#include <array>
#include <utility>

namespace kevrano::docx {
namespace {

// The Transitional and the Strict URI of a vocabulary share one class, so callers test a single
// value for both.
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
    // Unbound names and undeclared prefixes are settled before the memo and the table are
    // consulted.
    if (resolution.kind == Kind::Unbound) return XmlNamespace::Unbound;
    if (resolution.kind == Kind::UndeclaredPrefix) return XmlNamespace::Other;
    // 0xFF marks a memo not yet filled. It equals XmlNamespace::Any, so no row of the table may
    // map to Any.
    if (resolution.memo && *resolution.memo != 0xFF) return static_cast<XmlNamespace>(*resolution.memo);
    XmlNamespace found = XmlNamespace::Other;
    for (const auto& [uri, kind] : kNamespaces) {
        // The empty row is skipped here, so an empty URI falls through to Other.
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
    // The local name is compared first, so the namespace is resolved only for tags that already
    // match by name.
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
        // An absent attribute is a success with an empty optional, which callers can tell from a
        // present attribute with an empty value.
        if (!*attribute) return std::optional<std::string>();
        const auto& [key, raw] = **attribute;
        if (local_name(key) != name) continue;
        if (ns != XmlNamespace::Any && namespace_kind(reader.resolve_attribute(key)) != ns) continue;
        auto value = base::xml::normalize_attribute_value(raw, tag.start);
        if (!value) return std::unexpected(reader_error(value.error(), part));
        // The search stops at the first match, so attributes after it are not read here.
        return std::optional<std::string>(std::move(*value));
    }
}

DocxResult<std::string> decode_xml_reference(std::string_view reference, std::string_view part,
                                             std::uint64_t position) {
    auto decoded = base::xml::decode_reference(reference, position);
    if (!decoded) return std::unexpected(reader_error(decoded.error(), part));
    return std::move(*decoded);
}

DocxResult<void> XmlPartCheck::check_size(std::string_view bytes) const {
    // A part of exactly the limit passes.
    if (bytes.size() > limits_.max_xml_part_bytes)
        return std::unexpected(DocxPackageError::limit(std::string(part_), limits_.max_xml_part_bytes, bytes.size()));
    return {};
}

DocxPackageError XmlPartCheck::failure() const {
    // A refused DOCTYPE leaves an end offset above 0, while a depth refusal stores 0. That one
    // field selects the error, so this is meaningful only after accept has returned false.
    if (doctype_end_ > 0) return DocxPackageError::xml(std::string(part_), doctype_end_, std::string(kDoctypeRefused));
    // The depth was raised before it was compared, so with a limit of 100 the error reports 101.
    return DocxPackageError::limit("XML depth in " + std::string(part_), limits_.max_xml_depth, depth_);
}

DocxResult<void> check_xml_part(std::string_view bytes, std::string_view part, const DocxLimits& limits) {
    XmlPartCheck check(part, limits);
    RETURN_IF_ERROR(check.check_size(bytes));
    XmlReader reader(bytes);
    while (true) {
        auto event = reader.next();
        if (!event) return std::unexpected(reader_error(event.error(), part));
        // The check sees each event before the End test, and its refusal ends the pass at once.
        if (!check.accept(reader, *event)) return std::unexpected(check.failure());
        if (event->kind == EventKind::End) return {};
    }
}

}  // namespace kevrano::docx
