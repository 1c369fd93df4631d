/*
 * Turns the embedded OLE objects of a Word package into LaTeX, by a strict path and by a lenient
 * one for the Word import. Both check the import policy, then read_package_objects takes the
 * census of the body, the embedded part names and the OLE relationships, and convert_occurrences
 * opens the parts. The strict path runs check_pairing in between and refuses a package with
 * anything left over, whereas the import runs sort_out and reports what it leaves out. Conversion
 * relies on read_package_objects having matched every occurrence to a relationship.
 */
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

// The paragraph index counts from 0 and the message from 1, so index 2 reads "paragraph 3".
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
    // Only an XML-kind error that names kMathTypePart is rewritten; a limit or an error about
    // another part goes back unchanged, with its own code.
    const auto* xml = error.as<DocxPackageError::Xml>();
    if (xml == nullptr || xml->part_name != kMathTypePart) return error;
    // The choice of code rests on the opening words of the message. If the reader words that
    // refusal differently, the equation is reported as unreadable instead of newer.
    const bool newer = xml->message.starts_with("unsupported MTEF record type");
    return refusal_at(newer ? kMathTypeEquationNewer : kMathTypeEquationUnreadable, occurrence, xml->message);
}

}  // namespace

DocxResult<MtefEquation> read_equation_native(ByteView part) {
    const std::string limit = std::to_string(kMaxMathTypeObjectBytes);
    // The whole object is measured before the compound file is parsed, so an oversized part costs
    // no parsing.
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
    // subspan(28) below needs at least 28 bytes, since a larger offset than the size is undefined.
    // A stream of exactly 28 bytes passes and hands the converter an empty view.
    if (stream->size() < 28)
        return std::unexpected(mathtype_error("Equation Native is shorter than its 28-byte header"));
    // The view borrows from the local stream, which lives until the conversion has returned; the
    // equation owns its strings and keeps no view of it.
    return convert_mtef_equation(ByteView(*stream).subspan(28));
}

