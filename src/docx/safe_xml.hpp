#pragma once
// The XML rules of every Word part: namespace classes (Transitional and Strict alike),
// attribute lookup, reference decoding and the pre-scan every XML part passes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/xml/xml_reader.hpp"
#include "docx/package/records.hpp"

namespace kevrano::docx {

using base::xml::Event;
using base::xml::EventKind;
using base::xml::XmlReader;

enum class XmlNamespace : std::uint8_t {
    WordprocessingMl = 0,
    OfficeMath = 1,
    DrawingMl = 2,
    VmlOffice = 3,
    OfficeDocumentRelationships = 4,
    ContentTypes = 5,
    PackageRelationships = 6,
    Other = 7,
    Unbound = 8,
    Any = 255,  // attribute lookups in any namespace
};

XmlNamespace namespace_kind(const base::xml::NameResolution& resolution);
XmlNamespace element_namespace(const XmlReader& reader, const Event& tag);
using base::xml::local_name;

// Whether a tag is the element `name` of the namespace class `ns`.
bool is_element(const XmlReader& reader, const Event& tag, XmlNamespace ns, std::string_view name);

// The normalised value of the first attribute with that local name and namespace class.
DocxResult<std::optional<std::string>> find_attribute(const XmlReader& reader, const Event& tag, std::string_view name,
                                                      XmlNamespace ns, std::string_view part);

DocxResult<std::string> decode_xml_reference(std::string_view reference, std::string_view part, std::uint64_t position);

// The XML form of a reader failure, at the reader's error position.
DocxPackageError reader_error(const base::xml::XmlError& error, std::string_view part);

// Size, no DOCTYPE, element depth.
DocxResult<void> check_xml_part(std::string_view bytes, std::string_view part, const DocxLimits& limits);
inline DocxResult<void> check_xml_part(ByteView bytes, std::string_view part, const DocxLimits& limits) {
    return check_xml_part(base::as_text(bytes), part, limits);
}

inline constexpr std::string_view kDoctypeRefused = "DOCTYPE declarations are not allowed";

}  // namespace kevrano::docx
