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

// The narrowest text width of the document's sections: the page width (the given one, else the
// section's own) less the left and right margins and the gutter. Pictures and tables are fitted to it.
std::uint32_t section_text_width_twips(std::string_view document_xml, std::optional<std::uint32_t> page_width_twips);

DocxResult<std::string> apply_paper_page_setup(std::string_view document_xml, std::uint32_t width_twips,
                                               std::uint32_t height_twips);

}  // namespace kevrano::docx
