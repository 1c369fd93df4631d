// Refusals a teacher reaches by ordinary means (a file moved after it was picked, a folder removed
// behind an open dialog, one changed byte in a backup, a full disk): each says its cause in
// Chinese with what to do, and no system or library English reaches the page.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "api/docx_refusals.hpp"
#include "api/error.hpp"
#include "backup/archive/errors.hpp"
#include "base/base64.hpp"
#include "base/bytes.hpp"
#include "base/codec/json_text.hpp"
#include "base/zip/zip_reader.hpp"
#include "docx/mathtype/mtef.hpp"
#include "support/command_database.hpp"
#include "support/docx_fixtures.hpp"
#include "support/host_process.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::api {
namespace {

namespace fs = std::filesystem;
using base::codec::Json;

// The shared ending for a missing path. Each command puts its own opening before it, so the rows
// below join the two and compare the whole message.
constexpr std::string_view kGone = "文件或文件夹不存在，可能已被移动、重命名或删除。请确认它的位置后重新选择。";
constexpr std::string_view kDamagedBackup = "这份备份文件已损坏或不完整";

// Looks for fixed, case-sensitive fragments and not for English as such, because product names
// like Word, Excel and WPS belong in the Chinese messages. A new kind of system or library text is
// noticed only once a fragment of it is added to this list.
bool speaks_english(std::string_view message) {
    for (std::string_view english : {"No such file", "os error", "central directory", "CRC", "disk is full",
                                     "TEMPLATE_", "URL", "error:"})
        if (message.find(english) != std::string_view::npos) return true;
    return false;
}

class TeacherRefusals : public testing::Test {
protected:
    Json call(const std::string& name, Json args) { return Json::parse(db_.call(name, std::move(args))); }

