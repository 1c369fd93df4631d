/*
 * Assembles binary inputs as std::string values from the smallest field upward. The put_* helpers
 * append integers in a fixed byte order, the chunk, segment and record builders frame their
 * payloads with them, and the container functions join those pieces into whole files. The office
 * part stacks the same way: markup goes into parts, parts become FixtureEntry values, and
 * zip_bytes lays them out with their directory. The compound file and MTEF builders are separate
 * layers that a caller nests by passing the result of one as the data of the next. Literals that
 * contain zero bytes are given an explicit length, because otherwise the string would end at the
 * first zero.
 */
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

// Only the low 16 bits are written, so a wider value is cut without notice: 0x12345 gives the
// bytes 23 45. The wider helpers split their value into halves and rely on this one or its
// little-endian twin.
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
// The low half goes first, so the eight bytes run from least to most significant; the cast in the
// first call is what drops the upper half.
inline void put_le64(std::string& out, std::uint64_t v) {
    put_le32(out, static_cast<std::uint32_t>(v));
    put_le32(out, static_cast<std::uint32_t>(v >> 32));
}

inline base::ByteView view(const std::string& s) { return base::as_bytes(s); }

// ---- PNG and JPEG --------------------------------------------------------------------------

// The CRC is left 0: the probe never checks it.
inline std::string png_chunk(std::string_view type, std::string_view data) {
    std::string out;
    // The length counts the data alone, not the type or the CRC, so an empty IEND chunk says 0 and
    // still takes 12 bytes.
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    out.append(type);
    out.append(data);
    put_be32(out, 0);
    return out;
}

inline std::string png_ihdr(std::uint32_t width, std::uint32_t height) {
    std::string data;
    put_be32(data, width);
    put_be32(data, height);
    // Bit depth 8 and colour type 6 (RGBA), then compression, filter and interlace methods, all 0.
    // With the two sizes this makes the 13 bytes an IHDR must have.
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
    // A JPEG segment length includes its own two bytes but not the marker, hence the 2: the four
    // bytes "JFIF" are declared as 6.
    put_be16(out, static_cast<std::uint32_t>(data.size() + 2));
    out.append(data);
    return out;
}

// The marker is a parameter so that a test can ask for different kinds of frame header with the
// same body.
inline std::string jpeg_sof(std::uint8_t marker, std::uint32_t width, std::uint32_t height) {
    std::string data("\x08", 1);
    // Height comes before width in a JPEG frame header, the reverse of PNG's IHDR; swapping these
    // two lines would yield a picture with its sides exchanged.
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
    // The 0xE0 segment stands before the frame header, so a reader has to step over one segment by
    // its length before it finds the size.
    return jpeg(jpeg_segment(0xE0, "JFIF") + jpeg_sof(0xC0, width, height));
}

// A PNG other programs decode: real CRCs and a zlib stream of black RGBA rows.
// An RGBA PNG of the given rows (each a filter byte and 4 bytes a pixel).
inline std::string png_of_rows(std::uint32_t width, std::uint32_t height, const std::string& raw) {
    // Unlike png_chunk, this computes the real CRC, which covers the type and the data but not the
    // length; that is why the two are joined in body first.
    auto chunk = [](std::string_view type, const std::string& data) {
        std::string out;
        put_be32(out, static_cast<std::uint32_t>(data.size()));
        const std::string body = std::string(type) + data;
        out += body;
        put_be32(out, static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
        return out;
    };
    std::string header;
    put_be32(header, width);
    put_be32(header, height);
    header.append("\x08\x06\x00\x00\x00", 5);
    // compressBound gives the worst case for this input, so compress2 has room even when the rows
    // do not shrink.
    std::string packed(compressBound(raw.size()), '\0');
    // Goes in as the capacity and comes back as the number of bytes written; the resize below
    // needs the second value to cut off the unused tail.
    uLongf packed_size = packed.size();
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
              raw.size(), 6);
    packed.resize(packed_size);
    return kPngSignature + chunk("IHDR", header) + chunk("IDAT", packed) + chunk("IEND", "");
}

inline std::string decodable_png(std::uint32_t width, std::uint32_t height) {
    // Zero bytes serve both as filter type 0 at the start of a row and as pixels. A 2 by 3 picture
    // needs 3 * (1 + 4 * 2) = 27 of them. Alpha is zero too, so the black is fully transparent.
    return png_of_rows(width, height, std::string(static_cast<std::size_t>(height) * (1 + 4 * width), '\0'));
}

