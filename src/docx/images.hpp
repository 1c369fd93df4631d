#pragma once
// Pictures of a Word body: the PNG/JPEG container probe, shared with the managed-image store
// and the clipboard reader.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "docx/package/records.hpp"
#include "platform/descriptor.hpp"

namespace kevrano::docx {

inline constexpr std::uint32_t kMaxImageSide = 20000;
inline constexpr std::uint64_t kMaxImageArea = 40000000;

struct ProbedImage {
    std::string mime_type;  // "image/png" or "image/jpeg"
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const ProbedImage&, const ProbedImage&) = default;
};

// Walks only the container structure (chunks, marker segments), never pixel data.
DocxResult<ProbedImage> probe_image_bytes(ByteView bytes);
// A picture that other programs decode whole although its container does not close as it should:
// a JPEG without its end marker gets one; bytes after a PNG's IEND or a JPEG's end marker go.
// Anything else is left as it is, for the probe to judge.
void mend_picture_bytes(Bytes& bytes);

// The size a picture is shown at in Word (wp:extent), in pixels at 96 per inch, within the widths
// the question editor gives a picture whose writing area it does not know (40 to 1600 px).
struct ShownSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const ShownSize&, const ShownSize&) = default;
};
inline constexpr std::uint32_t kMinShownPictureWidth = 40;
inline constexpr std::uint32_t kMaxShownPictureWidth = 1600;
inline constexpr std::uint64_t kEmuPerPixel = 9525;
// None for an empty extent.
std::optional<ShownSize> shown_picture_size(std::uint64_t cx_emu, std::uint64_t cy_emu);

inline constexpr std::uint64_t kMaxImageReferences = 128;
inline constexpr std::uint64_t kMaxImagePartBytes = 8388608;
inline constexpr std::uint64_t kMaxImageOccurrenceBytes = 33554432;

struct ImageReference {
    std::string relationship_id;
    std::uint64_t paragraph_index = 0;
    std::uint64_t text_char_offset = 0;
    std::optional<ShownSize> shown;
    bool chart = false;  // a DrawingML chart: never stored, left out where it stood
};

struct ImageRelationship {
    std::string part_name;
    std::optional<std::string> file_name;
};

struct DocxImageOccurrence {
    std::string relationship_id;
    std::string mime_type;
    Bytes bytes;
    std::optional<std::string> original_filename;
    std::uint64_t paragraph_index = 0;
    std::uint64_t text_char_offset = 0;
    std::uint64_t byte_size = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::optional<ShownSize> shown;
};

// The DrawingML pictures that word/document.xml places, in document order, with where and at what
// size; the relationships they name are not resolved.
DocxResult<std::vector<ImageReference>> find_image_references(std::string_view document_xml, const DocxLimits& limits);

// Why a picture is no PNG or JPEG the bank can store.
enum class LeftOutReason : std::uint8_t { OtherFormat, Damaged, TooLarge, Chart };

// A picture a Word import leaves out; its bytes are not kept.
struct LeftOutPicture {
    std::string relationship_id;
    std::string part_name;
    std::optional<std::string> file_name;
    std::string format;  // "EMF", "WMF", "GIF", "TIFF", "BMP", "SVG", "WEBP", "PNG", "JPEG"; empty when unknown
    LeftOutReason reason = LeftOutReason::OtherFormat;
    std::string detail;  // the probe's or the read's English refusal
    std::uint64_t paragraph_index = 0;
    std::uint64_t text_char_offset = 0;
    std::size_t reference_index = 0;  // place among all picture references of the document
};

struct DocxPictures {
    std::vector<DocxImageOccurrence> stored;
    std::vector<LeftOutPicture> left_out;
};

// The picture format the leading bytes announce, or empty.
std::string sniff_picture_format(ByteView bytes);

// Every DrawingML picture of the body, in document order, resolved under word/media. The file
// form takes the descriptor over, reads the package in place and closes it before returning.
DocxResult<std::vector<DocxImageOccurrence>> extract_docx_images(ByteView package_bytes, const DocxLimits& limits);
DocxResult<std::vector<DocxImageOccurrence>> extract_docx_images(platform::Descriptor file, const DocxLimits& limits);
// The same pictures for a Word import: one the bank cannot store is left out and named instead of
// refusing the document, and its bytes count toward no total.
DocxResult<DocxPictures> extract_docx_pictures(ByteView package_bytes, const DocxLimits& limits);
// `charts`, when given, receives the part names of the chart relationships, to name a left-out chart.
DocxResult<std::map<std::string, ImageRelationship>> parse_image_relationships(
    std::string_view bytes, const DocxLimits& limits, std::map<std::string, std::string>* charts = nullptr);
DocxResult<void> check_image_relationship_id(std::string_view id);

}  // namespace kevrano::docx
