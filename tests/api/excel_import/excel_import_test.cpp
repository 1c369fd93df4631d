// The Excel source checks, the workbook inspection, the reading of question rows and the start of
// an Excel import, on workbooks built by the test.
#include <gtest/gtest.h>

#include <filesystem>

#include "api/excel_import/archive.hpp"
#include "api/excel_import/header.hpp"
#include "api/excel_import/inspection.hpp"
#include "api/excel_import/reading.hpp"
#include "api/excel_import/source.hpp"
#include "support/command_database.hpp"
#include "support/temp_dir.hpp"
#include "support/xlsx_fixtures.hpp"

namespace kevrano::test {
namespace {

using Json = base::codec::Json;
using api::ExcelImportRequestApi;

// Test rows follow this order, so the stem is the fourth value (column D) and the answer the
// seventh (column G). A shorter row just has no cells for the later columns.
const std::vector<std::string> kHeader{"题型", "学科", "章节", "题干", "选项A", "选项B", "答案", "解析", "标签"};

// Gives every test its own directory for source files. The helpers return path strings into that
// directory, which are meant to be used while the fixture lives.
class ExcelImport : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::string& bytes) {
        const auto path = files_.path() / name;
        write_file(path, bytes);
        return path.string();
    }
    // The name is the same on every call, so a path returned earlier refers to the workbook
    // written last. A test that needs two files side by side must use write with different names.
    std::string book(const std::vector<FixtureSheet>& sheets) { return write("题库.xlsx", xlsx_bytes(sheets)); }
    // Without a sheet name the choice is left to the reader, which is how most cases below run.
    api::ApiResult<api::PreparedExcelImport> read(const std::string& path,
                                                  std::optional<std::string> sheet = std::nullopt) {
        return api::read_excel_import(ExcelImportRequestApi{path, std::move(sheet)});
    }

    TempDir files_;
};

// Numbers the rows without gaps from first. Sheets with missing rows are put together from
// text_row calls instead.
std::string rows_of(std::size_t first, const std::vector<std::vector<std::string>>& rows) {
    std::string data;
    for (std::size_t i = 0; i < rows.size(); ++i) data += text_row(first + i, rows[i]);
    return data;
}

TEST_F(ExcelImport, SourceChecksRefuseInOrder) {
    std::filesystem::create_directory(files_.path() / "folder.xlsx");
    const std::string good = book({{"题库", rows_of(1, {kHeader})}});
    // The target is a valid workbook, so the refusal can only come from the path being a link.
    std::filesystem::create_symlink(good, files_.path() / "link.xlsx");
    const std::string empty = write("empty.xlsx", "");
    const std::string huge = write("huge.xlsx", "");
    // 100 MB is counted as 100 * 1024 * 1024 = 104857600 bytes, and this is one more. Resizing
    // gives the file that length without writing the content.
    std::filesystem::resize_file(huge, 104857601);
    struct Row {
        const char* reason;
        std::string path;
        std::string code;
        std::string message;
    };
    // The rows walk through the checks in turn: path text, extension, existence, kind of file,
    // size, archive. The ideographic space counts as blank, and "missing.XLSX" gets past the
    // extension check to show that its case does not matter. An empty message means that just the
    // code is compared.
    const Row rows[] = {
        {"relative", "题库.xlsx", "VALIDATION_ERROR", "Excel 导入文件必须使用非空的绝对路径。"},
        {"blank", " \u3000 ", "VALIDATION_ERROR", "Excel 导入文件必须使用非空的绝对路径。"},
        {"macro workbook", (files_.path() / "a.xlsm").string(), "VALIDATION_ERROR", "题库 Excel 导入只接受 .xlsx 文件。"},
        {"dot only", (files_.path() / ".xlsx").string(), "VALIDATION_ERROR", "题库 Excel 导入只接受 .xlsx 文件。"},
        {"missing", (files_.path() / "missing.XLSX").string(), "XLSX_SOURCE_UNAVAILABLE", ""},
        {"folder", (files_.path() / "folder.xlsx").string(), "XLSX_SOURCE_UNSAFE", "所选 Excel 来源不是安全的真实文件。"},
        {"link", (files_.path() / "link.xlsx").string(), "XLSX_SOURCE_UNSAFE", "所选 Excel 来源不是安全的真实文件。"},
        {"empty", empty, "XLSX_SOURCE_SIZE_INVALID", "Excel 文件必须大于 0 字节且不超过 100 MB。"},
        {"one byte over", huge, "XLSX_SOURCE_SIZE_INVALID", "Excel 文件必须大于 0 字节且不超过 100 MB。"},
        {"not a zip", write("plain.xlsx", "plain"), "XLSX_ARCHIVE_INVALID", ""},
    };
    for (const Row& row : rows) {
        const auto source = api::check_xlsx_source(row.path);
        ASSERT_FALSE(source.has_value()) << row.reason;
        EXPECT_EQ(source.error().code, row.code) << row.reason << ": " << source.error().message;
        if (!row.message.empty()) {
            EXPECT_EQ(source.error().message, row.message) << row.reason;
        }
    }
    // Spaces around a path are dropped before the absolute-path check, and the result carries the
    // trimmed path.
    const auto padded = api::check_xlsx_source("  " + good + " ");
    ASSERT_TRUE(padded.has_value()) << padded.error().message;
    EXPECT_EQ(padded->source_path, good);
    EXPECT_EQ(padded->file_name, "题库.xlsx");
}

