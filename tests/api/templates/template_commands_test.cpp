// The template commands through the dispatcher against a fresh data root: import, list,
// rename, default and delete, with what each leaves in the catalogue, the log and the folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "base/codec/json_text.hpp"
#include "base/ids.hpp"
#include "base/zip/zip_reader.hpp"
#include "support/command_database.hpp"
#include "support/docx_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::api {
namespace {

namespace fs = std::filesystem;
using base::codec::Json;

// Sends named commands with JSON arguments to a command database and checks the reply, then what
// is left in word_templates, operation_logs and the templates folder. A test usually writes a
// package into picked_, imports it by path and carries the returned id and row version into the
// next command, since commands that change a template must name the version they are based on.
// Replies hold either ok or err. The body here has the one questions anchor that makes an imported
// template ready to use.
const std::string kQuestionsBody = "<w:p><w:r><w:t>{{KX_QUESTIONS}}</w:t></w:r></w:p>";

// A package as Word writes it: the document has its (empty) relationship part.
std::string template_docx(std::string_view body, std::map<std::string, std::string> extra = {}) {
    extra.emplace("word/_rels/document.xml.rels", test::relationships_xml(""));
    return test::docx_bytes(body, extra);
}

// Source files live in picked_, outside the data root, so stored_files sees only what the commands
// wrote. Both members are new for each test.
class TemplateCommands : public ::testing::Test {
protected:
    fs::path templates() const { return db_.env().state->data_root / "templates"; }
    // The folder may not exist before the first import; that counts as empty, where
    // directory_iterator alone would throw. Names starting with a dot are included, so leftover
    // temporary files and tombstones break the comparisons.
    std::set<std::string> stored_files() const {
        std::set<std::string> names;
        if (fs::exists(templates()))
            for (const auto& entry : fs::directory_iterator(templates())) names.insert(entry.path().filename());
        return names;
    }
    fs::path source(const std::string& name, const std::string& bytes) {
        const fs::path path = picked_.path() / name;
        test::write_file(path, bytes);
        return path;
    }
    Json call(const std::string& name, Json args) {
        const std::string answer = db_.call(name, std::move(args));
        return *base::codec::parse_json(answer);
    }
    Json import(const fs::path& path, Json name = nullptr) {
        Json args{{"sourcePath", path.string()}};
        // A null name leaves the key out, and the command then takes the name from the file; a
        // blank name is sent as given.
        if (!name.is_null()) args["name"] = name;
        return call("import_template", args);
    }
    // The imported template's record.
    Json imported(const std::string& name, const std::string& body = kQuestionsBody) {
        const Json answer = import(source(name, template_docx(body)));
        EXPECT_TRUE(answer.contains("ok")) << answer.dump();
        return answer["ok"]["template"];
    }
    // Matches the whole action, so template.delete does not count template.delete.cleanup rows.
    std::int64_t logs(std::string_view action) {
        return db_.value<std::int64_t>("SELECT count(*) FROM operation_logs WHERE action = ?", std::string(action));
    }

    test::CommandDatabase db_;
    test::TempDir picked_;
};

TEST_F(TemplateCommands, ImportStoresAByteIdenticalCopyAndOneLogRow) {
    const std::string bytes = template_docx(kQuestionsBody);
    const fs::path path = source("期中试卷.DOCX", bytes);
    // Blanks around the path are trimmed, and the upper-case extension is accepted for a source
    // although the stored name ends in lower case.
    const Json answer = import("  " + path.string() + " ");
    ASSERT_TRUE(answer.contains("ok")) << answer.dump();
    const Json& result = answer["ok"];
    EXPECT_EQ(result["imported"], true);
    EXPECT_EQ(result["diagnostics"], Json::array());
    const Json& t = result["template"];
    // With no name given, the file name without its extension is used.
    EXPECT_EQ(t["name"], "期中试卷");
    EXPECT_EQ(t["fileName"], "期中试卷.DOCX");
    EXPECT_EQ(t["fileSha256Hex"], base::sha256_hex(bytes));
    EXPECT_EQ(t["analysisStatus"], "ready");
    EXPECT_EQ(t["packageKind"], "document");
    EXPECT_EQ(t["regionConfigured"], true);
    EXPECT_EQ(t["fileAvailable"], true);
    EXPECT_EQ(t["isDefault"], false);
    EXPECT_EQ(t["rowVersion"], 1);
    EXPECT_EQ(t["createdAt"], t["lastVerifiedAt"]);
    EXPECT_EQ(t["anchors"][0]["name"], "KX_QUESTIONS");

    // The column holds a bare file name inside the templates folder; the source's own name is kept
    // apart as fileName.
    const std::string managed = db_.value<std::string>("SELECT file_rel_path FROM word_templates");
    EXPECT_EQ(stored_files(), std::set<std::string>{managed});
    EXPECT_TRUE(managed.ends_with(".docx"));
    EXPECT_EQ(test::read_file(templates() / managed), bytes);
    EXPECT_EQ(test::read_file(path), bytes);
    const std::string analysis = db_.value<std::string>("SELECT analysis_json FROM word_templates");
    // The stored analysis has its keys sorted, so anchors comes first and the neighbouring keys
    // below can be matched as one piece.
    EXPECT_TRUE(analysis.starts_with(R"({"anchors":[{"containerSpan":)")) << analysis;
    EXPECT_NE(analysis.find(R"("needsConfiguration":false,"originalFileName":"期中试卷.DOCX","packageKind":"document")"),
              std::string::npos)
        << analysis;
    EXPECT_EQ(db_.value<std::string>("SELECT details_json FROM operation_logs WHERE action = 'template.import'"),
              R"({"analysisStatus":"ready","fileByteSize":)" + std::to_string(bytes.size()) +
                  R"(,"managedFileName":")" + managed +
                  R"(","name":"期中试卷","needsConfiguration":false,"originalFileName":"期中试卷.DOCX"})");
}

