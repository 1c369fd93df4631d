/*
 * Builds a complete .xlsx package by hand and publishes it under the target name once it has been
 * read back successfully. write_question_bank_xlsx drives the sequence: create the temporary file,
 * build, verify, commit, and the first error stops it. One TemporaryWorkbook is passed through
 * these steps and deletes its file on every exit before the commit. Question data flows from
 * question_cells through xlsx_content_text for rich content, then through write_xlsx_cell, which
 * limits and escapes the text, into a row string that is streamed out before the next row is
 * built. The size limit is tested again and again during writing, so an oversized export stops
 * early.
 */
#include "api/question_bank_export/xlsx.hpp"

#include <array>
#include <cstdio>
#include <optional>

#include "api/question_bank_export/markup_text.hpp"
#include "api/rich_content/export_blocks.hpp"
#include "base/ids.hpp"
#include "base/unicode_text.hpp"
#include "base/zip/zip_writer.hpp"
#include "platform/positional_io.hpp"
#include "platform/safe_files.hpp"

namespace kevrano::api {
namespace {

namespace zip = base::zip;

// These are macros rather than constants because the fixed parts are constexpr string views glued
// together from adjacent literals, which the compiler joins only for literals. The declaration has
// to be the very first bytes of a part, as XML allows nothing before it.
#define KX_XML_DECL "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
#define KX_NS_S "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
#define KX_NS_PKG_RELS "http://schemas.openxmlformats.org/package/2006/relationships"
#define KX_REL_BASE "http://schemas.openxmlformats.org/officeDocument/2006/relationships"

// Each Override names a part by its absolute package path, so renaming a part in xlsx_fixed_parts
// or kSheetName means changing it here too. The .rels parts are covered by the Default entry for
// their extension.
constexpr std::string_view kContentTypes =
    KX_XML_DECL
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/xl/workbook.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
    "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
    "<Override PartName=\"/xl/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
    "<Override PartName=\"/docProps/core.xml\" "
    "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
    "<Override PartName=\"/docProps/app.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/></Types>";

// Relationship ids are local to their own .rels part, so rId1 here (the workbook) and rId1 in
// kWorkbookRels (the sheet) do not clash. Targets are relative to the package root here, but to
// xl/ in kWorkbookRels.
constexpr std::string_view kPackageRels =
    KX_XML_DECL "<Relationships xmlns=\"" KX_NS_PKG_RELS "\">"
    "<Relationship Id=\"rId1\" Type=\"" KX_REL_BASE "/officeDocument\" Target=\"xl/workbook.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
    "core-properties\" Target=\"docProps/core.xml\"/>"
    "<Relationship Id=\"rId3\" Type=\"" KX_REL_BASE "/extended-properties\" Target=\"docProps/app.xml\"/>"
    "</Relationships>";

// The sheet's r:id is looked up in kWorkbookRels and must match the id of the worksheet entry
// there.
constexpr std::string_view kWorkbook =
    KX_XML_DECL "<workbook xmlns=\"" KX_NS_S "\" xmlns:r=\"" KX_REL_BASE "\">"
    "<bookViews><workbookView/></bookViews><sheets><sheet name=\"题库\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
    "</workbook>";

constexpr std::string_view kWorkbookRels =
    KX_XML_DECL "<Relationships xmlns=\"" KX_NS_PKG_RELS "\">"
    "<Relationship Id=\"rId1\" Type=\"" KX_REL_BASE "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"" KX_REL_BASE "/styles\" Target=\"styles.xml\"/></Relationships>";

// Cells refer to cellXfs by position: 0 is the default, 1 the header look (bold white on solid
// blue), 2 the body look (top aligned, wrapped). write_sheet passes 1 and 2, so reordering these
// entries restyles the sheet. Fills 0 and 1 are the two that Excel reserves, which is why the blue
// one is index 2. The count attributes have to follow any entry added or removed.
constexpr std::string_view kStyles =
    KX_XML_DECL "<styleSheet xmlns=\"" KX_NS_S "\">"
    "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"等线\"/></font><font><b/><color rgb=\"FFFFFFFF\"/>"
    "<sz val=\"11\"/><name val=\"等线\"/></font></fonts>"
    "<fills count=\"3\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/>"
    "</fill><fill><patternFill patternType=\"solid\"><fgColor rgb=\"FF2563EB\"/><bgColor indexed=\"64\"/>"
    "</patternFill></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
    "<cellXfs count=\"3\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
    "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"2\" borderId=\"0\" xfId=\"0\" applyFont=\"1\" applyFill=\"1\" "
    "applyAlignment=\"1\"><alignment vertical=\"center\"/></xf>"
    "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyAlignment=\"1\">"
    "<alignment vertical=\"top\" wrapText=\"1\"/></xf></cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"常规\" xfId=\"0\" builtinId=\"0\"/></cellStyles></styleSheet>";

constexpr std::string_view kCore =
    KX_XML_DECL
    "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><dc:title>RAdadu导出</dc:title>"
    "<dc:creator>RAdadu</dc:creator></cp:coreProperties>";

constexpr std::string_view kApp =
    KX_XML_DECL
    "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
    "<Application>RAdadu</Application></Properties>";

constexpr std::string_view kSheetName = "xl/worksheets/sheet1.xml";

// The order is shared with question_cells, and the thirteen columns are also fixed as "A1:M" and
// in the width ranges of write_sheet. A new column needs a change in all of these places.
constexpr std::array<std::string_view, 13> kHeaders = {"序号", "题型", "学科",     "章节",     "题干",
                                                      "选项", "答案", "解析",     "标签",     "最近使用",
                                                      "创建时间", "更新时间", "题目ID"};

constexpr std::string_view kTruncationMarker = "…（内容已截断）";
constexpr std::size_t kMaxCellUnits = 32'767;
// A cut text plus its marker therefore comes to at most 32,759 + 8 = 32,767 units, exactly the
// cell limit.
constexpr std::size_t kKeptUnits = kMaxCellUnits - 8;  // the marker is 8 UTF-16 units

ApiError too_large() { return api_error("QUESTION_BANK_XLSX_TOO_LARGE", "生成的 Excel 文件超过 512 MB 安全上限。"); }
ApiError xlsx_build_error(const zip::ZipError& error) {
    return api_error("QUESTION_BANK_XLSX_BUILD_FAILED", "Excel 文件包生成失败：" + error.message);
}

// Column numbers start at 1 and there is no zero digit, hence the decrement before each division.
// 13 becomes 12 and gives "M"; 27 becomes 26, gives "A" and leaves 1, which gives another "A", so
// "AA". Zero yields an empty string.
std::string column_letters(std::uint32_t column) {
    std::string letters;
    while (column > 0) {
        --column;
        letters.insert(letters.begin(), static_cast<char>('A' + column % 26));
        column /= 26;
    }
    return letters;
}

std::string trimmed(std::string_view text) { return std::string(base::trim_unicode_white_space(text)); }

std::string join_tags(const std::vector<TagApi>& tags) {
    std::string out;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (i > 0) out += "、";
        out += tags[i].name;
    }
    return out;
}

// Only markup that can hold a formula or a picture is walked; other content keeps its plain text.
bool may_hold_formula_or_picture(std::string_view html) {
    if (html.find("math-node") != std::string_view::npos || html.find("data-latex") != std::string_view::npos)
        return true;
    // The size test keeps the three lookups after "<" inside the text, and setting bit 0x20 folds
    // ASCII capitals, so "<IMG" matches as well. A false hit such as "<image" costs only a
    // needless parse, because xlsx_content_text goes back to the plain text when the walk finds no
    // formula or picture.
    for (std::size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1))
        if (html.size() - at > 3 && (html[at + 1] | 0x20) == 'i' && (html[at + 2] | 0x20) == 'm' &&
            (html[at + 3] | 0x20) == 'g')
            return true;
    return false;
}

