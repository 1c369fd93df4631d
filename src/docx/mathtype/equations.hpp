#pragma once
// MathType equations of a Word package: the visible OLE objects of the body, their embedded
// parts and the LaTeX of each Equation Native stream.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "docx/mathtype/mtef.hpp"
#include "platform/descriptor.hpp"

namespace kevrano::docx {

inline constexpr std::uint64_t kMaxMathTypeOccurrences = 512;
inline constexpr std::uint64_t kMaxMathTypeObjectBytes = 1048576;
inline constexpr std::uint64_t kMaxMathTypeTotalBytes = 33554432;

struct MathTypeOccurrence {
    std::string relationship_id;
    std::uint64_t paragraph_index = 0;
    std::uint64_t text_char_offset = 0;
};

struct MathTypeEquation {
    std::string relationship_id;
    std::string latex;
    std::uint64_t paragraph_index = 0;
    std::uint64_t text_char_offset = 0;
    std::uint8_t product_version = 0;
    std::uint8_t product_subversion = 0;
};

// Where an OLE object stands that is no MathType equation of the body: inside an Office Math
// formula, in a text box, in a tracked deletion, move or field code, or (for the Word import)
// an embedded object of another program or a linked one.
enum class ObjectPlace : std::uint8_t { InFormula, InTextBox, Removed, NotEquation, Linked };

struct SetAsideObject {
    std::string relationship_id;  // empty when the object names none
    ObjectPlace place = ObjectPlace::Removed;
    std::string prog_id;
    std::uint64_t paragraph_index = 0;   // the paragraph it stands in, or is anchored to
    std::uint64_t text_char_offset = 0;  // where a mark for it goes, counted as the occurrences are
};

// The codes of a package whose OLE objects and relationships do not pair up as equations of the
// body; the message of each names the relationship and, where there is one, the paragraph.
inline constexpr std::string_view kMathTypeInFormula = "MATHTYPE_OBJECT_IN_FORMULA";
inline constexpr std::string_view kMathTypeInTextBox = "MATHTYPE_OBJECT_IN_TEXT_BOX";
inline constexpr std::string_view kMathTypeInRevision = "MATHTYPE_OBJECT_IN_REVISION";
inline constexpr std::string_view kOleRelationshipUnused = "MATHTYPE_RELATIONSHIP_UNUSED";
inline constexpr std::string_view kEmbeddedPartUnused = "MATHTYPE_EMBEDDED_PART_UNUSED";

struct OleObjectCensus {
    std::vector<MathTypeOccurrence> occurrences;
    std::vector<SetAsideObject> set_aside;
};

// Which objects of the body refuse the scan: every object that is linked or no equation (a
// template, whose objects are removed by configuration), or none of them (a Word import, which
// leaves them out).
enum class ObjectPolicy : std::uint8_t { EquationsOnly, LeaveOthersOut };

DocxResult<std::vector<MathTypeOccurrence>> scan_mathtype_occurrences(std::string_view document_xml,
                                                                      const DocxLimits& limits);
DocxResult<OleObjectCensus> take_ole_census(std::string_view document_xml, const DocxLimits& limits,
                                            ObjectPolicy policy);
DocxResult<void> check_relationship_id(std::string_view id);
// One embedded part (an OLE compound file) to its equation.
DocxResult<MtefEquation> read_equation_native(ByteView part);
DocxResult<std::map<std::string, std::string>> parse_ole_relationships(std::string_view bytes,
                                                                       const DocxLimits& limits);
// What a Word import takes of the objects: the equations of the body, and what it leaves out.
struct MathTypeContent {
    std::vector<MathTypeEquation> equations;
    // In a formula, of another program, or linked: each left out with a mark where it stood.
    std::vector<SetAsideObject> left_out;
    std::uint64_t equations_in_text_boxes = 0;  // distinct relationships
    std::vector<std::string> unused_relationships;
};
// An object in a formula, a text box or a deletion, an OLE relationship no object uses and an
// embedded part no OLE relationship reaches refuse nothing here, and no such part is opened.
DocxResult<MathTypeContent> extract_word_import_equations(ByteView package_bytes, const DocxLimits& limits);
// The file form takes the descriptor over, reads the package in place and closes it before returning.
DocxResult<std::vector<MathTypeEquation>> extract_mathtype_equations(ByteView package_bytes, const DocxLimits& limits);
DocxResult<std::vector<MathTypeEquation>> extract_mathtype_equations(platform::Descriptor file,
                                                                     const DocxLimits& limits);

}  // namespace kevrano::docx