    // A file that was there when the dialog closed and is gone by the time the command runs.
    std::string picked_then_moved(const std::string& name, const std::string& bytes = "x") {
        // The file is renamed and not deleted, so it still exists nearby while the path handed to
        // the command leads nowhere. The default content is a placeholder, since the commands
        // should fail before reading it.
        const fs::path path = picked_.path() / name;
        test::write_file(path, bytes);
        fs::rename(path, picked_.path() / ("moved-" + name));
        return path.string();
    }
    // A folder chosen in the save dialog and removed before the save.
    std::string in_removed_folder(const std::string& name) {
        // The folder is made and removed again so that the path is one that was valid a moment
        // ago; only its parent is missing.
        const fs::path folder = picked_.path() / "chosen folder";
        fs::create_directories(folder);
        fs::remove_all(folder);
        return (folder / name).string();
    }
    std::string backup_with_one_changed_byte() {
        // The counter gives each backup its own name, so two rows can each damage a fresh one.
        const fs::path path = picked_.path() / ("copied-" + std::to_string(++made_) + ".rmz");
        const Json made = call("create_backup", {{"outputPath", path.string()}});
        EXPECT_TRUE(made.contains("ok")) << made.dump();
        std::string bytes = test::read_file(path);
        // Halfway through the database entry's data, as a bad copy leaves it.
        auto reader = base::zip::ZipReader::open(base::zip::span_source(base::as_bytes(bytes)));
        EXPECT_TRUE(reader);
        for (const auto& entry : reader->entries()) {
            // Damage is done only to the database entry. A changed byte in the ZIP's own structure
            // would test a different failure.
            if (entry.name != "database/kevrano.sqlite3") continue;
            const std::size_t header = entry.local_header_offset;
            // ZIP stores its numbers low byte first. The casts to unsigned char matter: a plain
            // char of 0x80 or more may be negative and would spoil the result when widened.
            const auto little = [&](std::size_t at) {
                return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at])) |
                       static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
            };
            // A local header has 30 fixed bytes, followed by a name and an extra field whose
            // lengths stand at offsets 26 and 28. With the 24-byte name used here and no extra
            // field, the data would begin 54 bytes after the header. The lengths are read from the
            // local header because its extra field can differ from the one in the central
            // directory.
            const std::size_t data = header + 30 + little(header + 26) + little(header + 28);
            // XOR with a non-zero value always changes the byte, whatever it was, and the file
            // keeps its length. Only a check of the content can find the damage.
            bytes[data + entry.compressed_size / 2] ^= 0x20;
        }
        test::write_file(path, bytes);
        return path.string();
    }
    // Imports a template of four paragraphs, numbered from 0: a title, a question, one option and
    // a closing line. The paragraph numbers used by the style sample rows refer to this layout.
    Json template_record() {
        const std::string body = "<w:p><w:r><w:t>期中考试</w:t></w:r></w:p><w:p><w:r><w:t>1. 题干</w:t></w:r></w:p>"
                                 "<w:p><w:r><w:t>A. 甲</w:t></w:r></w:p><w:p><w:r><w:t>尾</w:t></w:r></w:p>";
        const fs::path path = picked_.path() / ("sample-" + std::to_string(++made_) + ".docx");
        test::write_file(path, test::docx_bytes(body, {{"word/_rels/document.xml.rels", test::relationships_xml("")}}));
        const Json imported = call("import_template", {{"sourcePath", path.string()}});
        EXPECT_TRUE(imported.contains("ok")) << imported.dump();
        return imported["ok"]["template"];
    }
    // The region dialog's request with one style sample, the questions replacing paragraphs 1 to 2
    // or, without `range`, going at the document's end.
    Json with_style_sample(bool range, const std::string& key, int paragraph) {
        const Json t = template_record();
        // The range covers the question and its option. Paragraph 3 therefore exists but lies just
        // outside it, while 99 with no range can only fail because there is no such paragraph.
        const Json questions = range ? Json{{"mode", "replace_range"}, {"paragraphIndex", 1}, {"endParagraphIndex", 2}}
                                     : Json{{"mode", "document_end"}};
        // The id and row version come from the import just made, so the sample paragraph is the
        // one thing wrong with the request.
        const Json request = {{"templateId", t["id"]},
                              {"baseRowVersion", t["rowVersion"]},
                              {"questions", questions},
                              {"styleSamples", {{key, paragraph}}}};
        return call("configure_template_regions", {{"request", request}});
    }
    std::string managed_picture_deleted() {
        const Json stored = call("store_managed_images",
                                 {{"request", {{"images", Json::array({{{"dataBase64", base::base64_encode(test::png(3, 2))}}})}}}});
        const std::string id = stored["ok"][0]["resourceId"];
        const std::string rel = db_.value<std::string>("SELECT storage_rel_path FROM resources WHERE id = ?", id);
        // Only the file is removed and its database row stays, as when someone tidies the data
        // folder by hand. The command still finds the resource and fails on opening the file.
        fs::remove(db_.paths().resources_dir / rel);
        return id;
    }

    test::TempDir picked_;
    test::CommandDatabase db_;
    int made_ = 0;  // files made so far, each under a name of its own
};