// Beside formulas written as $…$, a dollar of the text is written \$ so that reading the cell
// back (the Excel import) tells the two apart.
void append_escaping_dollars(std::string& out, std::string_view text) {
    for (const char c : text) {
        // For example, "costs 5$" becomes "costs 5\$", while a formula run x^2 is written by
        // blocks_text as $x^2$.
        if (c == '$') out += '\\';
        out += c;
    }
}

// Paragraphs (those in table cells too, in reading order) joined as the editor's plain text joins
// blocks; tables nest without bound, so the walk keeps its own stack.
std::string blocks_text(const std::vector<RichBlock>& blocks, bool& marked) {
    // The stack holds pointers into the caller's blocks, which must stay alive and unchanged
    // during the walk. Blocks are pushed last to first so that popping returns them in reading
    // order.
    std::vector<const RichBlock*> pending;
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) pending.push_back(&*it);
    std::string out;
    bool first = true;
    while (!pending.empty()) {
        const RichBlock* block = pending.back();
        pending.pop_back();
        if (const auto* table = std::get_if<RichTable>(block)) {
            // Rows, cells and inner blocks are all pushed in reverse, so the first block of the
            // first cell is popped next and the whole table is finished before whatever follows
            // it. A table adds no text or separator of its own.
            for (auto row = table->rows.rbegin(); row != table->rows.rend(); ++row)
                for (auto cell = row->rbegin(); cell != row->rend(); ++cell)
                    for (auto inner = cell->blocks.rbegin(); inner != cell->blocks.rend(); ++inner)
                        pending.push_back(&*inner);
            continue;
        }
        // The separator depends on a flag rather than on out being empty, so a leading paragraph
        // without runs still counts as a block and is followed by a blank line.
        if (!first) out += "\n\n";
        first = false;
        for (const RichRun& run : std::get<RichParagraph>(*block).runs) {
            if (const auto* text = std::get_if<TextRun>(&run)) {
                append_escaping_dollars(out, text->text);
            } else if (const auto* formula = std::get_if<FormulaRun>(&run)) {
                out += "$" + formula->latex + "$";
                // marked tells the caller that the walked text holds something the plain text may
                // not show. It is only ever set here, never cleared, so the caller has to start it
                // at false.
                marked = true;
            } else if (std::holds_alternative<ImageRun>(run)) {
                out += "[图片]";
                marked = true;
            } else {
                out += '\n';
            }
        }
    }
    return out;
}