TEST_F(ExcelImport, ArchiveChecksNamesSizesAndRequiredParts) {
    // Builds a one-sheet workbook with extra parts behind its own, so an extra with a taken name
    // is the second of the pair. Leaving out xl/workbook.xml gives an archive that is a sound zip
    // but no workbook.
    auto with = [](std::vector<FixtureEntry> extra, bool keep_workbook = true) {
        std::vector<FixtureEntry> entries;
        for (auto& e : xlsx_entries({{"S", ""}}))
            if (keep_workbook || e.name != "xl/workbook.xml") entries.push_back(std::move(e));
        entries.insert(entries.end(), extra.begin(), extra.end());
        return zip_bytes(entries);
    };
    // Changes the size the entry declares while its data stays one byte. The size limit can thus
    // be tested with tiny archives, since the check goes by declared sizes.
    auto declared = [](std::string name, std::uint32_t size) {
        FixtureEntry e = entry(std::move(name), "x");
        e.uncompressed_size = size;
        return e;
    };
    std::vector<FixtureEntry> many;
    // One entry beyond the limit. These entries include no workbook part either, so the expected
    // code also shows that the count is checked before the required parts.
    for (int i = 0; i < 4097; ++i) many.push_back(entry("p" + std::to_string(i), ""));
    struct Row {
        const char* reason;
        std::string bytes;
        std::string code;
    };
    // Two parts of 314572800 bytes (300 MiB) stay below 512 MiB one by one but declare 600 MiB
    // together, so the limit applies to the sum. Names are compared after normalization and with
    // their case.
    const Row rows[] = {
        {"no workbook part", with({}, false), "XLSX_REQUIRED_PART_MISSING"},
        {"slash and backslash name one part", with({entry("xl\\workbook.xml", "x")}), "XLSX_ARCHIVE_DUPLICATE_PART"},
        {"a repeated name", with({entry("xl/workbook.xml", "x")}), "XLSX_ARCHIVE_DUPLICATE_PART"},
        {"climbs out", with({entry("a/../../x.xml", "x")}), "XLSX_ARCHIVE_PATH_UNSAFE"},
        {"300 and 300 MiB", with({declared("a", 314572800), declared("b", 314572800)}), "XLSX_ARCHIVE_TOO_LARGE"},
        {"4097 entries", zip_bytes(many), "XLSX_PART_COUNT_INVALID"},
        {"a case-different twin is another part", with({entry("Xl/Workbook.xml", "x")}), ""},
        {"exactly 512 MiB in total", with({declared("a", 268435456), declared("b", 268435456 - 4096)}), ""},
    };
    for (const Row& row : rows) {
        const auto checked = api::check_xlsx_archive(view(row.bytes));
        // An empty code marks an archive that has to be accepted.
        if (row.code.empty()) {
            EXPECT_TRUE(checked.has_value()) << row.reason << ": " << checked.error().message;
        } else {
            ASSERT_FALSE(checked.has_value()) << row.reason;
            EXPECT_EQ(checked.error().code, row.code) << row.reason << ": " << checked.error().message;
        }
    }
    // Backslashes become slashes, dot segments are resolved, and a drive or share prefix is
    // dropped. In "a/../../x.xml" the first ".." returns to the root and the second would leave
    // it, so there is no normal name; "xl/worksheets/../workbook.xml" stays inside and is
    // accepted.
    const std::pair<const char*, std::optional<std::string>> names[] = {
        {"./[Content_Types].xml", "[Content_Types].xml"}, {"\\xl\\workbook.xml", "xl/workbook.xml"},
        {"xl/worksheets/../workbook.xml", "xl/workbook.xml"}, {"C:\\xl\\a.xml", "xl/a.xml"},
        {"\\\\server\\share\\xl\\a.xml", "xl/a.xml"},   {"/", ""},
        {"../x.xml", std::nullopt},                   {"a/../../x.xml", std::nullopt},
    };
    for (const auto& [raw, normal] : names) EXPECT_EQ(api::normalize_xlsx_entry_name(raw), normal) << raw;
}

