/*
 * Finds the pictures placed in a Word document's body and returns their PNG or JPEG bytes with
 * pixel size, shown size and position in the text. PictureScan walks the body XML once and yields
 * references in document order; the relationships part then maps each picture's id to a part under
 * word/media, which is read, mended at its end and probed. extract_images drives these steps and
 * caches the outcome per part, so a picture used twice is read and probed once. The public entry
 * points differ in their input and in what happens to a picture that cannot be stored: the strict
 * ones fail, extract_docx_pictures lists it as left out.
 */
#include "docx/images.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "base/unicode_text.hpp"
#include "docx/document.hpp"
#include "docx/package/part_reading.hpp"
#include "docx/package/part_rules.hpp"
#include "docx/package/validation.hpp"
#include "docx/relationships.hpp"
#include "docx/safe_xml.hpp"

namespace kevrano::docx {
namespace {

constexpr std::string_view kImagePart = "DOCX image";

// Faults inside image bytes have no XML position, so the offset is given as 0 and the fixed label
// stands where a part name would.
DocxPackageError image_fault(std::string message) {
    return DocxPackageError::xml(std::string(kImagePart), 0, std::move(message));
}

// Big-endian read, as PNG stores its numbers: 00 00 00 0D gives 13. The caller must already know
// that four bytes exist at the offset. Each byte is widened to 32 unsigned bits first, because
// shifting a promoted int left by 24 could reach its sign bit.
std::uint32_t be32(ByteView b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
           std::uint32_t{b[at + 3]};
}

std::uint32_t be16(ByteView b, std::size_t at) { return (std::uint32_t{b[at]} << 8) | std::uint32_t{b[at + 1]}; }

// The array parameter takes a four-letter literal with its terminating NUL, and just the four
// letters are compared. The caller guarantees that they lie inside the bytes.
bool chunk_type_is(ByteView b, std::size_t at, const char (&type)[5]) {
    return std::memcmp(b.data() + at, type, 4) == 0;
}

// Walks the chunk framing from the signature to the last byte and takes the size from the header.
// Pixel data is not decoded and checksums are not compared. The caller has already matched the
// signature.
DocxResult<ProbedImage> probe_png(ByteView b) {
    // The signature takes 8 bytes and the IHDR chunk 25 (length 4, type 4, data 13, checksum 4),
    // so 33 bytes are the least that hold both. This check makes the reads at 16 and 20 below
    // valid: the data starts at 16 with the width, and the height follows at 20.
    if (b.size() <= 32 || be32(b, 8) != 13 || !chunk_type_is(b, 12, "IHDR"))
        return std::unexpected(image_fault("PNG has no valid leading IHDR chunk"));
    ProbedImage image{"image/png", be32(b, 16), be32(b, 20)};
    bool ihdr = false, idat = false, iend = false;
    std::size_t at = 8;
    while (at < b.size()) {
        // Twelve bytes are the smallest chunk: length, type and checksum around no data. Having
        // them makes the length and type reads valid.
        if (b.size() - at < 12) return std::unexpected(image_fault("PNG chunk is truncated"));
        // Kept in 64 bits so that adding 12 to a length near the 32-bit maximum cannot wrap and
        // slip past the bounds check.
        const std::uint64_t length = be32(b, at);
        if (length + 12 > b.size() - at) return std::unexpected(image_fault("PNG chunk exceeds the image bytes"));
        const std::size_t end = at + 12 + static_cast<std::size_t>(length);
        if (chunk_type_is(b, at + 4, "IHDR")) {
            // The header has to be the first chunk, at offset 8, and may not come again; otherwise
            // the size read above might not be the one that counts.
            if (at != 8 || ihdr || length != 13)
                return std::unexpected(image_fault("PNG contains an invalid IHDR chunk"));
            ihdr = true;
        } else if (chunk_type_is(b, at + 4, "IEND")) {
            // IEND must be empty and finish exactly at the last byte, so bytes appended after the
            // image are refused here. read_picture_part calls mend_picture_bytes beforehand to cut
            // such a tail.
            if (length != 0 || end != b.size())
                return std::unexpected(image_fault("PNG contains an invalid IEND chunk"));
            iend = true;
        } else if (chunk_type_is(b, at + 4, "IDAT")) {
            idat = true;
        }
        at = end;
    }
    if (!ihdr || !idat || !iend) return std::unexpected(image_fault("PNG is missing IHDR, IDAT, or IEND"));
    return image;
}

// In the range C0 to CF, three markers are not frame headers: C4 defines Huffman tables, C8 is
// reserved and CC defines arithmetic coding conditioning. Reading a size out of one of those would
// give nonsense.
bool is_start_of_frame(std::uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Steps from segment to segment until the scan data starts and takes the size from the frame
// header on the way. The start marker was matched by probe_image_bytes, so just the end marker is
// tested here, and the walk starts at offset 2.
DocxResult<ProbedImage> probe_jpeg(ByteView b) {
    const std::size_t n = b.size();
    if (n < 4 || b[n - 2] != 0xFF || b[n - 1] != 0xD9)
        return std::unexpected(image_fault("JPEG is missing SOI or EOI"));
    std::optional<ProbedImage> image;
    std::size_t at = 2;
    while (n - at >= 2) {
        // A marker may be preceded by a run of FF fill bytes, so the whole run is skipped and the
        // first other byte is the marker code.
        if (b[at] != 0xFF) return std::unexpected(image_fault("JPEG marker stream is malformed"));
        while (at < n && b[at] == 0xFF) ++at;
        if (at >= n) return std::unexpected(image_fault("JPEG marker is truncated"));
        const std::uint8_t marker = b[at++];
        // Entropy-coded data follows the start of scan and has no segment lengths to step by. A
        // frame header has to come before it, so the walk can stop.
        if (marker == 0xD9 || marker == 0xDA) break;
        // These markers stand alone with no length field. Reading one would take the next marker's
        // bytes for a length.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
        if (n - at < 2) return std::unexpected(image_fault("JPEG segment length is truncated"));
        // The length counts its own two bytes but not the marker. For FF E0 00 10 it is 16, and
        // the next marker starts 16 bytes after the position of the 00. A value below 2 is
        // therefore impossible, and for 0 the walk would not advance past the field.
        const std::size_t length = be16(b, at);
        if (length < 2 || length > n - at) return std::unexpected(image_fault("JPEG segment length is invalid"));
        if (is_start_of_frame(marker)) {
            // Eight bytes cover length (2), sample precision (1), height (2), width (2) and
            // component count (1). Height thus sits at offset 3 and width at 5, the reverse of the
            // order in which ProbedImage takes them.
            if (length < 8) return std::unexpected(image_fault("JPEG SOF segment is too short"));
            if (image) return std::unexpected(image_fault("JPEG contains multiple SOF dimension segments"));
            image = ProbedImage{"image/jpeg", be16(b, at + 5), be16(b, at + 3)};
        }
        at += length;
    }
    if (!image) return std::unexpected(image_fault("JPEG has no supported SOF dimension segment"));
    return *image;
}

constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// Where a PNG's IEND chunk ends, when the chunks up to it hold together.
std::optional<std::size_t> png_end(ByteView b) {
    // Starts behind the signature, which the caller has matched along with at least one byte more,
    // so the unsigned subtraction in the loop cannot wrap. Each pass advances by 12 bytes or more.
    std::size_t at = 8;
    while (b.size() - at >= 12) {
        const std::uint64_t length = be32(b, at);
        if (length + 12 > b.size() - at) return std::nullopt;
        const std::size_t end = at + 12 + static_cast<std::size_t>(length);
        if (chunk_type_is(b, at + 4, "IEND")) return end;
        at = end;
    }
    return std::nullopt;
}

// Where a JPEG's first start of scan begins, when the segments before it hold together.
std::optional<std::size_t> jpeg_scan_start(ByteView b) {
    std::size_t at = 2;
    // Four bytes are the least a segment needs: FF, the marker and a two-byte length. Since the
    // offset never passes the end of the bytes, the subtraction stays non-negative.
    while (b.size() - at >= 4 && b[at] == 0xFF) {
        while (at < b.size() && b[at] == 0xFF) ++at;
        if (b.size() - at < 3) return std::nullopt;
        const std::uint8_t marker = b[at++];
        // The offset returned is the one right after the marker, where the scan header's length
        // field begins. mend_picture_bytes uses it as the lower bound of its backward search, so
        // an FF D9 inside an earlier segment, such as one in an embedded thumbnail, is not taken
        // for the end.
        if (marker == 0xDA) return at;
        if (marker == 0xD9) return std::nullopt;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
        const std::size_t length = be16(b, at);
        if (length < 2 || length > b.size() - at) return std::nullopt;
        at += length;
    }
    return std::nullopt;
}

}  // namespace

// Repairs the tail so that the strict end checks in probe_png and probe_jpeg can pass: bytes after
// the end of the image are cut, and a JPEG with no end marker gets one. Bytes that are neither
// format, or whose chunks or segments do not hold together, stay as they are and are left for the
// probe to judge.
void mend_picture_bytes(Bytes& bytes) {
    // The view points into the vector that is changed below. It must not be read after a resize or
    // push_back, so each branch changes the vector as its last step.
    const ByteView b(bytes);
    if (b.size() > 8 && std::memcmp(b.data(), kPngSignature.data(), 8) == 0) {
        if (const auto end = png_end(b); end && *end < b.size()) bytes.resize(*end);
        return;
    }
    const std::size_t n = b.size();
    // A JPEG that already ends in FF D9 needs nothing, and this spares it the segment walk.
    if (n < 4 || b[0] != 0xFF || b[1] != 0xD8 || (b[n - 2] == 0xFF && b[n - 1] == 0xD9)) return;
    const auto scan = jpeg_scan_start(b);
    if (!scan) return;
    // In the entropy-coded data FF is always followed by 00 or a restart marker, so the last
    // FF D9 after the scan began is the end of the image.
    for (std::size_t at = n - 2; at >= *scan; --at)
        if (b[at] == 0xFF && b[at + 1] == 0xD9) {
            // With 100 bytes and the last FF D9 at offset 96, the image is cut to 98 bytes and two
            // trailing bytes go.
            bytes.resize(at + 2);
            return;
        }
    // No end marker follows the start of the scan, so the data stops early and one is appended.
    // The size in the frame header is still there for the probe to read.
    bytes.push_back(0xFF);
    bytes.push_back(0xD9);
}

// Picks the probe by signature and then applies the size limits shared by both formats. The result
// starts out as the unsupported-format error, which stays in place when neither signature matches.
DocxResult<ProbedImage> probe_image_bytes(ByteView bytes) {
    DocxResult<ProbedImage> probed = std::unexpected(image_fault("only PNG and JPEG image bytes are supported"));
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPngSignature.data(), 8) == 0) {
        probed = probe_png(bytes);
    } else if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) {
        probed = probe_jpeg(bytes);
    }
    if (!probed) return probed;
    // Two 32-bit sides always fit a 64-bit product, so the area cannot overflow before it is
    // compared. A side that is too long and an area that is too large give the same limit error,
    // which read_picture_part turns into TooLarge.
    const std::uint64_t area = std::uint64_t{probed->width} * probed->height;
    if (probed->width < 1 || probed->width > kMaxImageSide || probed->height < 1 || probed->height > kMaxImageSide ||
        area > kMaxImageArea)
        return std::unexpected(DocxPackageError::limit("DOCX image dimensions", kMaxImageArea, area));
    return probed;
}