// One option per line inside a single cell, such as "A. first" and "B. second"; the wrapping body
// style shows the line breaks. No options give an empty cell.
std::string options_cell(const std::vector<QuestionOptionApi>& options) {
    std::string out;
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (i > 0) out += '\n';
        out += xlsx_option_label(i) + ". " + xlsx_content_text(options[i].content);
    }
    return out;
}

// Every value is turned into text, including the running number, which starts at 1 for index 0.
// The display name of the type falls back to the raw type when it is absent, and a question never
// used gets an empty cell instead of a date.
std::array<std::string, 13> question_cells(std::size_t index, const QuestionApi& q) {
    return {std::to_string(index + 1),
            q.question_type_name.value_or(q.type),
            q.subject_name,
            q.chapter_name,
            xlsx_content_text(q.stem),
            options_cell(q.options),
            xlsx_content_text(q.answer),
            xlsx_content_text(q.explanation),
            join_tags(q.tags),
            q.last_used_at ? format_bank_timestamp(*q.last_used_at) : std::string(),
            format_bank_timestamp(q.created_at),
            format_bank_timestamp(q.updated_at),
            q.id};
}

// The writer's file: the temporary path, its descriptor, and the steps that end it.
class TemporaryWorkbook {
public:
    TemporaryWorkbook(platform::FileOps& ops, std::filesystem::path path, platform::Descriptor fd)
        : ops_(ops), path_(std::move(path)), fd_(std::move(fd)) {}
    // Unless committed() was called, the descriptor is released first and the file removed after,
    // since some platforms refuse to delete a file that is still open. A failed removal is ignored
    // because a destructor has no way to report it.
    ~TemporaryWorkbook() {
        if (!committed_) {
            fd_ = platform::Descriptor();
            (void)ops_.remove(path_);
        }
    }
    int fd() const { return fd_.get(); }
    void close() { fd_ = platform::Descriptor(); }
    const std::filesystem::path& path() const { return path_; }
    // Call this only after the file has been moved away from path(). From then on the destructor
    // leaves that path alone.
    void committed() { committed_ = true; }

private:
    platform::FileOps& ops_;
    std::filesystem::path path_;
    platform::Descriptor fd_;
    bool committed_ = false;
};