TEST_F(ExcelImport, InspectionListsSheetsAndChoosesTheBank) {
    CommandDatabase db;
    // The second sheet matches 题库 once its space is ignored, and it comes before the exact name,
    // so it becomes the default. Being hidden neither removes it from the list nor from the
    // choice.
    const std::string path = book({{"说明", ""}, {"题 库", "", "hidden"}, {"题库", ""}});
    const Json answer = Json::parse(db.call("inspect_excel_workbook", Json{{"inputPath", path}}));
    EXPECT_EQ(answer["ok"], (Json{{"sourcePath", path},
                                  {"sourceFileName", "题库.xlsx"},
                                  {"sourceFileSize", std::filesystem::file_size(path)},
                                  {"sheetNames", {"说明", "题 库", "题库"}},
                                  {"defaultSheetName", "题 库"}}));
    // With no sheet named like a question bank, the first one is taken.
    EXPECT_EQ(api::choose_default_sheet({"Sheet1", "Sheet2"}), "Sheet1");

    std::vector<FixtureSheet> sheets;
    // One sheet over the limit; after the pop_back below, the same list of 20 is accepted.
    for (int i = 1; i <= 21; ++i) sheets.push_back({"S" + std::to_string(i), ""});
    EXPECT_EQ(Json::parse(db.call("inspect_excel_workbook", Json{{"inputPath", book(sheets)}}))["err"],
              (Json{{"code", "XLSX_SHEET_COUNT_INVALID"}, {"message", "Excel 工作表数量必须在 1 到 20 之间。"}}));
    sheets.pop_back();
    EXPECT_TRUE(Json::parse(db.call("inspect_excel_workbook", Json{{"inputPath", book(sheets)}})).contains("ok"));

    // The workbook part is present, so the required-part check passes, but its XML is never
    // closed. The failure therefore comes from opening the workbook.
    auto broken = xlsx_entries({{"S", ""}});
    for (auto& e : broken)
        if (e.name == "xl/workbook.xml") e.data = "<workbook><sheets>";
    EXPECT_EQ(Json::parse(db.call("inspect_excel_workbook", Json{{"inputPath", write("b.xlsx", zip_bytes(broken))}}))
                  ["err"]["code"],
              "XLSX_OPEN_FAILED");
}

TEST_F(ExcelImport, HeaderKeysAndOptionLetters) {
    // Spaces, underscores and hyphens vanish from a key, letters become lower case, and full-width
    // letters turn into ASCII.
    for (const char* same : {"题库", " 题 库 ", "题库_", "题-库"}) EXPECT_EQ(api::header_key(same), "题库") << same;
    for (const char* same : {"Question Type", "question_type", "QUESTION-TYPE", "Ｑｕｅｓｔｉｏｎ Ｔｙｐｅ"})
        EXPECT_EQ(api::header_key(same), "questiontype") << same;
    // The letter may stand before or after the option word, but there must be exactly one. A
    // digit, two letters or a letter without the word give nothing.
    const std::pair<const char*, std::optional<char>> letters[] = {
        {"选项A", 'A'}, {"选项 a", 'A'}, {"选项_B", 'B'}, {"选项Ｃ", 'C'}, {"A选项", 'A'}, {"Option A", 'A'},
        {"OPTION-B", 'B'}, {"option_c", 'C'}, {"选项1", std::nullopt}, {"选项AB", std::nullopt}, {"A", std::nullopt},
    };
    for (const auto& [title, letter] : letters)
        EXPECT_EQ(api::option_letter_of_header(api::header_key(title)), letter) << title;

    // Row and column indexes count from 0, so the third row is 2. The first match wins: 题目 does
    // not displace 题干, nor 选项A the earlier A选项. "Option S" has the key "options" and so names the
    // combined options column, not a letter S. Letter columns come out sorted by letter, which
    // puts B (column 6) before C (column 5).
    const auto map = api::find_header_row({{"2024 期中题库"}, {}, {"题型", "题干", "A选项", "题目", "选项A", "选项C",
                                                                   "选项B", "答案", "Option S"}});
    ASSERT_TRUE(map.has_value());
    EXPECT_EQ(map->header_row, 2u);
    EXPECT_EQ(map->column(api::ExcelField::Stem), 1u);
    EXPECT_EQ(map->column(api::ExcelField::Options), 8u);
    EXPECT_EQ(map->option_columns, (std::vector<std::pair<char, std::uint32_t>>{{'A', 2}, {'B', 6}, {'C', 5}}));
    EXPECT_TRUE(api::find_header_row({{"Question Type", "Question Content", "Correct Answer"}}).has_value());
    // The titles must share one row; type and answer in the first row with the stem in the second
    // do not make a header.
    EXPECT_EQ(api::find_header_row({{"题型", "答案"}, {"题干"}}).error().code, "XLSX_HEADER_NOT_FOUND");
}