// A picture that compresses like a photograph: gradients with noise, different for every seed.
inline std::string photo_png(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    std::string raw;
    raw.reserve(static_cast<std::size_t>(height) * (1 + 4 * width));
    // The generator state depends on the seed alone, so the same size and seed give the same
    // pixels on every run. Unsigned arithmetic wraps, which the generator relies on.
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::uint32_t y = 0; y < height; ++y) {
        // Each row starts with its filter byte, 0 for no filtering; without it png_of_rows would
        // be handed rows one byte short.
        raw += '\0';
        for (std::uint32_t x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            // The noise is taken from the high bits because the low bits of such a generator
            // repeat after short periods. The mask leaves 0 to 31, so the XOR below disturbs only
            // the lower five bits of a channel and the gradient survives in the upper three.
            const auto noise = static_cast<char>((state >> 24) & 0x1F);
            // At width 100 and seed 0, column 50 gives 50 * 255 / 100 = 127 before the noise. A
            // zero width or height never reaches these divisions, since the loops then have no
            // turns.
            raw += static_cast<char>((x * 255 / width + seed * 37) & 0xFF) ^ noise;
            raw += static_cast<char>((y * 255 / height) & 0xFF) ^ noise;
            raw += static_cast<char>(((x + y) * 127 / (width + height) + seed) & 0xFF) ^ noise;
            raw += '\xFF';
        }
    }
    return png_of_rows(width, height, raw);
}

// ---- ZIP, written by hand -------------------------------------------------------------------

inline std::string raw_deflate(std::string_view data) {
    z_stream z{};
    // Negative window bits make zlib emit a bare deflate stream without its header and checksum,
    // which is the form ZIP method 8 stores.
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // Sized by deflateBound so that the single Z_FINISH call below can complete the stream; there
    // is no loop that would supply more output space.
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    // total_out is read while the stream state is still alive, before deflateEnd releases it.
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
    // Chooses both the stored form and the method number, 8 or 0, unless stored or method_override
    // replaces one of them.
    bool deflate = false;
    std::optional<std::uint32_t> crc;                // default: the true CRC-32
    std::optional<std::uint32_t> uncompressed_size;  // default: the true size
    std::uint16_t flags = 0;
    // The upper half holds Unix mode bits, here a regular file with permissions 0644. Another file
    // type, such as a symbolic link, is set by changing that half.
    std::uint32_t external_attributes = 0100644u << 16;
    std::uint16_t dos_time = 0;
    // Day 1 of month 1 in the DOS layout, 1 + (1 << 5) = 0x21, with year 0 meaning 1980. Plain 0
    // would name day 0 of month 0, which is no date.
    std::uint16_t dos_date = 0x21;
    // An index into the archive's entries. It must point to an entry before this one, as zip_bytes
    // looks the offset up among those already recorded and throws std::out_of_range otherwise.
    std::optional<std::size_t> share_data_of;  // reuse the local header of an earlier entry
    std::string local_extra;                   // extra field of the local header only
    // 0xFFFF means no override, so that one value cannot itself be written as a method.
    std::uint16_t method_override = 0xFFFF;
    std::optional<std::uint32_t> local_crc;  // the local header's own CRC-32
    // The CRC and uncompressed size are still computed from data, while the compressed size
    // follows these bytes, so the headers can disagree with what is really stored.
    std::optional<std::string> stored;       // the bytes stored in place of the real ones
};

inline FixtureEntry entry(std::string name, std::string data, bool deflate = false) {
    FixtureEntry e;
    e.name = std::move(name);
    e.data = std::move(data);
    e.deflate = deflate;
    return e;
}

// The parts around the entries. Only comment is counted in the end record's comment length;
// trailing follows it undeclared.
struct FixtureArchive {
    std::vector<FixtureEntry> entries;
    std::string prepended;
    std::string comment;
    std::string trailing;                         // bytes after the comment
    std::optional<std::uint16_t> declared_count;  // the end record's entry count
    std::string before_directory;                 // bytes between the last entry and the directory
    std::uint16_t disk_number = 0;                // the end record's
};

