/*
 * Builds the .xlsx template that users fill in and saves it under a new name. Constant XML parts
 * and two generated sheets are zipped into a temporary file beside the target, synced, read back
 * through the import's own checks, and then renamed into place without replacing anything. Until
 * the rename succeeds, leaving early removes the temporary file. The part names, relationship ids,
 * sheet names and style numbers are repeated across the constants and functions here and must be
 * changed together.
 */
#include "api/excel_import/template.hpp"

#include "api/blocking_job.hpp"
#include "api/excel_import/archive.hpp"
#include "api/excel_import/inspection.hpp"
#include "api/output_folder.hpp"
#include "base/ids.hpp"
#include "base/result_macros.hpp"
#include "base/unicode_text.hpp"
#include "base/zip/zip_writer.hpp"
#include "platform/positional_io.hpp"
#include "platform/safe_files.hpp"

namespace kevrano::api {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
constexpr std::string_view kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// Types each part that excel_template_parts packs: .rels files by extension, the others by an
// Override with their full path. A further sheet needs an Override here, a sheet entry in
// kWorkbook and a relationship in kWorkbookRelationships.
constexpr std::string_view kContentTypes =
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
    R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
    R"(<Override PartName="/xl/worksheets/sheet2.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
    R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
    R"(</Types>)";
// The entry point of the package: a reader follows this relationship to find the workbook part.
constexpr std::string_view kRootRelationships =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
    R"(</Relationships>)";
// Each r:id must equal an Id in kWorkbookRelationships, and the names and their order must match
// what verify_excel_import_template expects.
constexpr std::string_view kWorkbook =
    R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
    R"(<sheets><sheet name="题库" sheetId="1" r:id="rId1"/><sheet name="填写说明" sheetId="2" r:id="rId2"/></sheets></workbook>)";
// Targets are relative to the folder of workbook.xml, so "worksheets/sheet1.xml" means
// "xl/worksheets/sheet1.xml". The workbook part does not mention rId3; the styles are found by the
// relationship's type.
constexpr std::string_view kWorkbookRelationships =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet2.xml"/>)"
    R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
    R"(</Relationships>)";
// Cells pick a format by its position in cellXfs: 1 is bold white text on a solid fill, 2 is
// top-aligned wrapped text. Spreadsheet programs reserve the first two fills, so the template's
// own fill is number 2. The count attributes have to follow any change to the lists.
constexpr std::string_view kStyles =
    R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<fonts count="2"><font><sz val="11"/><name val="等线"/></font>)"
    R"(<font><b/><color rgb="FFFFFFFF"/><sz val="11"/><name val="等线"/></font></fonts>)"
    R"(<fills count="3"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill>)"
    R"(<fill><patternFill patternType="solid"><fgColor rgb="FF2563EB"/><bgColor indexed="64"/></patternFill></fill></fills>)"
    R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
    R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
    R"(<cellXfs count="3"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>)"
    R"(<xf numFmtId="0" fontId="1" fillId="2" borderId="0" xfId="0" applyFont="1" applyFill="1"/>)"
    R"(<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0" applyAlignment="1"><alignment vertical="top" wrapText="1"/></xf>)"
    R"(</cellXfs></styleSheet>)";

// A header row with no questions below it. Its 15 titles fill columns A to O, the same 15 that the
// column widths in write_template_sheet_xml cover.
const std::vector<std::vector<std::string>>& bank_sheet_rows() {
    static const std::vector<std::vector<std::string>> rows{{"题型", "学科", "章节", "题干", "选项A", "选项B", "选项C",
                                                             "选项D", "选项E", "选项F", "选项G", "选项H", "答案", "解析",
                                                             "标签"}};
    return rows;
}

