/*
 * Converts the bytes of one MathType equation to LaTeX: header checks, then read_mtef_records for
 * the node tree, then Converter::line for the text. The reader's position has to move through
 * header, string and options byte before the records begin. A failure on the way comes back as an
 * error, while constructs that could not be drawn are returned beside the LaTeX.
 */
#include <algorithm>
#include <utility>

#include "docx/mathtype/mtef.hpp"
#include "docx/mathtype/mtef_converter.hpp"
#include "docx/mathtype/mtef_latex_text.hpp"

namespace kevrano::docx {

DocxResult<MtefEquation> convert_mtef_equation(ByteView bytes) {
    MtefReader reader{bytes};
    auto end = [] { return std::unexpected(mathtype_error("unexpected end of MTEF data")); };
    if (bytes.empty()) return end();
    // Checked before the length, so short data of another version is reported by its version.
    if (bytes[0] != 5)
        return std::unexpected(DocxPackageError::rejected({DocxDiagnostic::error(
            kMtefVersionUnsupported, std::string(kMathTypePart),
            "unsupported MathType MTEF version " + std::to_string(bytes[0]) + "; version 5 is required")}));
    if (bytes.size() < 5) return end();
    MtefEquation equation;
    equation.product_version = bytes[3];
    equation.product_subversion = bytes[4];
    reader.position = 5;
    bool terminated = false;
    // Reads at most 4097 bytes with the closing zero, and leaves the position just past it.
    for (std::uint64_t i = 0; i < 4097 && reader.position < bytes.size(); ++i) {
        if (bytes[reader.position++] == 0) {
            terminated = true;
            break;
        }
    }
    if (!terminated) return std::unexpected(mathtype_error("unterminated or oversized MTEF string"));
    if (reader.position >= bytes.size()) return end();
    ++reader.position;  // equation options
    ASSIGN_OR_RETURN(const auto nodes, read_mtef_records(reader, 0));
    if (reader.position < bytes.size()) {
        const auto rest = bytes.subspan(static_cast<std::size_t>(reader.position));
        // Trailing zero bytes are accepted as padding; one other byte rejects the equation.
        if (std::any_of(rest.begin(), rest.end(), [](std::uint8_t b) { return b != 0; }))
            return std::unexpected(
                mathtype_error(std::to_string(rest.size()) + " unexpected bytes follow the MTEF equation"));
    }
    mtef_latex::Converter converter;
    const std::string text = converter.line(nodes);
    // The text is cut off at this point, so it is rejected and not returned in part.
    if (converter.too_large)
        return std::unexpected(mathtype_error("MathType LaTeX is larger than the " +
                                              std::to_string(kMaxMathTypeLatexBytes) + " byte safety limit"));
    // An equation inserted and left empty is an empty formula, which the import leaves out.
    equation.latex = std::string(mtef_latex::trim_formula(text));
    equation.unsupported_constructs = std::move(converter.unsupported);
    return equation;
}

}  // namespace kevrano::docx