// Measures what has reached the file so far, so bytes still held back by the ZIP writer are not
// counted yet; build_workbook repeats the test once everything is out. A negative descriptor means
// close() has already run, which makes this an error after that point. A file of exactly the limit
// passes.
ApiResult<void> check_size(const TemporaryWorkbook& file) {
    if (file.fd() < 0) return std::unexpected(api_error("QUESTION_BANK_XLSX_BUILD_FAILED", "Excel 写入器已经意外关闭。"));
    const auto size = platform::descriptor_size(file.fd());
    if (!size)
        return std::unexpected(api_error("QUESTION_BANK_XLSX_BUILD_FAILED",
                                         "无法检查 Excel 临时文件大小：" + platform::os_error_text(size.error())));
    if (*size > kMaxBankXlsxBytes) return std::unexpected(too_large());
    return {};
}

ApiResult<void> write_xlsx_part_bytes(zip::ZipWriter& writer, const TemporaryWorkbook& file, std::string_view bytes) {
    if (auto written = writer.write_streamed(base::as_bytes(bytes)); !written)
        return std::unexpected(api_error("QUESTION_BANK_XLSX_WRITE_FAILED", "Excel 内容写入磁盘失败：" + written.error().message));
    return check_size(file);
}

// The writer handles one entry at a time as begin, write, end. The size is tested again after the
// end because closing an entry can put out bytes that the earlier test could not see.
ApiResult<void> write_fixed_part(zip::ZipWriter& writer, const TemporaryWorkbook& file, const XlsxFixedPart& part) {
    if (auto started = writer.begin_streamed({.name = part.name}); !started)
        return std::unexpected(xlsx_build_error(started.error()));
    if (auto written = write_xlsx_part_bytes(writer, file, part.text); !written) return written;
    if (auto ended = writer.end_streamed(); !ended) return std::unexpected(xlsx_build_error(ended.error()));
    return check_size(file);
}

ApiResult<void> write_sheet(zip::ZipWriter& writer, const TemporaryWorkbook& file,
                            const std::vector<QuestionApi>& questions) {
    if (auto started = writer.begin_streamed({.name = kSheetName}); !started)
        return std::unexpected(xlsx_build_error(started.error()));
    // The header takes row 1, so three questions give last_row 4 and the range A1:M4; an empty
    // bank gives A1:M1, a sheet with only its header. The same value is used for the dimension and
    // for the filter range in the tail.
    const std::string last_row = std::to_string(questions.size() + 1);
    // The order of elements is fixed by the SpreadsheetML schema: dimension, sheetViews, cols,
    // sheetData, then autoFilter and pageMargins in the tail. Excel may report the file as damaged
    // if they are swapped. The pane keeps the header row in view while scrolling.
    const std::string head =
        KX_XML_DECL "<worksheet xmlns=\"" KX_NS_S "\">\n<dimension ref=\"A1:M" + last_row +
        "\"/><sheetViews><sheetView workbookViewId=\"0\"><pane ySplit=\"1\" topLeftCell=\"A2\" "
        "activePane=\"bottomLeft\" state=\"frozen\"/></sheetView></sheetViews>\n"
        "<cols><col min=\"1\" max=\"1\" width=\"8\" customWidth=\"1\"/><col min=\"2\" max=\"4\" width=\"18\" "
        "customWidth=\"1\"/><col min=\"5\" max=\"8\" width=\"42\" customWidth=\"1\"/><col min=\"9\" max=\"9\" "
        "width=\"22\" customWidth=\"1\"/><col min=\"10\" max=\"12\" width=\"20\" customWidth=\"1\"/><col min=\"13\" "
        "max=\"13\" width=\"38\" customWidth=\"1\"/></cols><sheetData>";
    if (auto written = write_xlsx_part_bytes(writer, file, head); !written) return written;
    std::string row = "<row r=\"1\" ht=\"24\" customHeight=\"1\">";
    for (std::uint32_t c = 0; c < kHeaders.size(); ++c) write_xlsx_cell(row, c + 1, 1, kHeaders[c], 1);
    row += "</row>";
    if (auto written = write_xlsx_part_bytes(writer, file, row); !written) return written;
    for (std::size_t i = 0; i < questions.size(); ++i) {
        const std::uint64_t r = i + 2;
        // The row string is overwritten for each question and written out at once, so memory use
        // depends on the largest row and not on the size of the whole sheet text.
        row = "<row r=\"" + std::to_string(r) + "\">";
        const auto cells = question_cells(i, questions[i]);
        for (std::uint32_t c = 0; c < cells.size(); ++c) write_xlsx_cell(row, c + 1, r, cells[c], 2);
        row += "</row>";
        if (auto written = write_xlsx_part_bytes(writer, file, row); !written) return written;
    }
    const std::string tail = "</sheetData><autoFilter ref=\"A1:M" + last_row +
                             "\"/><pageMargins left=\"0.3\" right=\"0.3\" top=\"0.5\" bottom=\"0.5\" header=\"0.2\" "
                             "footer=\"0.2\"/></worksheet>";
    if (auto written = write_xlsx_part_bytes(writer, file, tail); !written) return written;
    if (auto ended = writer.end_streamed(); !ended) return std::unexpected(xlsx_build_error(ended.error()));
    return check_size(file);
}

