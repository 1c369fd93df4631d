// The ZIP reader through package validation (and a compound file in its place), then every part
// read under a small cap; the main part moved home and the pictures and equations of a Word import
// read from what comes of it.
#include <cstdint>
#include <cstdlib>

#include "docx/images.hpp"
#include "docx/mathtype/equations.hpp"
#include "docx/package/main_part.hpp"
#include "docx/package/part_reading.hpp"
#include "docx/package/validation.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kevrano::docx;
    const ByteView bytes(data, size);
    DocxLimits limits = standard_docx_limits(true);
    limits.max_total_uncompressed_bytes = 1 << 24;
    limits.max_part_bytes = limits.max_xml_part_bytes = limits.max_media_part_bytes = 1 << 22;
    // As a Word import, a template import, a stored template or anything else reads it.
    limits.external_targets = static_cast<ExternalTargets>(size % 4);
    (void)open_docx_package(bytes, limits);
    if (auto moved = move_main_part_home(bytes, limits); moved && *moved) {
        auto reader = kevrano::base::zip::ZipReader::open(kevrano::base::zip::span_source(**moved));
        if (!reader || !reader->find("word/document.xml")) std::abort();  // a moved copy always reads back
        (void)extract_docx_pictures(**moved, limits);
        (void)extract_word_import_equations(**moved, limits);
    } else {
        (void)extract_docx_pictures(bytes, limits);
        (void)extract_word_import_equations(bytes, limits);
        (void)extract_mathtype_equations(bytes, limits);
    }
    auto reader = kevrano::base::zip::ZipReader::open(kevrano::base::zip::span_source(bytes));
    if (!reader) return 0;
    for (const auto& entry : reader->entries()) (void)read_docx_part(*reader, entry.name, 1 << 16);
    return 0;
}