TEST_F(TemplateCommands, TemplateWithoutAnchorsNeedsConfiguration) {
    const Json t = imported("plain.docx", "<w:p><w:r><w:t>正文</w:t></w:r></w:p>");
    EXPECT_EQ(t["analysisStatus"], "needs_configuration");
    EXPECT_EQ(t["regionConfigured"], false);
    // The row stores warning while the reply says needs_configuration, so the column alone does
    // not tell the status shown to the caller.
    EXPECT_EQ(db_.value<std::string>("SELECT analysis_status FROM word_templates"), "warning");
}

TEST_F(TemplateCommands, RefusedSourcesChangeNothing) {
    // Gives the later checks something to compare with: one file, one row, one log entry, and the
    // name that the last case clashes with.
    imported("first.docx");
    const auto files_before = stored_files();

    const fs::path folder = picked_.path() / "folder.docx";
    fs::create_directory(folder);
    const fs::path fifo = picked_.path() / "fifo.docx";
    // A FIFO with no writer would block a plain open, so the import has to look at the kind before
    // reading.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path huge = picked_.path() / "huge.docx";
    test::write_file(huge, "");
    // 100 MiB is 104857600 bytes, so this is one byte over the cap.
    fs::resize_file(huge, 100 * 1024 * 1024 + 1);  // sparse: refused from its size alone

    using test::content_types_xml;
    // Built by hand to declare the main part as a Word template's while the file is named .docx;
    // that disagreement is what is refused.
    const std::string template_kind = test::zip_bytes({
        test::entry("[Content_Types].xml",
                    content_types_xml("application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml")),
        test::entry("_rels/.rels", test::root_relationships_xml()),
        test::entry("word/document.xml", test::document_xml(kQuestionsBody)),
        test::entry("word/_rels/document.xml.rels", test::relationships_xml("")),
    });
    // A bad request comes back as err with a code, whereas a package refused for its content comes
    // back as ok with imported false and diagnostics. The blank name is refused although an
    // omitted one is allowed, and the full-width capitals equal "first" once width and case are
    // folded.
    struct Case {
        const char* why;
        // Each import has already run when the table is built, in the order listed; the loop below
        // only reads the replies.
        Json answer;
        std::string expected;  // the error, or the first diagnostic of a refused file
    } cases[] = {
        {"not .docx", import(source("a.dotx", template_docx(kQuestionsBody))),
         "VALIDATION_ERROR 当前版本只支持导入 .docx 格式的 Word 模板。"},
        {"a relative path", import(fs::relative(source("r.docx", template_docx(kQuestionsBody)))),
         "VALIDATION_ERROR 模板文件必须使用非空的绝对路径。"},
        {"a folder", import(folder),
         "TEMPLATE_SOURCE_NOT_FILE 模板文件处理失败：selected template path is not a regular file"},
        {"a FIFO", import(fifo), "TEMPLATE_SOURCE_NOT_FILE 模板文件处理失败：selected template path is not a regular file"},
        {"over 100 MiB", import(huge), "refused DOCX_ARCHIVE_TOO_LARGE"},
        {"template kind", import(source("kind.docx", template_kind)), "refused DOCX_TEMPLATE_EXTENSION_MISMATCH"},
        {"two questions anchors", import(source("two.docx", template_docx(kQuestionsBody + kQuestionsBody))),
         "refused DOCX_TEMPLATE_ANCHOR_DUPLICATE"},
        {"macro project",
         import(source("macro.docx", template_docx(kQuestionsBody, {{"word/vbaProject.bin", "x"}}))),
         "refused DOCX_ACTIVE_CONTENT_PART"},
        {"blank name", import(source("b.docx", template_docx(kQuestionsBody)), "  "),
         "VALIDATION_ERROR 模板名称不能为空。"},
        {"name clash", import(source("second.docx", template_docx(kQuestionsBody)), "ＦＩＲＳＴ"),
         "TEMPLATE_NAME_CONFLICT 已经存在同名模板。名称比较会忽略全角/半角差异和字母大小写。"},
    };
    for (const auto& c : cases) {
        std::string got;
        if (c.answer.contains("err")) {
            got = c.answer["err"]["code"].get<std::string>() + " " + c.answer["err"]["message"].get<std::string>();
        } else {
            const Json& result = c.answer["ok"];
            EXPECT_EQ(result["imported"], false) << c.why;
            EXPECT_TRUE(result["template"].is_null()) << c.why;
            for (const auto& d : result["diagnostics"])
                if (d["severity"] == "error") {
                    got = "refused " + d["code"].get<std::string>();
                    break;
                }
        }
        EXPECT_TRUE(got.starts_with(c.expected)) << c.why << ": " << got;
    }
    // Checked once after all the cases: the files and counts are still those of the single first
    // import.
    EXPECT_EQ(stored_files(), files_before);
    EXPECT_EQ(db_.value<std::int64_t>("SELECT count(*) FROM word_templates"), 1);
    EXPECT_EQ(logs("template.import"), 1);
}

