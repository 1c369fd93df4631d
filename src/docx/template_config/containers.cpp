#include "docx/template_config/containers.hpp"

#include "docx/template_config/template_scan.hpp"

namespace kevrano::docx {

DocxResult<std::vector<ParagraphContainer>> paragraph_containers(std::string_view document_xml,
                                                                 const std::vector<DocxParagraph>& paragraphs,
                                                                 std::uint64_t max_xml_depth) {
    std::vector<ParagraphContainer> out;
    out.reserve(paragraphs.size());
    std::vector<ParagraphContainer> open;  // the containers around the reader, innermost last
    std::vector<bool> opened;              // per open element: whether it is one of them
    RETURN_IF_ERROR(scan_template_xml(
        document_xml, kDocumentPart, max_xml_depth, "XML depth in word/document.xml",
        [&](const XmlReader&, const Event& event, std::uint64_t) -> DocxResult<bool> {
            const bool start = event.kind == EventKind::StartTag;
            if (start || event.kind == EventKind::EmptyTag) {
                const std::string_view name = local_name(event.name);
                while (out.size() < paragraphs.size() && name == "p" && event.start == paragraphs[out.size()].start)
                    out.push_back(open.empty() ? ParagraphContainer{} : open.back());
                if (!start) return true;
                const bool cell = name == "tc", box = name == "txbxContent";
                if (cell || box)
                    open.push_back(
                        {cell ? ParagraphContainer::Kind::TableCell : ParagraphContainer::Kind::TextBox, event.start});
                opened.push_back(cell || box);
            } else if (event.kind == EventKind::EndTag && !opened.empty()) {
                if (opened.back() && !open.empty()) open.pop_back();
                opened.pop_back();
            }
            return out.size() < paragraphs.size();
        }));
    // A paragraph the scan did not meet (never for a parse of the same bytes) counts as the body's.
    out.resize(paragraphs.size());
    return out;
}

std::string container_label(const ParagraphContainer& container, std::uint64_t ordinal) {
    switch (container.kind) {
        case ParagraphContainer::Kind::TableCell:
            return "cell-" + std::to_string(ordinal);
        case ParagraphContainer::Kind::TextBox:
            return "textbox-" + std::to_string(ordinal);
        case ParagraphContainer::Kind::Body:
            break;
    }
    return "body";
}

}  // namespace kevrano::docx
