// The Excel fill-in template: its exact package, the path rules of the command and the fate of the
// temporary file when a step fails.
#include "api/excel_import/template.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "api/excel_import/inspection.hpp"
#include "base/zip/zip_reader.hpp"
#include "support/command_database.hpp"
#include "support/hooked_file_ops.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::test {
namespace {

using Json = base::codec::Json;

std::vector<std::string> leftovers(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().ends_with(".tmp")) names.push_back(e.path().filename().string());
    return names;
}

TEST(ExcelTemplate, IsTheFixedSevenPartPackage) {
    TempDir dir;
    CommandDatabase db;
    const std::string path = (dir.path() / "模板.xlsx").string();
    // Goes through the command as the page would, so the answer is JSON text holding either "ok"
    // or "err".
    const Json first = Json::parse(db.call("create_excel_import_template", Json{{"outputPath", path}}));
    ASSERT_TRUE(first.contains("ok")) << first;
    EXPECT_EQ(first["ok"], (Json{{"outputPath", path}, {"outputFilename", "模板.xlsx"},
                                 {"outputBytes", fs::file_size(path)}}));
    const std::string bytes = read_file(path);
    auto reader = base::zip::ZipReader::open(base::zip::span_source(base::as_bytes(bytes)));
    ASSERT_TRUE(reader);
    // Uncompressed sizes of the first five parts, in package order. The content check below
    // compares the file with excel_template_parts(), so it would follow an edit made there; these
    // numbers do not, and a change of one byte in length fails. The two sheets have no fixed size
    // and are checked by fragments after the loop.
    const std::vector<std::pair<std::string, std::uint64_t>> fixed{{"[Content_Types].xml", 816}, {"_rels/.rels", 296},
                                                                   {"xl/workbook.xml", 336},
                                                                   {"xl/_rels/workbook.xml.rels", 565},
                                                                   {"xl/styles.xml", 1006}};
    const auto parts = api::excel_template_parts();
    // Must stop the test on a mismatch, because the loop indexes seven entries without checking
    // further.
    ASSERT_EQ(reader->entries().size(), 7u);
    for (std::size_t i = 0; i < 7; ++i) {
        const auto& entry = reader->entries()[i];
        EXPECT_EQ(entry.name, parts[i].first);
        EXPECT_EQ(entry.method, base::zip::kMethodDeflated);
        // In the ZIP date format 0x21 is binary 0000000 0001 00001: year 1980 + 0, month 1, day 1.
        // With time 0 this keeps the clock out of the package, so the same content carries the
        // same stamp on any day.
        EXPECT_EQ(entry.dos_date, 0x21);
        EXPECT_EQ(entry.dos_time, 0);
        // The cap is 1 MiB unpacked, far above the sizes listed here.
        auto content = base::zip::read_entry_capped(*reader, i, 1 << 20);
        ASSERT_TRUE(content);
        EXPECT_EQ(std::string(base::as_text(*content)), parts[i].second) << entry.name;
        if (i < fixed.size()) {
            EXPECT_EQ(entry.name, fixed[i].first);
            EXPECT_EQ(entry.uncompressed_size, fixed[i].second) << entry.name;
        }
    }
    // A1 to O1 is one heading row of fifteen columns, while the second sheet spans three columns
    // and eight rows.
    EXPECT_NE(parts[5].second.find("<dimension ref=\"A1:O1\"/>"), std::string::npos);
    EXPECT_NE(parts[6].second.find("<dimension ref=\"A1:C8\"/>"), std::string::npos);
    // An empty text is still written as a cell with its style, not left out, so B8 keeps its look
    // between its neighbours.
    EXPECT_NE(parts[6].second.find("<c r=\"B8\" t=\"inlineStr\" s=\"2\"><is><t xml:space=\"preserve\"></t></is></c>"),
              std::string::npos);
    EXPECT_TRUE(leftovers(dir.path()).empty());

    // The import reads it back with the bank sheet first.
    const Json inspected = Json::parse(db.call("inspect_excel_workbook", Json{{"inputPath", path}}))["ok"];
    EXPECT_EQ(inspected["sheetNames"], Json::array({"题库", "填写说明"}));
    EXPECT_EQ(inspected["defaultSheetName"], "题库");

    // A second call leaves the first file as it was.
    EXPECT_EQ(Json::parse(db.call("create_excel_import_template", Json{{"outputPath", path}}))["err"],
              (Json{{"code", "XLSX_TEMPLATE_OUTPUT_EXISTS"}, {"message", "保存位置已经存在同名文件，请换一个文件名。"}}));
    // Comparing all the bytes shows that the refused call neither truncated nor rewrote the file.
    EXPECT_EQ(read_file(path), bytes);
}

