#include "docx/mathtype/equations.hpp"

#include <limits>
#include <set>

#include "base/compound_file.hpp"
#include "base/unicode_text.hpp"
#include "docx/document.hpp"
#include "docx/package/part_reading.hpp"
#include "docx/package/part_rules.hpp"
#include "docx/package/validation.hpp"
#include "docx/relationships.hpp"
#include "docx/safe_xml.hpp"

namespace kevrano::docx {
namespace {

// An object that is no MathType equation: its own code, for the page to say what it is.
DocxPackageError object_refused(std::string_view code, std::string message) {
    return DocxPackageError::rejected({DocxDiagnostic::error(code, std::string(kDocumentPart), std::move(message))});
}

void grow(std::uint64_t& n, std::uint64_t by = 1) {
    n = n > std::numeric_limits<std::uint64_t>::max() - by ? std::numeric_limits<std::uint64_t>::max() : n + by;
}
void dec(std::uint64_t& n) {
    if (n > 0) --n;
}

class OccurrenceScan {
public:
    OccurrenceScan(std::string_view xml, const DocxLimits& limits) : xml_(xml), limits_(limits), reader_(xml) {}

    // One pass that also applies check_xml_part to the part.
    DocxResult<std::vector<MathTypeOccurrence>> run() {
        RETURN_IF_ERROR(checked_pass(reader_, xml_, kDocumentPart, limits_, [&](const Event& e) { return step(e); }));
        if (paragraph_ || text_box_ > 0) return std::unexpected(fault("unterminated w:p element"));
        return std::move(found_);
    }

private:
    DocxResult<void> step(const Event& e) {
        switch (e.kind) {
            case EventKind::StartTag:
                return start(e);
            case EventKind::EmptyTag:
                return empty(e);
            case EventKind::EndTag:
                return end(e);
            case EventKind::Text:
            case EventKind::CData:
                if (paragraph_ && visible()) {
                    auto text = base::xml::decode_text(e.content, e.start);
                    if (!text) return std::unexpected(reader_error(text.error(), kDocumentPart));
                    grow(offset_, scalar_count(*text));
                }
                return {};
            case EventKind::Reference:
                if (visible()) {
                    RETURN_IF_ERROR(decode_xml_reference(e.name, kDocumentPart, reader_.offset()));
                    if (paragraph_) grow(offset_);
                }
                return {};
            default:
                return {};
        }
    }
    bool visible() const { return math_ == 0 && text_box_ == 0 && t_ > 0 && removed_ == 0 && field_ == 0; }
    bool countable() const { return paragraph_ && removed_ == 0 && field_ == 0; }
    DocxPackageError fault(std::string message) const {
        return DocxPackageError::xml(std::string(kDocumentPart), reader_.offset(), std::move(message));
    }

    DocxResult<void> ole_object(const Event& e) {
        if (removed_ > 0 || field_ > 0) return {};
        auto attribute = [&](std::string_view name, XmlNamespace ns) {
            return find_attribute(reader_, e, name, ns, kDocumentPart);
        };
        ASSIGN_OR_RETURN(auto type, attribute("Type", XmlNamespace::Any));
        ASSIGN_OR_RETURN(auto prog_id, attribute("ProgID", XmlNamespace::Any));
        if (!type || ascii_lowercase_copy(*type) != "embed")
            return std::unexpected(object_refused(kOleObjectLinked, "linked or non-embedded OLE objects are not allowed: " +
                                                                        prog_id.value_or("")));
        if (!ascii_lowercase_copy(prog_id.value_or("")).starts_with("equation."))
            return std::unexpected(object_refused(
                kOleObjectNotEquation, "embedded OLE object " + prog_id.value_or("") + " is not a MathType equation"));
        ASSIGN_OR_RETURN(auto id, attribute("id", XmlNamespace::OfficeDocumentRelationships));
        if (!id) return std::unexpected(mathtype_error("MathType OLEObject is missing r:id"));
        RETURN_IF_ERROR(check_relationship_id(*id));
        if (!paragraph_) return std::unexpected(mathtype_error("MathType OLEObject occurs outside a Word paragraph"));
        if (found_.size() >= kMaxMathTypeOccurrences)
            return std::unexpected(DocxPackageError::limit("DOCX MathType occurrences", kMaxMathTypeOccurrences,
                                                           kMaxMathTypeOccurrences + 1));
        found_.push_back(MathTypeOccurrence{std::move(*id), paragraphs_, offset_});
        grow(offset_);
        return {};
    }

