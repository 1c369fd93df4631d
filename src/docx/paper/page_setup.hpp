#pragma once
// The paper size of the layout page written into every page-size element of a generated
// word/document.xml.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "docx/package/records.hpp"

namespace kevrano::docx {

inline constexpr std::uint32_t kMinPageTwips = 1000;
inline constexpr std::uint32_t kMaxPageTwips = 100000;

// The paper's page when it has one; a size not given is each section's own.
struct PageSize {
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
};

struct TextArea {
    std::uint32_t width_twips = 0;
    std::uint32_t height_twips = 0;
};

// The room for text that every section of the document gives: the narrowest of the page widths
// less the left and right margins and the gutter, and the lowest of the page heights less the
// top and bottom margins. Pictures and tables are fitted to it.
TextArea section_text_area(std::string_view document_xml, const PageSize& page);

DocxResult<std::string> apply_paper_page_setup(std::string_view document_xml, std::uint32_t width_twips,
                                               std::uint32_t height_twips);

}  // namespace kevrano::docx