// Help text for the user, so it has to stay true to the import: the tag separators it lists, for
// example, are those split_tag_names accepts.
const std::vector<std::vector<std::string>>& guide_sheet_rows() {
    static const std::vector<std::vector<std::string>> rows{
        {"字段", "是否必填", "填写规则"},
        {"题型", "是", "单选题、多选题、填空题、判断题、简答题，或软件中已有的自定义题型"},
        {"题干", "是", "每行一道题，可在单元格中换行"},
        {"答案", "是", "选择题可填 A 或 A、B、C；判断题可填正确/错误、对/错、√/×"},
        {"选项A-H", "选择题必填", "至少填写两个非空选项；非选择题留空"},
        {"学科/章节", "可选", "名称必须与软件中已有分类一致；留空时使用进入导入页时选中的分类"},
        {"标签", "可选", "多个标签可用顿号、逗号、分号或换行分隔"},
        {"说明", "", "请把题目填写在“题库”工作表；软件不会执行公式，也不导入浮动图片、复杂表格或公式对象"},
    };
    return rows;
}

// Works in a single pass, so the "&" of an inserted entity is not escaped again: "a<b & c" becomes
// "a&lt;b &amp; c". Going byte by byte is fine for UTF-8, whose multi-byte characters contain no
// ASCII bytes.
std::string escape_cell_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string fixed_part(std::string_view root) { return std::string(kDeclaration) + "\n" + std::string(root); }

ApiError template_error(std::string_view code, std::string_view prefix, std::string_view detail) {
    return api_error(code, std::string(prefix) + std::string(detail));
}

// Removes the file at path when it leaves scope, unless keep is set. This covers the early returns
// between creating the file and renaming it. It holds a reference to ops, which must outlive it.
struct TemporaryFile {
    platform::FileOps& ops;
    fs::path path;
    bool keep = false;
    ~TemporaryFile() {
        if (!keep) ops.remove(path);
    }
};

// Fills an already open, empty file with the package and returns its final size. It does not close
// the descriptor or remove a failed file; both are left to the caller.
ApiResult<std::uint64_t> write_package(int fd, platform::FileOps& ops) {
    base::zip::DescriptorSink sink(fd);
    base::zip::ZipWriter writer(sink);
    // Separates a failure to write to the disk from a failure to build the archive, so the user
    // gets the matching code and message.
    auto zip_failure = [](const base::zip::ZipError& error) {
        return error.kind == base::zip::ZipError::Kind::Io
                   ? template_error("XLSX_TEMPLATE_WRITE_FAILED", "Excel 模板写入失败：", error.message)
                   : template_error("XLSX_TEMPLATE_BUILD_FAILED", "Excel 模板文件包生成失败：", error.message);
    };
    for (const auto& [name, bytes] : excel_template_parts()) {
        // A fixed date and time instead of the clock, so the entries carry no trace of when the
        // template was made.
        const base::zip::NewEntry entry{name, base::zip::kMethodDeflated, base::zip::kDosEpochDate,
                                        base::zip::kDosEpochTime};
        if (auto added = writer.add(entry, base::as_bytes(bytes)); !added) return std::unexpected(zip_failure(added.error()));
    }
    if (auto finished = writer.finish(); !finished) return std::unexpected(zip_failure(finished.error()));
    // Comes after finish, so that the last bytes of the archive are synced as well, and before the
    // rename, so that the final name does not appear ahead of its content.
    if (const auto synced = ops.sync_descriptor(fd))
        return std::unexpected(io_error("XLSX_TEMPLATE_WRITE_FAILED", "Excel 模板写入失败：", synced));
    const auto size = platform::descriptor_size(fd);
    if (!size) return std::unexpected(io_error("XLSX_TEMPLATE_WRITE_FAILED", "Excel 模板写入失败：", size.error()));
    // verify_excel_import_template reads with this same limit, so a larger file could not be read
    // back whole.
    if (*size > kExcelTemplateMaxBytes)
        return std::unexpected(api_error("XLSX_TEMPLATE_TOO_LARGE", "生成的 Excel 模板超过 8 MB 安全上限。"));
    return *size;
}

}  // namespace

// Spreadsheet columns count from 1 and have no zero digit, hence the "- 1" in both places. For 28,
// 27 % 26 = 1 gives "B" and 27 / 26 = 1 goes on to "A", making "AB"; 26 gives "Z" and stops. 0
// gives an empty string.
std::string column_letters(std::size_t column) {
    std::string letters;
    for (; column > 0; column = (column - 1) / 26) letters.insert(letters.begin(), char('A' + (column - 1) % 26));
    return letters;
}

