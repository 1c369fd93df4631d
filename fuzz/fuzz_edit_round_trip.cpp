// A package edited (one replacement, one removal, one addition) and the output validated
// again: whatever the source, the output must either be refused or open as a package.
#include <cstdint>
#include <cstdlib>

#include "base/zip/zip_writer.hpp"
#include "docx/document.hpp"
#include "docx/images.hpp"
#include "docx/package/edits.hpp"
#include "docx/package/validation.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kevrano::docx;
    const ByteView bytes(data, size);
    DocxLimits limits = standard_docx_limits(false);
    limits.max_total_uncompressed_bytes = 1 << 24;
    limits.max_part_bytes = limits.max_xml_part_bytes = limits.max_media_part_bytes = 1 << 22;
    DocxPackageEdits edits;
    const std::string body =
        "<w:document "
        "xmlns:w='http://schemas.openxmlformats.org/wordprocessingml/2006/main'><w:body><w:p/></w:body></w:document>";
    edits.replacements.emplace("word/document.xml", Bytes(body.begin(), body.end()));
    edits.removals.insert("word/settings.xml");
    edits.additions.emplace("word/media/kevrano-image-1.png", Bytes{1, 2, 3});
    kevrano::base::zip::BufferSink sink;
    auto edited = edit_docx_package(bytes, sink, edits, limits);
    if (!edited) return 0;
    auto again = open_docx_package(sink.bytes(), limits);
    if (!again || !again->accepted()) std::abort();  // an accepted edit must give a valid package
    (void)read_docx_document(sink.bytes(), limits);
    (void)extract_docx_images(sink.bytes(), limits);
    return 0;
}
