// The bank's files opened by other programs: unzip, LibreOffice, python-docx and openpyxl.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "api/question_bank_export/bank_fixture.hpp"

namespace kevrano::api {
namespace {

using test::TempDir;

// The shell's exit status decides, so a program that is not installed and a Python import that
// fails both count as absent.
bool available(const std::string& probe) { return std::system((probe + " >/dev/null 2>&1").c_str()) == 0; }

// The command starts inside `dir`, so file names in it can be relative. Its output is dropped and
// the result is the raw status, with 0 for success.
int run(const fs::path& dir, const std::string& command) {
    return std::system(("cd '" + dir.string() + "' && " + command + " >/dev/null 2>&1").c_str());
}

// LibreOffice headless with a profile of its own in `dir`.
int soffice(const fs::path& dir, const std::string& args) {
    // The time limit turns a conversion that hangs into a failed status after 180 seconds, instead
    // of blocking the test run.
    return run(dir, "HOME='" + dir.string() + "' timeout 180 soffice --headless --norestore -env:UserInstallation=file://" +
                        (dir / "profile").string() + " " + args);
}

// Standard error goes into the same file as the output, so a failing script returns its traceback
// and the comparison in the test prints it. Each call overwrites check.py and out.txt in `dir`.
std::string python(const fs::path& dir, const std::string& script) {
    test::write_file(dir / "check.py", script);
    const std::string command = "cd '" + dir.string() + "' && /usr/bin/python3 check.py > out.txt 2>&1";
    if (std::system(command.c_str()) != 0) return "failed: " + test::read_file(dir / "out.txt");
    return test::read_file(dir / "out.txt");
}

// Six questions in one chapter: five with a formula and the options 甲 and 乙, then one whose stem
// is a table. The expected counts in both tests come from this: five math objects, one table, and
// seven sheet rows with the header.
struct InteropBank {
    Bank bank;
    InteropBank() {
        const std::string s = bank.subject("数学", 1), c = bank.chapter(s, "代数");
        const char* formulas[] = {"\\frac{a}{b}", "\\sqrt{x}", "\\sqrt[3]{y}",
                                  "\\begin{pmatrix}1&0\\\\0&1\\end{pmatrix}", "\\sum_{i=1}^{n}i^{2}"};
        // Numbers the stems and is the creation time too, so the formula questions get times 1 to
        // 5 and the table question, at 9, comes last.
        int n = 0;
        for (const char* latex : formulas) {
            base::codec::Json html = "<p>第" + std::to_string(++n) + "题 <span data-latex=\"" + latex + "\"></span></p>";
            const std::string q = bank.question(s, c, html.get<std::string>(), "第" + std::to_string(n) + "题", n);
            bank.option(q, 0, "甲");
            bank.option(q, 1, "乙");
        }
        bank.question(s, c, "<table><tr><td>a</td><td>b</td></tr></table>", "a b", 9);
    }
};

TEST(BankInterop, WordDocumentOpensInLibreOfficeAndPythonDocx) {
    // The probe uses the same interpreter path as python(), so a module installed for another
    // Python does not count.
    if (!available("soffice --version") || !available("/usr/bin/python3 -c 'import docx'"))
        GTEST_SKIP() << "LibreOffice or python3-docx is not installed";
    InteropBank data;
    TempDir dir;
    ASSERT_TRUE(data.bank.export_bank("docx", dir.path() / "bank.docx").starts_with("{\"ok\""));
    EXPECT_EQ(run(dir.path(), "unzip -t bank.docx"), 0);
    // An assertion rather than an expectation, because the next step reads the file that this
    // conversion writes.
    ASSERT_EQ(soffice(dir.path(), "--convert-to pdf bank.docx"), 0);
    const std::string pdf = test::read_file(dir.path() / "bank.pdf");
    EXPECT_TRUE(pdf.starts_with("%PDF"));
    ASSERT_EQ(soffice(dir.path(), "--convert-to odt bank.docx"), 0);
    // Every formula became a math object; the StarMath annotations show the structures.
    const std::string starmath = python(dir.path(), R"(
import zipfile, re
z = zipfile.ZipFile('bank.odt')
objects = [n for n in z.namelist() if re.fullmatch(r'Object \d+/content.xml', n)]
texts = [z.read(n).decode() for n in objects]
print(len(objects), all('<math' in t for t in texts))
for t in texts:
    m = re.search(r'<annotation[^>]*>(.*?)</annotation>', t, re.S)
    print(m.group(1) if m else 'none')
)");
    EXPECT_TRUE(starmath.starts_with("5 True")) << starmath;
    // One piece for each structure in the bank: fraction, square root, cube root, matrix and sum.
    // A formula that kept its object but lost its structure would be caught here.
    for (const char* piece : {"over", "sqrt", "nroot", "matrix", "sum from"})
        EXPECT_NE(starmath.find(piece), std::string::npos) << piece << "\n" << starmath;
    // at() gives the index of the first paragraph that starts with a text, and the chained
    // comparison proves the order of heading, stem, option, answer and explanation. A text that is
    // absent raises an error in the script, so the result starts with "failed:".
    const std::string paragraphs = python(dir.path(), R"(
import docx
d = docx.Document('bank.docx')
texts = [p.text for p in d.paragraphs]
def at(t): return next(i for i, x in enumerate(texts) if x.startswith(t))
print(at('一、数学 / 代数 / 单选题') < at('1. 第1题') < at('A. 甲') < at('参考答案') < at('题目解析'), len(d.tables))
s = d.sections[0]
print(sum(c.width for c in d.tables[0].columns) == s.page_width - s.left_margin - s.right_margin)
)");
    // The table spans the text width of the page, shared by its columns.
    EXPECT_EQ(paragraphs, "True 1\nTrue\n");
}

TEST(BankInterop, WorkbookOpensInCalcAndOpenpyxl) {
    if (!available("soffice --version") || !available("/usr/bin/python3 -c 'import openpyxl'"))
        GTEST_SKIP() << "LibreOffice or python3-openpyxl is not installed";
    InteropBank data;
    TempDir dir;
    ASSERT_TRUE(data.bank.export_bank("xlsx", dir.path() / "bank.xlsx").starts_with("{\"ok\""));
    EXPECT_EQ(run(dir.path(), "unzip -t bank.xlsx"), 0);
    // The script below reads the result as comma-separated UTF-8, so the filter options and the
    // reader have to change together.
    ASSERT_EQ(soffice(dir.path(), "--convert-to csv:\"Text - txt - csv (StarCalc)\":44,34,76 bank.xlsx"), 0);
    const std::string checked = python(dir.path(), R"(
import csv, openpyxl
rows = list(csv.reader(open('bank.csv', encoding='utf-8')))
print(len(rows), {len(r) for r in rows}, rows[0][0], rows[1][5].split('\n'), rows[1][4])
ws = openpyxl.load_workbook('bank.xlsx').active
print(ws.title, ws.max_row, ws.max_column, ws['A1'].value, ws['M1'].value)
)");
    // Seven rows are the header and six questions, and the set {13} says that no row is shorter or
    // longer than the others. The options share one cell, a line for each, and the formula stands
    // in the stem as LaTeX between dollar signs. Column M is the thirteenth, so M1 is the last
    // heading.
    EXPECT_EQ(checked, "7 {13} 序号 ['A. 甲', 'B. 乙'] 第1题 $\\frac{a}{b}$\n题库 7 13 序号 题目ID\n");
}

}  // namespace
}  // namespace kevrano::api