TEST_F(TemplateCommands, ListPutsTheDefaultFirstAndMarksMissingFiles) {
    EXPECT_EQ(call("list_templates", Json::object()), Json::parse(R"({"ok":[]})"));
    const Json a = imported("a.docx");
    const Json b = imported("b.docx");
    ASSERT_EQ(call("set_default_template", {{"id", a["id"]}, {"baseRowVersion", 1}}), Json::parse(R"({"ok":null})"));
    // Removed without telling the catalogue. The row is still listed, only marked as unavailable.
    fs::remove(templates() / db_.value<std::string>("SELECT file_rel_path FROM word_templates WHERE id = ?",
                                                   b["id"].get<std::string>()));
    const Json listed = call("list_templates", Json::object())["ok"];
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["id"], a["id"]);
    EXPECT_EQ(listed[0]["isDefault"], true);
    EXPECT_EQ(listed[0]["fileAvailable"], true);
    EXPECT_EQ(listed[1]["fileAvailable"], false);

    // A stored path with a folder part is not treated as a missing file: it fails the whole list,
    // so template a, whose file is present, is not returned either.
    db_.exec("UPDATE word_templates SET file_rel_path = 'x/y.docx' WHERE id = ?", b["id"].get<std::string>());
    EXPECT_EQ(call("list_templates", Json::object())["err"]["code"], "TEMPLATE_FILE_REFERENCE_UNSAFE");
}

