// The document model and the anchor scan over one word/document.xml.
#include <cstdint>
#include <string_view>

#include "docx/document.hpp"
#include "docx/template_config/anchors.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kevrano::docx;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    DocxLimits limits = standard_docx_limits(false);
    limits.max_xml_depth = 64;
    auto document = parse_document_xml(bytes, limits);
    auto anchors = find_template_anchors(bytes, {"KX_QUESTIONS"}, limits);
    if (document && anchors) {
        (void)find_unregistered_visible_markers(document->paragraphs, anchors->anchors);
        (void)collect_unknown_anchor_names(anchors->anchors);
    }
    return 0;
}
