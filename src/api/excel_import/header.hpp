#pragma once
// How a cell becomes text, and how the header row and its columns are found among the first
// rows of a sheet.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/error.hpp"
#include "base/xlsx/workbook.hpp"

namespace kevrano::api {

inline constexpr std::size_t kHeaderSearchRows = 20;
inline constexpr std::size_t kHeaderSearchCells = 128;
inline constexpr std::size_t kCellTextMaxChars = 32767;

enum class ExcelField : std::uint8_t { QuestionType, Subject, Chapter, Stem, Options, Answer, Explanation, Tags };
inline constexpr std::size_t kExcelFieldCount = 8;

struct ExcelHeaderMap {
    std::uint32_t header_row = 0;  // within the rows searched
    std::array<std::optional<std::uint32_t>, kExcelFieldCount> columns{};
    std::vector<std::pair<char, std::uint32_t>> option_columns;  // by letter, one per letter

    std::optional<std::uint32_t> column(ExcelField field) const { return columns[static_cast<std::size_t>(field)]; }
};

std::string truncate_chars(std::string_view text, std::size_t max_chars);
// Trimmed and cut to 32,767 characters; a number in its shortest round-trip form, never with
// an exponent.
std::string cell_text(const base::xlsx::Cell& cell);
// The same text written over `out`, whose storage it reuses.
void assign_cell_text(const base::xlsx::Cell& cell, std::string& out);
// The same again, swapped out of the cell when it needs no change.
void take_cell_text(base::xlsx::Cell& cell, std::string& out);
std::optional<char> option_letter_of_header(std::string_view key);
// The fields and option letters one row names, when it names question type, stem and answer.
std::optional<ExcelHeaderMap> match_header_row(const std::vector<std::string>& cell_texts);
ApiError header_not_found();
ApiResult<ExcelHeaderMap> find_header_row(const std::vector<std::vector<std::string>>& rows);

}  // namespace kevrano::api