    DocxResult<void> start(const Event& e) {
        const XmlNamespace ns = element_namespace(reader_, e);
        const auto name = local_name(e.name);
        const bool w = ns == XmlNamespace::WordprocessingMl;
        if (w && name == "txbxContent") {
            ++text_box_;
            return {};
        }
        if (text_box_ > 0) return {};
        if (math_ > 0) {
            ++math_;
            return {};
        }
        if (w && name == "t")
            ++t_;
        else if (w && name == "p") {
            if (paragraph_) return std::unexpected(fault("nested w:p elements outside text boxes are not supported"));
            paragraph_ = true;
            offset_ = 0;
        } else if (w && (name == "del" || name == "moveFrom"))
            ++removed_;
        else if (w && name == "instrText")
            ++field_;
        else if (w && name == "tabs")
            ++tabs_;
        else if (ns == XmlNamespace::OfficeMath && (name == "oMath" || name == "oMathPara")) {
            math_ = 1;
            if (countable()) grow(offset_);
        } else if (ns == XmlNamespace::VmlOffice && name == "OLEObject") {
            return ole_object(e);
        }
        return {};
    }

    DocxResult<void> empty(const Event& e) {
        if (text_box_ > 0 || math_ > 0) return {};
        const XmlNamespace ns = element_namespace(reader_, e);
        const auto name = local_name(e.name);
        const bool w = ns == XmlNamespace::WordprocessingMl;
        if (w && name == "p") {
            if (paragraph_) return std::unexpected(fault("nested w:p elements outside text boxes are not supported"));
            grow(paragraphs_);
        } else if ((w && (name == "br" || name == "cr" || name == "softHyphen" || name == "noBreakHyphen" ||
                          (name == "tab" && tabs_ == 0))) ||
                   (ns == XmlNamespace::OfficeMath && (name == "oMath" || name == "oMathPara"))) {
            if (countable()) grow(offset_);
        } else if (ns == XmlNamespace::VmlOffice && name == "OLEObject") {
            return ole_object(e);
        }
        return {};
    }

    DocxResult<void> end(const Event& e) {
        if (math_ > 0) {
            --math_;
            return {};
        }
        const XmlNamespace ns = element_namespace(reader_, e);
        const auto name = local_name(e.name);
        const bool w = ns == XmlNamespace::WordprocessingMl;
        if (text_box_ > 0) {
            if (w && name == "txbxContent") --text_box_;
            return {};
        }
        if (!w) return {};
        if (name == "t")
            dec(t_);
        else if (name == "p") {
            if (!paragraph_) return std::unexpected(fault("w:p closing tag has no matching opening tag"));
            paragraph_ = false;
            grow(paragraphs_);
        } else if (name == "del" || name == "moveFrom")
            dec(removed_);
        else if (name == "instrText")
            dec(field_);
        else if (name == "tabs")
            dec(tabs_);
        return {};
    }

