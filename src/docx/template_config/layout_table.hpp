#pragma once
// A template's table as the layout canvas draws it: the column grid, row heights, cells with
// their spans, look, paragraphs and the tables nested in them, and whether its grid lines show.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "docx/document.hpp"
#include "docx/package/records.hpp"
#include "docx/template_config/style_profile.hpp"

namespace kevrano::docx {

struct TemplatePicture {
    std::uint64_t char_offset = 0;  // in the paragraph's text, in Unicode scalar values
    std::string mime_type;          // "image/png" or "image/jpeg"
    std::string bytes;
    std::uint32_t width_px = 0;  // as Word shows it, 96 per inch
    std::uint32_t height_px = 0;
};

struct TemplateTableParagraph {
    std::string text;
    ParagraphStylePrototype style;
    std::vector<TemplatePicture> pictures;  // in text order
};

struct TemplateNestedTable;

struct TemplateTableCell {
    std::uint32_t column_span = 1;
    std::uint32_t row_span = 1;  // rows a vertical merge reaches down; the merged-away cells are left out
    std::optional<std::uint32_t> width_twips;
    std::optional<std::string> vertical_alignment;  // "top", "center" or "bottom"
    std::optional<std::string> fill;                // six hexadecimal digits
    std::vector<TemplateTableParagraph> paragraphs;  // a nested table's are its own
    std::vector<TemplateNestedTable> tables;         // in document order
};

struct TemplateTableRow {
    std::optional<std::uint32_t> height_twips;
    bool exact_height = false;
    std::vector<TemplateTableCell> cells;
};

struct TemplateLayoutTable {
    std::vector<std::uint32_t> column_widths_twips;
    std::optional<std::string> alignment;  // the table's own w:jc
    std::string borders = "all";           // "all", "none", "outer" or "inner"
    std::vector<TemplateTableRow> rows;
};

struct TemplateNestedTable {
    std::uint32_t after_paragraphs = 0;  // how many of the cell's paragraphs come before it
    TemplateLayoutTable table;
};

struct TableSpan {
    std::uint64_t start = 0;  // the w:tbl element's bytes in word/document.xml
    std::uint64_t end = 0;
};

// The table whose w:tbl element is `span` of `document_xml`; the cells' paragraphs come from
// `model` by their bytes. Tables nested deeper than a few levels stay their cell's paragraphs.
DocxResult<TemplateLayoutTable> read_layout_table(std::string_view document_xml, TableSpan span,
                                                  const DocxDocument& model, std::uint64_t max_xml_depth);

// The tables right inside the cells of the table at `span`, in document order.
DocxResult<std::vector<TableSpan>> nested_tables(std::string_view document_xml, TableSpan span,
                                                 std::uint64_t max_xml_depth);

// The cells' texts, a tab between two cells and a line break after each row; a nested table's
// texts follow its cell's paragraphs.
std::string layout_table_text(const TemplateLayoutTable& table);

}  // namespace kevrano::docx