TEST_F(TeacherRefusals, EachNamesItsCauseInChinese) {
    // The action is stored as a function, so files are created, moved or damaged only when the
    // row's turn comes, not while the table is being built.
    struct Row {
        const char* what;
        std::function<Json()> reach;
        std::string message;  // the whole message, or its start when `starts` is set
        bool starts = false;
    };
    const std::string gone(kGone);
    const std::vector<Row> rows = {
        {"template moved after it was picked",
         [&] { return call("import_template", {{"sourcePath", picked_then_moved("模板.docx")}}); },
         "模板文件处理失败：" + gone},
        {"restore cancelled from a dialog whose work folder is gone",
         [&] {
             const std::string backup = (picked_.path() / "for-restore.rmz").string();
             call("create_backup", {{"outputPath", backup}});
             const std::string token = call("prepare_restore", {{"backupPath", backup}})["ok"]["restoreToken"];
             // The token stays known to the program while its work folder disappears, which is the
             // state an open dialog is left in.
             fs::remove_all(db_.paths().root / ".restore" / token);
             return call("cancel_restore", {{"restoreToken", token}});
         },
         "这次恢复的准备已经不存在（可能已在其他窗口中取消或执行），无需再取消。请关闭对话框，刷新后查看备份列表。"},
        {"bank exported into a folder removed after the dialog",
         [&] { return call("export_question_bank", {{"format", "xlsx"}, {"outputPath", in_removed_folder("题库.xlsx")}}); },
         "导出目录不存在或无法访问：" + gone},
        {"backup saved into a folder removed after the dialog",
         [&] { return call("create_backup", {{"outputPath", in_removed_folder("备份.rmz")}}); },
         "无法检查备份保存目录：" + gone},
        {"Word file moved after it was picked",
         [&] { return call("analyze_docx", {{"request", {{"inputPath", picked_then_moved("试题.docx")}}}}); },
         "无法访问所选 Word 文件：" + gone},
        {"Excel file moved after it was picked",
         [&] { return call("inspect_excel_workbook", {{"inputPath", picked_then_moved("试题.xlsx")}}); },
         "Excel 文件不存在或无法访问：" + gone},
        {"a renamed file that is no workbook",
         [&] {
             const fs::path path = picked_.path() / "改名.xlsx";
             // Plain text under a workbook's name: the file opens, so the refusal must come from
             // its content and not from a missing path.
             test::write_file(path, "题号,题干\n1,甲\n");
             return call("inspect_excel_workbook", {{"inputPath", path.string()}});
         },
         "Excel 文件不是有效的 Open XML 工作簿：文件已损坏或不完整", true},
        {"managed picture deleted from the data folder",
         [&] { return call("get_managed_image", {{"resourceId", managed_picture_deleted()}}); },
         "图片资源文件无法访问：图片文件已不在数据文件夹中（可能被移动或删除）。请把它放回原处，或删除这张图片后重新插入。"},
        {"WPS clipboard picture removed by WPS",
         [&] {
             // This path is never created. It only has the shape of a WPS temporary picture, so
             // the command sees one that is already gone.
             const fs::path path = picked_.path() / "ksohtml123" / "wps1.png";
             return call("read_wps_clipboard_images", {{"request", {{"paths", Json::array({path.string()})}}}});
         },
         "WPS 剪贴板临时图片已经失效：WPS 已经删除了这张临时图片。请在 WPS 中重新复制后再粘贴。"},
        {"backup with one changed byte, inspected",
         [&] { return call("inspect_backup", {{"backupPath", backup_with_one_changed_byte()}}); },
         std::string(kDamagedBackup), true},
        {"backup with one changed byte, restored",
         [&] { return call("prepare_restore", {{"backupPath", backup_with_one_changed_byte()}}); },
         std::string(kDamagedBackup), true},
        {"style sample outside the questions range",
         [&] { return with_style_sample(true, "explanationParagraphIndex", 3); },
         "模板区域配置失败：“解析”的样式示例段落不在所选的试题范围内，请在试题起止段落之间重新选择。"},
        {"style sample that is no longer in the template",
         [&] { return with_style_sample(false, "answerParagraphIndex", 99); },
         "模板区域配置失败：“答案”的样式示例段落在模板中已不存在（模板可能已在其他窗口中更新），"
         "请关闭对话框、刷新后重新选择。"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Json answer = row.reach();
        // Stops here if the command succeeded, since there would be no message to read below.
        ASSERT_TRUE(answer.contains("err")) << answer.dump();
        const std::string message = answer["err"]["message"];
        if (row.starts)
            EXPECT_TRUE(message.starts_with(row.message)) << message;
        else
            EXPECT_EQ(message, row.message);
        // For rows that compare only the start of a message, this is the check that covers the
        // rest of it.
        EXPECT_FALSE(speaks_english(message)) << message;
    }
}

// What the teacher is not shown is kept: the English cause of each refusal, one line on standard
// error, the program's one log.
TEST(TeacherRefusalsLog, TheEnglishCauseOfEachRefusalIsLogged) {
    struct Row {
        const char* what;
        std::function<std::string()> refuse;
        std::string line;
    };
    // The rows call the functions that turn a cause into a message directly, with no command or
    // database. Each supplies an English cause, which has to appear in the log line and stay out
    // of the returned text.
    const std::vector<Row> rows = {
        {"an unreadable MathType equation",
         [] {
             return refusal_text(docx::DocxDiagnostic::error(std::string(docx::kMathTypeEquationUnreadable),
                                                             std::nullopt, "equation 2 in paragraph 4: record cut short"),
                                 kDocumentSubject);
         },
         "kevrano: word file refused: MATHTYPE_EQUATION_UNREADABLE: equation 2 in paragraph 4: record cut short\n"},
        {"a backup entry whose checksum fails",
         [] {
             return backup::describe_chosen_backup_error(backup::archive_io_error_text(
                 "cannot verify archive entry \"database/kevrano.sqlite3\"", std::string(base::zip::kCrcMismatch)));
         },
         "kevrano: backup file refused: cannot verify archive entry \"database/kevrano.sqlite3\": " +
             std::string(base::zip::kCrcMismatch) + "\n"},
        {"a file gone",
         [] {
             // A standard error code stands in for a real missing file, so the logged wording and
             // the number 2 come from the system's "no such file" error.
             return io_error("DOCX_FILE_NOT_FOUND", "无法访问所选 Word 文件：",
                             std::make_error_code(std::errc::no_such_file_or_directory))
                 .message;
         },
         "kevrano: DOCX_FILE_NOT_FOUND: No such file or directory (os error 2)\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Capturing must begin before the refusal is made, as the line is written during that
        // call. Reading the capture ends it, and comparing the whole text also shows that nothing
        // else was written.
        testing::internal::CaptureStderr();
        const std::string shown = row.refuse();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), row.line);
        EXPECT_FALSE(speaks_english(shown)) << shown;
    }
}

