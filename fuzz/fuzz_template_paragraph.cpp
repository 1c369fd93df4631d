// The readers of one template paragraph: floating title objects, style samples, the side seal and
// the count of its shapes; and the reader of the document defaults in a styles part.
#include <cstdint>
#include <string_view>

#include "docx/template_config/body.hpp"
#include "docx/template_config/floating_objects.hpp"
#include "docx/template_config/layout_preview.hpp"
#include "docx/template_config/side_seal.hpp"
#include "docx/template_config/style_profile.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kevrano::docx;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)extract_paragraph_xml(bytes, kTransitionalWordNamespace, 64);
    (void)extract_style_prototype(bytes, 64);
    (void)read_side_seal_drawing(bytes, size % 2, 1440, 1440, 64);
    (void)count_shapes(bytes, 64);
    (void)locate_document_body(bytes, 64);
    (void)find_body_span(bytes, 64);
    (void)collect_ole_relationship_ids(bytes, 1 << 20);
    DocxLimits limits = template_docx_limits(true);
    limits.max_xml_depth = 64;
    (void)read_default_run_properties(bytes, limits);
    return 0;
}
