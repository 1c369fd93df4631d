// The XML reader through the pre-scan, plus attribute iteration and reference decoding.
#include <cstdint>
#include <string_view>

#include "docx/safe_xml.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kevrano::docx;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    DocxLimits limits = standard_docx_limits(false);
    limits.max_xml_depth = 64;
    (void)check_xml_part(bytes, "fuzz.xml", limits);
    XmlReader reader(bytes);
    for (int i = 0; i < 100000; ++i) {
        auto event = reader.next();
        if (!event || event->kind == EventKind::End) break;
        if (event->kind == EventKind::StartTag || event->kind == EventKind::EmptyTag) {
            (void)find_attribute(reader, *event, "val", XmlNamespace::WordprocessingMl, "fuzz.xml");
            (void)find_attribute(reader, *event, "zz", XmlNamespace::Any, "fuzz.xml");
            (void)element_namespace(reader, *event);
        } else if (event->kind == EventKind::Reference) {
            (void)decode_xml_reference(event->name, "fuzz.xml", event->start);
        }
    }
    return 0;
}
