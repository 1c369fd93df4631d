#pragma once
// Pictures of a Word body: the PNG/JPEG container probe, shared with the managed-image store
// and the clipboard reader.
#include <cstdint>
#include <string>

#include "docx/package/records.hpp"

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

}  // namespace kevrano::docx