namespace {

// Bounds are checked first, so signatures can be tried at an offset beyond the end of short input
// and simply do not match.
bool starts_with_bytes(ByteView b, std::size_t at, std::string_view signature) {
    return b.size() >= at + signature.size() && std::memcmp(b.data() + at, signature.data(), signature.size()) == 0;
}

// SVG is text: an XML prolog, a comment or the root itself, "<svg" within the first kilobytes.
bool looks_like_svg(ByteView b) {
    // Looks at 4096 bytes at most, so a large binary part is not searched whole. The skipped set
    // holds the three bytes of a UTF-8 byte order mark as well as white space.
    const std::string_view head(reinterpret_cast<const char*>(b.data()), std::min<std::size_t>(b.size(), 4096));
    const auto first = head.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
    return first != std::string_view::npos && head[first] == '<' && head.find("<svg") != std::string_view::npos;
}

}  // namespace

// Names the format from its leading bytes for reports about pictures that were not stored, and
// returns an empty string when nothing matches. A match says nothing about the rest of the data.
std::string sniff_picture_format(ByteView b) {
    using namespace std::string_view_literals;
    // The sv suffix keeps the full length of a literal. Several signatures below contain NUL
    // bytes, and a plain C string would end at the first one.
    if (starts_with_bytes(b, 0, "\x89PNG\r\n\x1A\n"sv)) return "PNG";
    if (starts_with_bytes(b, 0, "\xFF\xD8"sv)) return "JPEG";
    if (starts_with_bytes(b, 0, "\x01\x00\x00\x00"sv) && starts_with_bytes(b, 40, " EMF"sv)) return "EMF";
    if (starts_with_bytes(b, 0, "\xD7\xCD\xC6\x9A"sv) || starts_with_bytes(b, 0, "\x01\x00\x09\x00"sv) ||
        starts_with_bytes(b, 0, "\x02\x00\x09\x00"sv))
        return "WMF";
    if (starts_with_bytes(b, 0, "GIF87a"sv) || starts_with_bytes(b, 0, "GIF89a"sv)) return "GIF";
    if (starts_with_bytes(b, 0, "II*\0"sv) || starts_with_bytes(b, 0, "MM\0*"sv)) return "TIFF";
    if (starts_with_bytes(b, 0, "BM"sv)) return "BMP";
    if (starts_with_bytes(b, 0, "RIFF"sv) && starts_with_bytes(b, 8, "WEBP"sv)) return "WEBP";
    // Tried last because it searches text, while the tests above compare fixed bytes.
    if (looks_like_svg(b)) return "SVG";
    return {};
}