TEST_F(TemplateCommands, RenameAndDefaultFollowRowVersions) {
    const Json a = imported("a.docx");
    const Json plain = imported("plain.docx", "<w:p/>");
    const Json id = a["id"];
    // The name is trimmed and its full-width letter stored as a plain A. It equals the template's
    // own old name once case is folded, and that is no conflict.
    const Json renamed = call("rename_template", {{"id", id}, {"name", " Ａ "}, {"baseRowVersion", 1}});
    ASSERT_TRUE(renamed.contains("ok")) << renamed.dump();
    EXPECT_EQ(renamed["ok"]["name"], "A");
    EXPECT_EQ(renamed["ok"]["rowVersion"], 2);

    auto error = [&](const std::string& command, Json args) {
        const Json answer = call(command, std::move(args));
        return answer.contains("err") ? answer["err"]["code"].get<std::string>() + " " +
                                            answer["err"]["message"].get<std::string>()
                                      : answer.dump();
    };
    // The rename raised the version to 2, so a request based on 1 is stale.
    EXPECT_EQ(error("rename_template", {{"id", id}, {"name", "x"}, {"baseRowVersion", 1}}),
              "TEMPLATE_VERSION_CONFLICT 该模板已在其他窗口中更新，请刷新模板列表后重试。");
    EXPECT_EQ(error("rename_template", {{"id", id}, {"name", "PLAIN"}, {"baseRowVersion", 2}}),
              "TEMPLATE_NAME_CONFLICT 已经存在同名模板。名称比较会忽略全角/半角差异和字母大小写。");
    EXPECT_EQ(error("rename_template", {{"id", id}, {"name", "a\tb"}, {"baseRowVersion", 2}}),
              "VALIDATION_ERROR 模板名称不能包含控制字符。");
    // An id that is not a UUID is a bad request; a well-formed id with no row gets
    // TEMPLATE_NOT_FOUND below.
    EXPECT_EQ(error("rename_template", {{"id", "nope"}, {"name", "x"}, {"baseRowVersion", 2}}),
              "VALIDATION_ERROR 模板 ID 无效。");
    EXPECT_EQ(error("set_default_template", {{"id", id}, {"baseRowVersion", 0}}),
              "VALIDATION_ERROR 模板行版本必须大于零。");
    // The version is right, so the missing questions region is the reason for the refusal.
    EXPECT_EQ(error("set_default_template", {{"id", plain["id"]}, {"baseRowVersion", 1}}),
              "TEMPLATE_CONFIGURATION_REQUIRED 请先为模板配置唯一的题目替换区域，再设为默认模板。");
    EXPECT_EQ(error("set_default_template", {{"id", base::new_uuid_v7()}, {"baseRowVersion", 1}}),
              "TEMPLATE_NOT_FOUND 找不到指定的模板。");
    ASSERT_EQ(call("set_default_template", {{"id", id}, {"baseRowVersion", 2}}), Json::parse(R"({"ok":null})"));
    // Choosing the default again succeeds at the same version: setting it does not raise the row
    // version. The repeat is logged as well, and previousTemplateId is then the template itself.
    // The query below picks the newest log row by rowid.
    ASSERT_EQ(call("set_default_template", {{"id", id}, {"baseRowVersion", 2}}), Json::parse(R"({"ok":null})"));
    EXPECT_EQ(db_.value<std::string>(
                  "SELECT details_json FROM operation_logs WHERE action = 'template.set_default' ORDER BY rowid DESC"),
              R"({"baseRowVersion":2,"name":"A","previousTemplateId":")" + id.get<std::string>() + "\"}");
    EXPECT_EQ(logs("template.rename"), 1);
}

TEST_F(TemplateCommands, DeletingTheDefaultClearsReferencesAndLeavesNoTombstone) {
    const Json t = imported("a.docx");
    const std::string id = t["id"];
    ASSERT_EQ(call("set_default_template", {{"id", id}, {"baseRowVersion", 1}}), Json::parse(R"({"ok":null})"));
    // A paper that prefers this template, so the delete has a second reference to clear besides
    // the default in app_settings.
    db_.exec(
        "INSERT INTO papers (id, composition_mode, paper_status, preferred_template_id, created_at_ms, "
        "updated_at_ms) VALUES (?, 'manual', 'draft', ?, 7, 7)",
        base::new_uuid_v7(), id);
    // Setting the default left the row at version 1, so 2 does not match. A version ahead of the
    // row is refused just like an old one, and the file stays.
    EXPECT_EQ(call("delete_template", {{"id", id}, {"baseRowVersion", 2}})["err"]["code"],
              "TEMPLATE_VERSION_CONFLICT");
    EXPECT_EQ(stored_files().size(), 1u);
    ASSERT_EQ(call("delete_template", {{"id", id}, {"baseRowVersion", 1}}), Json::parse(R"({"ok":null})"));
    EXPECT_TRUE(stored_files().empty());
    EXPECT_EQ(db_.value<std::int64_t>("SELECT count(*) FROM word_templates"), 0);
    EXPECT_EQ(db_.value<std::int64_t>("SELECT default_template_id IS NULL FROM app_settings"), 1);
    EXPECT_EQ(db_.value<std::int64_t>("SELECT preferred_template_id IS NULL FROM papers"), 1);
    // The log has to note this, as the reference itself is cleared by the same delete.
    EXPECT_NE(db_.value<std::string>("SELECT details_json FROM operation_logs WHERE action = 'template.delete'")
                  .find(R"("wasDefault":true)"),
              std::string::npos);

    // A row whose file is already gone is deleted without file work.
    const Json gone = imported("b.docx");
    for (const auto& name : stored_files()) fs::remove(templates() / name);
    ASSERT_EQ(call("delete_template", {{"id", gone["id"]}, {"baseRowVersion", 1}}), Json::parse(R"({"ok":null})"));
    EXPECT_EQ(logs("template.delete"), 2);
    EXPECT_EQ(logs("template.delete.cleanup"), 0);

    // A folder under the managed name is refused before the row is touched.
    const Json c = imported("c.docx");
    const std::string file = db_.value<std::string>("SELECT file_rel_path FROM word_templates");
    fs::remove(templates() / file);
    // A folder cannot pass for the stored file, and unlike a missing file it stops the delete, so
    // the row stays.
    fs::create_directory(templates() / file);
    EXPECT_EQ(call("delete_template", {{"id", c["id"]}, {"baseRowVersion", 1}})["err"]["code"],
              "TEMPLATE_MANAGED_NAME_UNSAFE");
    EXPECT_EQ(db_.value<std::int64_t>("SELECT count(*) FROM word_templates"), 1);
}

