/*
 * Reads a w:tbl element into the rows, cells, widths and borders that the layout preview shows.
 * Each table is read in steps: TableScan makes one pass over its markup and notes the byte spans
 * of cells and nested tables, fill_cell adds paragraphs from the already parsed model and reads
 * nested tables by recursion, and merged_rows resolves vertical merges. The spans count from the
 * start of document.xml and not of the table, which is what lets them be compared with the model's
 * paragraphs. Odd attribute values are clamped or ignored here, while malformed XML still ends in
 * an error.
 */
#include "docx/template_config/layout_table.hpp"

#include <algorithm>
#include <map>

#include "docx/safe_xml.hpp"
#include "docx/template_config/side_seal.hpp"
#include "docx/template_config/template_scan.hpp"

namespace kevrano::docx {

namespace {

// Word's own bounds: 63 grid columns, a page of 22 inches.
constexpr std::uint32_t kMostColumns = 63;
// 22 times 1440 twips. Larger widths and heights are cut to this and not refused.
constexpr std::uint32_t kLargestTableTwips = 31'680;
// Tables nested deeper than this are their cell's text: more levels than any paper's grid needs.
constexpr int kMostNestedLevels = 4;

// None stands for a cell without vMerge. Continue covers a vMerge with no value as well as any
// value other than restart.
enum class Merge { None, Restart, Continue };

// A cell as scanned, before its paragraphs and nested tables are filled in. A span's end is 0
// until the end tag is met, so start < end tells a completed one.
struct ScannedCell {
    TemplateTableCell cell;
    Merge merge = Merge::None;
    TableSpan bytes;                // the w:tc element's
    std::vector<TableSpan> nested;  // the tables right inside it
};

// The cells are kept beside the row and not in it, because merged_rows decides which of them the
// row finally gets.
struct ScannedRow {
    std::uint32_t grid_before = 0;
    TemplateTableRow row;
    std::vector<ScannedCell> cells;
};

// Text that is missing, negative or not a number gives nothing, and a number out of range is moved
// to the nearest bound: for a gridSpan of 1 to 63, "0" gives 1 and "100" gives 63.
std::optional<std::uint32_t> bounded(const std::optional<std::string>& text, std::uint32_t low, std::uint32_t high) {
    if (!text || text->starts_with('-')) return std::nullopt;
    const auto value = parse_u64_text(*text);
    if (!value) return std::nullopt;
    // Clamped as 64 bits and narrowed afterwards; the other way round, a huge number could wrap to
    // a small one that looks valid.
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(*value, low, high));
}

// Accepts D9D9D9 but not "auto", which is a usual fill value without a colour of its own.
bool is_hex_colour(const std::string& text) {
    return text.size() == 6 && std::ranges::all_of(text, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// One pass over the w:tbl element; a nested table is only marked in its cell, and read on its own.
class TableScan {
public:
    // The base is the table's offset in the document. The scanner sees only the table's slice, and
    // each stored span has the base added.
    explicit TableScan(std::uint64_t base) : base_(base) {}

    DocxResult<bool> event(const XmlReader& reader, const Event& event) {
        if (event.kind == EventKind::StartTag || event.kind == EventKind::EmptyTag) {
            const std::string_view name = local_name(event.name);
            const std::string_view parent = stack_.empty() ? std::string_view() : stack_.back();
            if (event.kind == EventKind::StartTag && name == "tbl") {
                // Counted before the tests below, so the outermost table has level 1 and a nested
                // one is already at 2 when its own start tag is judged, which keeps it out of
                // element().
                ++nesting_;
                // Level 2 alone is marked. A table at level 3 belongs to the nested one and is
                // found when that is scanned.
                if (nesting_ == 2 && open_cell()) open_cell()->nested.push_back({base_ + event.start, 0});
            }
            if (nesting_ == 1) RETURN_IF_ERROR(element(reader, event, name, parent));
            // Has to follow element(), which appends the cell that this span is for; before it,
            // the span would land on the previous cell.
            if (nesting_ == 1 && name == "tc" && open_cell()) open_cell()->bytes = {base_ + event.start, 0};
            // Only start tags are pushed, since an empty tag has no end tag to pop it.
            if (event.kind == EventKind::StartTag) stack_.push_back(name);
        } else if (event.kind == EventKind::EndTag && !stack_.empty()) {
            if (stack_.back() == "tbl") {
                // The level drops after this test, so a closing nested table still finds 2 here
                // and its span is completed.
                if (nesting_ == 2 && open_cell() && !open_cell()->nested.empty())
                    open_cell()->nested.back().end = base_ + event.end;
                --nesting_;
            } else if (stack_.back() == "tc" && nesting_ == 1 && open_cell()) {
                open_cell()->bytes.end = base_ + event.end;
            }
            stack_.pop_back();
        }
        return true;
    }

    TemplateLayoutTable table;
    std::vector<ScannedRow> rows;
    bool has_style = false;
    // Empty means that the table does not mention those lines, which is not the same as false,
    // where it switches them off. read_table falls back to the style only in the first case.
    std::optional<bool> outer, inner;  // whether those grid lines show, where the table says
    bool cell_lines = false;

private:
    static DocxResult<std::optional<std::string>> attribute(const XmlReader& reader, const Event& event,
                                                            std::string_view name) {
        // Any namespace will do, as the table's slice lacks the declarations made on the
        // document's root element.
        return find_attribute(reader, event, name, XmlNamespace::Any, kDocumentPart);
    }

    // Sorts elements by their parent, as the same name can mean different things in different
    // places. An element that comes before the row or cell it needs is ignored.
    DocxResult<void> element(const XmlReader& reader, const Event& event, std::string_view name,
                             std::string_view parent) {
        if (parent == "tblPr") {
            has_style |= name == "tblStyle";
            if (name == "jc") {
                ASSIGN_OR_RETURN(table.alignment, attribute(reader, event, "val"));
            }
        } else if (parent == "tblBorders" || parent == "tcBorders") {
            ASSIGN_OR_RETURN(const auto value, attribute(reader, event, "val"));
            const bool shows = value && *value != "nil" && *value != "none";
            if (parent == "tcBorders") {
                cell_lines |= shows;
            } else if (name == "insideH" || name == "insideV") {
                // One visible line is enough for the group, and the first mention sets a value
                // even when it shows nothing: "none" followed by "single" gives true, "none" alone
                // gives false.
                inner = inner.value_or(false) || shows;
            } else {
                outer = outer.value_or(false) || shows;
            }
        } else if (parent == "tblGrid" && name == "gridCol") {
            ASSIGN_OR_RETURN(const auto width, attribute(reader, event, "w"));
            // An unreadable width is stored as 0 and not skipped, so that later columns keep their
            // index.
            if (table.column_widths_twips.size() < kMostColumns)
                table.column_widths_twips.push_back(bounded(width, 0, kLargestTableTwips).value_or(0));
        } else if (name == "tr") {
            rows.emplace_back();
        } else if (parent == "trPr" && !rows.empty()) {
            return row_property(reader, event, name, rows.back());
        } else if (name == "tc" && !rows.empty()) {
            rows.back().cells.emplace_back();
        } else if (parent == "tcPr" && !rows.empty() && !rows.back().cells.empty()) {
            return cell_property(reader, event, name, rows.back().cells.back());
        }
        return {};
    }

    static DocxResult<void> row_property(const XmlReader& reader, const Event& event, std::string_view name,
                                         ScannedRow& row) {
        if (name == "gridBefore") {
            ASSIGN_OR_RETURN(const auto value, attribute(reader, event, "val"));
            row.grid_before = bounded(value, 0, kMostColumns).value_or(0);
        } else if (name == "trHeight") {
            ASSIGN_OR_RETURN(const auto value, attribute(reader, event, "val"));
            ASSIGN_OR_RETURN(const auto rule, attribute(reader, event, "hRule"));
            row.row.height_twips = bounded(value, 0, kLargestTableTwips);
            row.row.exact_height = rule == "exact";
        }
        return {};
    }

    static DocxResult<void> cell_property(const XmlReader& reader, const Event& event, std::string_view name,
                                          ScannedCell& scanned) {
        TemplateTableCell& cell = scanned.cell;
        if (name == "gridSpan") {
            ASSIGN_OR_RETURN(const auto value, attribute(reader, event, "val"));
            // At least 1, so that merged_rows moves on to a new grid column after the cell.
            cell.column_span = bounded(value, 1, kMostColumns).value_or(1);
        } else if (name == "vMerge") {
            ASSIGN_OR_RETURN(const auto value, attribute(reader, event, "val"));
            scanned.merge = value == "restart" ? Merge::Restart : Merge::Continue;
        } else if (name == "vAlign") {
            ASSIGN_OR_RETURN(const auto value, attribute(reader, event, "val"));
            if (value == "top" || value == "center" || value == "bottom") cell.vertical_alignment = value;
        } else if (name == "shd") {
            ASSIGN_OR_RETURN(const auto fill, attribute(reader, event, "fill"));
            if (fill && is_hex_colour(*fill)) cell.fill = fill;
        } else if (name == "tcW") {
            ASSIGN_OR_RETURN(const auto type, attribute(reader, event, "type"));
            ASSIGN_OR_RETURN(const auto width, attribute(reader, event, "w"));
            // Widths in other units, such as percentages, are left unset, while a missing type is
            // taken as twips.
            if (!type || type == "dxa") cell.width_twips = bounded(width, 0, kLargestTableTwips);
        }
        return {};
    }

    // The pointer holds only until the next row or cell is appended, since the vectors may then
    // move their elements. It is null before the first cell of a row.
    ScannedCell* open_cell() { return rows.empty() || rows.back().cells.empty() ? nullptr : &rows.back().cells.back(); }

    std::uint64_t base_ = 0;
    std::vector<std::string_view> stack_;
    int nesting_ = 0;
};

bool within(TableSpan span, const DocxParagraph& paragraph) {
    return span.start <= paragraph.start && paragraph.end <= span.end;
}

DocxResult<TemplateLayoutTable> read_table(std::string_view document_xml, TableSpan span, const DocxDocument& model,
                                           std::uint64_t max_xml_depth, int levels_left);

// The cell's own paragraphs and, each after those before it, the tables nested in it.
DocxResult<void> fill_cell(std::string_view document_xml, ScannedCell& scanned, const DocxDocument& model,
                           std::uint64_t max_xml_depth, int levels_left) {
    TemplateTableCell& cell = scanned.cell;
    const bool nests = levels_left > 0;
    std::vector<std::uint64_t> ends;  // of the cell's own paragraphs
    // The binary search relies on the model's paragraphs being in order of their start offset.
    auto paragraph = std::ranges::lower_bound(model.paragraphs, scanned.bytes.start, {}, &DocxParagraph::start);
    for (; paragraph != model.paragraphs.end() && paragraph->end <= scanned.bytes.end; ++paragraph) {
        // When no more levels are allowed this test is off, and the paragraphs of nested tables
        // stay in the cell as its own.
        if (nests && std::ranges::any_of(scanned.nested, [&](TableSpan t) { return within(t, *paragraph); }))
            continue;
        ASSIGN_OR_RETURN(auto properties,
                         extract_style_prototype(document_xml.substr(paragraph->start, paragraph->end - paragraph->start),
                                                 max_xml_depth));
        cell.paragraphs.push_back(
            {paragraph->text, {paragraph->index, std::move(properties.first), std::move(properties.second)}, {}});
        ends.push_back(paragraph->end);
    }
    if (!nests) return {};
    for (const TableSpan nested : scanned.nested) {
        if (nested.end <= nested.start) continue;
        ASSIGN_OR_RETURN(auto table, read_table(document_xml, nested, model, max_xml_depth, levels_left - 1));
        // Counts the own paragraphs that end at or before the nested table's start. With ends at
        // 300 and 400, a table starting at 350 gets 1 and one starting at 400 gets 2.
        const auto before = std::ranges::upper_bound(ends, nested.start) - ends.begin();
        cell.tables.push_back({static_cast<std::uint32_t>(before), std::move(table)});
    }
    return {};
}

// A vertical merge's continuing cells grow the cell that started it at the same grid column.
std::vector<TemplateTableRow> merged_rows(std::vector<ScannedRow> rows) {
    std::vector<TemplateTableRow> out;
    std::map<std::uint32_t, std::pair<std::size_t, std::size_t>> open;  // grid column -> row, cell
    for (auto& scanned : rows) {
        TemplateTableRow row = std::move(scanned.row);
        std::uint32_t column = scanned.grid_before;
        for (auto& cell : scanned.cells) {
            const std::uint32_t at = column;
            // Advanced before the merge is looked at, so a dropped cell still takes up its columns
            // and those after it keep their place.
            column += cell.cell.column_span;
            const auto started = open.find(at);
            // A continuing cell with no merge open at its column falls through and is kept as an
            // ordinary cell.
            if (cell.merge == Merge::Continue && started != open.end()) {
                out[started->second.first].cells[started->second.second].row_span += 1;
                continue;
            }
            // Indices are stored, as pointers would not survive the growth of the vectors. A cell
            // that starts no merge closes one open at its column, so that a later continuing cell
            // cannot join across it.
            if (cell.merge == Merge::Restart) open[at] = {out.size(), row.cells.size()};
            else open.erase(at);
            row.cells.push_back(std::move(cell.cell));
        }
        // Pushed even when all its cells were merged away, because row_span counts rows and the
        // stored row indices depend on it.
        out.push_back(std::move(row));
    }
    return out;
}

DocxResult<void> scan_table(std::string_view document_xml, TableSpan span, std::uint64_t max_xml_depth,
                            TableScan& scan) {
    return scan_template_xml(document_xml.substr(span.start, span.end - span.start), kDocumentPart, max_xml_depth,
                             "XML depth in word/document.xml",
                             [&](const XmlReader& reader, const Event& event, std::uint64_t) {
                                 return scan.event(reader, event);
                             });
}

DocxResult<TemplateLayoutTable> read_table(std::string_view document_xml, TableSpan span, const DocxDocument& model,
                                           std::uint64_t max_xml_depth, int levels_left) {
    TableScan scan(span.start);
    RETURN_IF_ERROR(scan_table(document_xml, span, max_xml_depth, scan));
    // Must come before merged_rows, which moves the cells out. Content of a continuing cell is
    // read here too but goes with the cell.
    for (auto& row : scan.rows)
        for (auto& cell : row.cells) RETURN_IF_ERROR(fill_cell(document_xml, cell, model, max_xml_depth, levels_left));
    TemplateLayoutTable out = std::move(scan.table);
    // Without lines of its own a table shows its style's grid, as the common grid style does.
    const bool outer = scan.outer.value_or(scan.has_style || scan.cell_lines);
    const bool inner = scan.inner.value_or(scan.has_style || scan.cell_lines);
    // The same fallback applies to each group by itself: a table with a style that only sets
    // visible outer lines gets "all", and one with neither a style nor cell lines gets "outer".
    out.borders = outer && inner ? "all" : outer ? "outer" : inner ? "inner" : "none";
    out.rows = merged_rows(std::move(scan.rows));
    return out;
}

}  // namespace

DocxResult<TemplateLayoutTable> read_layout_table(std::string_view document_xml, TableSpan span,
                                                  const DocxDocument& model, std::uint64_t max_xml_depth) {
    // The allowance falls by one with each level, so four levels of nested tables are read below
    // this one.
    return read_table(document_xml, span, model, max_xml_depth, kMostNestedLevels);
}

// Uses the scan alone and needs no model. It lists the tables directly inside the cells, in row
// and cell order, and leaves out those without an end tag.
DocxResult<std::vector<TableSpan>> nested_tables(std::string_view document_xml, TableSpan span,
                                                 std::uint64_t max_xml_depth) {
    TableScan scan(span.start);
    RETURN_IF_ERROR(scan_table(document_xml, span, max_xml_depth, scan));
    std::vector<TableSpan> out;
    for (const auto& row : scan.rows)
        for (const auto& cell : row.cells)
            for (const TableSpan nested : cell.nested)
                if (nested.start < nested.end) out.push_back(nested);
    return out;
}

// Gives one line per row with tabs between cells: a row with the cells "a" and "b" becomes "a",
// tab, "b", newline. Merged cells are not repeated, so rows can have different numbers of tabs.
std::string layout_table_text(const TemplateLayoutTable& table) {
    std::string text;
    for (const auto& row : table.rows) {
        for (std::size_t c = 0; c < row.cells.size(); ++c) {
            if (c > 0) text += '\t';
            const TemplateTableCell& cell = row.cells[c];
            for (std::size_t p = 0; p < cell.paragraphs.size(); ++p) text += (p > 0 ? " " : "") + cell.paragraphs[p].text;
            for (const auto& nested : cell.tables) {
                // Tabs and newlines of a nested table become spaces, or they would read as cells
                // and rows of the outer one. Its text follows all of the cell's paragraphs,
                // wherever the table stands among them.
                std::string inner = layout_table_text(nested.table);
                std::ranges::replace(inner, '\t', ' ');
                std::ranges::replace(inner, '\n', ' ');
                text += " " + inner;
            }
        }
        text += '\n';
    }
    return text;
}

}  // namespace kevrano::docx