    std::string_view xml_;
    const DocxLimits& limits_;
    XmlReader reader_;
    std::vector<MathTypeOccurrence> found_;
    bool paragraph_ = false;
    std::uint64_t offset_ = 0, paragraphs_ = 0, t_ = 0, removed_ = 0, field_ = 0, tabs_ = 0, math_ = 0, text_box_ = 0;
};

}  // namespace

DocxResult<void> check_relationship_id(std::string_view id) {
    if (!plain_text(id, 1024, 256)) return std::unexpected(mathtype_error("MathType relationship Id is invalid"));
    return {};
}

DocxResult<std::vector<MathTypeOccurrence>> scan_mathtype_occurrences(std::string_view document_xml,
                                                                      const DocxLimits& limits) {
    return OccurrenceScan(document_xml, limits).run();
}

namespace {

DocxPackageError refusal_at(std::string_view code, const MathTypeOccurrence& occurrence, const std::string& what) {
    return DocxPackageError::rejected({DocxDiagnostic::error(
        code, std::string(kMathTypePart),
        "MathType equation " + occurrence.relationship_id + " in paragraph " +
            std::to_string(occurrence.paragraph_index + 1) + ": " + what)});
}

// A reading failure of one equation, with the paragraph it stands in. Records of a type no
// published MathType defines (and that carry no length to skip them by) come from a later
// version; every other failure means the bytes do not hold together.
DocxPackageError placed_refusal(DocxPackageError error, const MathTypeOccurrence& occurrence) {
    const auto* xml = error.as<DocxPackageError::Xml>();
    if (xml == nullptr || xml->part_name != kMathTypePart) return error;
    const bool newer = xml->message.starts_with("unsupported MTEF record type");
    return refusal_at(newer ? kMathTypeEquationNewer : kMathTypeEquationUnreadable, occurrence, xml->message);
}

}  // namespace

DocxResult<MtefEquation> read_equation_native(ByteView part) {
    const std::string limit = std::to_string(kMaxMathTypeObjectBytes);
    if (part.size() > kMaxMathTypeObjectBytes)
        return std::unexpected(
            mathtype_error("MathType OLE object is larger than the " + limit + " byte safety limit"));
    auto file = base::CompoundFile::open(part);
    if (!file) return std::unexpected(mathtype_error("invalid OLE compound file: " + file.error().message));
    if (!file->is_stream("/Equation Native"))
        return std::unexpected(mathtype_error("MathType OLE object does not contain an Equation Native stream"));
    auto stream = file->read_stream("/Equation Native", kMaxMathTypeObjectBytes);
    if (!stream) return std::unexpected(mathtype_error("cannot read Equation Native: " + stream.error().message));
    if (stream->size() > kMaxMathTypeObjectBytes)
        return std::unexpected(mathtype_error("Equation Native is larger than the " + limit + " byte safety limit"));
    if (stream->size() < 28)
        return std::unexpected(mathtype_error("Equation Native is shorter than its 28-byte header"));
    return convert_mtef_equation(ByteView(*stream).subspan(28));
}

DocxResult<std::map<std::string, std::string>> parse_ole_relationships(std::string_view bytes,
                                                                       const DocxLimits& limits) {
    std::map<std::string, std::string> map;
    std::set<std::string> seen;
    RETURN_IF_ERROR(
        for_each_relationship(bytes, limits, [&](const RelationshipAttribute& attribute) -> DocxResult<void> {
            ASSIGN_OR_RETURN(auto id, attribute("Id"));
            if (!id) return std::unexpected(mathtype_error("Relationship is missing Id"));
            RETURN_IF_ERROR(check_relationship_id(*id));
            if (!seen.insert(*id).second) return std::unexpected(mathtype_error("duplicate relationship Id " + *id));
            ASSIGN_OR_RETURN(auto type, attribute("Type"));
            if (!type) return std::unexpected(mathtype_error("Relationship is missing Type"));
            if (!ascii_lowercase_copy(*type).ends_with("/oleobject")) return {};
            ASSIGN_OR_RETURN(auto target, attribute("Target"));
            if (!target) return std::unexpected(mathtype_error("OLE relationship is missing Target"));
            ASSIGN_OR_RETURN(auto mode, attribute("TargetMode"));
            if (mode && ascii_lowercase_copy(*mode) != "internal")
                return std::unexpected(mathtype_error("external MathType relationship targets are not allowed"));
            switch (relationship_target_place(*target, "embeddings")) {
                case TargetPlace::unsafe:
                    return std::unexpected(mathtype_error("MathType relationship target is unsafe"));
                case TargetPlace::outside:
                    return std::unexpected(mathtype_error("MathType relationship must stay under word/embeddings"));
                case TargetPlace::inside:
                    break;
            }
            map.emplace(*id, "word/" + *target);
            return {};
        }));
    return map;
}

namespace {

DocxResult<void> check_import_policy(const DocxLimits& limits) {
    if (!limits.allow_embedded_objects)
        return std::unexpected(
            mathtype_error("MathType extraction was requested without the Word-import safety policy"));
    return {};
}

DocxResult<std::vector<MathTypeEquation>> extract_equations(std::unique_ptr<base::zip::ZipSource> source,
                                                            const DocxLimits& limits) {
    if (source->size() > limits.max_archive_bytes)
        return std::unexpected(DocxPackageError::limit("DOCX archive", limits.max_archive_bytes, source->size()));
    ASSIGN_OR_RETURN(auto archive, open_validated_archive(std::move(source), limits));
    ASSIGN_OR_RETURN(const Bytes xml, read_docx_part(archive.reader, kDocumentPart, limits.max_xml_part_bytes));
    ASSIGN_OR_RETURN(const auto occurrences, scan_mathtype_occurrences(base::as_text(xml), limits));
    std::set<std::string> embedded;
    for (const auto& entry : archive.package.entries)
        if (!entry.is_directory && ascii_lowercase_copy(entry.name).starts_with("word/embeddings/"))
            embedded.insert(entry.name);
    auto rels = read_docx_part(archive.reader, kDocumentRelationshipsPart, limits.max_xml_part_bytes);
    if (!rels) {
        // A package needs no relationships part when it embeds nothing.
        if (occurrences.empty() && embedded.empty()) return std::vector<MathTypeEquation>{};
        return std::unexpected(mathtype_error("MathType objects require word/_rels/document.xml.rels"));
    }
    ASSIGN_OR_RETURN(const auto map, parse_ole_relationships(base::as_text(*rels), limits));
    std::set<std::string> occurrence_ids, map_ids, map_parts;
    for (const auto& o : occurrences) occurrence_ids.insert(o.relationship_id);
    for (const auto& [id, part] : map) {
        map_ids.insert(id);
        map_parts.insert(part);
    }
    if (occurrence_ids != map_ids)
        return std::unexpected(
            mathtype_error("every embedded OLE relationship must be a visible MathType equation occurrence"));
    if (embedded != map_parts)
        return std::unexpected(mathtype_error("every embedded object part must be referenced by a MathType equation"));
    std::vector<MathTypeEquation> equations;
    std::map<std::string, MtefEquation> cache;
    std::uint64_t total = 0;
    for (const auto& occurrence : occurrences) {
        const std::string& part = map.at(occurrence.relationship_id);
        auto cached = cache.find(part);
        if (cached == cache.end()) {
            auto bytes = read_docx_part(archive.reader, part, kMaxMathTypeObjectBytes);
            if (!bytes) {
                if (const auto* limit = bytes.error().as<DocxPackageError::LimitExceeded>())
                    return std::unexpected(DocxPackageError::limit(part, kMaxMathTypeObjectBytes, limit->actual));
                return std::unexpected(mathtype_error("MathType relationship " + occurrence.relationship_id +
                                                      " points to a missing or unreadable object"));
            }
            total += bytes->size();
            if (total > kMaxMathTypeTotalBytes)
                return std::unexpected(
                    DocxPackageError::limit("DOCX MathType object bytes", kMaxMathTypeTotalBytes, total));
            auto equation = read_equation_native(*bytes);
            if (!equation) return std::unexpected(placed_refusal(std::move(equation.error()), occurrence));
            if (!equation->unsupported_constructs.empty()) {
                std::string list;
                for (const auto& c : equation->unsupported_constructs) list += (list.empty() ? "" : ", ") + c;
                return std::unexpected(refusal_at(kMathTypeEquationNewer, occurrence,
                                                  "contains unsupported constructs: " + list));
            }
            cached = cache.emplace(part, *std::move(equation)).first;
        }
        equations.push_back(MathTypeEquation{occurrence.relationship_id, cached->second.latex,
                                             occurrence.paragraph_index, occurrence.text_char_offset,
                                             cached->second.product_version, cached->second.product_subversion});
    }
    return equations;
}

}  // namespace

DocxResult<std::vector<MathTypeEquation>> extract_mathtype_equations(ByteView package_bytes, const DocxLimits& limits) {
    RETURN_IF_ERROR(check_import_policy(limits));
    return extract_equations(base::zip::span_source(package_bytes), limits);
}

DocxResult<std::vector<MathTypeEquation>> extract_mathtype_equations(platform::Descriptor file,
                                                                     const DocxLimits& limits) {
    RETURN_IF_ERROR(check_import_policy(limits));
    ASSIGN_OR_RETURN(auto source, package_file_source(std::move(file)));
    return extract_equations(std::move(source), limits);
}

}  // namespace kevrano::docx