TEST_F(TemplateCommands, ConfigurationPreviewListsParagraphsOutsideAnchors) {
    const Json t = imported("p.docx",
                            "<w:p><w:r><w:t>一</w:t></w:r></w:p><w:p><w:r><w:t>{{KX_TITLE}}</w:t></w:r></w:p><w:p/>"
                            "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>格</w:t></w:r></w:p></w:tc></w:tr></w:tbl>" +
                                kQuestionsBody);
    const Json preview = call("get_template_configuration_preview", {{"id", t["id"]}});
    ASSERT_TRUE(preview.contains("ok")) << preview.dump();
    // Paragraphs are numbered through the whole document, table cells included: 0 is text, 1 the
    // title anchor, 2 empty, 3 in the cell, 4 the questions anchor. The list leaves out 1 and 4
    // but does not renumber the rest, because configure_template_regions takes these same indexes.
    const Json expected{{"templateId", t["id"]},
                        {"templateName", "p"},
                        {"rowVersion", 1},
                        {"paragraphs", Json::parse(R"([{"index":0,"text":"一","container":"body"},)"
                                                   R"({"index":2,"text":"","container":"body"},)"
                                                   R"({"index":3,"text":"格","container":"cell-1"}])")},
                        {"hasQuestionsAnchor", true},
                        {"hasTitleAnchor", true},
                        {"questionsAnchor", Json::parse(R"({"index":4,"text":"{{KX_QUESTIONS}}","container":"body"})")}};
    EXPECT_EQ(preview["ok"], expected);

    // Same size, other bytes: the verified read refuses it.
    const std::string file = db_.value<std::string>("SELECT file_rel_path FROM word_templates");
    std::string bytes = test::read_file(templates() / file);
    // Flips one bit of the last byte: the size still matches, so the hash is the check that has to
    // catch it.
    bytes[bytes.size() - 1] ^= 1;
    test::write_file(templates() / file, bytes);
    EXPECT_EQ(call("get_template_configuration_preview", {{"id", t["id"]}})["err"]["code"],
              "TEMPLATE_MANAGED_HASH_MISMATCH");
    EXPECT_EQ(call("get_template_configuration_preview", {{"id", base::new_uuid_v7()}})["err"]["message"],
              "找不到要配置的模板。");
}

// The 得分|评阅人 box before the first section: a range from its cell to the body is refused in
// Chinese, naming the paragraphs, and the managed file stays as it was.
TEST_F(TemplateCommands, RangeOutOfATableCellIsRefusedInChinese) {
    const Json t = imported("box.docx", "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>得分</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
                                        "<w:p><w:r><w:t>一、选择题</w:t></w:r></w:p><w:p><w:r><w:t>1. 题干</w:t></w:r></w:p>");
    const auto files = stored_files();
    // Indexes count from 0, while the message below counts from 1: paragraph 0 in the cell is
    // shown as the first and paragraph 2 in the body as the third.
    const Json request = {{"templateId", t["id"]},
                          {"baseRowVersion", 1},
                          {"questions", {{"mode", "replace_range"}, {"paragraphIndex", 0}, {"endParagraphIndex", 2}}},
                          {"styleSamples", {{"questionParagraphIndex", 2}}}};
    const Json refused = call("configure_template_regions", {{"request", request}});
    EXPECT_EQ(refused["err"]["code"], "TEMPLATE_CONFIGURATION_RANGE_CROSSES_CONTAINER");
    EXPECT_EQ(refused["err"]["message"],
              "模板区域配置失败：起止段落不能跨越表格：开始段落（第 1 段）在表格单元格内，结束段落（第 3 段）在正文中，"
              "这样替换会截断表格。请把开始段落和结束段落都选在表格之外的正文中，或都选在同一个表格单元格内。");
    // A refusal must bring no new file and no raised version, or the caller's next request would
    // be stale.
    EXPECT_EQ(stored_files(), files);
    EXPECT_EQ(db_.value<std::int64_t>("SELECT row_version FROM word_templates"), 1);
}