// Turns a drawing's extent into pixels for display. The width is rounded and clamped first and the
// height is then derived from that width, so clamping keeps the proportions: for an extent twice
// as wide as high, a width of 400 gives a height of 200.
std::optional<ShownSize> shown_picture_size(std::uint64_t cx_emu, std::uint64_t cy_emu) {
    // A zero extent has no proportions, and a zero width would be the divisor below. No value
    // means that the picture has no shown size.
    if (cx_emu == 0 || cy_emu == 0) return std::nullopt;
    const long double natural = static_cast<long double>(cx_emu) / kEmuPerPixel;
    const long double width = std::clamp<long double>(std::round(natural), kMinShownPictureWidth, kMaxShownPictureWidth);
    const long double height = std::round(width * static_cast<long double>(cy_emu) / static_cast<long double>(cx_emu));
    // A very flat picture could round to a height of 0 and a very tall one could pass the side
    // limit. The clamp also keeps the conversion to 32 bits in range.
    return ShownSize{static_cast<std::uint32_t>(width),
                     static_cast<std::uint32_t>(std::clamp<long double>(height, 1, kMaxImageSide))};
}

namespace {

// Transitional and strict documents use different namespace URIs for the same elements, so the
// drawing and chart tests below accept both forms.
constexpr std::string_view kWordDrawing = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
constexpr std::string_view kWordDrawingStrict = "http://purl.oclc.org/ooxml/drawingml/wordprocessingDrawing";
constexpr std::string_view kChart = "http://schemas.openxmlformats.org/drawingml/2006/chart";
constexpr std::string_view kChartStrict = "http://purl.oclc.org/ooxml/drawingml/chart";
constexpr std::string_view kChartEx = "http://schemas.microsoft.com/office/drawing/2014/chartex";

// Accepts a text made up of decimal digits from end to end. "914400" gives its value, while
// "12px", "-5", an empty text or a number too large for 64 bits gives none.
std::optional<std::uint64_t> digits_value(const std::optional<std::string>& text) {
    std::uint64_t value = 0;
    if (!text || text->empty()) return std::nullopt;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return value;
}

DocxPackageError relationship_fault(std::string message) {
    return DocxPackageError::xml(std::string(kDocumentRelationshipsPart), 0, std::move(message));
}

// The counters of the visible-text rules, enough to place pictures.
class PictureScan {
public:
    PictureScan(std::string_view xml, const DocxLimits& limits) : xml_(xml), limits_(limits), reader_(xml) {}