TEST_F(ExcelImport, ReadsQuestionRowsBelowTheHeader) {
    // Rows 2 and 5 are absent from the sheet, and the result must still report the sheet's own row
    // numbers. Row 8 is written as raw XML to get a number, a boolean and two formulas with saved
    // values.
    std::string data = text_row(1, {"2024 期中题库"}) + text_row(3, kHeader) +
                       text_row(4, {"单选题", "数学", "函数", "1+1=?", "2", "3", "A", "(未填写)", "函数、方程；函数, 几何"}) +
                       text_row(6, {"", "", "", "", "", "", "（未填写）"}) +  // only a placeholder: skipped
                       text_row(7, {"填空题", "", "", "x", "", "", "y", "", "Vector、vector"}) +
                       "<row r=\"8\"><c r=\"A8\"><v>1</v></c><c r=\"D8\" t=\"b\"><v>0</v></c>"
                       "<c r=\"G8\"><f>1+1</f><v>2</v></c><c r=\"H8\" t=\"str\"><f>A1</f><v>s</v></c></row>";
    const auto prepared = read(book({{"说明", ""}, {"题库", data}}));
    ASSERT_TRUE(prepared.has_value()) << prepared.error().message;
    const Json analysis = Json::parse(api::codec::to_json_text(prepared->analysis));
    EXPECT_EQ(analysis["selectedSheetName"], "题库");
    EXPECT_EQ(analysis["headerRowNumber"], 3);
    // Rows 4, 7 and 8 count; row 6 holds nothing besides the placeholder and is not an item.
    EXPECT_EQ(analysis["sourceItemCount"], 3);
    EXPECT_EQ(analysis["omittedItemCount"], 0);
    // G8 and H8 hold the formulas. They are not evaluated: the answer below is the saved 2.
    EXPECT_EQ(analysis["formulaCellCount"], 2);
    EXPECT_EQ(analysis["warnings"],
              Json::array({"所选工作表含 2 个公式单元格；软件不会执行公式，只读取文件中已保存的显示值。"}));
    // The placeholder in the explanation reads as empty. The tag cell splits at the enumeration
    // comma, the semicolon and the comma, and the second 函数 is dropped.
    EXPECT_EQ(analysis["rows"][0], (Json{{"rowNumber", 4}, {"questionType", "单选题"}, {"subjectName", "数学"},
                                         {"chapterName", "函数"}, {"stem", "1+1=?"}, {"options", {"2", "3"}},
                                         {"answer", "A"}, {"explanation", ""},
                                         {"tagNames", {"函数", "方程", "几何"}}}));
    EXPECT_EQ(analysis["rows"][1]["rowNumber"], 7);
    // Tags that differ just in case are one tag, and the first spelling stays.
    EXPECT_EQ(analysis["rows"][1]["tagNames"], Json::array({"Vector"}));
    EXPECT_EQ(analysis["rows"][2]["questionType"], "1");
    EXPECT_EQ(analysis["rows"][2]["stem"], "false");
    EXPECT_EQ(analysis["rows"][2]["answer"], "2");
}