TEST_F(TemplateCommands, ConfigurationWritesANewFileAndThePreviewsFollowIt) {
    const Json t = imported("sample.docx", "<w:p><w:r><w:t>期中考试</w:t></w:r></w:p>"
                                           "<w:p><w:pPr><w:jc w:val=\"left\"/></w:pPr><w:r><w:t>1. 题干</w:t></w:r></w:p>"
                                           "<w:p><w:r><w:t>A. 甲</w:t></w:r></w:p><w:p><w:r><w:t>尾</w:t></w:r></w:p>");
    const auto old_files = stored_files();
    // Paragraph 0 is the heading, 1 the question, 2 its option and 3 the tail. The range includes
    // both ends, so 1 and 2 are replaced, and the style samples name paragraphs as they were
    // before the change.
    Json request = {{"templateId", t["id"]},
                    {"baseRowVersion", 1},
                    {"questions", {{"mode", "replace_range"}, {"paragraphIndex", 1}, {"endParagraphIndex", 2}}},
                    {"styleSamples", {{"questionParagraphIndex", 1}, {"optionParagraphIndex", 2}}},
                    {"title", {{"mode", "replace_paragraph"}, {"paragraphIndex", 0}}}};
    const Json configured = call("configure_template_regions", {{"request", request}});
    ASSERT_TRUE(configured.contains("ok")) << configured.dump();
    EXPECT_EQ(configured["ok"]["rowVersion"], 2);
    EXPECT_EQ(configured["ok"]["regionConfigured"], true);
    EXPECT_EQ(configured["ok"]["analysisStatus"], "ready");
    EXPECT_EQ(configured["ok"]["updatedAt"], configured["ok"]["lastVerifiedAt"]);
    const auto files = stored_files();
    ASSERT_EQ(files.size(), 1u);
    // Still one file but under another name: the configured package is stored as a new file and
    // the old one is removed.
    EXPECT_NE(files, old_files);
    const std::string analysis = db_.value<std::string>("SELECT analysis_json FROM word_templates");
    EXPECT_TRUE(analysis.starts_with(R"({"anchors":[)")) << analysis;
    EXPECT_NE(analysis.find(R"("needsConfiguration":false,"originalFileName":"sample.docx","packageKind":"document")"),
              std::string::npos);
    // The profile taken from the samples is kept inside the stored analysis, under the key that
    // the layout preview reads.
    EXPECT_NE(analysis.find(R"("styleProfile":{"roles":{"option":{)"), std::string::npos) << analysis;
    EXPECT_EQ(logs("template.configure_regions"), 1);

    const Json layout = call("get_template_layout_preview", {{"id", t["id"]}});
    ASSERT_TRUE(layout.contains("ok")) << layout.dump();
    std::string kinds;
    for (const auto& block : layout["ok"]["blocks"]) kinds += block["kind"].get<std::string>() + " ";
    // The two replaced paragraphs show as a single questions block between the title and the tail.
    EXPECT_EQ(kinds, "title questions static ");
    EXPECT_FALSE(layout["ok"]["blocks"][2].contains("sideSeal"));
    EXPECT_FALSE(layout["ok"]["blocks"][2].contains("table"));
    // The range is in the numbering of the document before configuration, where the question and
    // the option were 1 and 2.
    EXPECT_EQ(layout["ok"]["styleProfile"]["sourceRange"], Json::parse(R"({"startParagraphIndex":1,"endParagraphIndex":2})"));
    EXPECT_EQ(layout["ok"]["page"]["widthTwips"], 11906);
    EXPECT_EQ(layout["ok"]["undrawnShapeCount"], 0);

    const Json preview = call("get_template_configuration_preview", {{"id", t["id"]}})["ok"];
    EXPECT_EQ(preview["hasQuestionsAnchor"], true);
    EXPECT_EQ(preview["hasTitleAnchor"], true);
    // The content control's one empty paragraph: where the region stands, left out of the list.
    EXPECT_EQ(preview["questionsAnchor"], Json::parse(R"({"index":1,"text":"","container":"body"})"));
    // The tail was paragraph 3 and is now 2, because two paragraphs became one; indexes from an
    // earlier preview no longer fit.
    EXPECT_EQ(preview["paragraphs"], Json::parse(R"([{"index":2,"text":"尾","container":"body"}])"));

    // The request read first from an old row version, then a range around the title marker.
    EXPECT_EQ(call("configure_template_regions", {{"request", request}})["err"]["message"],
              "这个模板已在其他窗口中更新，请刷新页面后重试。");
    request["baseRowVersion"] = 2;
    // After configuration, 0 is the title marker and 1 the questions region, so the range covers
    // both.
    request["questions"] = {{"mode", "replace_range"}, {"paragraphIndex", 0}, {"endParagraphIndex", 2}};
    request.erase("title");
    request.erase("styleSamples");
    const Json refused = call("configure_template_regions", {{"request", request}});
    EXPECT_EQ(refused["err"]["code"], "TEMPLATE_CONFIGURATION_RANGE_CONTAINS_ANCHOR");
    EXPECT_EQ(refused["err"]["message"],
              "模板区域配置失败：所选的试题范围包含模板中已有的替换区域，请把起止段落选在已有区域之外。");
    EXPECT_EQ(stored_files(), files);
    request["questions"] = {{"mode", "Replace_Range"}};
    EXPECT_EQ(call("configure_template_regions", {{"request", request}})["err"]["message"],
              "模板替换区域的放置方式无效。");
    // The configured document ends at paragraph 2, yet the missing end is what gets reported, not
    // the index 3.
    request["questions"] = {{"mode", "replace_range"}, {"paragraphIndex", 3}};
    EXPECT_EQ(call("configure_template_regions", {{"request", request}})["err"]["message"],
              "请选择试题区域的结束段落。");
    // 4294967296 is 2 to the power of 32, one more than an unsigned 32-bit number can hold. The
    // err is then a bare string, not the object with code and message that the other refused
    // requests give.
    request["questions"] = {{"mode", "document_end"}, {"paragraphIndex", 4294967296}};
    EXPECT_TRUE(call("configure_template_regions", {{"request", request}})["err"].is_string());
    // Accepted at version 2, so the refused requests did not raise it, and the template now counts
    // as configured.
    EXPECT_EQ(call("set_default_template", {{"id", t["id"]}, {"baseRowVersion", 2}}), Json::parse(R"({"ok":null})"));
}