// A backup on a disk that fills up: the backup folder is a 64 KB file system of its own, mounted
// for the host's run only, in a mount namespace that ends with it.
TEST(TeacherRefusalsOnAFullDisk, TheBackupSaysTheDiskIsFullAndHowMuchItNeeds) {
    test::TempDir home;
    const fs::path backup_folder = home.path() / "Documents" / "vazo" / "backup";
    // The first run, on the normal disk, creates the backup folder. It must exist before the small
    // file system can be mounted over it.
    ASSERT_EQ(test::run_host(home.path(), "", "{\"cmd\":\"app_initialize\"}\n").exit_code, 0);
    ASSERT_TRUE(fs::is_directory(backup_folder));
    // Tries out the namespaces with a command that does nothing. Where the system forbids them the
    // test is skipped, so a missing permission is not mistaken for a failed backup.
    if (std::system("unshare --user --map-root-user --mount true 2>/dev/null") != 0)
        GTEST_SKIP() << "no user and mount namespaces here for a small file system";
    // The chosen target lies outside the small disk, so what runs out of space is the program's
    // own backup folder, where the snapshot is made.
    const std::string output = (home.path() / "elsewhere.rmz").string();
    // One command per line. The path goes through Json so that quotes or backslashes in it stay
    // valid JSON.
    const std::string input = "{\"cmd\":\"app_initialize\"}\n{\"cmd\":\"create_backup\",\"args\":{\"outputPath\":" +
                              Json(output).dump() + "}}\n";
    // After `sh -c`, the first word becomes $0 and the others become "$@", so exec starts the host
    // with its arguments unchanged. The mount must come first and succeed, which && makes sure of.
    // Because exec replaces the shell, the host reads the input directly.
    const std::string small_disk = "unshare --user --map-root-user --mount sh -c 'mount -t tmpfs -o size=64k,mode=0755 tmpfs \"" +
                                   backup_folder.string() + "\" && exec \"$0\" \"$@\"' " + KEVRANO_HOST_PATH;
    const test::HostRun run = test::run_host_through(home.path(), small_disk, input);
    // The output also holds the answer to app_initialize, so the error answer is searched for and
    // cut out up to the end of its line.
    const auto line = run.output.find("{\"err\"");
    ASSERT_NE(line, std::string::npos) << run.output;
    const Json answer = Json::parse(run.output.substr(line, run.output.find('\n', line) - line));
    const std::string message = answer["err"]["message"];
    EXPECT_EQ(answer["err"]["code"], "BACKUP_SNAPSHOT_FAILED");
    EXPECT_TRUE(message.starts_with("无法创建一致的数据库快照：磁盘空间不足。请清理磁盘空间或换一个有足够空间的位置。"
                                    "备份需要软件备份目录所在磁盘至少有约 "))
        << message;
    // The amount needed is left open, as it depends on the database. The amount free is fixed: 64
    // KB is far below one megabyte and shows as 0.
    EXPECT_NE(message.find(" MB 可用空间，现在只有约 0 MB。"), std::string::npos) << message;
    EXPECT_FALSE(speaks_english(message)) << message;
    // A failed backup must not leave a file at the chosen place that could be taken for a finished
    // one.
    EXPECT_FALSE(fs::exists(output));
}

}  // namespace
}  // namespace kevrano::api
