#pragma once
// Pictures of a Word body: the PNG/JPEG container probe, shared with the managed-image store
// and the clipboard reader.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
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

inline constexpr std::uint64_t kMaxImageReferences = 128;
inline constexpr std::uint64_t kMaxImagePartBytes = 8388608;
inline constexpr std::uint64_t kMaxImageOccurrenceBytes = 33554432;

struct ImageReference {
    std::string relationship_id;
    std::uint64_t paragraph_index = 0;
    std::uint64_t text_char_offset = 0;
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
};

// Every DrawingML picture of the body, in document order, resolved under word/media. The file
// form takes the descriptor over, reads the package in place and closes it before returning.
DocxResult<std::vector<DocxImageOccurrence>> extract_docx_images(ByteView package_bytes, const DocxLimits& limits);
DocxResult<std::vector<DocxImageOccurrence>> extract_docx_images(platform::Descriptor file, const DocxLimits& limits);
DocxResult<std::map<std::string, ImageRelationship>> parse_image_relationships(std::string_view bytes,
                                                                               const DocxLimits& limits);
DocxResult<void> check_image_relationship_id(std::string_view id);

}  // namespace kevrano::docx