// A template whose main part is word/document2.xml, as the package's own relationship says: it is
// imported, configured and previewed like any other, its stored copy under the usual names.
TEST_F(TemplateCommands, MainPartNamedByThePackageIsFollowed) {
    std::string types = test::content_types_xml();
    // 18 is the length of /word/document.xml. The content types must name the renamed part, or the
    // package would not describe its own main part.
    types.replace(types.find("/word/document.xml"), 18, "/word/document2.xml");
    // The relationships part is renamed along with the document, as its name is derived from the
    // document's.
    const std::string package = test::zip_bytes(std::vector<test::FixtureEntry>{
        test::entry("[Content_Types].xml", types, true),
        test::entry("_rels/.rels", test::relationships_xml(test::relationship("rId1", "officeDocument", "word/document2.xml")),
                    true),
        test::entry("word/document2.xml",
                    test::document_xml("<w:p><w:r><w:t>期中考试</w:t></w:r></w:p><w:p><w:r><w:t>1. 题干</w:t></w:r></w:p>"
                                       "<w:p><w:r><w:t>A. 甲</w:t></w:r></w:p>"),
                    true),
        test::entry("word/_rels/document2.xml.rels", test::relationships_xml(""), true)});
    const Json answer = import(source("另存的模板.docx", package));
    ASSERT_TRUE(answer.contains("ok")) << answer.dump();
    const Json t = answer["ok"]["template"];
    const Json request = {{"templateId", t["id"]},
                          {"baseRowVersion", 1},
                          {"questions", {{"mode", "replace_range"}, {"paragraphIndex", 1}, {"endParagraphIndex", 2}}},
                          {"styleSamples", {{"questionParagraphIndex", 1}, {"optionParagraphIndex", 2}}}};
    const Json configured = call("configure_template_regions", {{"request", request}});
    ASSERT_TRUE(configured.contains("ok")) << configured.dump();
    EXPECT_EQ(configured["ok"]["analysisStatus"], "ready");
    const Json layout = call("get_template_layout_preview", {{"id", t["id"]}});
    ASSERT_TRUE(layout.contains("ok")) << layout.dump();
    EXPECT_EQ(layout["ok"]["blocks"][0]["kind"], "static");
    ASSERT_EQ(stored_files().size(), 1u);
    // Read after configuration, which writes a new package: there the main part and its
    // relationships have the usual names, and document2.xml is gone.
    const std::string stored = test::read_file(templates() / *stored_files().begin());
    auto reader = base::zip::ZipReader::open(base::zip::span_source(base::as_bytes(stored)));
    ASSERT_TRUE(reader);
    EXPECT_TRUE(reader->find("word/document.xml"));
    EXPECT_TRUE(reader->find("word/_rels/document.xml.rels"));
    EXPECT_FALSE(reader->find("word/document2.xml"));
}

