// Workbooks written by other programs, read as imports; our template opened by them.
#include <gtest/gtest.h>

#include "api/excel_import/reading.hpp"
#include "api/excel_import/template.hpp"
#include "support/interop.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::test {
namespace {

// The raw string hands \n to Python as two characters, and Python turns them into a line break
// inside the cell. The sheet holds the awkward inputs: two options in one cell, two tags joined by
// 、, blank cells, a boolean answer, and a formula in F2, one column past the five headings. The
// formula must not add a row or upset row 2.
const char* kWorkbookScript = R"(
import openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = '题库'
ws.append(['题型', '题干', '选项', '答案', '标签'])
ws.append(['单选题', '1+1=?', 'A. 1\nB. 2', 'B', '算术、加法'])
ws.append(['判断题', '地球是圆的', None, True, None])
ws['F2'] = '=1+1'
wb.create_sheet('说明')
wb.save('book.xlsx')
)";

// A failed ASSERT here leaves only this helper, so the calling test still runs its next step.
void expect_rows(const std::filesystem::path& path) {
    const auto prepared = api::read_excel_import(api::ExcelImportRequestApi{path.string(), std::nullopt});
    ASSERT_TRUE(prepared.has_value()) << path << ": " << prepared.error().message;
    const auto& analysis = prepared->analysis;
    EXPECT_EQ(analysis.selected_sheet_name, "题库");
    ASSERT_EQ(analysis.rows.size(), 2u);
    // The cell "A. 1\nB. 2" is split at the line break and loses its letter labels, which leaves
    // "1" and "2".
    EXPECT_EQ(analysis.rows[0].options, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(analysis.rows[0].tag_names, (std::vector<std::string>{"算术", "加法"}));
    EXPECT_EQ(analysis.rows[1].answer, "true");
    // Row numbers are those of the sheet. The heading is row 1, so the second question is row 3.
    EXPECT_EQ(analysis.rows[1].row_number, 3u);
}

TEST(ExcelImportInterop, OpenpyxlAndCalcWorkbooksAreRead) {
    if (!available("/usr/bin/python3 -c 'import openpyxl'")) GTEST_SKIP() << "python3-openpyxl is not installed";
    TempDir dir;
    ASSERT_EQ(python(dir.path(), kWorkbookScript), 0);
    expect_rows(dir.path() / "book.xlsx");
    // By now the openpyxl half has been checked. Skipping here drops only the LibreOffice half.
    if (!available("command -v soffice")) GTEST_SKIP() << "LibreOffice is not installed";
    // The converted workbook keeps the name book.xlsx, so it needs a folder of its own to stay
    // apart from its source.
    std::filesystem::create_directory(dir.path() / "calc");
    ASSERT_EQ(soffice(dir.path(), "--convert-to xlsx --outdir calc book.xlsx"), 0);
    expect_rows(dir.path() / "calc" / "book.xlsx");
}

TEST(ExcelImportInterop, TheTemplateOpensInOpenpyxlAndCalc) {
    if (!available("/usr/bin/python3 -c 'import openpyxl'")) GTEST_SKIP() << "python3-openpyxl is not installed";
    TempDir dir;
    ASSERT_TRUE(api::write_excel_import_template((dir.path() / "template.xlsx").string()).has_value());
    // A failed Python assert ends the script with a non-zero status, which is what the comparison
    // with 0 catches.
    ASSERT_EQ(python(dir.path(), R"(
import openpyxl
wb = openpyxl.load_workbook('template.xlsx')
assert wb.sheetnames == ['题库', '填写说明'], wb.sheetnames
ws = wb['题库']
assert [c.value for c in ws[1]][:4] == ['题型', '学科', '章节', '题干']
assert ws['A1'].font.b and ws.freeze_panes == 'A2'
assert wb['填写说明']['C8'].value.startswith('请把题目填写在')
)"),
              0);
    if (!available("command -v soffice")) GTEST_SKIP() << "LibreOffice is not installed";
    // 44 and 34 are the character codes of the comma and the double quote, matching the
    // comma-separated line expected below.
    ASSERT_EQ(soffice(dir.path(), "--convert-to 'csv:Text - txt - csv (StarCalc):44,34,76' template.xlsx"), 0);
    const std::string csv = read_file(dir.path() / "template.csv");
    EXPECT_TRUE(csv.starts_with("题型,学科,章节,题干,选项A")) << csv;
}

}  // namespace
}  // namespace kevrano::test