TEST_F(ExcelImport, EachRowReadsOnlyItsOwnCells) {
    // Cells are matched by their reference, not by their position in the XML: row 4 writes column
    // B twice before column A. Row 5 has an empty inline string as its stem, which must read as
    // empty and not borrow a neighbour's text.
    const std::string data =
        text_row(1, {"题型", "题干", "答案", "备注"}) +
        text_row(2, {"单选题", "  第一题  ", "A", "x"}) +
        text_row(3, {"判断题", "", "对"}) +  // no stem: nothing of row 2 stays
        "<row r=\"4\">" + text_cell("B4", "先写的") + text_cell("B4", "后写的") + text_cell("A4", "填空题") +
        text_cell("C4", "y") + "</row>" +
        "<row r=\"5\"><c r=\"A5\" t=\"inlineStr\"><is><t>单选题</t></is></c><c r=\"B5\" t=\"inlineStr\"><is/></c>"
        "<c r=\"C5\"><v>3</v></c></row>";
    const auto prepared = read(book({{"题库", data}}));
    ASSERT_TRUE(prepared.has_value()) << prepared.error().message;
    const auto& rows = prepared->analysis.rows;
    // A row without a stem still counts as a question row as long as another cell is filled, so
    // rows 3 and 5 are kept.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].stem, "第一题");
    EXPECT_EQ(rows[1].stem, "");
    EXPECT_EQ(rows[1].answer, "对");
    EXPECT_EQ(rows[2].stem, "先写的");  // the first cell of a column in its row
    EXPECT_EQ(rows[2].question_type, "填空题");
    EXPECT_EQ(rows[3].stem, "");
    EXPECT_EQ(rows[3].answer, "3");
}

TEST_F(ExcelImport, NumberCellsReadAsTheirShortestDecimal) {
    // The text never uses an exponent. Digits needed to identify the double are kept and zeros
    // fill the rest: 1.2345678901234567e19 has 17 digits and gets three zeros, while 1.5e-7 gets
    // its zeros after the point.
    const std::pair<double, std::string_view> cases[] = {
        {1, "1"},
        {2.5, "2.5"},
        {0.1, "0.1"},
        {-3.25, "-3.25"},
        {1.2345678901234567e19, "12345678901234567000"},
        {1e21, "1000000000000000000000"},
        {1.5e-7, "0.00000015"},
        {123456.789, "123456.789"},
    };
    for (const auto& [number, expected] : cases) {
        // The cell is built by hand, so the number reaches cell_text as this exact double without
        // being parsed from a sheet.
        base::xlsx::Cell cell;
        cell.kind = base::xlsx::CellKind::Number;
        cell.number = number;
        EXPECT_EQ(api::cell_text(cell), expected) << number;
    }
}

TEST_F(ExcelImport, OptionCellsAndTagsSplit) {
    using V = std::vector<std::string>;
    // A line without a letter mark continues the option above it, and the line break is kept.
    EXPECT_EQ(api::parse_option_lines("A. 北京\nB. 上海\n（含浦东）\nC. 广州"), (V{"北京", "上海\n（含浦东）", "广州"}));
    // When a letter repeats, the later text replaces the earlier one. In the next case, text
    // before the first mark is dropped.
    EXPECT_EQ(api::parse_option_lines("A. 甲\nA. 乙"), (V{"乙"}));
    EXPECT_EQ(api::parse_option_lines("说明\nA. 甲"), (V{"甲"}));
    // Full-width letters, lower case and several separators are accepted as marks, and a CRLF
    // leaves no stray carriage return. "(F)" and "G，" are not marks, so both lines become part of
    // option E.
    EXPECT_EQ(api::parse_option_lines("Ａ．甲\r\nb) 乙\nC、丙\nd:丁\nE\u3000戊\n(F) 己\nG，庚"),
              (V{"甲", "乙", "丙", "丁", "戊\n(F) 己\nG，庚"}));
    // A tag that is too long is shortened to 80 characters, not refused.
    EXPECT_EQ(api::split_tag_names(std::string(100, 'x')), (V{std::string(80, 'x')}));
}

