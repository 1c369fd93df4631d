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

DocxResult<std::vector<MathTypeOccurrence>> scan_mathtype_occurrences(std::string_view document_xml,
                                                                      const DocxLimits& limits);
DocxResult<void> check_relationship_id(std::string_view id);
// One embedded part (an OLE compound file) to its equation.
DocxResult<MtefEquation> read_equation_native(ByteView part);
DocxResult<std::map<std::string, std::string>> parse_ole_relationships(std::string_view bytes,
                                                                       const DocxLimits& limits);
// The file form takes the descriptor over, reads the package in place and closes it before returning.
DocxResult<std::vector<MathTypeEquation>> extract_mathtype_equations(ByteView package_bytes, const DocxLimits& limits);
DocxResult<std::vector<MathTypeEquation>> extract_mathtype_equations(platform::Descriptor file,
                                                                     const DocxLimits& limits);

}  // namespace kevrano::docx
