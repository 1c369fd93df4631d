#pragma once
// MathType equations: the MTEF 5 record reader and its conversion to LaTeX.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "docx/package/records.hpp"

namespace kevrano::docx {

inline constexpr std::string_view kMathTypePart = "MathType Equation Native";
inline constexpr std::uint64_t kMaxMtefDepth = 128;
inline constexpr std::uint64_t kMaxMtefRecords = 16384;
// Conversion stops here: a tiny matrix record can ask for hundreds of kilobytes of text.
inline constexpr std::size_t kMaxMathTypeLatexBytes = 1048576;

DocxPackageError mathtype_error(std::string message);
// The code of an equation of another MTEF version than 5: Equation Editor 3.0 writes version 3.
inline constexpr std::string_view kMtefVersionUnsupported = "MATHTYPE_MTEF_VERSION_UNSUPPORTED";
// The codes of one equation that cannot be read, its message naming the paragraph ("… in paragraph
// 3: …", counted from 1): one that a later MathType wrote with records or templates this reader
// does not know, and one whose bytes do not hold together.
inline constexpr std::string_view kMathTypeEquationNewer = "MATHTYPE_EQUATION_NEWER";
inline constexpr std::string_view kMathTypeEquationUnreadable = "MATHTYPE_EQUATION_UNREADABLE";
// The codes of an OLE object that is linked, or embedded but no equation (the message names its ProgID).
inline constexpr std::string_view kOleObjectLinked = "MATHTYPE_OBJECT_LINKED";
inline constexpr std::string_view kOleObjectNotEquation = "MATHTYPE_OBJECT_NOT_EQUATION";

inline constexpr std::uint8_t kMtefBold = 0x01;
inline constexpr std::uint8_t kMtefItalic = 0x02;

struct MtefNode {
    enum class Kind { Line, Character, Template, Pile, Matrix };
    Kind kind = Kind::Line;
    std::vector<MtefNode> children;
    std::optional<std::uint16_t> mtcode;
    std::optional<std::uint16_t> font_position;
    std::uint8_t typeface = 0;  // 128 + MathType's style number for the styles it defines
    // How the character is set, as MathType's character styles say (kMtefBold, kMtefItalic): the
    // equation's preference for its style, or the font style definition it names.
    std::uint8_t char_style = kMtefItalic;
    std::vector<std::uint8_t> embellishments;
    std::uint8_t selector = 0;
    std::uint16_t variation = 0;
    std::uint8_t rows = 0;
    std::uint8_t columns = 0;
    std::uint8_t vertical_alignment = 0;  // of a pile: which line the text beside it stands on
};

struct MtefReader {
    ByteView data;
    std::uint64_t position = 0;
    std::uint64_t record_count = 0;
    // The character styles of the font style definitions so far, in record order, and of
    // MathType's styles (text, function, variable …) as the equation's preferences set them.
    std::vector<std::uint8_t> font_styles;
    std::vector<std::optional<std::uint8_t>> style_preferences;
};

DocxResult<std::vector<MtefNode>> read_mtef_records(MtefReader& reader, std::uint64_t depth);

struct MtefEquation {
    std::string latex;  // empty for an equation that holds nothing to draw
    std::vector<std::string> unsupported_constructs;
    std::uint8_t product_version = 0;
    std::uint8_t product_subversion = 0;
};

// `bytes` is the Equation Native stream after its 28-byte header.
DocxResult<MtefEquation> convert_mtef_equation(ByteView bytes);
std::string escape_latex_char(std::uint32_t code_point);

}  // namespace kevrano::docx