// Maps the Id of each OLE relationship to its resolved part name. Relationships of other types are
// skipped, but only after their Id has been checked.
DocxResult<std::map<std::string, std::string>> parse_ole_relationships(std::string_view bytes,
                                                                       const DocxLimits& limits) {
    std::map<std::string, std::string> map;
    std::set<std::string> seen;
    RETURN_IF_ERROR(
        for_each_relationship(bytes, limits, [&](const RelationshipAttribute& attribute) -> DocxResult<void> {
            ASSIGN_OR_RETURN(auto id, attribute("Id"));
            if (!id) return std::unexpected(mathtype_error("Relationship is missing Id"));
            RETURN_IF_ERROR(check_relationship_id(*id));
            // The set holds the Ids of all types, not just OLE ones: an image and an OLE object
            // that both claim rId5 refuse the part, although the map would have seen rId5 once.
            if (!seen.insert(*id).second) return std::unexpected(mathtype_error("duplicate relationship Id " + *id));
            ASSIGN_OR_RETURN(auto type, attribute("Type"));
            if (!type) return std::unexpected(mathtype_error("Relationship is missing Type"));
            // Only the end of the type is compared, without regard to ASCII case, so the
            // Transitional and the Strict relationship namespaces both match.
            if (!ascii_lowercase_copy(*type).ends_with("/oleobject")) return {};
            ASSIGN_OR_RETURN(auto target, attribute("Target"));
            if (!target) return std::unexpected(mathtype_error("OLE relationship is missing Target"));
            ASSIGN_OR_RETURN(auto mode, attribute("TargetMode"));
            // A missing TargetMode means internal, the default of the packaging standard.
            if (mode && ascii_lowercase_copy(*mode) != "internal")
                return std::unexpected(mathtype_error("external MathType relationship targets are not allowed"));
            ResolvedTarget resolved = resolve_relationship_target(*target, "embeddings");
            switch (resolved.place) {
                case TargetPlace::unsafe:
                    return std::unexpected(mathtype_error("MathType relationship target is unsafe"));
                case TargetPlace::outside:
                    return std::unexpected(mathtype_error("MathType relationship must stay under word/embeddings"));
                case TargetPlace::inside:
                    break;
            }
            // The Id is new to the map here, because duplicates were refused above. Two Ids may
            // still name the same part; convert_occurrences then converts it once.
            map.emplace(*id, std::move(resolved.part_name));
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

// A relationship or part that the body does not use as an equation, named for the refusal.
DocxPackageError unpaired(std::string_view code, std::string message) {
    return DocxPackageError::rejected({DocxDiagnostic::error(code, std::string(kMathTypePart), std::move(message))});
}

std::string paragraph_text(std::uint64_t index) { return " in paragraph " + std::to_string(index + 1); }

// Why an OLE relationship has no equation of the body: where its object stands, or nowhere.
DocxPackageError relationship_refusal(const std::string& id, const std::vector<SetAsideObject>& set_aside) {
    // The first set-aside object with this Id decides the code and the paragraph, even if later
    // objects share the Id.
    for (const auto& object : set_aside) {
        if (object.relationship_id != id) continue;
        const std::string where = paragraph_text(object.paragraph_index);
        switch (object.place) {
            case ObjectPlace::InFormula:
                return unpaired(kMathTypeInFormula, "OLE object " + id + where + " stands inside an Office Math formula");
            case ObjectPlace::InTextBox:
                return unpaired(kMathTypeInTextBox, "OLE object " + id + where + " stands in a text box");
            case ObjectPlace::Removed:
            case ObjectPlace::NotEquation:
            case ObjectPlace::Linked:
                return unpaired(kMathTypeInRevision,
                                "OLE object " + id + where + " stands in a tracked deletion, move or field code");
        }
    }
    return unpaired(kOleRelationshipUnused, "OLE relationship " + id + " is used by no object of the body");
}

// Once read_package_objects has returned it, each occurrence has its Id in the map. The embedded
// set keeps entry names as the archive spells them, and check_pairing compares them exactly.
struct PackageObjects {
    ValidatedArchive archive;
    OleObjectCensus census;
    std::map<std::string, std::string> map;
    std::set<std::string> embedded;
};

DocxResult<PackageObjects> read_package_objects(std::unique_ptr<base::zip::ZipSource> source,
                                                const DocxLimits& limits, ObjectPolicy policy) {
    // The size is refused before the archive is opened, so no entry of an oversized package is
    // looked at.
    if (source->size() > limits.max_archive_bytes)
        return std::unexpected(DocxPackageError::limit("DOCX archive", limits.max_archive_bytes, source->size()));
    ASSIGN_OR_RETURN(auto archive, open_validated_archive(std::move(source), limits));
    ASSIGN_OR_RETURN(const Bytes xml, read_docx_part(archive.reader, kDocumentPart, limits.max_xml_part_bytes));
    ASSIGN_OR_RETURN(auto census, take_ole_census(base::as_text(xml), limits, policy));
    std::set<std::string> embedded;
    for (const auto& entry : archive.package.entries)
        if (!entry.is_directory && ascii_lowercase_copy(entry.name).starts_with("word/embeddings/"))
            embedded.insert(entry.name);
    // The archive is moved in here, so the embedded names had to be gathered first, and later
    // reads must go through objects.archive.
    PackageObjects objects{std::move(archive), std::move(census), {}, std::move(embedded)};
    auto rels = read_docx_part(objects.archive.reader, kDocumentRelationshipsPart, limits.max_xml_part_bytes);
    if (!rels) {
        // A package needs no relationships part when it embeds nothing.
        if (objects.census.occurrences.empty() && objects.embedded.empty()) return objects;
        return std::unexpected(mathtype_error("MathType objects require word/_rels/document.xml.rels"));
    }
    ASSIGN_OR_RETURN(objects.map, parse_ole_relationships(base::as_text(*rels), limits));
    // convert_occurrences looks Ids up with at(), which throws on a missing key; this check is
    // what rules that out on both paths.
    for (const auto& o : objects.census.occurrences)
        if (!objects.map.contains(o.relationship_id))
            return std::unexpected(
                mathtype_error("every embedded OLE relationship must be a visible MathType equation occurrence"));
    return objects;
}

// Each relationship and each embedded part belongs to an equation of the body.
DocxResult<void> check_pairing(const PackageObjects& objects) {
    // The occurrences are already known to have relationships, so what remains is the other
    // direction, then the parts. With rId7 pointing to oleObject1.bin and an oleObject2.bin that
    // no relationship names, the last loop refuses the second part. Unused relationships go first,
    // as their refusal can name the paragraph of the object.
    std::set<std::string> used, parts;
    for (const auto& o : objects.census.occurrences) used.insert(o.relationship_id);
    for (const auto& [id, part] : objects.map) {
        if (!used.contains(id)) return std::unexpected(relationship_refusal(id, objects.census.set_aside));
        parts.insert(part);
    }
    for (const auto& part : parts)
        if (!objects.embedded.contains(part))
            return std::unexpected(
                mathtype_error("every embedded object part must be referenced by a MathType equation"));
    for (const auto& part : objects.embedded)
        if (!parts.contains(part))
            return std::unexpected(
                unpaired(kEmbeddedPartUnused, "embedded part " + part + " belongs to no MathType equation"));
    return {};
}

// Equations come out in the order of the occurrences. The first one that fails ends the whole
// conversion, for the import as well.
DocxResult<std::vector<MathTypeEquation>> convert_occurrences(PackageObjects& objects) {
    std::vector<MathTypeEquation> equations;
    std::map<std::string, MtefEquation> cache;
    std::uint64_t total = 0;
    for (const auto& occurrence : objects.census.occurrences) {
        const std::string& part = objects.map.at(occurrence.relationship_id);
        auto cached = cache.find(part);
        if (cached == cache.end()) {
            auto bytes = read_docx_part(objects.archive.reader, part, kMaxMathTypeObjectBytes);
            if (!bytes) {
                // A limit error is restated with the part name and this cap; any other read
                // failure becomes one message that names the relationship.
                if (const auto* limit = bytes.error().as<DocxPackageError::LimitExceeded>())
                    return std::unexpected(DocxPackageError::limit(part, kMaxMathTypeObjectBytes, limit->actual));
                return std::unexpected(mathtype_error("MathType relationship " + occurrence.relationship_id +
                                                      " points to a missing or unreadable object"));
            }
            // Only a cache miss adds to the total, so a part shown ten times counts once.
            // Thirty-two distinct parts of the full 1048576 bytes make exactly 33554432 and still
            // pass; one more byte is refused.
            total += bytes->size();
            if (total > kMaxMathTypeTotalBytes)
                return std::unexpected(
                    DocxPackageError::limit("DOCX MathType object bytes", kMaxMathTypeTotalBytes, total));
            auto equation = read_equation_native(*bytes);
            if (!equation) return std::unexpected(placed_refusal(std::move(equation.error()), occurrence));
            // The conversion can succeed and still list constructs it did not know. Such LaTeX
            // would be incomplete, so it is refused rather than returned.
            if (!equation->unsupported_constructs.empty()) {
                std::string list;
                for (const auto& c : equation->unsupported_constructs) list += (list.empty() ? "" : ", ") + c;
                return std::unexpected(refusal_at(kMathTypeEquationNewer, occurrence,
                                                  "contains unsupported constructs: " + list));
            }
            cached = cache.emplace(part, *std::move(equation)).first;
        }
        // The LaTeX and product version come from the shared part, the position from this
        // occurrence.
        equations.push_back(MathTypeEquation{occurrence.relationship_id, cached->second.latex,
                                             occurrence.paragraph_index, occurrence.text_char_offset,
                                             cached->second.product_version, cached->second.product_subversion});
    }
    return equations;
}

// Pairing is settled before any embedded object is opened, so a package with leftovers is refused
// without converting an equation.
DocxResult<std::vector<MathTypeEquation>> extract_equations(std::unique_ptr<base::zip::ZipSource> source,
                                                            const DocxLimits& limits) {
    ASSIGN_OR_RETURN(auto objects, read_package_objects(std::move(source), limits, ObjectPolicy::EquationsOnly));
    RETURN_IF_ERROR(check_pairing(objects));
    return convert_occurrences(objects);
}

// What the import leaves out of the census, and the relationships nothing uses.
void sort_out(const PackageObjects& objects, MathTypeContent& content) {
    // Set-aside objects count as users of their relationships too, so a deleted object's
    // relationship is not also reported as unused.
    std::set<std::string> used, in_text_boxes;
    for (const auto& o : objects.census.occurrences) used.insert(o.relationship_id);
    for (const auto& object : objects.census.set_aside) {
        if (!object.relationship_id.empty()) used.insert(object.relationship_id);
        switch (object.place) {
            case ObjectPlace::InTextBox:
                // The set counts relationships, not objects: two text box equations that share
                // rId4 add one. An object with another ProgID is not counted.
                if (ascii_lowercase_copy(object.prog_id).starts_with("equation."))
                    in_text_boxes.insert(object.relationship_id);
                break;
            // A removed object gets no mark and no entry in left_out.
            case ObjectPlace::Removed:
                break;
            case ObjectPlace::InFormula:
            case ObjectPlace::NotEquation:
            case ObjectPlace::Linked:
                content.left_out.push_back(object);
                break;
        }
    }
    content.equations_in_text_boxes = in_text_boxes.size();
    // The map is sorted by Id as text, so rId10 is listed before rId2.
    for (const auto& [id, part] : objects.map)
        if (!used.contains(id)) content.unused_relationships.push_back(id);
}

}  // namespace

DocxResult<std::vector<MathTypeEquation>> extract_mathtype_equations(ByteView package_bytes, const DocxLimits& limits) {
    RETURN_IF_ERROR(check_import_policy(limits));
    return extract_equations(base::zip::span_source(package_bytes), limits);
}

// No check_pairing here: leftovers are reported in the content instead of refusing the package. An
// equation of the body that cannot be read still refuses it.
DocxResult<MathTypeContent> extract_word_import_equations(ByteView package_bytes, const DocxLimits& limits) {
    RETURN_IF_ERROR(check_import_policy(limits));
    ASSIGN_OR_RETURN(auto objects, read_package_objects(base::zip::span_source(package_bytes), limits,
                                                        ObjectPolicy::LeaveOthersOut));
    MathTypeContent content;
    sort_out(objects, content);
    ASSIGN_OR_RETURN(content.equations, convert_occurrences(objects));
    return content;
}

DocxResult<std::vector<MathTypeEquation>> extract_mathtype_equations(platform::Descriptor file,
                                                                     const DocxLimits& limits) {
    // The policy is checked before the descriptor is handed on, so a refused request never reads
    // the file.
    RETURN_IF_ERROR(check_import_policy(limits));
    ASSIGN_OR_RETURN(auto source, package_file_source(std::move(file)));
    return extract_equations(std::move(source), limits);
}

}  // namespace kevrano::docx
