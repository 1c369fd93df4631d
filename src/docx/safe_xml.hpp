#pragma once
// The XML rules of every Word part: namespace classes (Transitional and Strict alike),
// attribute lookup, reference decoding and the pre-scan every XML part passes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The same rules one event at a time, for passes that look at the part while checking it. Give
// every event in order; after a refusal, failure() is the error check_xml_part would return.
class XmlPartCheck {
public:
    XmlPartCheck(std::string_view part, const DocxLimits& limits) : part_(part), limits_(limits) {}
    DocxResult<void> check_size(std::string_view bytes) const;
    bool accept(const XmlReader& reader, const Event& event) {
        if (event.kind == EventKind::StartTag) return ++depth_ <= limits_.max_xml_depth || refuse(0);
        if (event.kind == EventKind::EndTag) {
            if (depth_ > 0) --depth_;
        } else if (event.kind == EventKind::Doctype) {
            return refuse(reader.offset());
        }
        return true;
    }
    DocxPackageError failure() const;

private:
    bool refuse(std::uint64_t doctype_end) {
        doctype_end_ = doctype_end;
        return false;
    }
    std::string_view part_;
    const DocxLimits& limits_;
    std::uint64_t depth_ = 0;
    std::uint64_t doctype_end_ = 0;  // where a refused DOCTYPE ends; 0 for the depth limit
};
inline DocxResult<void> check_xml_part(ByteView bytes, std::string_view part, const DocxLimits& limits) {
    return check_xml_part(base::as_text(bytes), part, limits);
}

// One pass over a part that applies check_xml_part on the way: `on_event` sees the events before
// End until it fails. A refusal of the check (or of the reader) comes first wherever it occurs,
// and takes back what `on_event` added to `findings`; then the first failure of `on_event`.
// Otherwise the pass ends at End with the reader there.
template <class OnEvent>
DocxResult<void> checked_pass(XmlReader& reader, std::string_view bytes, std::string_view part,
                              const DocxLimits& limits, OnEvent&& on_event,
                              std::vector<DocxDiagnostic>* findings = nullptr) {
    XmlPartCheck check(part, limits);
    if (auto sized = check.check_size(bytes); !sized) return sized;
    const std::size_t kept = findings ? findings->size() : 0;
    auto refuse = [&](DocxPackageError error) -> DocxResult<void> {
        if (findings) findings->erase(findings->begin() + static_cast<std::ptrdiff_t>(kept), findings->end());
        return std::unexpected(std::move(error));
    };
    std::optional<DocxPackageError> found;
    while (true) {
        auto event = reader.next();
        if (!event) return refuse(reader_error(event.error(), part));
        if (!check.accept(reader, *event)) return refuse(check.failure());
        if (event->kind == EventKind::End) {
            if (found) return std::unexpected(std::move(*found));
            return {};
        }
        if (found) continue;
        if (auto step = on_event(*event); !step) found = std::move(step.error());
    }
}

inline constexpr std::string_view kDoctypeRefused = "DOCTYPE declarations are not allowed";

}  // namespace kevrano::docx
