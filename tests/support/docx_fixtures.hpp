#pragma once
// Word-layer inputs built byte by byte: ZIP archives with hand-written headers (never through
// our own writer), OPC packages, compound files, MTEF records, PNG and JPEG containers.
#include <zlib.h>

#include <cstdint>
#include <map>
#include <optional>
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

// ---- ZIP, written by hand -------------------------------------------------------------------

inline std::string raw_deflate(std::string_view data) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline std::uint32_t crc_of(std::string_view data) {
    return static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

// One entry; every header field can lie.
struct FixtureEntry {
    std::string name;
    std::string data;  // uncompressed content
    bool deflate = false;
    std::optional<std::uint32_t> crc;                // default: the true CRC-32
    std::optional<std::uint32_t> uncompressed_size;  // default: the true size
    std::uint16_t flags = 0;
    std::uint32_t external_attributes = 0100644u << 16;
    std::uint16_t dos_time = 0;
    std::uint16_t dos_date = 0x21;
    std::optional<std::size_t> share_data_of;  // reuse the local header of an earlier entry
    std::string local_extra;                   // extra field of the local header only
    std::uint16_t method_override = 0xFFFF;
};

inline FixtureEntry entry(std::string name, std::string data, bool deflate = false) {
    FixtureEntry e;
    e.name = std::move(name);
    e.data = std::move(data);
    e.deflate = deflate;
    return e;
}

struct FixtureArchive {
    std::vector<FixtureEntry> entries;
    std::string prepended;
    std::string comment;
    std::string trailing;                       // bytes after the comment
    std::optional<std::uint16_t> declared_count;  // the end record's entry count
};

inline std::string zip_bytes(const FixtureArchive& archive) {
    std::string body;
    std::string directory;
    std::vector<std::uint32_t> offsets;
    for (const FixtureEntry& e : archive.entries) {
        const std::string stored = e.deflate ? raw_deflate(e.data) : e.data;
        const std::uint16_t method = e.method_override != 0xFFFF ? e.method_override : (e.deflate ? 8 : 0);
        const std::uint32_t crc = e.crc.value_or(crc_of(e.data));
        const std::uint32_t size = e.uncompressed_size.value_or(static_cast<std::uint32_t>(e.data.size()));
        std::uint32_t offset;
        if (e.share_data_of) {
            offset = offsets.at(*e.share_data_of);
        } else {
            offset = static_cast<std::uint32_t>(body.size());
            put_le32(body, 0x04034b50);
            put_le16(body, 20);
            put_le16(body, e.flags);
            put_le16(body, method);
            put_le16(body, e.dos_time);
            put_le16(body, e.dos_date);
            put_le32(body, crc);
            put_le32(body, static_cast<std::uint32_t>(stored.size()));
            put_le32(body, size);
            put_le16(body, static_cast<std::uint32_t>(e.name.size()));
            put_le16(body, static_cast<std::uint32_t>(e.local_extra.size()));
            body += e.name + e.local_extra + stored;
        }
        offsets.push_back(offset);
        put_le32(directory, 0x02014b50);
        put_le16(directory, 0x0314);
        put_le16(directory, 20);
        put_le16(directory, e.flags);
        put_le16(directory, method);
        put_le16(directory, e.dos_time);
        put_le16(directory, e.dos_date);
        put_le32(directory, crc);
        put_le32(directory, static_cast<std::uint32_t>(stored.size()));
        put_le32(directory, size);
        put_le16(directory, static_cast<std::uint32_t>(e.name.size()));
        put_le16(directory, 0);
        put_le16(directory, 0);
        put_le16(directory, 0);
        put_le16(directory, 0);
        put_le32(directory, e.external_attributes);
        put_le32(directory, offset);
        directory += e.name;
    }
    const auto count = archive.declared_count.value_or(static_cast<std::uint16_t>(archive.entries.size()));
    std::string end;
    put_le32(end, 0x06054b50);
    put_le16(end, 0);
    put_le16(end, 0);
    put_le16(end, count);
    put_le16(end, count);
    put_le32(end, static_cast<std::uint32_t>(directory.size()));
    put_le32(end, static_cast<std::uint32_t>(body.size()));
    put_le16(end, static_cast<std::uint32_t>(archive.comment.size()));
    return archive.prepended + body + directory + end + archive.comment + archive.trailing;
}

inline FixtureArchive archive(std::vector<FixtureEntry> entries, std::string prepended = "", std::string comment = "",
                              std::string trailing = "") {
    FixtureArchive a;
    a.entries = std::move(entries);
    a.prepended = std::move(prepended);
    a.comment = std::move(comment);
    a.trailing = std::move(trailing);
    return a;
}

inline std::string zip_bytes(const std::vector<FixtureEntry>& entries) { return zip_bytes(archive(entries)); }

// ---- OPC packages -----------------------------------------------------------------------------

inline constexpr std::string_view kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

inline std::string content_types_xml(std::string_view main_type =
                                         "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml",
                                     std::string_view extra = "") {
    return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>)"
                       R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
                       R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
                       R"(<Default Extension="xml" ContentType="application/xml"/>)"
                       R"(<Default Extension="png" ContentType="image/png"/>)"
                       R"(<Override PartName="/word/document.xml" ContentType=")") +
           std::string(main_type) + "\"/>" + std::string(extra) + "</Types>";
}

inline std::string relationships_xml(std::string_view relationships) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>)"
           R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" +
           std::string(relationships) + "</Relationships>";
}

inline std::string relationship(std::string_view id, std::string_view type_tail, std::string_view target,
                                std::string_view extra = "") {
    return "<Relationship Id=\"" + std::string(id) +
           "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" + std::string(type_tail) +
           "\" Target=\"" + std::string(target) + "\"" + std::string(extra) + "/>";
}

inline std::string root_relationships_xml() {
    return relationships_xml(relationship("rId1", "officeDocument", "word/document.xml"));
}

// word/document.xml around the given body markup; the usual prefixes are declared.
inline std::string document_xml(std::string_view body) {
    return std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") +
           R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
           R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
           R"(xmlns:m="http://schemas.openxmlformats.org/officeDocument/2006/math" )"
           R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
           R"(xmlns:o="urn:schemas-microsoft-com:office:office" )"
           R"(xmlns:v="urn:schemas-microsoft-com:vml"><w:body>)" +
           std::string(body) + "</w:body></w:document>";
}

// The three required parts plus `extra` (name -> content), all deflated, in name order after
// the required ones.
inline std::vector<FixtureEntry> docx_entries(std::string_view body,
                                              const std::map<std::string, std::string>& extra = {}) {
    std::vector<FixtureEntry> entries{
        entry("[Content_Types].xml", content_types_xml(), true),
        entry("_rels/.rels", root_relationships_xml(), true),
        entry("word/document.xml", document_xml(body), true),
    };
    for (const auto& [name, data] : extra) entries.push_back(entry(name, data, true));
    return entries;
}

inline std::string docx_bytes(std::string_view body, const std::map<std::string, std::string>& extra = {}) {
    return zip_bytes(docx_entries(body, extra));
}

}  // namespace kevrano::test
