/*
 * Tests pictures from their raw bytes up to their place in a document. probe_image_bytes reads
 * type and size, mend_picture_bytes repairs the ends of pictures so that the probe accepts them,
 * and sniff_picture_format names a format from the leading bytes. The extraction tests build
 * packages in which a blip refers to a relationship and that to a media part, then check position,
 * shown size and limits. The strict form fails on the first picture it cannot take, while
 * extract_docx_pictures lists such pictures separately.
 */
#include "docx/images.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "support/docx_fixtures.hpp"

namespace kevrano::docx {
namespace {

using namespace kevrano::test;

// Both the area and the sides are bounded. 20000 by 2000 is exactly 40000000 pixels and passes,
// and one row more gives 40020000. A width of 20001 is refused even at height 1, and the error
// then shows the side as the actual value beside the area limit.
TEST(ProbeImageBytes, ContainersAndSizes) {
    struct Case {
        const char* why;
        std::string bytes;
        std::string expected;  // "mime WxH" or the display text of the failure
    };
    // A lone data chunk from which the broken PNGs below are put together, so a case differs from
    // a sound file in one respect.
    const std::string idat = png_chunk("IDAT", "x");
    // The frame segments 0xC0, 0xC1, 0xC2 and 0xC9 are read as sources of width and height in the
    // cases below. 0xC4 lies in the same range but holds Huffman tables, so the probe has to skip
    // it instead of reading a size from it.
    const std::string sof = jpeg_sof(0xC0, 30, 20);
    // A JPEG segment's length counts its own two bytes, so 1 is impossible, and 0x0040 asks for 64
    // bytes where only the end marker is left. Extra 0xFF bytes before a marker are fill and are
    // skipped. Once the scan starts nothing more is examined except that the file ends with its
    // end marker. The refusals name byte 0 whatever the place of the damage.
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
        {"GIF", "GIF89a\x01\x00\x01\x00",
         "invalid XML in DOCX image at byte 0: only PNG and JPEG image bytes are supported"},
        {"PNG of 32 bytes", png(1, 1).substr(0, 32),
         "invalid XML in DOCX image at byte 0: PNG has no valid leading IHDR chunk"},
        {"first chunk not IHDR", kPngSignature + idat + png_ihdr(1, 1) + png_chunk("IEND", ""),
         "invalid XML in DOCX image at byte 0: PNG has no valid leading IHDR chunk"},
        {"second IHDR", png(1, 1, idat + png_ihdr(1, 1)),
         "invalid XML in DOCX image at byte 0: PNG contains an invalid IHDR chunk"},
        {"data after IEND", png(1, 1) + "x", "invalid XML in DOCX image at byte 0: PNG contains an invalid IEND chunk"},
        {"chunk header cut off", kPngSignature + png_ihdr(1, 1) + idat + "IEND",
         "invalid XML in DOCX image at byte 0: PNG chunk is truncated"},
        {"chunk after IEND", png(1, 1) + idat,
         "invalid XML in DOCX image at byte 0: PNG contains an invalid IEND chunk"},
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
        {"nothing after the scan is examined",
         kJpegStart + sof + jpeg_segment(0xDA, "x") + "\xFF\x01garbage" + kJpegEnd, "image/jpeg 30x20"},
        {"two SOF", jpeg(sof + sof),
         "invalid XML in DOCX image at byte 0: JPEG contains multiple SOF dimension segments"},
        {"short SOF", jpeg(jpeg_segment(0xC0, "abcde")),
         "invalid XML in DOCX image at byte 0: JPEG SOF segment is too short"},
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
        // Success and failure share one string, so the table needs no second column for errors.
        const std::string got =
            probed ? probed->mime_type + " " + std::to_string(probed->width) + "x" + std::to_string(probed->height)
                   : probed.error().display();
        EXPECT_EQ(got, c.expected) << c.why;
    }
}

// What other programs decode whole is mended so that the probe reads it; what does not hold
// together stays as it was, for the probe to refuse.
TEST(MendPictureBytes, OnlyTheEndsOfPicturesThatDecode) {
    const std::string whole_jpeg = jpeg(30, 20);
    // The last two bytes are the end marker, so this picture lacks nothing else.
    const std::string cut_jpeg = whole_jpeg.substr(0, whole_jpeg.size() - 2);
    // With a frame header but no scan there is no picture data to save, so an end marker must not
    // be added.
    const std::string header_only = kJpegStart + jpeg_sof(0xC0, 30, 20);
    struct Case {
        const char* why;
        std::string bytes;
        std::string mended;
    };
    // The expected bytes show both repairs: a missing JPEG end marker is appended, and bytes after
    // the end of a JPEG or PNG are cut off. A PNG without its IEND chunk is not completed, and
    // bytes of another format are not touched.
    const Case cases[] = {
        {"a JPEG without its end marker", cut_jpeg, whole_jpeg},
        {"a JPEG with bytes after its end marker", whole_jpeg + "WPSÿ", whole_jpeg},
        {"a whole JPEG", whole_jpeg, whole_jpeg},
        {"a JPEG cut before its scan", header_only, header_only},
        {"a PNG with bytes after IEND", png(3, 2) + "trailing", png(3, 2)},
        {"a PNG cut before IEND", png(3, 2).substr(0, 50), png(3, 2).substr(0, 50)},
        {"no picture", "GIF89a", "GIF89a"},
    };
    for (const auto& c : cases) {
        Bytes bytes(c.bytes.begin(), c.bytes.end());
        // The repair works in place, so each case gets its own copy.
        mend_picture_bytes(bytes);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.mended) << c.why;
    }
    Bytes cut(cut_jpeg.begin(), cut_jpeg.end());
    mend_picture_bytes(cut);
    // Comparing bytes alone would not show that the result is usable, so the mended picture also
    // goes through the probe.
    EXPECT_TRUE(probe_image_bytes(cut)) << "the mended JPEG reads";
}

}  // namespace
}  // namespace kevrano::docx