    // One pass that also applies check_xml_part to the part.
    DocxResult<std::vector<ImageReference>> run() {
        // The reader is consumed and the references are moved out at the end, so an instance is
        // good for one run. find_image_references makes a temporary for each call.
        RETURN_IF_ERROR(checked_pass(reader_, xml_, kDocumentPart, limits_, [&](const Event& e) { return step(e); }));
        if (paragraph_ || text_box_ > 0)
            return std::unexpected(
                DocxPackageError::xml(std::string(kDocumentPart), reader_.offset(), "unterminated w:p element"));
        return std::move(references_);
    }

private:
    DocxResult<void> step(const Event& e) {
        switch (e.kind) {
            case EventKind::StartTag:
                return start(e);
            case EventKind::EndTag:
                return end(e);
            case EventKind::EmptyTag:
                return empty(e);
            case EventKind::Text:
            case EventKind::CData:
                // Offsets count Unicode scalar values, not bytes, so a two-byte "é" moves later
                // pictures by one.
                if (paragraph_ && visible()) chars_ += scalar_count(e.content);
                return {};
            case EventKind::Reference:
                if (visible()) {
                    RETURN_IF_ERROR(decode_xml_reference(e.name, kDocumentPart, e.end));
                    // A reference such as &amp;amp; stands for one character, however long it is
                    // in the markup. It is decoded first so that an invalid one fails the scan
                    // instead of shifting offsets.
                    if (paragraph_) ++chars_;
                }
                return {};
            default:
                return {};
        }
    }
    // Text counts when it is inside w:t and outside equations, text boxes, deleted or moved-away
    // runs and field instructions. The counters are depths, so an inner element that ends does not
    // end the state of an outer one.
    bool visible() const { return t_ > 0 && math_ == 0 && text_box_ == 0 && deleted_ == 0 && instruction_ == 0; }
    XmlNamespace ns(const Event& e) const { return element_namespace(reader_, e); }
    static void dec(std::uint64_t& n) {
        if (n > 0) --n;
    }
    DocxPackageError nested() const {
        return DocxPackageError::xml(std::string(kDocumentPart), reader_.offset(),
                                     "nested w:p elements outside text boxes are not supported");
    }

    // Records one picture occurrence at the current place. Its own position adds no character, so
    // two pictures in a row get the same offset. A picture in deleted text or a field instruction
    // is passed over before its attributes are looked at.
    DocxResult<void> blip(const Event& e) {
        if (deleted_ > 0 || instruction_ > 0) return {};
        ASSIGN_OR_RETURN(auto link, find_attribute(reader_, e, "link", XmlNamespace::OfficeDocumentRelationships,
                                                   kDocumentRelationshipsPart));
        ASSIGN_OR_RETURN(auto embed, find_attribute(reader_, e, "embed", XmlNamespace::OfficeDocumentRelationships,
                                                    kDocumentRelationshipsPart));
        // A Word import leaves a linked picture out (its relationship was warned about) and takes
        // the copy Word stored beside the link when there is one.
        const bool left_out = limits_.external_targets == ExternalTargets::LeftOut;
        if (link && !left_out)
            return std::unexpected(relationship_fault("linked/external DrawingML images are not allowed"));
        // A fill that names no picture (an empty a:blip) shows none in Word either.
        if (!embed && (link || left_out)) return {};
        if (!embed) return std::unexpected(relationship_fault("DrawingML a:blip is missing r:embed"));
        // The id is checked before it is stored, since it later serves as a lookup key and appears
        // in error messages.
        RETURN_IF_ERROR(check_image_relationship_id(*embed));
        if (!paragraph_)
            return std::unexpected(DocxPackageError::xml(std::string(kDocumentPart), reader_.offset(),
                                                         "DrawingML image occurs outside a Word paragraph"));
        // The scan stops at the first picture past the limit, so the count reported is limit plus
        // one and not the document's total. Charts have a counter of their own and do not use up
        // this allowance.
        if (pictures_ >= kMaxImageReferences)
            return std::unexpected(
                DocxPackageError::limit("DOCX image occurrences", kMaxImageReferences, kMaxImageReferences + 1));
        ++pictures_;
        // The number of finished paragraphs is the zero-based index of the open one. A picture
        // after "ab" in the third paragraph gets paragraph index 2 and offset 2.
        references_.push_back(ImageReference{std::move(*embed), completed_, chars_, extent_});
        return {};
    }

