#pragma once
// The paper size of the layout page written into every page-size element of a generated
// word/document.xml.
#include <cstdint>
#include <string>
#include <string_view>

#include "docx/package/records.hpp"

namespace kevrano::docx {

inline constexpr std::uint32_t kMinPageTwips = 1000;
inline constexpr std::uint32_t kMaxPageTwips = 100000;

DocxResult<std::string> apply_paper_page_setup(std::string_view document_xml, std::uint32_t width_twips,
                                               std::uint32_t height_twips);

}  // namespace kevrano::docx