namespace kevrano::docx {
namespace {

using namespace kevrano::test;

const DocxLimits kLimits = standard_docx_limits(false);

// Yields the smallest drawing that the extraction recognises. It has no wp:extent, so it carries
// no shown size.
std::string blip(std::string_view id) {
    return "<w:r><w:drawing><a:blip r:embed=\"" + std::string(id) + "\"/></w:drawing></w:r>";
}
std::string text_run(std::string_view t) { return "<w:r><w:t>" + std::string(t) + "</w:t></w:r>"; }
const std::string kRels = "word/_rels/document.xml.rels";

// Occurrences as "id@paragraph:offset mime WxH name;" or the error's display text.
std::string extract(const std::string& body, const std::map<std::string, std::string>& parts) {
    // The package is built anew for each call and found is read while bytes is still alive.
    const std::string bytes = docx_bytes(body, parts);
    auto found = extract_docx_images(view(bytes), kLimits);
    if (!found) return found.error().display();
    std::string out;
    for (const auto& o : *found) {
        // The position is the paragraph index and then the character offset within that
        // paragraph's text.
        out += o.relationship_id + "@" + std::to_string(o.paragraph_index) + ":" + std::to_string(o.text_char_offset) +
               " " + o.mime_type + " " + std::to_string(o.width) + "x" + std::to_string(o.height) + " " +
               o.original_filename.value_or("-") + ";";
        // byte_size repeats what bytes already knows, so the two must not drift apart.
        EXPECT_EQ(o.byte_size, o.bytes.size());
    }
    return out;
}

TEST(ExtractDocxImages, PlacesAndRules) {
    // The target is relative to the word folder, so media/image1.png means the part
    // word/media/image1.png.
    const std::string one = relationships_xml(relationship("rId1", "image", "media/image1.png"));
    const std::map<std::string, std::string> parts{{kRels, one}, {"word/media/image1.png", png(4, 3)}};
    // Broken relationship rules are reported against the relationship part at byte 0, even when
    // the blip in the body is what triggers them.
    const std::string bad = "invalid XML in word/_rels/document.xml.rels at byte 0: ";
    struct Case {
        const char* why;
        std::string body;
        std::map<std::string, std::string> parts;
        std::string expected;
    };
    // In the repeated picture's first paragraph, "ab" takes two positions and the formula one, so
    // the picture stands at 3; the table paragraph simply continues the numbering as 1. Several
    // refusals use the body <w:p/>, because image targets are checked even if no picture uses
    // them. The relationship type matches in capitals, but the media folder does not. An absolute
    // target may name a media folder under word or at the package root.
    const Case cases[] = {
        {"no pictures, no relationships", "<w:p/>", {}, ""},
        {"relationships still checked",
         "<w:p/>",
         {{kRels, relationships_xml(relationship("a", "x", "t") + relationship("a", "y", "t"))}},
         bad + "duplicate relationship Id a"},
        {"picture twice, after a formula, in a table",
         "<w:p>" + text_run("ab") + "<m:oMath/>" + blip("rId1") + "</w:p><w:tbl><w:tr><w:tc><w:p>" + blip("rId1") +
             "</w:p></w:tc></w:tr></w:tbl>",
         parts, "rId1@0:3 image/png 4x3 image1.png;rId1@1:0 image/png 4x3 image1.png;"},
        {"text boxes and deleted text are skipped",
         "<w:p><w:r><w:txbxContent><w:p>" + blip("zz") + "</w:p></w:txbxContent></w:r><w:del>" + blip("zz") +
             "</w:del></w:p>",
         parts, ""},
        {"outside a paragraph", blip("rId1"), parts,
         "invalid XML in word/document.xml at byte {after}: DrawingML image occurs outside a Word paragraph"},
        {"linked", "<w:p><a:blip r:link='rId1'/></w:p>", parts,
         bad + "linked/external DrawingML images are not allowed"},
        {"no embed", "<w:p><a:blip/></w:p>", parts, bad + "DrawingML a:blip is missing r:embed"},
        {"id with blank", "<w:p>" + blip(" rId1") + "</w:p>", parts, bad + "relationship Id is invalid"},
        {"unknown id", "<w:p>" + blip("rId9") + "</w:p>", parts,
         bad + "image occurrence references missing relationship rId9"},
        {"no relationship part",
         "<w:p>" + blip("rId1") + "</w:p>",
         {},
         bad + "word/document.xml contains an image, but its relationship part is missing"},
        {"missing image part",
         "<w:p>" + blip("rId1") + "</w:p>",
         {{kRels, one}},
         bad + "image relationship rId1 points to a missing or unreadable part word/media/image1.png"},
        {"deeper folder and capital type",
         "<w:p>" + blip("r") + "</w:p>",
         {{kRels,
           relationships_xml("<Relationship Id='r' Type='X/IMAGE' Target='media/a/b.jpg' TargetMode='INTERNAL'/>")},
          {"word/media/a/b.jpg", jpeg(5, 6)}},
         "r@0:0 image/jpeg 5x6 b.jpg;"},
        {"external target mode",
         "<w:p/>",
         {{kRels, relationships_xml(relationship("h", "hyperlink", "http://x", " TargetMode='External'"))}},
         "DOCX package rejected with 1 diagnostic error(s)"},
        {"climbing target",
         "<w:p/>",
         {{kRels, relationships_xml(relationship("r", "image", "media/../x.png"))}},
         bad + "image relationship must stay under word/media"},
        {"capital Media",
         "<w:p/>",
         {{kRels, relationships_xml(relationship("r", "image", "Media/x.png"))}},
         bad + "image relationship must stay under word/media"},
        {"slash after media",
         "<w:p/>",
         {{kRels, relationships_xml(relationship("r", "image", "media/"))}},
         bad + "image relationship must stay under word/media"},
        {"the absolute part name",
         "<w:p>" + blip("r") + "</w:p>",
         {{kRels, relationships_xml(relationship("r", "image", "/word/media/x.png"))}, {"word/media/x.png", png(2, 3)}},
         "r@0:0 image/png 2x3 x.png;"},
        {"absolute, a media folder outside word",
         "<w:p>" + blip("r") + "</w:p>",
         {{kRels, relationships_xml(relationship("r", "image", "/media/x.png"))}, {"media/x.png", png(2, 3)}},
         "r@0:0 image/png 2x3 x.png;"},
        {"absolute, no media folder",
         "<w:p/>",
         {{kRels, relationships_xml(relationship("r", "image", "/word/x.png"))}},
         bad + "image relationship must stay under word/media"},
        {"absolute twice",
         "<w:p/>",
         {{kRels, relationships_xml(relationship("r", "image", "//word/media/x.png"))}},
         bad + "image relationship target is unsafe"},
        {"absolute, climbing out of word",
         "<w:p/>",
         {{kRels, relationships_xml(relationship("r", "image", "/word/../media/x.png"))}},
         bad + "image relationship must stay under word/media"},
        {"bad image bytes",
         "<w:p>" + blip("rId1") + "</w:p>",
         {{kRels, one}, {"word/media/image1.png", "GIF89a"}},
         "invalid XML in DOCX image at byte 0: only PNG and JPEG image bytes are supported"},
        {"image of 8 MiB + 1",
         "<w:p>" + blip("rId1") + "</w:p>",
         {{kRels, one}, {"word/media/image1.png", png(1, 1, png_chunk("IDAT", std::string(8388608 + 1 - 57, 'i')))}},
         "DOCX resource limit exceeded for word/media/image1.png: limit 8388608, actual 8388609"},
    };
    for (const auto& c : cases) {
        std::string expected = c.expected;
        // Only one case needs a computed offset. The error points just behind the blip, which is
        // the start of "/></w:drawing>" plus the two characters of "/>".
        if (const auto at = expected.find("{after}"); at != std::string::npos) {
            const std::string xml = document_xml(c.body);
            // The 7 is the length of "{after}".
            expected.replace(at, 7, std::to_string(xml.find("/></w:drawing>") + 2));
        }
        EXPECT_EQ(extract(c.body, c.parts), expected) << c.why;
    }
}

// Word places a picture with its shown size in wp:extent (EMU); 4 cm is 1440000 EMU.
TEST(ExtractDocxImages, ShownSizeFromWord) {
    const std::map<std::string, std::string> parts{{kRels, relationships_xml(relationship("r", "image", "media/a.png"))},
                                                   {"word/media/a.png", png(300, 225)}};
    // Wraps the given size element the way an inline drawing does, placing it before the graphic.
    // An empty argument gives a drawing without a size.
    const auto drawing = [](std::string_view extent) {
        return "<w:r><w:drawing><wp:inline xmlns:wp='http://schemas.openxmlformats.org/drawingml/2006/"
               "wordprocessingDrawing'>" +
               std::string(extent) + "<a:graphic><a:blip r:embed='r'/></a:graphic></wp:inline></w:drawing></w:r>";
    };
    // Prints the shown size only, with "-" where the occurrence has none. The picture's own 300 by
    // 225 must therefore never appear in these results.
    const auto shown = [&](const std::string& body) {
        const std::string bytes = docx_bytes("<w:p>" + body + "</w:p>", parts);
        auto found = extract_docx_images(view(bytes), kLimits);
        std::string out;
        if (!found) return found.error().display();
        for (const auto& o : *found)
            out += o.shown ? std::to_string(o.shown->width) + "x" + std::to_string(o.shown->height) + ";" : "-;";
        return out;
    };
    // One pixel is 9525 EMU, from 914400 EMU per inch at 96 pixels per inch. 1440000 / 9525 is
    // 151.18 and 1080000 / 9525 is 113.39, which round to 151 and 113.
    EXPECT_EQ(shown(drawing("<wp:extent cx='1440000' cy='1080000'/>")), "151x113;");
    // The size is remembered while the drawing is read and has to be dropped at its end, or the
    // plain blip after it would inherit 151x113.
    EXPECT_EQ(shown(drawing("<wp:extent cx='1440000' cy='1080000'></wp:extent>") + blip("r")), "151x113;-;")
        << "an extent belongs to its own drawing only";
    EXPECT_EQ(shown(drawing("") + drawing("<wp:extent cx='0' cy='5'/>") + drawing("<wp:extent cx='x' cy='5'/>") +
                    drawing("<wp:extent cy='5'/>")),
              "-;-;-;-;")
        << "no extent, an empty one or one that cannot be read leave the picture at its own size";
    // The a:ext element has the same attributes under another name, so matching on cx and cy alone
    // would be wrong.
    EXPECT_EQ(shown(drawing("<a:ext cx='1440000' cy='1080000'/>")), "-;") << "only Word's extent counts";

    struct Case {
        std::uint64_t cx, cy;
        std::optional<ShownSize> expected;
    };
    // Width is held between 40 and 1600 pixels and height follows in proportion: 3200 by 1000 is
    // halved to 1600 by 500. Height has its own cap, kMaxImageSide, which the very tall case
    // reaches. The ULL suffix is needed because 9525 * 40000000 is 381000000000, beyond 32 bits.
    // The UINT64_MAX pair must come out as a square, which arithmetic that wraps around would not
    // give. A zero on either side means no size.
    const Case cases[] = {
        {9525, 9525, ShownSize{40, 40}},                   // below the narrowest, scaled up in proportion
        {9525 * 300, 9525 * 150, ShownSize{300, 150}},     // exact pixels
        {9525 * 3200, 9525 * 1000, ShownSize{1600, 500}},  // wider than the editor allows, scaled down
        {9525 * 40, 9525 * 40000000ULL, ShownSize{40, kMaxImageSide}},
        {UINT64_MAX, UINT64_MAX, ShownSize{1600, 1600}},
        {0, 100, std::nullopt},
        {100, 0, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(shown_picture_size(c.cx, c.cy), c.expected) << c.cx << " x " << c.cy;
}

TEST(ExtractDocxImages, CountAndTotalLimits) {
    const std::map<std::string, std::string> small{
        {kRels, relationships_xml(relationship("r", "image", "media/a.png"))}, {"word/media/a.png", png(1, 1)}};
    std::string body = "<w:p>";
    // The paragraph is left open on purpose, so that one more picture can be added before it is
    // closed.
    for (int i = 0; i < 128; ++i) body += blip("r");
    const std::string listed = extract(body + "</w:p>", small);
    // The limit counts occurrences and not distinct parts, since all 128 refer to the same file.
    // Exactly 128 pass, and the next is refused.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), ';'), 128);
    EXPECT_EQ(extract(body + blip("r") + "</w:p>", small),
              "DOCX resource limit exceeded for DOCX image occurrences: limit 128, actual 129");
    // This picture is 8000057 bytes, the data plus 57 bytes of signature, header and chunk
    // framing, which keeps it under the limit of 8388608 for one image.
    const std::string big = png(1, 1, png_chunk("IDAT", std::string(8000000, 'i')));
    const std::map<std::string, std::string> large{
        {kRels, relationships_xml(relationship("r", "image", "media/a.png"))}, {"word/media/a.png", big}};
    // The part's size counts again for each reference. Four make 32000228 bytes, which fits into
    // 33554432, and the fifth brings the total to 40000285.
    EXPECT_EQ(extract("<w:p>" + blip("r") + blip("r") + blip("r") + blip("r") + blip("r") + "</w:p>", large),
              "DOCX resource limit exceeded for DOCX image occurrence bytes: limit 33554432, actual " +
                  std::to_string(5 * big.size()));
}

TEST(SniffPictureFormat, TheLeadingBytesName) {
    // Four leading bytes and 36 zeros put the " EMF" signature at offset 40, so at least 44 bytes
    // are needed to recognise it. Lengths are given explicitly because a zero byte would otherwise
    // end the literal.
    const std::string emf = std::string("\x01\x00\x00\x00", 4) + std::string(36, '\0') + " EMF";
    // A name says nothing about whether the picture can be read: the PNG signature followed by
    // "cut" is still PNG. SVG is found behind a byte order mark, an XML declaration or a comment,
    // but not behind stray text and not under another root element. Unknown or empty input gives
    // an empty name.
    const std::pair<std::string, std::string> cases[] = {
        {png(3, 2), "PNG"},
        {kPngSignature + "cut", "PNG"},
        {jpeg(30, 20), "JPEG"},
        {emf, "EMF"},
        {emf.substr(0, 43), ""},  // the signature cut short
        {std::string("\xD7\xCD\xC6\x9A", 4), "WMF"},
        {std::string("\x01\x00\x09\x00", 4), "WMF"},
        {"GIF87a", "GIF"},
        {"GIF89a", "GIF"},
        {std::string("II*\0", 4), "TIFF"},
        {std::string("MM\0*", 4), "TIFF"},
        {"BM", "BMP"},
        {std::string("RIFF\x10\0\0\0WEBP", 12), "WEBP"},
        {"\xEF\xBB\xBF <?xml version='1.0'?><svg/>", "SVG"},
        {"<!-- drawn --><svg xmlns='http://www.w3.org/2000/svg'/>", "SVG"},
        {"<html><body/></html>", ""},
        {"x<svg/>", ""},
        {"", ""},
    };
    for (const auto& [bytes, format] : cases) EXPECT_EQ(sniff_picture_format(view(bytes)), format) << bytes;
}

// The import's form leaves out what the strict form refuses; a part referenced twice is read once
// and left out twice, and left-out bytes count toward no total.
TEST(ExtractDocxPictures, LeavesOutWhatTheStrictFormRefuses) {
    // The GIF is 8000006 bytes, small enough for one image but large enough for its repeated use
    // to matter.
    const std::string huge = "GIF89a" + std::string(8000000, 'g');
    const std::map<std::string, std::string> parts{
        {kRels, relationships_xml(relationship("g", "image", "media/big.gif") + relationship("p", "image", "media/a.png"))},
        {"word/media/big.gif", huge},
        {"word/media/a.png", png(2, 2)}};
    // The GIF is referenced six times, 48000036 bytes if counted each time. That is over the total
    // limit of 33554432, so the extraction below succeeds only if left-out pictures are not added
    // up.
    const std::string body = "<w:p>" + text_run("ab") + blip("g") + blip("p") + "</w:p><w:p>" + blip("g") +
                             blip("g") + blip("g") + blip("g") + blip("g") + "</w:p>";
    const std::string bytes = docx_bytes(body, parts);
    // The strict form gives up on the same package at its first GIF.
    EXPECT_EQ(extract(body, parts), "invalid XML in DOCX image at byte 0: only PNG and JPEG image bytes are supported");
    const auto pictures = extract_docx_pictures(view(bytes), kLimits);
    ASSERT_TRUE(pictures) << pictures.error().display();
    ASSERT_EQ(pictures->stored.size(), 1u);
    // The PNG follows the GIF directly and has the same offset 2, because a picture takes up no
    // position in the text, unlike a formula.
    EXPECT_EQ(pictures->stored[0].text_char_offset, 2u);
    ASSERT_EQ(pictures->left_out.size(), 6u);
    const LeftOutPicture& first = pictures->left_out[0];
    EXPECT_EQ(first.part_name, "word/media/big.gif");
    EXPECT_EQ(first.file_name, "big.gif");
    EXPECT_EQ(first.format, "GIF");
    EXPECT_EQ(first.reason, LeftOutReason::OtherFormat);
    EXPECT_EQ(first.paragraph_index, 0u);
    EXPECT_EQ(first.text_char_offset, 2u);
    // reference_index counts picture references through the whole body, stored ones included. The
    // first GIF is 0, the PNG 1 and the five GIFs of the second paragraph 2 to 6.
    EXPECT_EQ(first.reference_index, 0u);
    // The sixth left-out picture therefore has index 6 and not 5, as the stored PNG took a number
    // between them.
    EXPECT_EQ(pictures->left_out[5].reference_index, 6u);
    EXPECT_EQ(pictures->left_out[5].paragraph_index, 1u);
}

}  // namespace
}  // namespace kevrano::docx
