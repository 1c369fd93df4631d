#pragma once
// How a table shares the width it stands in among its grid columns: by what the columns hold,
// so that a formula, which no reader breaks, is not clipped while a label column stays narrow.
#include <cstdint>
#include <vector>

#include "docx/paper/blocks.hpp"
#include "docx/paper/package_images.hpp"

namespace kevrano::docx {

// Word's default cell margins, left and right: what a cell's content has less than the cell.
inline constexpr std::uint32_t kCellMargins = 216;

// The widths of `columns` grid columns, in twips, summing to `room_twips` (at least 1 each).
std::vector<std::uint32_t> table_column_widths(const RichTable& table, std::uint64_t columns, std::uint32_t room_twips,
                                               const ExportImageRelationships& images);

}  // namespace kevrano::docx
