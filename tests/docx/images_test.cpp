#include "docx/images.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/docx_fixtures.hpp"

namespace kevrano::docx {
namespace {

using namespace kevrano::test;

TEST(ProbeImageBytes, ContainersAndSizes) {
    struct Case {
        const char* why;
        std::string bytes;
        std::string expected;  // "mime WxH" or the display text of the failure
    };
    const std::string idat = png_chunk("IDAT", "x");
    const std::string sof = jpeg_sof(0xC0, 30, 20);
    const Case cases[] = {
        {"plain PNG", png(640, 480), "image/png 640x480"},
        {"PNG CRCs are not checked", png(3, 2), "image/png 3x2"},
        {"largest area", png(20000, 2000), "image/png 20000x2000"},
        {"one row more", png(20000, 2001),
         "DOCX resource limit exceeded for DOCX image dimensions: limit 40000000, actual 40020000"},
        {"too wide even if thin", png(20001, 1),
         "DOCX resource limit exceeded for DOCX image dimensions: limit 40000000, actual 20001"},
        {"zero width", png(0, 5), "DOCX resource limit exceeded for DOCX image dimensions: limit 40000000, actual 0"},
        {"one byte", "\x89", "invalid XML in DOCX image at byte 0: only PNG and JPEG image bytes are supported"},
        {"GIF", "GIF89a\x01\x00\x01\x00", "invalid XML in DOCX image at byte 0: only PNG and JPEG image bytes are supported"},
        {"PNG of 32 bytes", png(1, 1).substr(0, 32),
         "invalid XML in DOCX image at byte 0: PNG has no valid leading IHDR chunk"},
        {"first chunk not IHDR", kPngSignature + idat + png_ihdr(1, 1) + png_chunk("IEND", ""),
         "invalid XML in DOCX image at byte 0: PNG has no valid leading IHDR chunk"},
        {"second IHDR", png(1, 1, idat + png_ihdr(1, 1)),
         "invalid XML in DOCX image at byte 0: PNG contains an invalid IHDR chunk"},
        {"data after IEND", png(1, 1) + "x", "invalid XML in DOCX image at byte 0: PNG contains an invalid IEND chunk"},
        {"chunk header cut off", kPngSignature + png_ihdr(1, 1) + idat + "IEND",
         "invalid XML in DOCX image at byte 0: PNG chunk is truncated"},
        {"chunk after IEND", png(1, 1) + idat, "invalid XML in DOCX image at byte 0: PNG contains an invalid IEND chunk"},
        {"IEND with data", kPngSignature + png_ihdr(1, 1) + idat + png_chunk("IEND", "z"),
         "invalid XML in DOCX image at byte 0: PNG contains an invalid IEND chunk"},
        {"chunk runs past the end", kPngSignature + png_ihdr(1, 1) + png_chunk("IDAT", "12345678").substr(0, 14),
         "invalid XML in DOCX image at byte 0: PNG chunk exceeds the image bytes"},
        {"no IDAT", png(1, 1, png_chunk("tEXt", "a")),
         "invalid XML in DOCX image at byte 0: PNG is missing IHDR, IDAT, or IEND"},
        {"no IEND", kPngSignature + png_ihdr(1, 1) + idat + idat,
         "invalid XML in DOCX image at byte 0: PNG is missing IHDR, IDAT, or IEND"},
        {"baseline JPEG", jpeg(30, 20), "image/jpeg 30x20"},
        {"SOF after APP1", jpeg(jpeg_segment(0xE1, "Exif\0\0") + sof), "image/jpeg 30x20"},
        {"progressive SOF", jpeg(jpeg_sof(0xC2, 7, 9)), "image/jpeg 7x9"},
        {"arithmetic SOF", jpeg(jpeg_sof(0xC9, 7, 9)), "image/jpeg 7x9"},
        {"DHT is no SOF", jpeg(jpeg_segment(0xC4, std::string(20, '\0')) + sof), "image/jpeg 30x20"},
        {"restart and fill bytes", jpeg(std::string("\xFF\xFF\xD0", 3) + sof), "image/jpeg 30x20"},
        {"nothing after the scan is examined", kJpegStart + sof + jpeg_segment(0xDA, "x") + "\xFF\x01garbage" + kJpegEnd,
         "image/jpeg 30x20"},
        {"two SOF", jpeg(sof + sof), "invalid XML in DOCX image at byte 0: JPEG contains multiple SOF dimension segments"},
        {"short SOF", jpeg(jpeg_segment(0xC0, "abcde")), "invalid XML in DOCX image at byte 0: JPEG SOF segment is too short"},
        {"short later SOF", jpeg(sof + jpeg_segment(0xC1, "ab")),
         "invalid XML in DOCX image at byte 0: JPEG SOF segment is too short"},
        {"no SOF", jpeg(jpeg_segment(0xE0, "JFIF")),
         "invalid XML in DOCX image at byte 0: JPEG has no supported SOF dimension segment"},
        {"no EOI", kJpegStart + sof, "invalid XML in DOCX image at byte 0: JPEG is missing SOI or EOI"},
        {"three bytes", "\xFF\xD8\xD9", "invalid XML in DOCX image at byte 0: JPEG is missing SOI or EOI"},
        {"stray byte between segments", kJpegStart + sof + "x" + kJpegEnd,
         "invalid XML in DOCX image at byte 0: JPEG marker stream is malformed"},
        {"fill bytes to the end", kJpegStart + sof + std::string("\xFF\xFF\xFF\xD9", 4).substr(0, 2) + "\xFF\xD9",
         "image/jpeg 30x20"},
        {"segment length 1", kJpegStart + std::string("\xFF\xE0\x00\x01", 4) + kJpegEnd,
         "invalid XML in DOCX image at byte 0: JPEG segment length is invalid"},
        {"segment past the end", kJpegStart + std::string("\xFF\xE0\x00\x40", 4) + kJpegEnd,
         "invalid XML in DOCX image at byte 0: JPEG segment length is invalid"},
    };
    for (const auto& c : cases) {
        const auto probed = probe_image_bytes(view(c.bytes));
        const std::string got = probed ? probed->mime_type + " " + std::to_string(probed->width) + "x" +
                                             std::to_string(probed->height)
                                       : probed.error().display();
        EXPECT_EQ(got, c.expected) << c.why;
    }
}

}  // namespace
}  // namespace kevrano::docx
