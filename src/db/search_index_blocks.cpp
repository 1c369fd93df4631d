/*
 * Decodes the index's binary records from raw bytes, without touching the database and without
 * keeping state between calls. The readers share one varint helper, which moves an offset forward
 * and reports when the bytes run out, so a truncated record ends as nullopt. Offsets and lengths
 * taken from a leaf are compared with its size before they are followed.
 */
#include "db/search_index_blocks.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kevrano::db {
namespace {

// SQLite's varint, as FTS5 writes it.
bool read_varint(IndexBytes bytes, std::size_t& at, std::uint64_t& value) {
    value = 0;
    for (int i = 0; i < 9; ++i) {
        if (at >= bytes.size()) return false;
        const std::uint8_t byte = bytes[at++];
        // A ninth byte gives all eight of its bits, so 8 * 7 + 8 fills exactly 64. Shorter values
        // stop at the first byte without the high bit: 0x81 0x00 gives (1 << 7) | 0 = 128.
        if (i == 8) {
            value = (value << 8) | byte;
            return true;
        }
        value = (value << 7) | (byte & 0x7f);
        if ((byte & 0x80) == 0) return true;
    }
    return false;
}

}  // namespace

std::optional<std::vector<IndexSegment>> read_index_structure(IndexBytes record) {
    constexpr std::uint8_t kVersion2[] = {0xFF, 0x00, 0x00, 0x01};
    // A record shorter than this offset needs no check of its own: the first read_varint finds the
    // offset past the end and fails.
    std::size_t at = 4;
    bool version2 = false;
    if (record.size() >= 8 && std::memcmp(record.data() + 4, kVersion2, 4) == 0) {
        at += 4;
        version2 = true;
    }
    std::uint64_t levels = 0, segments = 0, writes = 0;
    if (!read_varint(record, at, levels) || !read_varint(record, at, segments) || !read_varint(record, at, writes))
        return std::nullopt;
    std::vector<IndexSegment> out;
    for (std::uint64_t level = 0; level < levels; ++level) {
        std::uint64_t merging = 0, count = 0;
        // Keeps out.size() <= segments, so the subtraction cannot wrap: with 3 segments declared
        // and 2 read, a count of 2 exceeds the 1 left and is refused.
        if (!read_varint(record, at, merging) || !read_varint(record, at, count) || count > segments - out.size())
            return std::nullopt;
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint64_t id = 0, first = 0, last = 0, ignored = 0;
            if (!read_varint(record, at, id) || !read_varint(record, at, first) || !read_varint(record, at, last))
                return std::nullopt;
            // The extra fields are unused but must be consumed, or the next segment would be read
            // from the wrong offset.
            for (int extra = 0; version2 && extra < 5; ++extra)
                if (!read_varint(record, at, ignored)) return std::nullopt;
            // These limits keep index_leaf_row free of overflow, and a page number below 2^37
            // cannot spill into the segment id.
            if (id > 0xFFFF || last < first || last > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
            out.push_back({static_cast<std::int64_t>(id), static_cast<std::int64_t>(first),
                           static_cast<std::int64_t>(last)});
        }
    }
    if (out.size() != segments) return std::nullopt;
    std::sort(out.begin(), out.end(), [](const IndexSegment& a, const IndexSegment& b) { return a.id < b.id; });
    return out;
}

std::optional<std::uint64_t> read_index_row_count(IndexBytes totals) {
    std::size_t at = 0;
    std::uint64_t rows = 0;
    if (!read_varint(totals, at, rows)) return std::nullopt;
    return rows;
}

std::optional<IndexLeaf> read_index_leaf(IndexBytes block) {
    if (block.size() < 4) return std::nullopt;
    const std::size_t rowid_at = (std::size_t{block[0]} << 8) | block[1];
    const std::size_t data_end = (std::size_t{block[2]} << 8) | block[3];
    // Both header offsets are big-endian and count from the block's start, so data ending before 4
    // would overlap the header.
    if (data_end < 4 || data_end > block.size() || rowid_at >= data_end) return std::nullopt;
    IndexLeaf leaf{data_end < block.size(), {}};
    if (!leaf.begins_term) return leaf;
    std::size_t at = data_end;
    std::uint64_t term_at = 0, size = 0;
    if (!read_varint(block, at, term_at) || term_at < 4 || term_at >= data_end || (rowid_at != 0 && rowid_at >= term_at))
        return std::nullopt;
    at = static_cast<std::size_t>(term_at);
    // Testing at > data_end first keeps data_end - at from wrapping.
    if (!read_varint(block, at, size) || at > data_end || size > data_end - at) return std::nullopt;
    leaf.first_term.assign(reinterpret_cast<const char*>(block.data() + at), static_cast<std::size_t>(size));
    return leaf;
}

}  // namespace kevrano::db
