// The OLE objects of word/document.xml, each placed by its paragraph and the visible characters
// before it.
#include <limits>

#include "base/unicode_text.hpp"
#include "docx/document.hpp"
#include "docx/mathtype/equations.hpp"
#include "docx/package/part_rules.hpp"
#include "docx/relationships.hpp"
#include "docx/safe_xml.hpp"

namespace kevrano::docx {
namespace {

// An object that is no MathType equation: its own code, for the page to say what it is.
DocxPackageError object_refused(std::string_view code, std::string message) {
    return DocxPackageError::rejected({DocxDiagnostic::error(code, std::string(kDocumentPart), std::move(message))});
}

// Adds without wrapping: a sum past the 64-bit maximum stays at the maximum, so a position can
// never jump back to a small number.
void grow(std::uint64_t& n, std::uint64_t by = 1) {
    n = n > std::numeric_limits<std::uint64_t>::max() - by ? std::numeric_limits<std::uint64_t>::max() : n + by;
}
// Stops at zero, since wrapping an unsigned depth would make every later "greater than zero" test
// true.
void dec(std::uint64_t& n) {
    if (n > 0) --n;
}

// The prefix is compared without regard to case, so "Equation.DSMT4" matches. A missing ProgID
// becomes empty text and is no equation.
bool is_equation(const std::optional<std::string>& prog_id) {
    return ascii_lowercase_copy(prog_id.value_or("")).starts_with("equation.");
}

// Event-driven scan that keeps one position: the index of the current paragraph and the characters
// counted in it so far. Depth counters for text, deletions, field code, tab lists, formulas and
// text boxes decide what moves that position. The object keeps a view of the XML and a reference
// to the limits, so both must outlive it. run moves the census out, so each instance is good for
// one pass.
class OccurrenceScan {
public:
    OccurrenceScan(std::string_view xml, const DocxLimits& limits, ObjectPolicy policy)
        : xml_(xml), limits_(limits), policy_(policy), reader_(xml) {}

