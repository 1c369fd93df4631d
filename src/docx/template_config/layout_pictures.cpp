#include "docx/template_config/layout_pictures.hpp"

#include <algorithm>
#include <map>

#include "docx/images.hpp"

namespace kevrano::docx {

namespace {

using CellParagraphs = std::map<std::uint64_t, TemplateTableParagraph*>;  // by paragraph index

void collect_paragraphs(TemplateLayoutTable& table, CellParagraphs& out) {
    for (auto& row : table.rows)
        for (auto& cell : row.cells) {
            for (auto& paragraph : cell.paragraphs) out.emplace(paragraph.style.source_paragraph_index, &paragraph);
            for (auto& nested : cell.tables) collect_paragraphs(nested.table, out);
        }
}

TemplatePicture preview_picture(DocxImageOccurrence& occurrence) {
    const ShownSize shown = occurrence.shown.value_or(ShownSize{occurrence.width, occurrence.height});
    return {occurrence.text_char_offset, std::move(occurrence.mime_type),
            std::string(occurrence.bytes.begin(), occurrence.bytes.end()), shown.width, shown.height};
}

}  // namespace

void attach_table_pictures(ByteView package_bytes, std::string_view document_xml, const DocxLimits& limits,
                           std::vector<TemplateLayoutBlock>& blocks) {
    CellParagraphs paragraphs;
    for (auto& block : blocks)
        if (block.table) collect_paragraphs(*block.table, paragraphs);
    if (paragraphs.empty()) return;
    // Most templates hold no picture in a table: their pictures are never read.
    const auto references = find_image_references(document_xml, limits);
    if (!references || std::ranges::none_of(*references, [&](const ImageReference& r) {
            return paragraphs.contains(r.paragraph_index);
        }))
        return;
    auto pictures = extract_docx_pictures(package_bytes, limits);
    if (!pictures) return;
    std::uint64_t carried = 0;
    for (auto& occurrence : pictures->stored) {
        const auto paragraph = paragraphs.find(occurrence.paragraph_index);
        if (paragraph == paragraphs.end()) continue;
        carried += occurrence.bytes.size();
        if (carried > kMaxPreviewPictureBytes) break;
        paragraph->second->pictures.push_back(preview_picture(occurrence));
    }
}

}  // namespace kevrano::docx