// The order at the end matters: finish() writes the ZIP directory without which the package cannot
// be opened, the sync then pushes the complete file to disk, and the size is read while the
// descriptor is still open. Closing last lets verify_workbook open the file afresh and leaves no
// writing handle during the rename.
ApiResult<std::uint64_t> build_workbook(TemporaryWorkbook& file, const std::vector<QuestionApi>& questions,
                                        platform::FileOps& ops) {
    zip::DescriptorSink sink(file.fd());
    zip::ZipWriter writer(sink);
    for (const XlsxFixedPart& part : xlsx_fixed_parts())
        if (auto written = write_fixed_part(writer, file, part); !written) return std::unexpected(written.error());
    if (auto written = write_sheet(writer, file, questions); !written) return std::unexpected(written.error());
    if (auto finished = writer.finish(); !finished) return std::unexpected(xlsx_build_error(finished.error()));
    if (const auto synced = ops.sync_descriptor(file.fd()))
        return std::unexpected(api_error("QUESTION_BANK_XLSX_WRITE_FAILED",
                                         "Excel 临时文件无法同步到磁盘：" + platform::os_error_text(synced)));
    const auto size = platform::descriptor_size(file.fd());
    if (!size)
        return std::unexpected(api_error("QUESTION_BANK_XLSX_WRITE_FAILED",
                                         "无法读取 Excel 临时文件大小：" + platform::os_error_text(size.error())));
    // This test covers the bytes added by finish(), which no check_size call has measured.
    if (*size > kMaxBankXlsxBytes) return std::unexpected(too_large());
    file.close();
    return *size;
}

// Opens the finished file by its path as a reader would and checks six of the eight parts: those
// Excel needs to show the sheet. The two docProps parts are left out, as they carry only metadata.
ApiResult<void> verify_workbook(const TemporaryWorkbook& file, platform::FileOps& ops) {
    auto fd = ops.open_for_reading(file.path());
    if (!fd)
        return std::unexpected(api_error("QUESTION_BANK_XLSX_VERIFY_READ_FAILED",
                                         "无法重新打开 Excel 临时文件进行校验：" + platform::os_error_text(fd.error())));
    auto source = zip::descriptor_source(std::move(*fd));
    if (!source) return std::unexpected(xlsx_build_error(source.error()));
    auto reader = zip::ZipReader::open(std::move(*source));
    if (!reader) return std::unexpected(xlsx_build_error(reader.error()));
    constexpr std::string_view kChecked[] = {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                                             "xl/_rels/workbook.xml.rels", "xl/styles.xml", kSheetName};
    std::vector<std::uint8_t> buffer(64 * 1024);
    for (std::string_view name : kChecked) {
        const auto index = reader->find(name);
        if (!index)
            return std::unexpected(api_error("QUESTION_BANK_XLSX_VERIFY_FAILED",
                                             "生成的 Excel 缺少必要部件 " + std::string(name) + "：entry not found"));
        if (reader->entries()[*index].uncompressed_size == 0)
            return std::unexpected(api_error("QUESTION_BANK_XLSX_VERIFY_FAILED",
                                             "生成的 Excel 部件 " + std::string(name) + " 为空。"));
        auto stream = reader->open_entry(*index);
        if (!stream)
            return std::unexpected(api_error("QUESTION_BANK_XLSX_VERIFY_FAILED", "生成的 Excel 缺少必要部件 " +
                                                                                    std::string(name) + "：" +
                                                                                    stream.error().message));
        // The data is thrown away; reading to the end is done so that an error anywhere in the
        // entry's stream surfaces before the file gets its final name. A read of 0 bytes marks the
        // end.
        while (true) {
            auto got = stream->read(buffer);
            if (!got)
                return std::unexpected(api_error("QUESTION_BANK_XLSX_VERIFY_FAILED",
                                                 "无法校验 Excel 部件 " + std::string(name) + "：" + got.error().message));
            if (*got == 0) break;
        }
    }
    return {};
}