// Local headers and data collect in body while the matching directory records collect in
// directory, so one pass over the entries fills both. Offsets count from the start of body and
// ignore prepended: with 10 prepended bytes, the first entry is recorded at 0 but lies at 10 in
// the result.
inline std::string zip_bytes(const FixtureArchive& archive) {
    std::string body;
    std::string directory;
    std::vector<std::uint32_t> offsets;
    for (const FixtureEntry& e : archive.entries) {
        const std::string stored = e.stored ? *e.stored : e.deflate ? raw_deflate(e.data) : e.data;
        const std::uint16_t method = e.method_override != 0xFFFF ? e.method_override : (e.deflate ? 8 : 0);
        const std::uint32_t crc = e.crc.value_or(crc_of(e.data));
        const std::uint32_t size = e.uncompressed_size.value_or(static_cast<std::uint32_t>(e.data.size()));
        std::uint32_t offset;
        if (e.share_data_of) {
            // No local header or data is written for such an entry; only its directory record
            // exists, and it points at the earlier entry's bytes under its own name.
            offset = offsets.at(*e.share_data_of);
        } else {
            offset = static_cast<std::uint32_t>(body.size());
            put_le32(body, 0x04034b50);
            put_le16(body, 20);
            put_le16(body, e.flags);
            put_le16(body, method);
            put_le16(body, e.dos_time);
            put_le16(body, e.dos_date);
            // Only the local header takes local_crc; the directory record below keeps crc, which
            // lets the two copies contradict each other.
            put_le32(body, e.local_crc.value_or(crc));
            put_le32(body, static_cast<std::uint32_t>(stored.size()));
            put_le32(body, size);
            put_le16(body, static_cast<std::uint32_t>(e.name.size()));
            put_le16(body, static_cast<std::uint32_t>(e.local_extra.size()));
            body += e.name + e.local_extra + stored;
        }
        // Recorded for sharing entries as well, so positions in offsets match positions in entries
        // and a later entry may share with one that itself shares.
        offsets.push_back(offset);
        put_le32(directory, 0x02014b50);
        // The upper byte 3 names Unix as the creating system, which is what makes the mode bits in
        // external_attributes meaningful.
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
        // The directory record declares no extra field even when local_extra is set, so a reader
        // finds the data only by using the lengths in the local header.
        put_le16(directory, 0);
        put_le16(directory, 0);
        put_le16(directory, 0);
        put_le16(directory, 0);
        put_le32(directory, e.external_attributes);
        put_le32(directory, offset);
        directory += e.name;
    }
    // Appended before the directory offset is taken from body.size(), so the end record still
    // points exactly at the directory.
    body += archive.before_directory;
    const auto count = archive.declared_count.value_or(static_cast<std::uint16_t>(archive.entries.size()));
    std::string end;
    put_le32(end, 0x06054b50);
    put_le16(end, archive.disk_number);
    put_le16(end, 0);
    // The same count goes into both fields, entries on this disk and entries in total, so a false
    // declared_count is false in both.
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

inline std::string content_types_xml(
    std::string_view main_type = "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml",
    std::string_view extra = "") {
    return std::string(
               R"(<?xml version="1.0" encoding="UTF-8"?>)"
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

// The arguments are pasted into the markup without escaping. The extra text lands right after the
// closing quote of Target, so attributes in it must begin with a space.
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
    // A name equal to a required part adds a second entry with that name; it does not replace the
    // first.
    for (const auto& [name, data] : extra) entries.push_back(entry(name, data, true));
    return entries;
}

inline std::string docx_bytes(std::string_view body, const std::map<std::string, std::string>& extra = {}) {
    return zip_bytes(docx_entries(body, extra));
}

// ---- OLE compound files ------------------------------------------------------------------------

struct CompoundOptions {
    // Names the stream, or the storage around it when entry_is_storage is set; the inner stream
    // then has the fixed name "Equation Native".
    std::string entry_name = "Equation Native";
    bool entry_is_storage = false;  // the stream then sits inside it
    // Makes the last link of the stream's chain point back to its first sector, in the FAT or the
    // mini FAT depending on where the data lives.
    bool chain_loops = false;
    bool bad_start = false;
};

// Version 3 (512-byte sectors): FAT, directory, mini FAT, then the data. Streams under 4096
// bytes go to the mini stream.
inline std::string compound_file(const std::string& data, const CompoundOptions& o = {}) {
    constexpr std::uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFat = 0xFFFFFFFD;
    // Exactly 4096 bytes already use ordinary sectors, in agreement with the cutoff written in the
    // header.
    const bool mini = data.size() < 4096;
    std::string payload = data;
    // Rounds up to whole sectors of the kind in use: 100 bytes become 128, two mini sectors, and
    // 5000 bytes become 5120, ten ordinary ones.
    payload.resize((payload.size() + (mini ? 63 : 511)) / (mini ? 64 : 512) * (mini ? 64 : 512), '\0');
    std::string sectors = payload;
    sectors.resize((sectors.size() + 511) / 512 * 512, '\0');
    const std::uint32_t data_sectors = static_cast<std::uint32_t>(sectors.size() / 512);
    // Sectors 0, 1 and 2 are the FAT itself, the directory and the mini FAT, so data starts at
    // sector 3. The single FAT sector has 128 slots, which leaves 125 for data, or 64000 bytes.
    std::vector<std::uint32_t> fat{kFat, kEnd, kEnd};
    // Data sector i has number 3 + i, so its successor is 4 + i. Three data sectors give the links
    // 4, 5 and end of chain.
    for (std::uint32_t i = 0; i < data_sectors; ++i) fat.push_back(i + 1 < data_sectors ? 4 + i : kEnd);
    if (o.chain_loops && !mini) fat.back() = 3;
    std::string fat_sector;
    for (auto v : fat) put_le32(fat_sector, v);
    while (fat_sector.size() < 512) put_le32(fat_sector, kFree);
    std::string mini_fat;
    const std::uint32_t mini_sectors = mini ? static_cast<std::uint32_t>(payload.size() / 64) : 0;
    for (std::uint32_t i = 0; i < mini_sectors; ++i) put_le32(mini_fat, i + 1 < mini_sectors ? i + 1 : kEnd);
    // The count is checked because empty data has no link to replace. With a single mini sector
    // the link points to itself.
    if (o.chain_loops && mini && mini_sectors > 0) {
        mini_fat.resize(mini_fat.size() - 4);
        put_le32(mini_fat, 0);
    }
    while (mini_fat.size() < 512) put_le32(mini_fat, kFree);

    // Builds one 128-byte directory record, so four fit in the sector. Both sibling links are left
    // empty, and child is an index into the directory.
    auto dir_entry = [&](std::string_view name, std::uint8_t type, std::uint32_t child, std::uint32_t start,
                         std::uint32_t size) {
        std::string e;
        for (char c : name) put_le16(e, static_cast<unsigned char>(c));
        put_le16(e, 0);
        e.resize(64, '\0');
        // The name length is in bytes of UTF-16 and includes the terminator: "Root Entry" gives 10
        // * 2 + 2 = 22. The field holds 64 bytes, so a name may have at most 31 characters.
        put_le16(e, static_cast<std::uint32_t>(name.size() * 2 + 2));
        e.push_back(static_cast<char>(type));
        e.push_back(1);  // black
        put_le32(e, kFree);
        put_le32(e, kFree);
        put_le32(e, child);
        e.resize(0x74, '\0');
        put_le32(e, start);
        put_le32(e, size);
        put_le32(e, 0);
        return e;
    };
    // Sector numbers are relative to the store in use: 0 is the first mini sector, 3 the first
    // data sector of the file. 9999 lies beyond the end of either chain table.
    const std::uint32_t stream_start = o.bad_start ? 9999 : (mini ? 0 : 3);
    // The root record owns the mini stream, so for small data it carries the start and padded size
    // of the ordinary sectors that hold it. The stream's own record keeps the unpadded size.
    std::string directory =
        dir_entry("Root Entry", 5, 1, mini ? 3 : kEnd, mini ? static_cast<std::uint32_t>(payload.size()) : 0);
    if (o.entry_is_storage) {
        // Child 2 is the position of the stream record added next, after the root at 0 and this
        // storage at 1; the order of these appends therefore matters.
        directory += dir_entry(o.entry_name, 1, 2, 0, 0);
        directory += dir_entry("Equation Native", 2, kFree, stream_start, static_cast<std::uint32_t>(data.size()));
    } else {
        directory += dir_entry(o.entry_name, 2, kFree, stream_start, static_cast<std::uint32_t>(data.size()));
    }
    directory.resize(512, '\0');

    std::string header("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    header.append(16, '\0');
    put_le16(header, 0x3E);
    put_le16(header, 3);
    put_le16(header, 0xFFFE);
    put_le16(header, 9);
    put_le16(header, 6);
    header.append(6, '\0');
    put_le32(header, 0);     // directory sectors (version 3)
    put_le32(header, 1);     // FAT sectors
    put_le32(header, 1);     // first directory sector
    put_le32(header, 0);     // transaction
    put_le32(header, 4096);  // mini stream cutoff
    put_le32(header, mini ? 2 : kEnd);
    put_le32(header, mini ? 1 : 0);
    put_le32(header, kEnd);  // no DIFAT sectors
    put_le32(header, 0);
    put_le32(header, 0);  // the FAT is sector 0
    while (header.size() < 512) put_le32(header, kFree);
    // Must follow the sector numbers used above. The mini FAT sector is written even when it is
    // unused, since leaving it out would shift the data away from sector 3.
    return header + fat_sector + directory + mini_fat + sectors;
}

// ---- MTEF -----------------------------------------------------------------------------------------

namespace mtef {

inline std::string header(std::uint8_t version = 5) {
    return std::string(1, static_cast<char>(version)) + std::string("\x01\x00\x07\x00", 4) +
           std::string("DSMT7\0\0", 7);
}
inline std::string end() { return std::string(1, '\0'); }
inline std::string line(const std::string& children) { return std::string("\x01\x00", 2) + children + end(); }
// The second byte announces whether embellishments follow. They form a list with its own end byte,
// one record per character of the string, and without them neither the list nor its end is
// written.
inline std::string ch(std::uint32_t code, std::string embellishments = "") {
    std::string out("\x02", 1);
    out.push_back(embellishments.empty() ? 0 : 1);
    out.push_back(0);  // typeface
    put_le16(out, code);
    if (!embellishments.empty()) {
        for (char e : embellishments) out += std::string("\x06\x00", 2) + e;
        out += end();
    }
    return out;
}
inline std::string chars(std::string_view ascii) {
    std::string out;
    for (char c : ascii) out += ch(static_cast<unsigned char>(c));
    return out;
}
inline std::string tmpl(std::uint8_t selector, std::uint8_t variation, const std::string& slots) {
    return std::string("\x03\x00", 2) + static_cast<char>(selector) + static_cast<char>(variation) +
           std::string(1, '\0') + slots + end();
}
inline std::string pile(const std::string& lines) { return std::string("\x04\x00\x00\x00", 4) + lines + end(); }
// The cells are not counted against rows and columns; the caller must supply them to match.
inline std::string matrix(std::uint8_t rows, std::uint8_t columns, const std::string& cells) {
    std::string out("\x05\x00\x00\x00\x00", 5);
    out.push_back(static_cast<char>(rows));
    out.push_back(static_cast<char>(columns));
    // Two bits for each of the rows + 1 partition lines, rounded up to whole bytes: 2 rows need 6
    // bits, one byte, and 4 rows need 10 bits, two bytes. The columns follow the same rule.
    out.append((2 * (rows + 1) + 7) / 8, '\0');
    out.append((2 * (columns + 1) + 7) / 8, '\0');
    return out + cells + end();
}
inline std::string equation(const std::string& records) { return header() + records + end(); }

// Reads two digits at a time; an odd last digit is dropped.
inline std::string unhex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}
// What MathType 7 writes before every equation, byte for byte as it wrote them: the header with
// the key "DSMT7", its encoding, four fonts, its preferences, then the line the equation goes in.
inline std::string mathtype7_preamble() {
    return unhex(
        "050100070C44534D543700011357696E416C6C4261736963436F6465506167657300110554696D6573204E657720526F"
        "6D616E00110353796D626F6C001105436F7572696572204E65770011044D5420457874726100120008212F27F25F218F"
        "212F475F4150F21F1E4150F4150F4100F445F425F48F425F4100F4100F435F4100F21F20A5F20A25F48F21F4100F4100"
        "F40F48F417F48F4100F21A5F445F45F45F45F45F410F0C01000100010202020200020001010100030001000400000A01"
        "00");
}
// The TeX an equation was typed in, which MathType 7 keeps in a record of its own (type 102)
// whose length, past 254, takes MTEF's three-byte form.
inline std::string tex_input_record(std::string_view tex) {
    const std::string body = std::string("TeX Input Language\0", 19) + std::string(tex) + std::string(1, '\0');
    std::string out("\x66", 1);
    // 255 is excluded because that byte introduces the long form. The fixed text and final zero
    // take 20 bytes, so a TeX string of 234 characters still gets a one-byte length, and one of
    // 235 gets FF followed by FF 00.
    if (body.size() < 255) return out + static_cast<char>(body.size()) + body;
    out.push_back('\xFF');
    put_le16(out, static_cast<std::uint32_t>(body.size()));
    return out + body;
}
// The Equation Native stream: a 28-byte header, then MTEF.
inline std::string native(const std::string& mtef_bytes) { return std::string(28, '\x1c') + mtef_bytes; }

}  // namespace mtef

}  // namespace kevrano::test
