#pragma once
// Our own reader of xlsx workbooks over the ZIP and XML units: the sheets of the workbook in
// order, and a sheet's cells streamed with their saved values and formula texts. Nothing is
// evaluated; a DOCTYPE or an unknown entity fails; every part is read through a capped entry
// stream whose size and CRC are proven.
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "base/zip/zip_reader.hpp"

namespace kevrano::base::xlsx {

enum class XlsxErrorKind {
    invalid,
    shared_strings_over_limit,  // more items or text than kMaxSharedStrings / kMaxSharedStringBytes
};

struct XlsxError {
    std::string message;
    XlsxErrorKind kind = XlsxErrorKind::invalid;
    friend bool operator==(const XlsxError&, const XlsxError&) = default;
};

template <class T>
using XlsxResult = std::expected<T, XlsxError>;

// No part of a workbook is read beyond this many bytes.
inline constexpr std::uint64_t kMaxPartBytes = 536870912;
inline constexpr std::uint32_t kMaxRows = 1048576;
inline constexpr std::uint32_t kMaxColumns = 16384;
// The shared-string table is held whole while a sheet is read: a package of a few hundred KB
// can declare tens of millions of empty items, so both its length and its text are bounded.
inline constexpr std::size_t kMaxSharedStrings = 4'194'304;
inline constexpr std::size_t kMaxSharedStringBytes = 268'435'456;

struct SheetInfo {
    std::string name;
    std::string part_name;  // "" when the relationship names no part
    std::string state;      // "visible", "hidden" or "veryHidden"
};

enum class CellKind { Empty, Text, Number, Boolean, Error };

struct Cell {
    std::uint32_t row = 0;     // 0-based
    std::uint32_t column = 0;  // 0-based
    CellKind kind = CellKind::Empty;
    std::string text;  // Text (shared, inline, formula string or t="d") and Error
    double number = 0;
    bool boolean = false;
    bool has_formula = false;  // an f element with text, or a shared-formula follower
    std::string formula;
};

// Return false to stop the stream early.
// The visitor may take the cell's texts: the reader clears the cell for the next one.
using CellVisitor = std::function<bool(Cell&)>;

// The shared-string table, its texts end to end: an item costs its text and four bytes.
class SharedStrings {
public:
    std::size_t size() const { return ends_.size(); }
    std::string_view operator[](std::size_t index) const {
        const std::uint32_t begin = index == 0 ? 0 : ends_[index - 1];
        return std::string_view(text_).substr(begin, ends_[index] - begin);
    }
    // False past kMaxSharedStrings items or kMaxSharedStringBytes of text.
    bool append(std::string_view text);

private:
    std::string text_;
    std::vector<std::uint32_t> ends_;
};

class Workbook {
public:
    // The bytes must outlive the workbook.
    static XlsxResult<Workbook> open(ByteView bytes);

    const std::vector<SheetInfo>& sheets() const { return sheets_; }
    // Cells in document order; a sheet without a part, or one that is no worksheet, has none.
    XlsxResult<void> read_cells(std::string_view sheet_name, const CellVisitor& visit);

    Workbook(Workbook&&) noexcept = default;
    Workbook& operator=(Workbook&&) noexcept = default;
    ~Workbook();

private:
    explicit Workbook(zip::ZipReader reader) : reader_(std::move(reader)) {}
    XlsxResult<Bytes> read_part(std::string_view name);

    zip::ZipReader reader_;
    std::vector<SheetInfo> sheets_;
    SharedStrings shared_strings_;
};

// "B12" -> row 11, column 1 (0-based); fails outside the sheet's grid.
XlsxResult<std::pair<std::uint32_t, std::uint32_t>> parse_cell_reference(std::string_view reference);

}  // namespace kevrano::base::xlsx