// Expects at least one row with a cell, because the dimension is made from the widest row and the
// row count: the guide's 8 rows of 3 give "A1:C8". Rows may differ in length.
std::string write_template_sheet_xml(const std::vector<std::vector<std::string>>& rows) {
    std::size_t widest = 0;
    for (const auto& row : rows) widest = std::max(widest, row.size());
    std::string xml(kDeclaration);
    xml += "<worksheet xmlns=\"" + std::string(kMain) + "\"><dimension ref=\"A1:" + column_letters(widest) +
           std::to_string(rows.size()) + "\"/>";
    // Freezes the first row, so the titles stay in view while the user scrolls.
    xml += R"(<sheetViews><sheetView workbookViewId="0"><pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/></sheetView></sheetViews>)";
    xml += R"(<cols><col min="1" max="3" width="18" customWidth="1"/><col min="4" max="15" width="28" customWidth="1"/></cols>)";
    xml += "<sheetData>";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::string number = std::to_string(r + 1);
        xml += "<row r=\"" + number + "\">";
        // The text is stored inline in the cell, so the package needs no shared string table.
        // xml:space keeps leading and trailing blanks. The first row gets style 1 and the rest
        // style 2, positions in the cellXfs of kStyles.
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            xml += "<c r=\"" + column_letters(c + 1) + number + "\" t=\"inlineStr\" s=\"" + (r == 0 ? "1" : "2") +
                   "\"><is><t xml:space=\"preserve\">" + escape_cell_text(rows[r][c]) + "</t></is></c>";
        xml += "</row>";
    }
    return xml + "</sheetData></worksheet>";
}

// Names and contents in the order they are written to the archive. The names must agree with the
// content types and relationship targets above.
std::vector<std::pair<std::string, std::string>> excel_template_parts() {
    return {{"[Content_Types].xml", fixed_part(kContentTypes)},
            {"_rels/.rels", fixed_part(kRootRelationships)},
            {"xl/workbook.xml", fixed_part(kWorkbook)},
            {"xl/_rels/workbook.xml.rels", fixed_part(kWorkbookRelationships)},
            {"xl/styles.xml", fixed_part(kStyles)},
            {"xl/worksheets/sheet1.xml", write_template_sheet_xml(bank_sheet_rows())},
            {"xl/worksheets/sheet2.xml", write_template_sheet_xml(guide_sheet_rows())}};
}

// Puts the written file through the same archive check, workbook opening and sheet listing that an
// import uses, so a template the import would refuse is not saved. It takes a path and opens the
// file anew, testing what was stored and not what was in memory.
ApiResult<void> verify_excel_import_template(const fs::path& path, platform::FileOps& ops) {
    auto failed = [](const std::error_code& error) {
        return std::unexpected(io_error("XLSX_TEMPLATE_WRITE_FAILED", "Excel 模板写入失败：", error));
    };
    auto file = ops.open_for_reading(path);
    if (!file) return failed(file.error());
    const auto bytes = platform::read_prefix(file->get(), kExcelTemplateMaxBytes + 1);
    if (!bytes) return failed(bytes.error());
    RETURN_IF_ERROR(check_xlsx_archive(*bytes));
    ASSIGN_OR_RETURN(const auto workbook, open_xlsx_workbook(*bytes));
    ASSIGN_OR_RETURN(const auto names, collect_sheet_names(workbook));
    // Compares the order as well as the names.
    if (names != std::vector<std::string>{"题库", "填写说明"})
        return std::unexpected(api_error("XLSX_TEMPLATE_VERIFY_FAILED", "生成的 Excel 模板工作表结构不完整。"));
    return {};
}

