#pragma once
// The pictures a template's tables hold, carried to the layout canvas with the tables: each at
// its place in its cell paragraph's text and at the size Word shows it.
#include <cstdint>
#include <vector>

#include "docx/package/records.hpp"
#include "docx/template_config/layout_preview.hpp"

namespace kevrano::docx {

// The most picture bytes one preview carries; the pictures after them stay in the Word export only.
inline constexpr std::uint64_t kMaxPreviewPictureBytes = 8'388'608;

// Puts the pictures of the package's body into the table blocks' cell paragraphs that hold them.
// A package whose pictures cannot be read leaves the tables without pictures: the preview still
// lays the template out, and the Word export keeps what the template holds.
void attach_table_pictures(ByteView package_bytes, std::string_view document_xml, const DocxLimits& limits,
                           std::vector<TemplateLayoutBlock>& blocks);

}  // namespace kevrano::docx