ApiResult<void> commit_workbook(TemporaryWorkbook& file, const std::filesystem::path& target, platform::FileOps& ops) {
    const ApiError appeared =
        api_error("QUESTION_BANK_EXPORT_OUTPUT_EXISTS", "导出期间目标文件已经出现；为避免覆盖，已停止保存。");
    // This early test gives a clear answer in the common case but cannot exclude a file that
    // appears right after it. The rename that refuses to replace decides that, and its file_exists
    // result is reported with the same error.
    if (ops.entry_exists(target)) return std::unexpected(appeared);
    if (const auto moved = ops.rename_no_replace(file.path(), target)) {
        if (moved == std::errc::file_exists) return std::unexpected(appeared);
        return std::unexpected(api_error("QUESTION_BANK_XLSX_COMMIT_FAILED",
                                         "Excel 临时文件无法保存到最终位置：" + platform::os_error_text(moved)));
    }
    // Must follow the rename directly, as the temporary name no longer belongs to this export.
    // Syncing the directory afterwards makes the new name durable where it succeeds; its failure
    // is ignored because the finished file is already in place.
    file.committed();
    (void)ops.sync_directory(target.parent_path());
    return {};
}

}  // namespace

const std::vector<XlsxFixedPart>& xlsx_fixed_parts() {
    // Built once on first use. The views point at literals and constants with static lifetime, so
    // callers may keep them. The sheet is not in the list because its text depends on the
    // questions and is written by write_sheet.
    static const std::vector<XlsxFixedPart> parts{
        {"[Content_Types].xml", kContentTypes}, {"_rels/.rels", kPackageRels},
        {"xl/workbook.xml", kWorkbook},         {"xl/_rels/workbook.xml.rels", kWorkbookRels},
        {"xl/styles.xml", kStyles},             {"docProps/core.xml", kCore},
        {"docProps/app.xml", kApp},
    };
    return parts;
}

// The parsed text is used only if the walk really met a formula or picture. Otherwise the stored
// plain text is returned, so its dollar signs stay unescaped: "5$" stays "5$" in a cell without
// formulas, but reads "5\$" beside one.
std::string xlsx_content_text(const RichContentApi& content) {
    if (may_hold_formula_or_picture(content.html)) {
        bool marked = false;
        const RichBlockList list = rich_content_to_blocks(content.html, content.plain_text);
        std::string text = blocks_text(list.blocks, marked);
        if (marked) return trimmed(text);
    }
    return trimmed(content.plain_text);
}

std::string xlsx_option_label(std::size_t index) {
    if (index < 26) return std::string(1, static_cast<char>('A' + index));
    return std::to_string(index + 1);
}

std::string format_bank_timestamp(std::int64_t unix_ms) {
    std::int64_t seconds = unix_ms / 1000;
    // Division truncates towards zero, so negative times need a step down to be floored. For -1
    // ms, seconds goes from 0 to -1; the day split below then turns -1 into day -1 and second
    // 86,399, which prints as 1969-12-31 23:59:59.
    if (unix_ms % 1000 < 0) --seconds;
    std::int64_t days = seconds / 86400;
    std::int64_t second_of_day = seconds - days * 86400;
    if (second_of_day < 0) {
        --days;
        second_of_day += 86400;
    }
    // Days since 1970-01-01 to a proleptic Gregorian date (era-based civil calendar).
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp counts months from March as 0. For day 0 of the Unix epoch: z is 719,468, era 4, doe
    // 135,080, yoe 369, doy 306, so mp is 10, day 1 and month 1. The year is 369 + 1600, plus 1
    // because January and February belong to the next calendar year: 1970.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    // Large enough for six 64-bit numbers at full width with their separators, so extreme
    // timestamps are not cut off.
    char text[160];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld UTC", static_cast<long long>(year),
                  static_cast<long long>(month), static_cast<long long>(day),
                  static_cast<long long>(second_of_day / 3600), static_cast<long long>(second_of_day % 3600 / 60),
                  static_cast<long long>(second_of_day % 60));
    return text;
}