// Path checks come first and create nothing. Then the package is written, verified and renamed, in
// that order, so a file under the final name has always passed the verification.
ApiResult<ExcelTemplateResultApi> write_excel_import_template(std::string_view output_path, platform::FileOps& ops) {
    const std::string text(base::path_argument(output_path));
    if (text.empty() || !text.starts_with('/'))
        return std::unexpected(validation_error("Excel 模板必须使用非空的绝对路径。"));
    if (!has_xlsx_extension(text)) return std::unexpected(validation_error("Excel 模板保存路径必须以 .xlsx 结尾。"));
    const fs::path path(text);
    const ApiError exists_now =
        api_error("XLSX_TEMPLATE_OUTPUT_EXISTS", "保存位置已经出现同名文件。为避免覆盖，已停止保存。");
    // An early answer that spares the work. It cannot settle the matter, as a file may still
    // appear while the template is being written, so the name is tested again before the rename.
    if (platform::inspect_entry(path))
        return std::unexpected(api_error("XLSX_TEMPLATE_OUTPUT_EXISTS", "保存位置已经存在同名文件，请换一个文件名。"));
    if (!path.has_filename()) return std::unexpected(validation_error("Excel 模板路径缺少文件名。"));
    if (!path.has_parent_path()) return std::unexpected(validation_error("Excel 模板路径缺少保存目录。"));
    // The folder is resolved once, and both the temporary and the final path are built on the
    // result, so they share one directory even if the given path runs through links.
    const auto folder = platform::canonical_path(path.parent_path());
    if (!folder)
        return std::unexpected(
            io_error("XLSX_TEMPLATE_DIRECTORY_UNAVAILABLE", "模板保存目录不存在或无法访问：", folder.error()));
    const auto folder_entry = platform::inspect_entry(*folder);
    if (!folder_entry)
        return std::unexpected(
            io_error("XLSX_TEMPLATE_DIRECTORY_UNAVAILABLE", "无法检查模板保存目录：", folder_entry.error()));
    if (folder_entry->kind != platform::EntryKind::directory)
        return std::unexpected(api_error("XLSX_TEMPLATE_DIRECTORY_UNSAFE", "模板保存位置不是安全的真实目录。"));
    const std::string file_name = path.filename().string();
    if (!base::is_valid_utf8(file_name))
        return std::unexpected(validation_error("Excel 模板文件名包含无法处理的字符。"));
    remove_stale_output_temporaries(*folder);
    const fs::path final_path = *folder / file_name;

    // Beside the target, so the rename stays within one folder. For "bank.xlsx" the name is
    // ".bank.xlsx.", a fresh UUID and ".tmp". keep starts as true because the file is not ours
    // yet: if creation fails, nothing may be removed.
    TemporaryFile temporary{ops, *folder / ("." + file_name + "." + base::new_uuid_v7() + ".tmp"), true};
    auto file = ops.create_new_file(temporary.path);
    if (!file)
        return std::unexpected(io_error("XLSX_TEMPLATE_CREATE_FAILED", "无法创建 Excel 模板临时文件：", file.error()));
    // From here the file is ours, and any early return removes it. file is declared after
    // temporary, so it is destroyed first and the descriptor is released before the removal.
    temporary.keep = false;
    ASSIGN_OR_RETURN(const std::uint64_t size, write_package(file->get(), ops));
    // Our writing descriptor is given up before the verification opens the file by its path.
    file->reset();
    RETURN_IF_ERROR(verify_excel_import_template(temporary.path, ops));
    if (platform::inspect_entry(final_path)) return std::unexpected(exists_now);
    // Refuses an existing target itself, which covers a file that appears between the check above
    // and this call.
    if (const auto moved = ops.rename_no_replace(temporary.path, final_path))
        return std::unexpected(io_error("XLSX_TEMPLATE_COMMIT_FAILED", "Excel 模板无法保存到最终位置：", moved));
    // The temporary name is gone after the rename, so there is nothing left to remove.
    temporary.keep = true;
    ops.sync_directory(*folder);  // best effort: the file is complete under its name already
    return ExcelTemplateResultApi{base::to_utf8_lossy(final_path.string()), file_name, size};
}

// The path is moved into the job, which therefore does not depend on this call's argument staying
// alive.
ApiResult<ExcelTemplateResultApi> create_excel_import_template(const CommandEnv&, std::string output_path) {
    return run_blocking_job("XLSX_TEMPLATE_TASK_FAILED", "Excel 模板生成任务未能正常完成：",
                            [path = std::move(output_path)] { return write_excel_import_template(path); });
}

}  // namespace kevrano::api