TEST_F(ExcelImport, RefusalsOfTheSheet) {
    std::string many = text_row(1, kHeader);
    // Rows 2 to 5002 make 5001 questions, one more than is loaded. The surplus is left out and
    // reported in a warning instead of failing the import.
    for (int row = 2; row <= 5002; ++row) many += text_row(row, {"单选题", "", "", "q" + std::to_string(row)});
    // The required titles sit in the first three of the 129 columns, so the width is the one
    // reason to refuse this sheet.
    std::vector<std::string> wide(129, "x");
    wide[0] = "题型";
    wide[1] = "题干";
    wide[2] = "答案";
    // There is no header here, so the expected width error also shows that the width is judged
    // before the header search.
    std::string dense;
    for (int row = 1; row <= 3; ++row) dense += text_row(row, std::vector<std::string>(1000, "x"));
    // The header and the question below it are complete; the header merely starts one row after
    // the 20 that are searched.
    std::string late;
    for (int row = 1; row <= 20; ++row) late += text_row(row, {"说明"});
    late += text_row(21, kHeader) + text_row(22, {"单选题", "", "", "q"});

    const auto five_thousand = read(book({{"题库", many}}));
    ASSERT_TRUE(five_thousand.has_value());
    EXPECT_EQ(five_thousand->analysis.rows.size(), 5000u);
    EXPECT_EQ(five_thousand->analysis.source_item_count, 5001u);
    EXPECT_EQ(five_thousand->analysis.omitted_item_count, 1u);
    EXPECT_EQ(five_thousand->analysis.warnings,
              std::vector<std::string>{"工作表共有 5001 行题目，本次只载入前 5000 行；请拆分文件后导入剩余内容。"});

    struct Row {
        const char* reason;
        std::string data;
        std::optional<std::string> sheet;
        std::string code;
        std::string message;
    };
    // DY is column 4 * 26 + 25 = 129 and DZ is 130. In the case reaching further left, B1 to DZ1
    // span 129 columns and A2 makes it 130, so the width has to be taken over all rows and not
    // from the first.
    const Row rows[] = {
        {"129 columns", text_row(1, wide), std::nullopt, "XLSX_TOO_MANY_COLUMNS",
         "工作表包含 129 列，超过 128 列安全上限。"},
        // The refusal names the sheet's own width, which the cells after the 129th still widen.
        {"a dense sheet of 1,000 columns", dense, std::nullopt, "XLSX_TOO_MANY_COLUMNS",
         "工作表包含 1000 列，超过 128 列安全上限。"},
        {"a later row reaching further left",
         "<row r=\"1\">" + text_cell("B1", "x") + text_cell("DZ1", "x") + "</row><row r=\"2\">" + text_cell("A2", "x") +
             "</row>",
         std::nullopt, "XLSX_TOO_MANY_COLUMNS", "工作表包含 130 列，超过 128 列安全上限。"},
        // So the rest of a too wide sheet is read, and an unreadable row there fails the reading.
        {"129 columns, then an unreadable row", text_row(1, wide) + "<row r=\"2\"><c r=\"A2\"><v>x</v></c></row>",
         std::nullopt, "XLSX_SHEET_READ_FAILED",
         "无法读取工作表“题库”：xl/worksheets/sheet1.xml: a number cell holds no number"},
        // A column the header does not name still widens the sheet.
        {"an unnamed column below the header",
         text_row(1, kHeader) + text_row(2, {"单选题", "", "", "q"}) + "<row r=\"3\">" + text_cell("DY3", "x") +
             "</row>",
         std::nullopt, "XLSX_TOO_MANY_COLUMNS", "工作表包含 129 列，超过 128 列安全上限。"},
        {"header in row 21", late, std::nullopt, "XLSX_HEADER_NOT_FOUND",
         "前 20 行中没有找到完整表头。至少需要“题型、题干（或题干内容）、答案（或正确答案）”三列。"},
        {"nothing below the header", text_row(1, kHeader), std::nullopt, "XLSX_NO_QUESTION_ROWS",
         "表头下方没有找到题目数据。请填写后重新导入。"},
        {"unknown sheet", text_row(1, kHeader), "题目", "VALIDATION_ERROR",
         "所选 Excel 工作表已经不存在，请重新选择文件。"},
    };
    for (const Row& row : rows) {
        // The file is rewritten for every case under the same path, so nothing may be carried over
        // from the previous reading.
        const auto prepared = read(book({{"题库", row.data}}), row.sheet);
        ASSERT_FALSE(prepared.has_value()) << row.reason;
        EXPECT_EQ(prepared.error().code, row.code) << row.reason;
        EXPECT_EQ(prepared.error().message, row.message) << row.reason;
    }
    // With 128 columns the sheet passes the width check and fails later, for having no rows below
    // its header.
    wide.pop_back();
    EXPECT_EQ(read(book({{"题库", text_row(1, wide)}})).error().code, "XLSX_NO_QUESTION_ROWS");
    // The requested name is trimmed before the lookup, and it selects the second sheet here.
    EXPECT_TRUE(read(book({{"A", ""}, {"题库", many}}), " 题库 ").has_value());
}

