#include "base/xlsx/workbook.hpp"

#include <gtest/gtest.h>

#include "support/xlsx_fixtures.hpp"

namespace kevrano::base::xlsx {
namespace {

using namespace kevrano::test;

// "row:column kind text [=formula]" per cell, or the error.
std::string cells_of(const std::string& bytes, const std::string& sheet) {
    auto workbook = Workbook::open(view(bytes));
    if (!workbook) return "open: " + workbook.error().message;
    std::string out;
    auto read = workbook->read_cells(sheet, [&](const Cell& c) {
        static const char* kKinds[] = {"empty", "text", "number", "bool", "error"};
        out += std::to_string(c.row) + ":" + std::to_string(c.column) + " " + kKinds[static_cast<int>(c.kind)];
        if (c.kind == CellKind::Number) out += " " + std::to_string(c.number);
        if (c.kind == CellKind::Boolean) out += c.boolean ? " true" : " false";
        if (c.kind == CellKind::Text || c.kind == CellKind::Error) out += " " + c.text;
        if (c.has_formula) out += " =" + c.formula;
        out += "; ";
        return true;
    });
    if (!read) return "read: " + read.error().message;
    return out;
}

TEST(XlsxWorkbook, ListsSheetsInOrderWithTheirState) {
    auto entries = xlsx_entries({{"说明", ""}, {"题库", "", "hidden"}, {"Sheet3", ""}});
    // An absolute target reaches the same part.
    for (auto& e : entries)
        if (e.name == "xl/_rels/workbook.xml.rels")
            e.data = relationships_xml(relationship("rId1", "worksheet", "/xl/worksheets/sheet1.xml") +
                                       relationship("rId2", "worksheet", "worksheets/../worksheets/sheet2.xml") +
                                       relationship("rId3", "worksheet", "worksheets/sheet3.xml"));
    const std::string bytes = zip_bytes(entries);
    auto workbook = Workbook::open(view(bytes));
    ASSERT_TRUE(workbook) << workbook.error().message;
    ASSERT_EQ(workbook->sheets().size(), 3u);
    EXPECT_EQ(workbook->sheets()[0].name, "说明");
    EXPECT_EQ(workbook->sheets()[0].part_name, "xl/worksheets/sheet1.xml");
    EXPECT_EQ(workbook->sheets()[1].state, "hidden");
    EXPECT_EQ(workbook->sheets()[1].part_name, "xl/worksheets/sheet2.xml");
    EXPECT_EQ(workbook->sheets()[2].state, "visible");
}

TEST(XlsxWorkbook, StreamsEveryKindOfCell) {
    const std::string data =
        "<row r=\"2\">"
        "<c r=\"B2\" t=\"s\"><v>0</v></c>"               // shared string from runs, phonetic text left out
        "<c t=\"s\"><v>1</v></c>"                         // no r: the next place, C2
        "<c r=\"E2\" s=\"3\"/>"                           // styled, empty
        "<c r=\"F2\"><v>2.5</v></c>"
        "<c r=\"G2\" t=\"b\"><v>1</v></c>"
        "<c r=\"H2\" t=\"e\"><v>#DIV/0!</v></c>"
        "<c r=\"I2\" t=\"str\"><f>A1&amp;\"x\"</f><v>ax</v></c>"
        "<c r=\"J2\"><f t=\"shared\" si=\"0\"/><v>7</v></c>"
        "<c r=\"K2\" t=\"d\"><v>2024-01-01T00:00:00</v></c>"
        "<c r=\"L2\" t=\"inlineStr\"><is><r><t>a</t></r><r><t>&lt;b</t></r></is></c>"
        "</row><row><c><v>-3</v></c></row>";
    const std::string bytes = zip_bytes([&] {
        auto entries = xlsx_entries({{"S", data}});
        entries.push_back(entry("xl/sharedStrings.xml",
                                "<sst><si><r><t>甲</t></r><r><t>乙</t></r><rPh><t>こう</t></rPh></si>"
                                "<si><t xml:space=\"preserve\"> 丙 </t></si></sst>",
                                true));
        for (auto& e : entries)
            if (e.name == "xl/_rels/workbook.xml.rels")
                e.data = relationships_xml(relationship("rId1", "worksheet", "worksheets/sheet1.xml") +
                                           relationship("rId9", "sharedStrings", "sharedStrings.xml"));
        return entries;
    }());
    EXPECT_EQ(cells_of(bytes, "S"),
              "1:1 text 甲乙; 1:2 text  丙 ; 1:4 empty; 1:5 number 2.500000; 1:6 bool true; 1:7 error #DIV/0!; "
              "1:8 text ax =A1&\"x\"; 1:9 number 7.000000 =; 1:10 text 2024-01-01T00:00:00; 1:11 text a<b; "
              "2:0 number -3.000000; ");
}

TEST(XlsxWorkbook, RefusesWhatItCannotReadSafely) {
    struct Row {
        const char* reason;
        std::string bytes;
        std::string expected;  // a fragment of the error
    };
    auto with_sheet = [](const std::string& sheet_xml) {
        auto entries = xlsx_entries({{"S", ""}});
        for (auto& e : entries)
            if (e.name == "xl/worksheets/sheet1.xml") e.data = sheet_xml;
        return zip_bytes(entries);
    };
    auto lying_crc = xlsx_entries({{"S", "<row><c><v>1</v></c></row>"}});
    lying_crc.back().crc = 1;
    const Row rows[] = {
        {"doctype", with_sheet("<!DOCTYPE x><worksheet/>"), "DOCTYPE declarations are not allowed"},
        {"custom entity", with_sheet("<worksheet><sheetData><row><c t=\"str\"><v>&x;</v></c></row></sheetData></worksheet>"),
         "custom entity"},
        {"missing shared string", with_sheet("<worksheet><sheetData><row><c t=\"s\"><v>4</v></c></row></sheetData></worksheet>"),
         "shared string"},
        {"reference beyond the grid", with_sheet("<worksheet><sheetData><row><c r=\"XFE1\"><v>1</v></c></row></sheetData></worksheet>"),
         "invalid cell reference"},
        {"crc", zip_bytes(lying_crc), "CRC"},
        {"not a number", with_sheet("<worksheet><sheetData><row><c><v>x</v></c></row></sheetData></worksheet>"),
         "no number"},
    };
    for (const Row& row : rows) {
        const std::string got = cells_of(row.bytes, "S");
        EXPECT_NE(got.find(row.expected), std::string::npos) << row.reason << ": " << got;
        EXPECT_TRUE(got.starts_with("read: ") || got.starts_with("open: ")) << row.reason << ": " << got;
    }
}

TEST(XlsxWorkbook, EachCellHasOnlyItsOwnValue) {
    const std::string data =
        "<row r=\"1\">"
        "<c r=\"A1\" t=\"inlineStr\"><is><r><t>a&amp;</t></r><r><t>b\r\nc</t></r></is></c>"
        "<c r=\"B1\" t=\"inlineStr\"/>"
        "<c r=\"C1\" t=\"inlineStr\"><is/></c>"
        "<c r=\"D1\" t=\"str\"><f>A1</f></c>"
        "<c r=\"E1\" t=\"s\"><v>0</v></c>"
        "<c r=\"F1\" t=\"e\"><v>#N/A</v></c>"
        "<c r=\"G1\"><v>4</v></c>"
        "</row>";
    const std::string bytes = xlsx_bytes({{"S", data}}, {"共享"});
    const std::string expected = "0:0 text a&b\nc; 0:1 empty; 0:2 text ; 0:3 empty =A1; 0:4 text 共享; 0:5 error #N/A; "
                                 "0:6 number 4.000000; ";
    EXPECT_EQ(cells_of(bytes, "S"), expected);
    // A visitor that takes the texts leaves nothing behind for the next cell either.
    auto workbook = Workbook::open(view(bytes));
    ASSERT_TRUE(workbook);
    std::vector<std::string> texts;
    ASSERT_TRUE(workbook->read_cells("S", [&](Cell& c) {
        texts.push_back(std::move(c.text));
        return true;
    }));
    EXPECT_EQ(texts, (std::vector<std::string>{"a&b\nc", "", "", "", "共享", "#N/A", ""}));
}

TEST(XlsxWorkbook, ParsesCellReferences) {
    EXPECT_EQ(parse_cell_reference("A1"), (std::pair<std::uint32_t, std::uint32_t>(0, 0)));
    EXPECT_EQ(parse_cell_reference("XFD1048576"), (std::pair<std::uint32_t, std::uint32_t>(1048575, 16383)));
    EXPECT_EQ(parse_cell_reference("B007"), (std::pair<std::uint32_t, std::uint32_t>(6, 1)));
    for (const char* bad : {"", "1", "A", "A0", "a1", "A1048577", "XFE1", "A+1", "A1x", "A-1", "A 1", "A1 ",
                            "A99999999999999999999999", "AAAAAAAAAAAAAAAAAAAA1"})
        EXPECT_FALSE(parse_cell_reference(bad)) << bad;
}

}  // namespace
}  // namespace kevrano::base::xlsx