    // A MathType equation of the body has a character of its own in the import's paragraph text,
    // as the equation scan counts it; pictures after it stand one further.
    DocxResult<void> ole_object(const Event& e) {
        if (!paragraph_ || deleted_ > 0 || instruction_ > 0) return {};
        ASSIGN_OR_RETURN(auto type, find_attribute(reader_, e, "Type", XmlNamespace::Any, kDocumentPart));
        ASSIGN_OR_RETURN(auto prog_id, find_attribute(reader_, e, "ProgID", XmlNamespace::Any, kDocumentPart));
        // Both attributes are compared without regard to case, and the prefix with its dot covers
        // the numbered and named variants, such as Equation.3 and Equation.DSMT4. A linked object
        // or another program's object adds nothing.
        if (type && ascii_lowercase_copy(*type) == "embed" &&
            ascii_lowercase_copy(prog_id.value_or("")).starts_with("equation."))
            ++chars_;
        return {};
    }

    bool is_chart(const Event& e) const {
        if (local_name(e.name) != "chart") return false;
        const auto resolved = reader_.resolve_element(e.name);
        return resolved.kind == base::xml::NameResolution::Kind::Bound &&
               (resolved.uri == kChart || resolved.uri == kChartStrict || resolved.uri == kChartEx);
    }
    // A chart is only placed, for the import to leave a mark where it stood; its parts are never read.
    DocxResult<void> chart(const Event& e) {
        // Charts beyond the limit are dropped without an error, unlike pictures, because they are
        // never stored. A chart outside a paragraph has no place to mark and is passed over too.
        if (deleted_ > 0 || instruction_ > 0 || !paragraph_ || charts_ >= kMaxImageReferences) return {};
        ASSIGN_OR_RETURN(auto id, find_attribute(reader_, e, "id", XmlNamespace::OfficeDocumentRelationships,
                                                 kDocumentRelationshipsPart));
        ++charts_;
        references_.push_back(ImageReference{id.value_or(""), completed_, chars_, extent_, true});
        return {};
    }

    bool is_extent(const Event& e) const {
        if (local_name(e.name) != "extent") return false;
        const auto resolved = reader_.resolve_element(e.name);
        return resolved.kind == base::xml::NameResolution::Kind::Bound &&
               (resolved.uri == kWordDrawing || resolved.uri == kWordDrawingStrict);
    }
    // An extent that cannot be read leaves the picture at its own size.
    DocxResult<void> extent(const Event& e) {
        // The result replaces an earlier extent even when it is empty, and it stays until the
        // surrounding w:drawing ends. Pictures found in the same drawing after this element
        // therefore share it.
        ASSIGN_OR_RETURN(const auto cx, find_attribute(reader_, e, "cx", XmlNamespace::Any, kDocumentPart));
        ASSIGN_OR_RETURN(const auto cy, find_attribute(reader_, e, "cy", XmlNamespace::Any, kDocumentPart));
        const auto width = digits_value(cx), height = digits_value(cy);
        extent_ = width && height ? shown_picture_size(*width, *height) : std::nullopt;
        return {};
    }

    DocxResult<void> start(const Event& e) {
        const XmlNamespace n = ns(e);
        const auto name = local_name(e.name);
        // Tested before everything else so that nested text boxes are counted. While one is open
        // the other elements are ignored, including its paragraphs, which would otherwise be
        // refused as nested w:p.
        if (n == XmlNamespace::WordprocessingMl && name == "txbxContent") {
            ++text_box_;
            return {};
        }
        if (text_box_ > 0) return {};
        // Inside an equation math_ is a depth: a run in m:oMath takes it from 1 to 2 and the run's
        // end tag back to 1, and the end of m:oMath brings it to 0.
        if (math_ > 0) {
            ++math_;
            return {};
        }
        if (n == XmlNamespace::OfficeMath && (name == "oMath" || name == "oMathPara")) {
            math_ = 1;
            // An equation takes one character of the paragraph text. An m:oMathPara counts once
            // however many m:oMath it holds, because those are consumed as nested depth above.
            if (paragraph_) ++chars_;
        } else if (n == XmlNamespace::DrawingMl && name == "blip") {
            return blip(e);
        } else if (is_chart(e)) {
            return chart(e);
        } else if (n == XmlNamespace::VmlOffice && name == "OLEObject") {
            return ole_object(e);
        } else if (is_extent(e)) {
            return extent(e);
        } else if (n == XmlNamespace::WordprocessingMl) {
            if (name == "p") {
                if (paragraph_) return std::unexpected(nested());
                paragraph_ = true;
                // Offsets restart with each paragraph. The paragraph's index is not advanced until
                // its end tag, so references made in between carry the right one.
                chars_ = 0;
            } else if (name == "drawing") {
                // Without this, and the same reset at the end tag, a picture whose drawing gives
                // no extent would inherit the size of the one before.
                extent_.reset();
            } else if (name == "t")
                ++t_;
            else if (name == "del" || name == "moveFrom")
                ++deleted_;
            else if (name == "instrText")
                ++instruction_;
            else if (name == "tabs")
                ++tabs_;
        }
        return {};
    }

    DocxResult<void> end(const Event& e) {
        if (math_ > 0) {
            --math_;
            return {};
        }
        const XmlNamespace n = ns(e);
        const auto name = local_name(e.name);
        if (text_box_ > 0) {
            if (n == XmlNamespace::WordprocessingMl && name == "txbxContent") --text_box_;
            return {};
        }
        if (n != XmlNamespace::WordprocessingMl) return {};
        if (name == "p") {
            if (!paragraph_)
                return std::unexpected(DocxPackageError::xml(std::string(kDocumentPart), reader_.offset(),
                                                             "w:p closing tag has no matching opening tag"));
            paragraph_ = false;
            ++completed_;
        } else if (name == "drawing")
            extent_.reset();
        else if (name == "t")
            dec(t_);
        else if (name == "del" || name == "moveFrom")
            dec(deleted_);
        else if (name == "instrText")
            dec(instruction_);
        else if (name == "tabs")
            dec(tabs_);
        return {};
    }