TEST_F(ExcelImport, RefusesASharedStringTableBeyondItsBound) {
    auto entries = xlsx_entries({{"题库", text_row(1, kHeader)}});
    std::string items = "<sst>";
    // The loop includes the bound itself, so the table holds one item more than allowed. The items
    // are empty, so it is their number and not their text that exceeds the limit.
    for (std::size_t i = 0; i <= base::xlsx::kMaxSharedStrings; ++i) items += "<si/>";
    entries.push_back(entry("xl/sharedStrings.xml", items + "</sst>", true));
    // The table is found through the workbook's relationships, so they are rewritten to name it;
    // rId1 must stay or the sheet would lose its part.
    for (auto& e : entries)
        if (e.name == "xl/_rels/workbook.xml.rels")
            e.data = relationships_xml(relationship("rId1", "worksheet", "worksheets/sheet1.xml") +
                                       relationship("rId9", "sharedStrings", "sharedStrings.xml"));
    const std::string path = write("题库.xlsx", zip_bytes(entries));
    const std::string message = "Excel 文件的共享文本超过安全上限（最多 4194304 项、256 MB），已停止读取。";
    const auto inspected = api::inspect_excel_file(path);
    ASSERT_FALSE(inspected.has_value());
    EXPECT_EQ(inspected.error().code, "XLSX_SHARED_STRINGS_TOO_LARGE");
    EXPECT_EQ(inspected.error().message, message);
    // Reading must refuse with the same code as inspection, since it can be called without
    // inspecting first.
    const auto prepared = read(path);
    ASSERT_FALSE(prepared.has_value());
    EXPECT_EQ(prepared.error().code, "XLSX_SHARED_STRINGS_TOO_LARGE");
}

TEST_F(ExcelImport, BeginCreatesTheDraftOnce) {
    CommandDatabase db;
    // The header is in row 2 and row 1 does not exist, so the import must not rely on the header
    // coming first.
    const std::string path =
        book({{"题库", text_row(2, kHeader) + text_row(3, {"单选题", "", "", "q", "a", "b", "A"})}});
    const Json start = Json::parse(db.call("begin_excel_import", Json{{"request", Json{{"inputPath", path}}}}))["ok"];
    ASSERT_TRUE(start.is_object()) << start;
    EXPECT_EQ(start["analysis"]["rows"][0]["options"], Json::array({"a", "b"}));
    const Json& payload = start["draft"]["payload"];
    EXPECT_EQ(payload["parserVersion"], "xlsx-text-v2");
    EXPECT_EQ(payload["sourceItemCount"], 1);
    EXPECT_EQ(payload["omittedItemCount"], 0);
    EXPECT_EQ(payload["sourceFileName"], "题库.xlsx");
    // An import without warnings stores an empty JSON list, not a null or an empty text.
    EXPECT_EQ(db.value<std::string>("SELECT diagnostics_json FROM word_import_sessions"), "[]");
    // The draft loaded back from the database must equal the one returned by the start, field for
    // field.
    EXPECT_EQ(Json::parse(db.call("get_word_import_draft"))["ok"], start["draft"]);

    // An unknown key fails while the arguments are decoded, which gives a plain string as the
    // error and not an object with code and message. A draft already exists at this point, so
    // decoding comes before the draft check.
    const Json unknown_key = Json::parse(
        db.call("begin_excel_import", Json{{"request", Json{{"inputPath", path}, {"sheet", "x"}}}}));
    EXPECT_TRUE(unknown_key["err"].is_string()) << unknown_key;
    // The request may also be an array of its fields in order, here with the sheet left out.
    // Getting the draft error proves that this form was decoded, and that a second start is
    // refused while a draft is open.
    EXPECT_EQ(Json::parse(db.call("begin_excel_import", Json{{"request", Json::array({path})}}))["err"],
              (Json{{"code", "WORD_IMPORT_DRAFT_EXISTS"},
                    {"message", "已有一份未完成的批量导入草稿，请先恢复或放弃旧草稿。"}}));
}

}  // namespace
}  // namespace kevrano::test