    // One pass that also applies check_xml_part to the part.
    DocxResult<OleObjectCensus> run() {
        RETURN_IF_ERROR(checked_pass(reader_, xml_, kDocumentPart, limits_, [&](const Event& e) { return step(e); }));
        // The end of input must find the scan outside any paragraph or text box; otherwise the
        // last positions would rest on an unfinished element.
        if (paragraph_ || text_box_ > 0) return std::unexpected(fault("unterminated w:p element"));
        return std::move(census_);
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
                // Text counts by its decoded scalars. References arrive as events of their own, so
                // "a&amp;b" adds 1 + 1 + 1 = 3 characters.
                if (paragraph_ && visible()) {
                    auto text = base::xml::decode_text(e.content, e.start);
                    if (!text) return std::unexpected(reader_error(text.error(), kDocumentPart));
                    grow(offset_, scalar_count(*text));
                }
                return {};
            case EventKind::Reference:
                // A visible reference is decoded even outside a paragraph, so that a malformed one
                // fails the scan; its value is not used, and inside a paragraph it counts as one
                // character.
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
    // For items that stand beside w:t and not inside it, so t_ is not tested. math_ must stay out
    // as well: start sets it to 1 just before asking whether the formula counts. Both callers have
    // already dealt with open text boxes.
    bool countable() const { return paragraph_ && removed_ == 0 && field_ == 0; }
    DocxPackageError fault(std::string message) const {
        return DocxPackageError::xml(std::string(kDocumentPart), reader_.offset(), std::move(message));
    }
    bool is_ole_object(const Event& e) const {
        return local_name(e.name) == "OLEObject" && element_namespace(reader_, e) == XmlNamespace::VmlOffice;
    }
    DocxResult<std::optional<std::string>> attribute(const Event& e, std::string_view name, XmlNamespace ns) const {
        return find_attribute(reader_, e, name, ns, kDocumentPart);
    }

    // An object the body does not show as an equation of its own: noted for the cross-check.
    DocxResult<void> set_aside(const Event& e, ObjectPlace place) {
        if (census_.set_aside.size() >= kMaxMathTypeOccurrences)
            return std::unexpected(
                DocxPackageError::limit("DOCX OLE objects", kMaxMathTypeOccurrences, kMaxMathTypeOccurrences + 1));
        ASSIGN_OR_RETURN(auto id, attribute(e, "id", XmlNamespace::OfficeDocumentRelationships));
        ASSIGN_OR_RETURN(auto prog_id, attribute(e, "ProgID", XmlNamespace::Any));
        // Removal outranks the place passed in: an object in a text box inside deleted content is
        // noted as Removed.
        if (removed_ > 0 || field_ > 0) place = ObjectPlace::Removed;
        // Text box content moves neither counter, so an object in a box is noted at the position
        // in the paragraph around it.
        census_.set_aside.push_back(
            SetAsideObject{id.value_or(""), place, prog_id.value_or(""), paragraphs_, offset_});
        return {};
    }

    DocxResult<void> ole_object(const Event& e) {
        // This comes before the type and ProgID tests, so a deleted linked object is set aside
        // under either policy and does not fail the document.
        if (removed_ > 0 || field_ > 0) return set_aside(e, ObjectPlace::Removed);
        ASSIGN_OR_RETURN(auto type, attribute(e, "Type", XmlNamespace::Any));
        ASSIGN_OR_RETURN(auto prog_id, attribute(e, "ProgID", XmlNamespace::Any));
        const bool leave_out = policy_ == ObjectPolicy::LeaveOthersOut;
        // A missing Type is treated like a link: only an explicit "embed", in any case, goes on.
        if (!type || ascii_lowercase_copy(*type) != "embed") {
            if (leave_out) return set_aside(e, ObjectPlace::Linked);
            return std::unexpected(object_refused(kOleObjectLinked, "linked or non-embedded OLE objects are not allowed: " +
                                                                        prog_id.value_or("")));
        }
        if (!is_equation(prog_id)) {
            if (leave_out) return set_aside(e, ObjectPlace::NotEquation);
            return std::unexpected(object_refused(
                kOleObjectNotEquation, "embedded OLE object " + prog_id.value_or("") + " is not a MathType equation"));
        }
        // From here on the object is an embedded equation, and the policy no longer matters: a
        // missing or invalid id, or a place outside a paragraph, is an error.
        ASSIGN_OR_RETURN(auto id, attribute(e, "id", XmlNamespace::OfficeDocumentRelationships));
        if (!id) return std::unexpected(mathtype_error("MathType OLEObject is missing r:id"));
        RETURN_IF_ERROR(check_relationship_id(*id));
        if (!paragraph_) return std::unexpected(mathtype_error("MathType OLEObject occurs outside a Word paragraph"));
        if (census_.occurrences.size() >= kMaxMathTypeOccurrences)
            return std::unexpected(DocxPackageError::limit("DOCX MathType occurrences", kMaxMathTypeOccurrences,
                                                           kMaxMathTypeOccurrences + 1));
        // The offset is stored before it grows, so it counts what precedes the object, which then
        // takes up one position itself. In "ab", object, "c", object, the offsets are 2 and 4.
        // Objects set aside take up none.
        census_.occurrences.push_back(MathTypeOccurrence{std::move(*id), paragraphs_, offset_});
        grow(offset_);
        return {};
    }

    DocxResult<void> start(const Event& e) {
        const XmlNamespace ns = element_namespace(reader_, e);
        const auto name = local_name(e.name);
        const bool w = ns == XmlNamespace::WordprocessingMl;
        // Tested before anything else, so that a box nested in another raises the depth and the
        // inner end tag does not close the outer box.
        if (w && name == "txbxContent") {
            ++text_box_;
            return {};
        }
        if (text_box_ > 0) return is_ole_object(e) ? set_aside(e, ObjectPlace::InTextBox) : DocxResult<void>{};
        // The depth counts elements of any name, so the end of the formula is found without
        // matching names: oMath makes it 1, a run 2, its text 3, and three end tags bring it back
        // to 0.
        if (math_ > 0) {
            ++math_;
            return is_ole_object(e) ? set_aside(e, ObjectPlace::InFormula) : DocxResult<void>{};
        }
        if (w && name == "t")
            ++t_;
        else if (w && name == "p") {
            // One flag and one offset serve the open paragraph, so a second one inside it would
            // overwrite the outer position.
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
            // The whole formula counts as one character, since its inner text is hidden while
            // math_ is above zero. An oMath inside an oMathPara only deepens the count and is not
            // counted again.
            math_ = 1;
            if (countable()) grow(offset_);
        } else if (ns == XmlNamespace::VmlOffice && name == "OLEObject") {
            return ole_object(e);
        }
        return {};
    }

    DocxResult<void> empty(const Event& e) {
        // An empty tag has no end tag, so it must leave the depth counters alone.
        if (text_box_ > 0 || math_ > 0) {
            if (!is_ole_object(e)) return {};
            return set_aside(e, text_box_ > 0 ? ObjectPlace::InTextBox : ObjectPlace::InFormula);
        }
        const XmlNamespace ns = element_namespace(reader_, e);
        const auto name = local_name(e.name);
        const bool w = ns == XmlNamespace::WordprocessingMl;
        if (w && name == "p") {
            if (paragraph_) return std::unexpected(fault("nested w:p elements outside text boxes are not supported"));
            // An empty paragraph takes an index too; skipping it would shift the index of each
            // paragraph after it.
            grow(paragraphs_);
        } else if ((w && (name == "br" || name == "cr" || name == "softHyphen" || name == "noBreakHyphen" ||
                          (name == "tab" && tabs_ == 0))) ||
                   (ns == XmlNamespace::OfficeMath && (name == "oMath" || name == "oMathPara"))) {
            // Breaks, special hyphens, tabs and empty formulas take one position each. A w:tab
            // inside w:tabs defines a tab stop and is no character, which is why tabs_ must be
            // zero for it.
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
            // The index grows only when the paragraph closes, so while it is open paragraphs_
            // holds its zero-based number.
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
    ObjectPolicy policy_;
    XmlReader reader_;
    OleObjectCensus census_;
    bool paragraph_ = false;
    // offset_ restarts at each opening w:p and paragraphs_ runs through the whole part; the others
    // are depths that return to zero as their elements close.
    std::uint64_t offset_ = 0, paragraphs_ = 0, t_ = 0, removed_ = 0, field_ = 0, tabs_ = 0, math_ = 0, text_box_ = 0;
};

}  // namespace

DocxResult<void> check_relationship_id(std::string_view id) {
    if (!plain_text(id, 1024, 256)) return std::unexpected(mathtype_error("MathType relationship Id is invalid"));
    return {};
}

DocxResult<OleObjectCensus> take_ole_census(std::string_view document_xml, const DocxLimits& limits,
                                            ObjectPolicy policy) {
    return OccurrenceScan(document_xml, limits, policy).run();
}

DocxResult<std::vector<MathTypeOccurrence>> scan_mathtype_occurrences(std::string_view document_xml,
                                                                      const DocxLimits& limits) {
    // EquationsOnly turns a live linked or foreign object into an error for the whole call.
    // Objects that are deleted, in a text box or in a formula do not fail it; they go to
    // set_aside, which is dropped here.
    ASSIGN_OR_RETURN(OleObjectCensus census, take_ole_census(document_xml, limits, ObjectPolicy::EquationsOnly));
    return std::move(census.occurrences);
}

}  // namespace kevrano::docx