    // A self-closing element has no end tag event, so it must leave no depth counter raised. It
    // either acts at once, like a picture or a break, or changes nothing.
    DocxResult<void> empty(const Event& e) {
        if (text_box_ > 0 || math_ > 0) return {};
        const XmlNamespace n = ns(e);
        const auto name = local_name(e.name);
        if (n == XmlNamespace::OfficeMath && (name == "oMath" || name == "oMathPara")) {
            if (paragraph_) ++chars_;
        } else if (n == XmlNamespace::DrawingMl && name == "blip") {
            return blip(e);
        } else if (is_chart(e)) {
            return chart(e);
        } else if (n == XmlNamespace::VmlOffice && name == "OLEObject") {
            return ole_object(e);
        } else if (is_extent(e)) {
            return extent(e);
        } else if (n == XmlNamespace::WordprocessingMl) {
            if (name == "p") {
                if (paragraph_) return std::unexpected(nested());
                // A self-closing w:p is a whole paragraph with no text, and it has to advance the
                // index or later pictures would be placed one paragraph too early.
                ++completed_;
            } else if (paragraph_ && deleted_ == 0 && instruction_ == 0) {
                // Breaks and the two special hyphens take one character each. A w:tab does so
                // outside w:tabs, so "a", a tab and "b" put a following picture at offset 3.
                if (name == "br" || name == "cr" || name == "softHyphen" || name == "noBreakHyphen" ||
                    (name == "tab" && tabs_ == 0))
                    ++chars_;
            }
        }
        return {};
    }

    // The view and the limits reference are borrowed, so both must outlive the scan.
    std::string_view xml_;
    const DocxLimits& limits_;
    XmlReader reader_;
    std::vector<ImageReference> references_;
    std::optional<ShownSize> extent_;
    std::uint64_t pictures_ = 0, charts_ = 0;
    std::uint64_t text_box_ = 0, math_ = 0, t_ = 0, deleted_ = 0, instruction_ = 0, tabs_ = 0, chars_ = 0,
                  completed_ = 0;
    bool paragraph_ = false;
};

struct ReadImage {
    Bytes bytes;
    ProbedImage probed;
};

}  // namespace

DocxResult<std::vector<ImageReference>> find_image_references(std::string_view document_xml, const DocxLimits& limits) {
    return PictureScan(document_xml, limits).run();
}

DocxResult<void> check_image_relationship_id(std::string_view id) {
    if (!plain_text(id, 1024, 256)) return std::unexpected(relationship_fault("relationship Id is invalid"));
    return {};
}

// Maps the ids of image relationships to their parts and, when charts is given, collects the part
// names of charts. Other relationship types go through the same id, type, target and mode checks
// before they are skipped, so a malformed entry fails the call even if no picture uses it.
DocxResult<std::map<std::string, ImageRelationship>> parse_image_relationships(
    std::string_view bytes, const DocxLimits& limits, std::map<std::string, std::string>* charts) {
    std::map<std::string, ImageRelationship> images;
    std::set<std::string> seen;
    RETURN_IF_ERROR(
        for_each_relationship(bytes, limits, [&](const RelationshipAttribute& attribute) -> DocxResult<void> {
            ASSIGN_OR_RETURN(auto id, attribute("Id"));
            if (!id) return std::unexpected(relationship_fault("Relationship is missing Id"));
            RETURN_IF_ERROR(check_image_relationship_id(*id));
            // Ids are recorded for all types, before the external and non-image entries drop out.
            // A hyperlink and an image with the same id are thus refused, and the insertions below
            // cannot meet an existing key.
            if (!seen.insert(*id).second)
                return std::unexpected(relationship_fault("duplicate relationship Id " + *id));
            ASSIGN_OR_RETURN(auto type, attribute("Type"));
            if (!type) return std::unexpected(relationship_fault("Relationship is missing Type"));
            ASSIGN_OR_RETURN(auto target, attribute("Target"));
            if (!target) return std::unexpected(relationship_fault("Relationship is missing Target"));
            ASSIGN_OR_RETURN(auto mode, attribute("TargetMode"));
            // External hyperlinks and targets that the limits allow are skipped before the mode
            // test below, which refuses whatever else is not internal. A missing TargetMode counts
            // as internal.
            if (mode && ascii_lowercase_copy(*mode) == "external" &&
                (is_admitted_external_hyperlink(*type, limits) || is_left_out_external_target(*type, limits)))
                return {};
            if (mode && ascii_lowercase_copy(*mode) != "internal")
                return std::unexpected(relationship_fault("relationship " + *id + " uses a non-internal target mode"));
            // The end of the type URI is matched so that transitional and strict forms are both
            // recognised.
            const std::string type_lower = ascii_lowercase_copy(*type);
            // The name is for reporting and no chart part is opened, so it is built without
            // resolving: "charts/chart1.xml" and "/word/charts/chart1.xml" both give
            // "word/charts/chart1.xml".
            if (charts && (type_lower.ends_with("/chart") || type_lower.ends_with("/chartex")))
                charts->emplace(*id, target->starts_with('/') ? target->substr(1) : "word/" + *target);
            if (!type_lower.ends_with("/image")) return {};
            ResolvedTarget resolved = resolve_relationship_target(*target, "media");
            switch (resolved.place) {
                case TargetPlace::unsafe:
                    return std::unexpected(relationship_fault("image relationship target is unsafe"));
                case TargetPlace::outside:
                    return std::unexpected(relationship_fault("image relationship must stay under word/media"));
                case TargetPlace::inside:
                    break;
            }
            // Taken while part_name is still in place, since the next statement moves it away. For
            // "word/media/image1.png" the name is "image1.png"; a target with an empty last
            // segment has none.
            std::optional<std::string> file_name;
            if (const auto segments = split_segments(resolved.part_name); !segments.back().empty())
                file_name = std::string(segments.back());
            images.emplace(*id, ImageRelationship{std::move(resolved.part_name), std::move(file_name)});
            return {};
        }));
    return images;
}

