/*
 * Turns one worksheet of an .xlsx file into plain question rows. read_excel_import checks the
 * source, opens the workbook and picks a sheet, then streams its cells into SheetRows one at a
 * time. SheetRows first gathers whole rows until one matches as the header, then builds a
 * NamedColumns from it, which keeps just the texts of the columns the header names. A row is
 * handled when the first value cell of a later row arrives, so rows must come in ascending order
 * and finish has to be called once at the end to close the last one. The public text helpers below
 * split option and tag cells.
 */
#include "api/excel_import/reading.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>

#include "api/excel_import/header.hpp"
#include "api/excel_import/inspection.hpp"
#include "api/excel_import/source.hpp"
#include "base/name_key.hpp"
#include "base/result_macros.hpp"
#include "base/unicode_text.hpp"

namespace kevrano::api {
namespace {

using base::xlsx::Cell;
using base::xlsx::CellKind;

using RowCells = std::vector<std::pair<std::uint32_t, std::string>>;  // column, cell text

bool blank(std::string_view text) { return base::trim_unicode_white_space(text).empty(); }

// The first two characters of a code-point sequence as UTF-8 pieces.
std::vector<std::string_view> leading_characters(std::string_view text, std::size_t count) {
    // Each piece is one lead byte plus the continuation bytes (10xxxxxx) behind it. "A、x" with a
    // count of 2 gives "A" (1 byte) and "、" (3 bytes). Text with fewer characters gives fewer
    // pieces, so callers check the size before indexing.
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < text.size() && out.size() < count) {
        std::size_t end = at + 1;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

// Clamps instead of wrapping: 4294967296 becomes 4294967295, not 0. Callers add one or count in 64
// bits first, so the overflow is still visible here.
std::uint32_t saturate(std::uint64_t value) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

// "(未填写)" and its variants, which count as an empty cell.
bool is_unfilled_placeholder(std::string_view text) {
    // Plain ASCII can never normalise to the placeholder: it skips the normalisation.
    if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return false;
    // Empty text never gets this far, because all_of holds for an empty range and has already
    // returned false.
    const std::string normal = base::normalize_name(text);
    // NFKC turns the full-width brackets into "(" and ")".
    return normal == "(未填写)" || normal == "(未填写)。";
}

// The texts of the columns the header names, for the row being read: each column's first
// value cell in the row wins. The texts keep their storage from row to row.
class NamedColumns {
public:
    // Columns become small dense slots, so a row needs storage for the named columns and not for
    // the sheet's full width. texts_ is sized last, once every slot has been handed out; a slot
    // added later would have no text behind it.
    explicit NamedColumns(const ExcelHeaderMap& map) {
        for (std::size_t f = 0; f < kExcelFieldCount; ++f)
            if (map.columns[f]) field_slots_[f] = slot_of(*map.columns[f]);
        for (const auto& [letter, column] : map.option_columns) option_slots_.push_back(slot_of(column));
        texts_.resize(filled_.size());
    }

    // Cells in columns the header does not name are dropped here without their text being taken. A
    // filled slot is left alone until clear, which is how the first value in a row wins.
    void keep(Cell& cell) {
        if (cell.column >= slot_of_column_.size()) return;
        const int slot = slot_of_column_[cell.column];
        if (slot < 0 || filled_[slot]) return;
        take_cell_text(cell, texts_[slot]);
        filled_[slot] = true;
    }

    // Resets just the flags. The old strings stay in texts_ to be overwritten, and text() hides
    // them while their flag is false.
    void clear() { std::ranges::fill(filled_, false); }

    std::string_view field(ExcelField f) const { return text(field_slots_[static_cast<std::size_t>(f)]); }
    // The option-letter columns in letter order.
    const std::vector<int>& option_slots() const { return option_slots_; }
    // Slot -1, a field missing from the header, and a slot not filled in this row both read as
    // empty. The view points into texts_, so it must be used before the next row's cells are kept.
    std::string_view text(int slot) const { return slot >= 0 && filled_[slot] ? std::string_view(texts_[slot]) : ""; }

private:
    // Gives a column its slot on first request and the same slot afterwards, so two header entries
    // naming one column share a single text. With columns 4 and then 2, column 4 gets slot 0,
    // column 2 gets slot 1, and the lookup table reads -1, -1, 1, -1, 0.
    int slot_of(std::uint32_t column) {
        if (column >= slot_of_column_.size()) slot_of_column_.resize(column + 1, -1);
        if (slot_of_column_[column] < 0) {
            slot_of_column_[column] = static_cast<int>(filled_.size());
            filled_.push_back(false);
        }
        return slot_of_column_[column];
    }

    std::vector<int> slot_of_column_;  // -1: a column the header does not name
    std::array<int, kExcelFieldCount> field_slots_ = [] {
        std::array<int, kExcelFieldCount> none;
        none.fill(-1);
        return none;
    }();
    std::vector<int> option_slots_;
    std::vector<std::string> texts_;
    std::vector<char> filled_;
};

// Collects the rows of one sheet as they stream by: the header among the first rows of the used
// range, then every question row below it.
class SheetRows {
public:
    // Once the used range is wider than allowed, the rest of the sheet only widens it: the
    // refusal names the sheet's own width, and keeps no cell.
    void add(Cell& cell) {
        // Counted before the empty check, so a formula cell without a value counts too, as do
        // those above the header and in columns the header does not name.
        if (cell.has_formula) ++formula_cells_;
        if (cell.kind == CellKind::Empty) return;
        // The used range starts at the first value cell, so blank rows above it do not use up the
        // header search rows.
        if (!first_row_) first_row_ = cell.row;
        min_column_ = std::min(min_column_, cell.column);
        max_column_ = std::max(max_column_, cell.column);
        if (too_wide()) {
            current_row_ = cell.row;
            return;
        }
        // finish_row must run before the branch below: if it matches the row just ended as the
        // header, named_ is set and this cell, the first of the next row, already goes to keep.
        if (!current_row_ || cell.row != *current_row_) {
            finish_row();
            current_row_ = cell.row;
        }
        if (named_)
            named_->keep(cell);
        else if (cell.row - *first_row_ < kHeaderSearchRows)
            header_cells_.emplace_back(cell.column, cell_text(cell));
    }

    // False when a value cell comes before one of an earlier row.
    bool in_order(const Cell& cell) const {
        // Empty cells may come in any order, since add ignores them. Columns within a row are not
        // checked either; match_header sorts them itself.
        return cell.kind == CellKind::Empty || !current_row_ || cell.row >= *current_row_;
    }

    // The width is checked first because a sheet that is too wide stopped collecting midway, so
    // its header and rows would be incomplete. A sheet without value cells has no current row and
    // ends as a missing header.
    ApiResult<void> finish(ExcelImportAnalysisApi& analysis) {
        if (too_wide())
            return std::unexpected(api_error("XLSX_TOO_MANY_COLUMNS", "工作表包含 " +
                                                                          std::to_string(max_column_ - min_column_ + 1) +
                                                                          " 列，超过 " + std::to_string(kXlsxMaxColumns) +
                                                                          " 列安全上限。"));
        // No later cell arrives to close the last row, so it is closed here; without this the last
        // question would be lost.
        finish_row();
        if (!header_) return std::unexpected(header_not_found());
        if (source_items_ == 0)
            return std::unexpected(api_error("XLSX_NO_QUESTION_ROWS", "表头下方没有找到题目数据。请填写后重新导入。"));
        analysis.header_row_number = saturate(std::uint64_t{header_row_} + 1);
        analysis.source_item_count = saturate(source_items_);
        // Taken before the move below empties rows_. With 5003 question rows, 5000 are loaded and
        // 3 are omitted.
        analysis.omitted_item_count = saturate(source_items_ - rows_.size());
        analysis.formula_cell_count = saturate(formula_cells_);
        analysis.rows = std::move(rows_);
        if (formula_cells_ > 0)
            analysis.warnings.push_back("所选工作表含 " + std::to_string(analysis.formula_cell_count) +
                                        " 个公式单元格；软件不会执行公式，只读取文件中已保存的显示值。");
        if (source_items_ > analysis.rows.size())
            analysis.warnings.push_back("工作表共有 " + std::to_string(analysis.source_item_count) +
                                        " 行题目，本次只载入前 " + std::to_string(kXlsxMaxLoadedRows) +
                                        " 行；请拆分文件后导入剩余内容。");
        return {};
    }

private:
    // Both ends count: columns 2 to 129 make 128 and are accepted, 2 to 130 make 129 and are
    // refused. first_row_ is tested first because the column bounds hold just their start values
    // until a value cell is seen.
    bool too_wide() const { return first_row_ && max_column_ - min_column_ + 1 > kXlsxMaxColumns; }

    void finish_row() {
        if (!current_row_) return;
        const std::uint32_t row = *current_row_;
        if (named_) {
            add_question_row(row);
            // Cleared even when the row was blank or over the load limit, or its texts would show
            // up as cells of the next row.
            named_->clear();
        } else if (row - *first_row_ < kHeaderSearchRows) {
            match_header(row);
            header_cells_.clear();
        }
    }

    void match_header(std::uint32_t row) {
        RowCells& cells = header_cells_;
        // Sorted by column so that the positions given to match_header_row run from left to right,
        // whatever order the cells came in.
        std::ranges::sort(cells, {}, &RowCells::value_type::first);
        std::vector<std::string> texts;
        std::vector<std::uint32_t> columns;
        for (auto& [column, text] : cells) {
            columns.push_back(column);
            texts.push_back(std::move(text));
        }
        auto map = match_header_row(texts);
        // Not a header: the caller empties header_cells_ and the next row gets its chance, up to
        // kHeaderSearchRows rows from the first used one.
        if (!map) return;
        // Back from positions in the row to the sheet's columns.
        for (auto& column : map->columns)
            if (column) column = columns[*column];
        // Blank cells are absent from texts, so a position is not a column. With titles in columns
        // 1, 3 and 4, position 1 stands for column 3.
        for (auto& option : map->option_columns) option.second = columns[option.second];
        header_ = std::move(*map);
        header_row_ = row;
        // From here on rows are read as questions. Built after the columns were translated, since
        // keep compares sheet columns.
        named_.emplace(*header_);
    }

    void add_question_row(std::uint32_t row) {
        const NamedColumns& named = *named_;
        // Views of the row's texts: a row that is only counted copies none. Cell texts are
        // trimmed, so an empty one is a blank one.
        std::array<std::string_view, kExcelFieldCount> views;
        bool filled = false;
        for (std::size_t f = 0; f < kExcelFieldCount; ++f) {
            const auto field = static_cast<ExcelField>(f);
            views[f] = named.field(field);
            // A placeholder in the answer or explanation is emptied before the row is judged, so a
            // row holding nothing else counts as blank. In other fields the same text is kept as
            // it is.
            if ((field == ExcelField::Answer || field == ExcelField::Explanation) && is_unfilled_placeholder(views[f]))
                views[f] = {};
            filled = filled || !views[f].empty();
        }
        // A member and not a local, so its storage is reused from row to row. Its views are valid
        // just for the row at hand.
        lettered_.clear();
        for (const int slot : named.option_slots())
            if (const std::string_view text = named.text(slot); !text.empty()) lettered_.push_back(text);
        if (!filled && lettered_.empty()) return;
        // Counted before the load limit is applied, so finish can tell how many rows were left
        // out.
        ++source_items_;
        if (rows_.size() >= kXlsxMaxLoadedRows) return;
        auto field = [&](ExcelField f) { return std::string(views[static_cast<std::size_t>(f)]); };
        ExcelImportRowApi item;
        item.row_number = saturate(std::uint64_t{row} + 1);
        item.question_type = field(ExcelField::QuestionType);
        item.subject_name = field(ExcelField::Subject);
        item.chapter_name = field(ExcelField::Chapter);
        item.stem = field(ExcelField::Stem);
        const std::string options_cell = field(ExcelField::Options);
        // Option-letter columns win over the single options cell, which is parsed just when all of
        // them are blank in this row. Blank ones leave no gap: with A and C filled, the item has
        // two options.
        item.options = !lettered_.empty() ? std::vector<std::string>(lettered_.begin(), lettered_.end())
                       : blank(options_cell) ? std::vector<std::string>{}
                                             : parse_option_lines(options_cell);
        item.answer = field(ExcelField::Answer);
        item.explanation = field(ExcelField::Explanation);
        item.tag_names = split_tag_names(field(ExcelField::Tags));
        rows_.push_back(std::move(item));
    }

    std::optional<std::uint32_t> first_row_;
    std::optional<std::uint32_t> current_row_;
    std::uint32_t min_column_ = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t max_column_ = 0;
    RowCells header_cells_;  // the row being read while the header is sought
    std::optional<ExcelHeaderMap> header_;
    std::optional<NamedColumns> named_;  // once the header is found
    std::vector<std::string_view> lettered_;
    // Numbered as the cells number their rows; finish adds one for display and reads it just when
    // a header was found.
    std::uint32_t header_row_ = 0;
    std::uint64_t source_items_ = 0;
    std::uint64_t formula_cells_ = 0;
    std::vector<ExcelImportRowApi> rows_;
};

// A missing or blank request takes the default sheet. Otherwise the trimmed name must equal one of
// the sheet names exactly, and an unknown name is an error, not a fallback to the default.
ApiResult<std::string> choose_sheet(const std::optional<std::string>& requested, const std::vector<std::string>& names) {
    const std::string_view wanted = requested ? base::trim_unicode_white_space(*requested) : std::string_view();
    if (wanted.empty()) return choose_default_sheet(names);
    if (std::ranges::find(names, wanted) == names.end())
        return std::unexpected(validation_error("所选 Excel 工作表已经不存在，请重新选择文件。"));
    return std::string(wanted);
}

}  // namespace

// Text that is not a placeholder comes back unchanged, without trimming.
std::string clean_answer_text(std::string_view text) {
    return is_unfilled_placeholder(text) ? std::string() : std::string(text);
}

// A line starting with a letter, a mark and some text opens an option; other lines continue the
// open one, and those before the first option are dropped. "B. x", "more", "A) y" gives "y" and
// then "x\nmore", because the map orders by letter. The letters themselves are not returned.
std::vector<std::string> parse_option_lines(std::string_view text) {
    std::map<char, std::string> options;
    std::optional<char> current;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        const std::string_view trimmed = base::trim_unicode_white_space(line);
        if (trimmed.empty()) continue;
        // NFKC lets full-width letters and marks such as "Ａ．" match the ASCII ones tested below.
        // "、" has no such form and is tested by itself.
        const std::string normal = base::trim_then_nfkc(trimmed);
        const auto first = leading_characters(normal, 2);
        if (first.size() < 2) continue;
        char letter = first[0].size() == 1 ? first[0][0] : '\0';
        if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
        const std::string_view mark = first[1];
        const bool starts = letter >= 'A' && letter <= 'Z' &&
                            (mark == "\t" || mark == " " || mark == ")" || mark == "." || mark == ":" || mark == "\u3001");
        if (starts) {
            const std::string_view rest =
                base::trim_unicode_white_space(std::string_view(normal).substr(first[0].size() + mark.size()));
            if (!rest.empty()) {
                // Assignment, so a repeated letter replaces what was collected for it before. The
                // text comes from the normalised line, while continuation lines are added in their
                // own spelling.
                options[letter] = std::string(rest);
                current = letter;
                continue;
            }
        }
        // A letter and mark with nothing after them also end up here, as text of the open option.
        if (current) options[*current] += "\n" + std::string(trimmed);
    }
    std::vector<std::string> out;
    for (auto& [letter, option] : options) out.push_back(std::move(option));
    return out;
}

std::vector<std::string> split_tag_names(std::string_view text) {
    static constexpr std::string_view kSeparators[] = {"\u3001", ",", "\uFF0C", ";", "\uFF1B", "\n", "\r"};
    std::vector<std::string> out;
    std::vector<std::string> keys;
    std::size_t at = 0;
    // "<=" is fine because find and substr both accept a start equal to the size. The last piece
    // has width 0, so at moves one past the size and the loop ends.
    while (at <= text.size()) {
        std::size_t end = text.size();
        std::size_t width = 0;
        for (const auto separator : kSeparators) {
            const std::size_t found = text.find(separator, at);
            // The nearest separator ends the piece, and its own width is skipped: 3 bytes for "，",
            // 1 for ";". A "\r\n" therefore yields an empty piece, which is dropped below.
            if (found < end) {
                end = found;
                width = separator.size();
            }
        }
        const std::string_view piece = base::trim_unicode_white_space(text.substr(at, end - at));
        at = end + std::max<std::size_t>(width, 1);
        if (piece.empty()) continue;
        std::string key = base::nfkc_lower_each_code_point(piece);
        // Tags that differ just in case or in a compatibility form count as one, and the first
        // spelling is kept: "Math,math" gives "Math".
        if (std::ranges::find(keys, key) != keys.end()) continue;
        keys.push_back(std::move(key));
        out.push_back(truncate_chars(piece, kTagNameMaxChars));
    }
    return out;
}

ApiResult<PreparedExcelImport> read_excel_import(const ExcelImportRequestApi& request) {
    ASSIGN_OR_RETURN(XlsxSource source, check_xlsx_source(request.input_path));
    ASSIGN_OR_RETURN(auto workbook, open_xlsx_workbook(base::as_bytes(source.bytes)));
    ASSIGN_OR_RETURN(auto names, collect_sheet_names(workbook));
    ASSIGN_OR_RETURN(std::string sheet, choose_sheet(request.sheet_name, names));

    SheetRows rows;
    bool ordered = true;
    auto read = workbook.read_cells(sheet, [&](Cell& cell) {
        // Tested before add, whose row arithmetic relies on it. Returning false stops the reading.
        if (!rows.in_order(cell)) {
            ordered = false;
            return false;
        }
        rows.add(cell);
        return true;
    });
    // A stop requested by the callback is turned into a read error, so a partly read sheet is not
    // returned as a result. An error of the reader itself is kept.
    if (read && !ordered) read = std::unexpected(base::xlsx::XlsxError{"the rows of the sheet are not in order"});
    if (!read)
        return std::unexpected(
            api_error("XLSX_SHEET_READ_FAILED", "无法读取工作表“" + sheet + "”：" + read.error().message));

    ExcelImportAnalysisApi analysis;
    RETURN_IF_ERROR(rows.finish(analysis));
    analysis.source_path = source.source_path;
    analysis.source_file_name = source.file_name;
    analysis.source_file_size = source.bytes.size();
    analysis.selected_sheet_name = std::move(sheet);
    analysis.sheet_names = std::move(names);
    // Moved last, after the analysis has copied the name and taken the size of the bytes.
    return PreparedExcelImport{std::move(source.file_name), std::move(source.bytes), std::move(analysis)};
}

}  // namespace kevrano::api