// Column names count from 1 and have no zero digit, so the steps come after 26 (Z to AA) and after
// 26 * 26 + 26 = 702 (ZZ to AAA).
TEST(ExcelTemplate, SheetXmlEscapesAndNamesColumns) {
    EXPECT_EQ(api::column_letters(1), "A");
    EXPECT_EQ(api::column_letters(26), "Z");
    EXPECT_EQ(api::column_letters(27), "AA");
    EXPECT_EQ(api::column_letters(702), "ZZ");
    EXPECT_EQ(api::column_letters(703), "AAA");
    // The input already contains "&lt;". Its ampersand must be escaped again, giving "&amp;lt;",
    // or a reader would show "<" instead of the text that was typed.
    const std::string xml = api::write_template_sheet_xml({{"a&lt;\"'>"}});
    EXPECT_NE(xml.find("<t xml:space=\"preserve\">a&amp;lt;&quot;&apos;&gt;</t>"), std::string::npos);
    EXPECT_TRUE(xml.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><worksheet"));
}

// When a path breaks a rule, the code reported tells which check spoke. The relative row has a
// good extension, so only the missing folder part can refuse it.
TEST(ExcelTemplate, RefusesPathsInOrder) {
    TempDir dir;
    write_file(dir.path() / "taken.xlsx", "keep");
    // The target does not exist, so a check that follows links would call the name free. The table
    // expects the name to count as taken.
    fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling.xlsx");
    write_file(dir.path() / "file", "x");
    struct Row {
        const char* reason;
        std::string path;
        std::string code;
        std::string message;  // a prefix
    };
    const std::string d = dir.path().string();
    // The rows run through text, extension, existing name and parent folder. "a.xlsx.bak" fails
    // because only the last extension counts, and ".xlsx" because a name that is nothing but the
    // extension has no stem. The last message ends in a colon as a prefix, since the system's
    // reason follows it.
    const Row rows[] = {
        {"relative", "模板.xlsx", "VALIDATION_ERROR", "Excel 模板必须使用非空的绝对路径。"},
        {"spaces", "  ", "VALIDATION_ERROR", "Excel 模板必须使用非空的绝对路径。"},
        {"xlsm", d + "/a.xlsm", "VALIDATION_ERROR", "Excel 模板保存路径必须以 .xlsx 结尾。"},
        {"backup name", d + "/a.xlsx.bak", "VALIDATION_ERROR", "Excel 模板保存路径必须以 .xlsx 结尾。"},
        {"dot name", d + "/.xlsx", "VALIDATION_ERROR", "Excel 模板保存路径必须以 .xlsx 结尾。"},
        {"existing file", d + "/taken.xlsx", "XLSX_TEMPLATE_OUTPUT_EXISTS", "保存位置已经存在同名文件，请换一个文件名。"},
        {"dangling link", d + "/dangling.xlsx", "XLSX_TEMPLATE_OUTPUT_EXISTS", "保存位置已经存在同名文件"},
        {"parent is a file", d + "/file/a.xlsx", "XLSX_TEMPLATE_DIRECTORY_UNSAFE", "模板保存位置不是安全的真实目录。"},
        {"missing parent", d + "/missing/a.xlsx", "XLSX_TEMPLATE_DIRECTORY_UNAVAILABLE", "模板保存目录不存在或无法访问："},
    };
    for (const Row& row : rows) {
        const auto result = api::write_excel_import_template(row.path);
        ASSERT_FALSE(result.has_value()) << row.reason;
        EXPECT_EQ(result.error().code, row.code) << row.reason;
        EXPECT_TRUE(result.error().message.starts_with(row.message)) << row.reason << ": " << result.error().message;
    }
    // After all the refusals the existing file still has its content and no temporary file
    // remains.
    EXPECT_EQ(read_file(dir.path() / "taken.xlsx"), "keep");
    EXPECT_TRUE(leftovers(dir.path()).empty());

    fs::create_directory(dir.path() / "real");
    fs::create_directory_symlink(dir.path() / "real", dir.path() / "via");
    // Three allowances in one path: surrounding blanks and line breaks are trimmed, the extension
    // may be upper case, and the parent may be reached through a link. The answer names the real
    // folder, so "via" becomes "real", while the file name keeps its case.
    const auto accepted = api::write_excel_import_template(" \n" + d + "/via/模板.XLSX \n");
    ASSERT_TRUE(accepted.has_value()) << accepted.error().message;
    EXPECT_EQ(accepted->output_path, (fs::canonical(dir.path()) / "real" / "模板.XLSX").string());
}

TEST(ExcelTemplate, AFailedStepLeavesNoFileBehind) {
    // Gives the hooks an I/O error to return in place of the real step.
    const auto eio = [] { return std::error_code(EIO, std::generic_category()); };
    struct Row {
        const char* step;
        std::function<void(HookedFileOps&)> arm;
        const char* code;
    };
    // Failures at successive steps of the write. Flush and read back share one code; creation and
    // the final move have their own. The last row injects no error: it creates the target just
    // before the move, which must then refuse to replace it.
    const Row rows[] = {
        {"create", [&](HookedFileOps& ops) { ops.fail_create = eio; }, "XLSX_TEMPLATE_CREATE_FAILED"},
        {"flush", [&](HookedFileOps& ops) { ops.fail_sync = eio; }, "XLSX_TEMPLATE_WRITE_FAILED"},
        {"read back", [&](HookedFileOps& ops) { ops.fail_reopen = eio; }, "XLSX_TEMPLATE_WRITE_FAILED"},
        {"another program takes the name before the move",
         [](HookedFileOps& ops) { ops.before_commit = [](const fs::path& to) { write_file(to, "theirs"); }; },
         "XLSX_TEMPLATE_COMMIT_FAILED"},
    };
    for (const Row& row : rows) {
        // A new folder and new hooks for each row keep an earlier failure from leaking into the
        // next one.
        TempDir dir;
        HookedFileOps ops;
        row.arm(ops);
        const auto result = api::write_excel_import_template((dir.path() / "t.xlsx").string(), ops);
        ASSERT_FALSE(result.has_value()) << row.step;
        EXPECT_EQ(result.error().code, row.code) << row.step;
        EXPECT_TRUE(leftovers(dir.path()).empty()) << row.step;
        // For the first three rows no file is expected. Should one exist in any row, its content
        // must be "theirs", so neither a partial template nor an overwritten stranger passes.
        if (fs::exists(dir.path() / "t.xlsx")) {
            EXPECT_EQ(read_file(dir.path() / "t.xlsx"), "theirs") << row.step;
        }
    }
}

}  // namespace
}  // namespace kevrano::test