namespace {

// What extract_images does with a picture whose bytes it cannot store: fail the whole call with
// that picture's error, or list the picture and go on.
enum class Unstorable : std::uint8_t { Refuse, LeaveOut };

// A picture kind the name promises, when the bytes told nothing: only names of picture formats.
std::string extension_format(std::string_view part_name) {
    const auto dot = part_name.rfind('.');
    // A dot in a directory name is not an extension: "word/a.b/pic" yields nothing, because a
    // slash follows the last dot.
    if (dot == std::string_view::npos || part_name.find('/', dot) != std::string_view::npos) return {};
    const std::string lower = ascii_lowercase_copy(part_name.substr(dot + 1));
    for (std::string_view known : {"emf", "wmf", "emz", "wmz", "gif", "tif", "tiff", "bmp", "svg", "webp", "jxr", "wdp",
                                   "ico", "heic", "pcx", "png", "jpg", "jpeg"})
        if (lower == known) {
            std::string format(known);
            // The listed names consist of lowercase letters, which is what makes this arithmetic
            // valid. The result is the extension as written, so "jpg" gives "JPG" where
            // sniff_picture_format says "JPEG".
            for (char& c : format) c = static_cast<char>(c - 'a' + 'A');
            return format;
        }
    return {};
}

LeftOutPicture left_out_picture(const ImageReference& reference, const ImageRelationship& relationship,
                                std::size_t index, std::string format, LeftOutReason reason, std::string detail) {
    return LeftOutPicture{reference.relationship_id, relationship.part_name, relationship.file_name,
                          std::move(format),         reason,                 std::move(detail),
                          reference.paragraph_index, reference.text_char_offset, index};
}

LeftOutPicture left_out_chart(const ImageReference& reference, const std::map<std::string, std::string>& charts,
                              std::size_t index) {
    // An id without a chart relationship is no error here; the chart is listed with an empty part
    // name so that its place is still reported.
    const auto part = charts.find(reference.relationship_id);
    ImageRelationship relationship{part == charts.end() ? std::string() : part->second, std::nullopt};
    return left_out_picture(reference, relationship, index, "", LeftOutReason::Chart,
                            "a DrawingML chart is not stored by the bank; its parts were not read");
}

// One image part read and probed once; a part the bank cannot store comes back as its refusal.
struct PartVerdict {
    std::optional<ReadImage> image;
    std::string format;
    LeftOutReason reason = LeftOutReason::OtherFormat;
    DocxPackageError refusal = DocxPackageError::io("");
};

// Separates two kinds of failure. A missing or unreadable part is an error in both modes, while a
// part that is too large, damaged or of another format becomes a verdict, so the caller can choose
// to leave it out.
DocxResult<PartVerdict> read_picture_part(base::zip::ZipReader& reader, const ImageReference& reference,
                                          const ImageRelationship& relationship) {
    PartVerdict verdict;
    auto bytes = read_docx_part(reader, relationship.part_name, kMaxImagePartBytes);
    if (!bytes) {
        if (!bytes.error().as<DocxPackageError::LimitExceeded>())
            return std::unexpected(relationship_fault("image relationship " + reference.relationship_id +
                                                      " points to a missing or unreadable part " +
                                                      relationship.part_name));
        // The read was refused for its size, so there are no bytes to inspect and the name is the
        // one hint of the format.
        verdict.format = extension_format(relationship.part_name);
        verdict.reason = LeftOutReason::TooLarge;
        verdict.refusal = std::move(bytes.error());
        return verdict;
    }
    // Has to come before the probe, which refuses a PNG with bytes after IEND and a JPEG without
    // its end marker.
    mend_picture_bytes(*bytes);
    auto probed = probe_image_bytes(*bytes);
    if (probed) {
        verdict.image = ReadImage{std::move(*bytes), std::move(*probed)};
        return verdict;
    }
    verdict.format = sniff_picture_format(*bytes);
    // Settled before the name is consulted below. Unrecognised bytes in a part called image1.png
    // are reported as another format with the format "PNG", not as a damaged PNG.
    const bool ours = verdict.format == "PNG" || verdict.format == "JPEG";
    verdict.reason = probed.error().as<DocxPackageError::LimitExceeded>() ? LeftOutReason::TooLarge
                     : ours                                               ? LeftOutReason::Damaged
                                                                          : LeftOutReason::OtherFormat;
    // Some formats have no signature in the list, such as the compressed EMZ, and are named by
    // their extension.
    if (verdict.format.empty()) verdict.format = extension_format(relationship.part_name);
    verdict.refusal = std::move(probed.error());
    return verdict;
}

// Both modes run through here. Pictures come out in document order, and with LeaveOut each
// reference ends up in exactly one of the stored and left_out lists.
DocxResult<DocxPictures> extract_images(std::unique_ptr<base::zip::ZipSource> source, const DocxLimits& limits,
                                        Unstorable unstorable) {
    // Checked on the source's size, before the archive is opened.
    if (source->size() > limits.max_archive_bytes)
        return std::unexpected(DocxPackageError::limit("DOCX archive", limits.max_archive_bytes, source->size()));
    ASSIGN_OR_RETURN(auto archive, open_validated_archive(std::move(source), limits));
    ASSIGN_OR_RETURN(const Bytes xml, read_docx_part(archive.reader, kDocumentPart, limits.max_xml_part_bytes));
    ASSIGN_OR_RETURN(const auto references, find_image_references(base::as_text(xml), limits));
    DocxPictures pictures;
    // Nothing to look up and no relationships part means an empty result. If the part exists it is
    // still parsed below, so its faults surface in a document without pictures as well.
    if (references.empty() && !has_document_relationships_entry(archive.package.entries)) return pictures;
    auto rels = read_docx_part(archive.reader, kDocumentRelationshipsPart, limits.max_xml_part_bytes);
    if (!rels)
        return std::unexpected(
            relationship_fault("word/document.xml contains an image, but its relationship part is missing"));
    std::map<std::string, std::string> charts;
    ASSIGN_OR_RETURN(const auto relationships, parse_image_relationships(base::as_text(*rels), limits, &charts));
    // Keyed by part name and not by relationship id, so two ids that point to the same part share
    // one read. Refusals are cached too.
    std::map<std::string, PartVerdict> parts;
    std::uint64_t total = 0;
    for (std::size_t index = 0; index < references.size(); ++index) {
        const auto& reference = references[index];
        if (reference.chart) {
            // The index is the position among all references, charts included. For a chart, a
            // stored PNG and an EMF, the left-out entries carry 0 and 2, which keeps their order
            // relative to the stored pictures. In strict mode charts are passed over without an
            // entry.
            if (unstorable == Unstorable::LeaveOut) pictures.left_out.push_back(left_out_chart(reference, charts, index));
            continue;
        }
        const auto rel = relationships.find(reference.relationship_id);
        if (rel == relationships.end())
            return std::unexpected(
                relationship_fault("image occurrence references missing relationship " + reference.relationship_id));
        auto cached = parts.find(rel->second.part_name);
        if (cached == parts.end()) {
            ASSIGN_OR_RETURN(PartVerdict verdict, read_picture_part(archive.reader, reference, rel->second));
            cached = parts.emplace(rel->second.part_name, std::move(verdict)).first;
        }
        const PartVerdict& verdict = cached->second;
        if (!verdict.image) {
            if (unstorable == Unstorable::Refuse) return std::unexpected(verdict.refusal);
            pictures.left_out.push_back(left_out_picture(reference, rel->second, index, verdict.format,
                                                         verdict.reason, verdict.refusal.display()));
            continue;
        }
        const auto& image = *verdict.image;
        // Counts occurrences, not parts: a 3 MB picture used four times adds 12 MB. The cache
        // alone would not bound the size of the result.
        total += image.bytes.size();
        if (total > kMaxImageOccurrenceBytes)
            return std::unexpected(
                DocxPackageError::limit("DOCX image occurrence bytes", kMaxImageOccurrenceBytes, total));
        pictures.stored.push_back(DocxImageOccurrence{reference.relationship_id, image.probed.mime_type, image.bytes,
                                                      rel->second.file_name, reference.paragraph_index,
                                                      reference.text_char_offset, image.bytes.size(),
                                                      image.probed.width, image.probed.height, reference.shown});
    }
    return pictures;
}

// With Refuse the left_out list stays empty, because charts are skipped and the first unstorable
// picture ends the call, so returning just the stored list loses nothing.
DocxResult<std::vector<DocxImageOccurrence>> strict_images(std::unique_ptr<base::zip::ZipSource> source,
                                                           const DocxLimits& limits) {
    ASSIGN_OR_RETURN(DocxPictures pictures, extract_images(std::move(source), limits, Unstorable::Refuse));
    return std::move(pictures.stored);
}

}  // namespace

DocxResult<std::vector<DocxImageOccurrence>> extract_docx_images(ByteView package_bytes, const DocxLimits& limits) {
    return strict_images(base::zip::span_source(package_bytes), limits);
}

// Pictures that cannot be stored and charts are listed here instead of failing. Package faults,
// broken relationships, missing parts and the limit on total occurrence bytes still fail the call.
DocxResult<DocxPictures> extract_docx_pictures(ByteView package_bytes, const DocxLimits& limits) {
    return extract_images(base::zip::span_source(package_bytes), limits, Unstorable::LeaveOut);
}

// The descriptor is handed over to the package source, so the caller must not use it afterwards,
// even when the call fails.
DocxResult<std::vector<DocxImageOccurrence>> extract_docx_images(platform::Descriptor file, const DocxLimits& limits) {
    ASSIGN_OR_RETURN(auto source, package_file_source(std::move(file)));
    return strict_images(std::move(source), limits);
}

}  // namespace kevrano::docx