// A diagram of shapes and text boxes, which the layout canvas does not draw, is named when the
// template is imported and when it is previewed; the side seal is drawn and not counted.
TEST_F(TemplateCommands, ShapesTheCanvasLeavesOutAreNamedAtImportAndInThePreview) {
    const std::string diagram =
        R"(<w:p><w:r><w:drawing xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" )"
        R"(xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape"><wp:anchor><a:graphic>)"
        R"(<a:graphicData><wps:wsp><wps:txbx><w:txbxContent><w:p><w:r><w:t>甲</w:t></w:r></w:p></w:txbxContent>)"
        R"(</wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></w:r></w:p>)";
    // Each diagram is one shape holding one text box, and two of them are reported as 2, so a
    // shape and its own text box count once.
    const Json answer = import(source("图示.docx", template_docx(diagram + diagram + kQuestionsBody)));
    ASSERT_TRUE(answer.contains("ok")) << answer.dump();
    EXPECT_EQ(answer["ok"]["imported"], true);
    const Json& warning = answer["ok"]["diagnostics"].at(0);
    EXPECT_EQ(warning["severity"], "warning");
    EXPECT_EQ(warning["code"], "TEMPLATE_SHAPES_NOT_ON_CANVAS");
    EXPECT_EQ(warning["message"], "模板中的 2 个图形或文本框在排版画布上不显示，导出的 Word 文件中保留");
    const Json t = answer["ok"]["template"];
    // The warning does not block the import, and the status becomes warning although the questions
    // anchor is there.
    EXPECT_EQ(t["analysisStatus"], "warning");
    const Json layout = call("get_template_layout_preview", {{"id", t["id"]}});
    ASSERT_TRUE(layout.contains("ok")) << layout.dump();
    EXPECT_EQ(layout["ok"]["undrawnShapeCount"], 2);
}

TEST_F(TemplateCommands, LayoutPreviewNeedsAConfiguredTemplateAndASoundProfile) {
    const Json plain = imported("plain.docx", "<w:p/>");
    EXPECT_EQ(call("get_template_layout_preview", {{"id", plain["id"]}})["err"]["code"],
              "TEMPLATE_REGION_NOT_CONFIGURED");
    const Json t = imported("q.docx");
    // Puts a profile straight into the stored analysis, in place of the one under styleProfile,
    // and returns the error code or the profile as shown. The style_profile member from the first
    // call stays in the row, so in the later calls both exist and styleProfile decides the result.
    auto with_profile = [&](const std::string& member, const std::string& profile) {
        db_.exec("UPDATE word_templates SET analysis_json = json_set(analysis_json, '$.styleProfile', NULL)");
        db_.exec("UPDATE word_templates SET analysis_json = json_remove(analysis_json, '$.styleProfile')");
        // json(?) stores the bound text as an object; bound alone it would become a JSON string.
        db_.exec("UPDATE word_templates SET analysis_json = json_set(analysis_json, '$." + member + "', json(?)) "
                 "WHERE id = ?",
                 profile, t["id"].get<std::string>());
        const Json answer = call("get_template_layout_preview", {{"id", t["id"]}});
        if (answer.contains("err")) return answer["err"]["code"].get<std::string>();
        const std::string shown = answer["ok"]["styleProfile"].dump();
        // Keeps a profile of over a million characters out of the failure message should the size
        // check let it through.
        return shown.size() < 200 ? shown : std::string("a large profile");
    };
    // The profile is also read under the name style_profile, and its missing range is shown as
    // null.
    EXPECT_EQ(with_profile("style_profile", R"({"schemaVersion":1,"roles":{}})"),
              R"({"roles":{},"schemaVersion":1,"sourceRange":null})");
    EXPECT_EQ(with_profile("styleProfile", R"({"schemaVersion":1,"roles":[]})"), "TEMPLATE_STYLE_PROFILE_CORRUPTED");
    // The shape is well formed, so it is the version that is refused. The record reader itself
    // accepts 2; the preview command is stricter.
    EXPECT_EQ(with_profile("styleProfile", R"({"schemaVersion":2,"roles":{}})"),
              "TEMPLATE_STYLE_PROFILE_VERSION_UNSUPPORTED");
    // Two hex digits make one byte, so 524289 bytes take 1048578 characters. A run of a is valid
    // hex of even length, which leaves the size as the reason for refusal.
    const std::string big(2 * 524289, 'a');  // one byte over 512 KiB
    EXPECT_EQ(with_profile("styleProfile", R"({"schemaVersion":1,"roles":{"a":{"sourceParagraphIndex":0,"runProperties":")" +
                                               big + R"("}}})"),
              "TEMPLATE_STYLE_PROFILE_TOO_LARGE");
}

}  // namespace
}  // namespace kevrano::api