std::string xlsx_cell_text(std::string_view raw) {
    // Invalid UTF-8 is repaired first because the loop takes each character's length from its lead
    // byte alone; on broken input that could run past the end or split a character.
    const std::string valid = base::is_valid_utf8(raw) ? std::string(raw) : base::to_utf8_lossy(raw);
    std::string out;
    out.reserve(valid.size());
    std::size_t units = 0;
    std::optional<std::size_t> cut;  // byte length holding at most kKeptUnits units
    for (std::size_t at = 0; at < valid.size();) {
        const auto lead = static_cast<unsigned char>(valid[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::string_view ch(valid.data() + at, length);
        at += length;
        const bool control = length == 1 && lead < 0x20 && lead != '\t' && lead != '\n' && lead != '\r';
        // XML 1.0 forbids these control characters and U+FFFE and U+FFFF (the two byte sequences
        // compared here), even as entities, so they are dropped before they count towards the
        // length.
        if (control || ch == "\xEF\xBF\xBE" || ch == "\xEF\xBF\xBF") continue;
        const std::size_t width = length == 4 ? 2 : 1;
        // Remembers the cut point in passing, since the need for it is known only at the end. If
        // 32,758 units are already held and a four-byte character of 2 units comes next, the cut
        // falls before it and the pair stays whole.
        if (!cut && units + width > kKeptUnits) cut = out.size();
        units += width;
        out.append(ch);
    }
    // A text of 32,760 to 32,767 units has a cut point but still fits, so it is kept in full.
    // Above the limit cut is certain to be set, because the kept length is smaller.
    if (units > kMaxCellUnits) {
        out.resize(*cut);
        out += kTruncationMarker;
    }
    return out;
}

void write_xlsx_cell(std::string& row, std::uint32_t column, std::uint64_t row_number, std::string_view text,
                     int style) {
    row += "<c r=\"";
    row += column_letters(column);
    row += std::to_string(row_number);
    // Inline strings keep the text in the sheet itself, so no shared string part is needed, and a
    // value beginning with "=" is shown as text rather than evaluated. xml:space keeps leading and
    // trailing blanks.
    row += "\" t=\"inlineStr\" s=\"";
    row += std::to_string(style);
    row += "\"><is><t xml:space=\"preserve\">";
    // Cutting comes before escaping: the limit applies to the text Excel displays, where "&" is
    // one unit, and cutting afterwards could split an entity such as "&amp;".
    row += escape_markup_text(xlsx_cell_text(text), "&apos;");
    row += "</t></is></c>";
}

ApiResult<std::uint64_t> write_question_bank_xlsx(const std::filesystem::path& target,
                                                  const std::vector<QuestionApi>& questions, platform::FileOps& ops) {
    // The temporary file lies in the target's own directory so that the final rename stays within
    // one file system. The UUID keeps parallel exports to the same target from sharing a name:
    // bank.xlsx gives ".bank.xlsx.", the UUID and ".tmp".
    const std::filesystem::path temp =
        target.parent_path() / ("." + target.filename().string() + "." + base::new_uuid_v7() + ".tmp");
    auto fd = ops.create_new_file(temp);
    if (!fd)
        return std::unexpected(api_error("QUESTION_BANK_XLSX_TEMP_CREATE_FAILED",
                                         "无法在导出目录创建 Excel 临时文件：" + platform::os_error_text(fd.error())));
    // From here on the file has an owner, so each early return below also closes and deletes it.
    TemporaryWorkbook file(ops, temp, std::move(*fd));
    auto size = build_workbook(file, questions, ops);
    if (!size) return size;
    if (auto verified = verify_workbook(file, ops); !verified) return std::unexpected(verified.error());
    if (auto committed = commit_workbook(file, target, ops); !committed) return std::unexpected(committed.error());
    return *size;
}

}  // namespace kevrano::api
