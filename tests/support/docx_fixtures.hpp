#pragma once
// Word-layer inputs built byte by byte: ZIP archives with hand-written headers (never through
// our own writer), OPC packages, compound files, MTEF records, PNG and JPEG containers.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"

namespace kevrano::test {

inline void put_be16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
    out.push_back(static_cast<char>(v & 0xFF));
}
inline void put_be32(std::string& out, std::uint32_t v) {
    put_be16(out, v >> 16);
    put_be16(out, v & 0xFFFF);
}
inline void put_le16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void put_le32(std::string& out, std::uint32_t v) {
    put_le16(out, v & 0xFFFF);
    put_le16(out, v >> 16);
}
inline void put_le64(std::string& out, std::uint64_t v) {
    put_le32(out, static_cast<std::uint32_t>(v));
    put_le32(out, static_cast<std::uint32_t>(v >> 32));
}

inline base::ByteView view(const std::string& s) { return base::as_bytes(s); }

// ---- PNG and JPEG --------------------------------------------------------------------------

inline std::string png_chunk(std::string_view type, std::string_view data) {
    std::string out;
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    out.append(type);
    out.append(data);
    put_be32(out, 0);  // CRCs are never checked
    return out;
}

inline std::string png_ihdr(std::uint32_t width, std::uint32_t height) {
    std::string data;
    put_be32(data, width);
    put_be32(data, height);
    data.append("\x08\x06\x00\x00\x00", 5);
    return png_chunk("IHDR", data);
}

inline const std::string kPngSignature("\x89PNG\r\n\x1a\n", 8);

// A well-formed PNG container of the given size; `middle` goes between IHDR and IEND.
inline std::string png(std::uint32_t width, std::uint32_t height,
                       const std::string& middle = png_chunk("IDAT", std::string("\x78\x9c\x03\x00", 4))) {
    return kPngSignature + png_ihdr(width, height) + middle + png_chunk("IEND", "");
}

inline std::string jpeg_segment(std::uint8_t marker, std::string_view data) {
    std::string out("\xFF", 1);
    out.push_back(static_cast<char>(marker));
    put_be16(out, static_cast<std::uint32_t>(data.size() + 2));
    out.append(data);
    return out;
}

inline std::string jpeg_sof(std::uint8_t marker, std::uint32_t width, std::uint32_t height) {
    std::string data("\x08", 1);
    put_be16(data, height);
    put_be16(data, width);
    data.append("\x01\x01\x11\x00", 4);
    return jpeg_segment(marker, data);
}

inline const std::string kJpegStart("\xFF\xD8", 2);
inline const std::string kJpegEnd("\xFF\xD9", 2);

// SOI, the given segments, a start of scan with a little entropy data, EOI.
inline std::string jpeg(const std::string& segments) {
    return kJpegStart + segments + jpeg_segment(0xDA, std::string("\x01\x01\x00\x00\x3f\x00", 6)) + "\x12\x34" +
           kJpegEnd;
}

inline std::string jpeg(std::uint32_t width, std::uint32_t height) {
    return jpeg(jpeg_segment(0xE0, "JFIF") + jpeg_sof(0xC0, width, height));
}

}  // namespace kevrano::test
