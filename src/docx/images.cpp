#include "docx/images.hpp"

#include <array>
#include <cstring>

namespace kevrano::docx {
namespace {

constexpr std::string_view kImagePart = "DOCX image";

DocxPackageError image_fault(std::string message) {
    return DocxPackageError::xml(std::string(kImagePart), 0, std::move(message));
}

std::uint32_t be32(ByteView b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
           std::uint32_t{b[at + 3]};
}

std::uint32_t be16(ByteView b, std::size_t at) { return (std::uint32_t{b[at]} << 8) | std::uint32_t{b[at + 1]}; }

bool chunk_type_is(ByteView b, std::size_t at, const char (&type)[5]) {
    return std::memcmp(b.data() + at, type, 4) == 0;
}

DocxResult<ProbedImage> probe_png(ByteView b) {
    if (b.size() <= 32 || be32(b, 8) != 13 || !chunk_type_is(b, 12, "IHDR"))
        return std::unexpected(image_fault("PNG has no valid leading IHDR chunk"));
    ProbedImage image{"image/png", be32(b, 16), be32(b, 20)};
    bool ihdr = false, idat = false, iend = false;
    std::size_t at = 8;
    while (at < b.size()) {
        if (b.size() - at < 12) return std::unexpected(image_fault("PNG chunk is truncated"));
        const std::uint64_t length = be32(b, at);
        if (length + 12 > b.size() - at) return std::unexpected(image_fault("PNG chunk exceeds the image bytes"));
        const std::size_t end = at + 12 + static_cast<std::size_t>(length);
        if (chunk_type_is(b, at + 4, "IHDR")) {
            if (at != 8 || ihdr || length != 13) return std::unexpected(image_fault("PNG contains an invalid IHDR chunk"));
            ihdr = true;
        } else if (chunk_type_is(b, at + 4, "IEND")) {
            if (length != 0 || end != b.size()) return std::unexpected(image_fault("PNG contains an invalid IEND chunk"));
            iend = true;
        } else if (chunk_type_is(b, at + 4, "IDAT")) {
            idat = true;
        }
        at = end;
    }
    if (!ihdr || !idat || !iend) return std::unexpected(image_fault("PNG is missing IHDR, IDAT, or IEND"));
    return image;
}

bool is_start_of_frame(std::uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

DocxResult<ProbedImage> probe_jpeg(ByteView b) {
    const std::size_t n = b.size();
    if (n < 4 || b[n - 2] != 0xFF || b[n - 1] != 0xD9) return std::unexpected(image_fault("JPEG is missing SOI or EOI"));
    std::optional<ProbedImage> image;
    std::size_t at = 2;
    while (n - at >= 2) {
        if (b[at] != 0xFF) return std::unexpected(image_fault("JPEG marker stream is malformed"));
        while (at < n && b[at] == 0xFF) ++at;
        if (at >= n) return std::unexpected(image_fault("JPEG marker is truncated"));
        const std::uint8_t marker = b[at++];
        if (marker == 0xD9 || marker == 0xDA) break;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
        if (n - at < 2) return std::unexpected(image_fault("JPEG segment length is truncated"));
        const std::size_t length = be16(b, at);
        if (length < 2 || length > n - at) return std::unexpected(image_fault("JPEG segment length is invalid"));
        if (is_start_of_frame(marker)) {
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

}  // namespace

DocxResult<ProbedImage> probe_image_bytes(ByteView bytes) {
    DocxResult<ProbedImage> probed = std::unexpected(image_fault("only PNG and JPEG image bytes are supported"));
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPngSignature.data(), 8) == 0) {
        probed = probe_png(bytes);
    } else if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) {
        probed = probe_jpeg(bytes);
    }
    if (!probed) return probed;
    const std::uint64_t area = std::uint64_t{probed->width} * probed->height;
    if (probed->width < 1 || probed->width > kMaxImageSide || probed->height < 1 || probed->height > kMaxImageSide ||
        area > kMaxImageArea)
        return std::unexpected(DocxPackageError::limit("DOCX image dimensions", kMaxImageArea, area));
    return probed;
}

}  // namespace kevrano::docx
