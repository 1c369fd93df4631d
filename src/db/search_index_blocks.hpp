#pragma once
// The keyword index's own records as FTS5 lays them out in its %_data table, read for the
// comparison of the index with the questions: the structure record's segments, the totals
// record's row count and a leaf's header and first term. Bytes from the bank file, which a torn
// write, a bad sector or a restored file may have left in any shape: every read is bounded.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kevrano::db {

using IndexBytes = std::span<const std::uint8_t>;

inline constexpr std::int64_t kIndexTotalsRow = 1;
inline constexpr std::int64_t kIndexStructureRow = 10;

// The %_data row of a segment's leaf: the segment id above the doclist-index flag, height and page.
inline std::int64_t index_leaf_row(std::int64_t segment, std::int64_t page) { return (segment << 37) + page; }

struct IndexSegment {
    std::int64_t id = 0;
    std::int64_t first_page = 0;  // 0: the segment holds nothing
    std::int64_t last_page = 0;
};

// The segments of every level, by id; none when the record is malformed.
std::optional<std::vector<IndexSegment>> read_index_structure(IndexBytes record);

// The rows the totals record counts.
std::optional<std::uint64_t> read_index_row_count(IndexBytes totals);

// A leaf: a header of two offsets (the first rowid, the end of its data), its data, then the
// offsets of the terms it begins. None when malformed.
struct IndexLeaf {
    bool begins_term = false;
    std::string first_term;
};
std::optional<IndexLeaf> read_index_leaf(IndexBytes block);

}  // namespace kevrano::db
