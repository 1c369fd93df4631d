// The document model, the anchor scan and the picture scan over one word/document.xml.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "docx/document.hpp"
#include "docx/images.hpp"
#include "docx/template_config/anchors.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kevrano::docx;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    DocxLimits limits = standard_docx_limits(false);
    limits.max_xml_depth = 64;
    auto document = parse_document_xml(bytes, limits);
    // A text box's formulas are never in the model; its count cannot pass the formula elements.
    if (document && document->text_boxes.formulas > size / 8) std::abort();
    auto anchors = find_template_anchors(bytes, {"KX_QUESTIONS"}, limits);
    if (auto pictures = find_image_references(bytes, limits)) {
        for (const auto& picture : *pictures)
            if (picture.shown && (picture.shown->width < kMinShownPictureWidth ||
                                  picture.shown->width > kMaxShownPictureWidth || picture.shown->height < 1))
                std::abort();  // a shown size always lies within the editor's widths
    }
    if (document && anchors) {
        (void)find_unregistered_visible_markers(document->paragraphs, anchors->anchors);
        (void)collect_unknown_anchor_names(anchors->anchors);
    }
    return 0;
}
