#pragma once
// Workbooks built by hand for the Excel reader and import tests: the parts are plain XML
// strings inside a ZIP written by the Word fixtures' hand-written archive code.
#include <map>
#include <string>
#include <vector>

#include "support/docx_fixtures.hpp"

namespace kevrano::test {

struct FixtureSheet {
    std::string name;
    std::string sheet_data;  // the content of <sheetData>
    std::string state = "";  // "hidden", … or "" for none
};

inline std::string xml_escape(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

// An inline-string cell; "" leaves the cell out.
inline std::string text_cell(const std::string& reference, const std::string& text) {
    if (text.empty()) return "";
    return "<c r=\"" + reference + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" + xml_escape(text) +
           "</t></is></c>";
}

inline std::string column_name(std::size_t column) {
    std::string name;
    for (++column; column > 0; column = (column - 1) / 26) name.insert(name.begin(), char('A' + (column - 1) % 26));
    return name;
}

// One row of inline-string cells from column A.
inline std::string text_row(std::size_t row, const std::vector<std::string>& texts) {
    std::string cells;
    for (std::size_t i = 0; i < texts.size(); ++i)
        cells += text_cell(column_name(i) + std::to_string(row), texts[i]);
    return "<row r=\"" + std::to_string(row) + "\">" + cells + "</row>";
}

inline std::vector<FixtureEntry> xlsx_entries(const std::vector<FixtureSheet>& sheets,
                                              const std::vector<std::string>& shared_strings = {}) {
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    std::string overrides, sheet_list, relations;
    std::vector<FixtureEntry> parts;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        overrides += "<Override PartName=\"/xl/worksheets/sheet" + n +
                     ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
        sheet_list += "<sheet name=\"" + xml_escape(sheets[i].name) + "\" sheetId=\"" + n + "\"" +
                      (sheets[i].state.empty() ? "" : " state=\"" + sheets[i].state + "\"") + " r:id=\"rId" + n +
                      "\"/>";
        relations += relationship("rId" + n, "worksheet", "worksheets/sheet" + n + ".xml");
        parts.push_back(entry("xl/worksheets/sheet" + n + ".xml",
                              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"" + main +
                                  "\"><sheetData>" + sheets[i].sheet_data + "</sheetData></worksheet>",
                              true));
    }
    if (!shared_strings.empty()) {
        std::string items;
        for (const auto& s : shared_strings) items += "<si><t>" + xml_escape(s) + "</t></si>";
        parts.push_back(entry("xl/sharedStrings.xml", "<sst xmlns=\"" + main + "\">" + items + "</sst>", true));
        relations += relationship("rIdS", "sharedStrings", "sharedStrings.xml");
    }
    std::vector<FixtureEntry> entries{
        entry("[Content_Types].xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
              "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
              "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
              "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
              "<Override PartName=\"/xl/workbook.xml\" "
              "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>" +
                  overrides + "</Types>",
              true),
        entry("_rels/.rels", relationships_xml(relationship("rId1", "officeDocument", "xl/workbook.xml")), true),
        entry("xl/workbook.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"" + main +
                  "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>" +
                  sheet_list + "</sheets></workbook>",
              true),
        entry("xl/_rels/workbook.xml.rels", relationships_xml(relations), true),
    };
    entries.insert(entries.end(), parts.begin(), parts.end());
    return entries;
}

inline std::string xlsx_bytes(const std::vector<FixtureSheet>& sheets,
                              const std::vector<std::string>& shared_strings = {}) {
    return zip_bytes(xlsx_entries(sheets, shared_strings));
}

}  // namespace kevrano::test
