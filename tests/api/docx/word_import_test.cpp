// analyze_docx and begin_word_import through the dispatcher, on Word files made by the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/command_database.hpp"
#include "support/docx_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::test {
namespace {

using Json = base::codec::Json;

// Text goes in unescaped, so callers must pass well-formed XML. The fragments declare no
// namespaces either: w, a, r and m have to be bound by whatever wraps the body.
std::string paragraph(const std::string& inner) { return "<w:p>" + inner + "</w:p>"; }
// xml:space="preserve" keeps blanks at the ends of a run. The tests depend on it: "1. 计算 " is six
// characters with its last blank, which is why the formula after it is expected at offset 6.
std::string text_run(const std::string& text) { return "<w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>"; }
// The id means nothing by itself. It has to match a relationship of the part that holds the body,
// as picture_parts supplies for rId1.
std::string picture(const std::string& id) {
    return "<w:r><w:drawing><a:blip r:embed=\"" + id + "\"/></w:drawing></w:r>";
}
// An empty argument gives a formula element with nothing in it, and math_run(" ") inside gives one
// holding only a blank. Both forms serve as the empty formulas in the skip test.
std::string omml(const std::string& inner) { return "<m:oMath>" + inner + "</m:oMath>"; }
std::string math_run(const std::string& text) { return "<m:r><m:t>" + text + "</m:t></m:r>"; }
// Opens all the levels first and closes them afterwards, so 2 gives open, open, close, close. The
// result is well-formed at any depth, which leaves the depth as the sole reason to refuse it.
std::string deep_nesting(int levels) {
    std::string open, close;
    for (int i = 0; i < levels; ++i) {
        open += "<w:customXml w:element=\"x\">";
        close += "</w:customXml>";
    }
    return open + close;
}
// The tests expect this to convert to \frac{a}{b}, a value no plain run would give, so it shows
// that structure and not just text was read.
const std::string kFraction = "<m:f><m:num>" + math_run("a") + "</m:num><m:den>" + math_run("b") + "</m:den></m:f>";

// The target is relative to the folder of the part that owns the relationships, so
// media/image1.png resolves to word/media/image1.png. Both entries are needed: the first links
// rId1 to the picture, the second holds its bytes.
std::map<std::string, std::string> picture_parts() {
    return {{"word/_rels/document.xml.rels", relationships_xml(relationship("rId1", "image", "media/image1.png"))},
            {"word/media/image1.png", png(4, 3)}};
}

// GoogleTest builds a new fixture object for each test, so every test gets its own folder and
// database. The row counts below are absolute numbers and rely on that.
class WordImport : public ::testing::Test {
protected:
    // Loops that reuse one file name, such as big.docx, count on the new bytes replacing the old.
    // The full path is returned because the commands refuse a relative one.
    std::string write(const std::string& name, const std::string& bytes) {
        const auto path = files_.path() / name;
        write_file(path, bytes);
        return path.string();
    }
    // Both commands take the same request shape and answer with JSON text holding either "ok" or
    // "err". After a refusal there is no object under "ok", which is why the import tests assert
    // is_object() before reading deeper.
    Json call(const std::string& command, const std::string& path) {
        return Json::parse(db_.call(command, Json{{"request", Json{{"inputPath", path}}}}));
    }
    // For calls that must fail: if the command succeeds, there is no error object here and the
    // comparison of its code fails.
    Json error_of(const std::string& command, const std::string& path) { return call(command, path)["err"]; }

    TempDir files_;
    CommandDatabase db_;
};

// Two paragraphs are the smallest case that shows the separator: one newline between them and none
// after the last.
TEST_F(WordImport, AnalysisReportsTheVisibleText) {
    const Json analysis = call("analyze_docx", write("ab.docx", docx_bytes(paragraph(text_run("a")) +
                                                                           paragraph(text_run("b")))))["ok"];
    EXPECT_EQ(analysis["visibleText"], "a\nb");
    EXPECT_EQ(analysis["isValid"], true);
    EXPECT_EQ(analysis["packageKind"], "document");
    EXPECT_EQ(analysis["paragraphCount"], 2);
    // Comparing the whole object pins the set of keys as well as the values, so a field added to
    // the paragraph record needs a change here. Indices start at 0, hence 1 for the second
    // paragraph.
    EXPECT_EQ(analysis["paragraphs"][1], (Json{{"index", 1}, {"text", "b"}, {"formulaCount", 0}}));
    EXPECT_EQ(analysis["diagnostics"], Json::array());
}

// Each row passes one limit while staying far below the other, so neither check can stand in for
// the other.
TEST_F(WordImport, AnalysisRefusesTooMuchVisibleContent) {
    std::string many;
    for (int i = 0; i < 50001; ++i) many += "<w:p/>";
    // 10 × 1024 × 1024 = 10485760 bytes, exactly 10 MiB. The text is still expected to count as
    // over the limit, and its message says 11 MB because sizes are rounded up; the 50001 empty
    // paragraphs show as 1 MB for the same reason.
    const std::string big(10485760, 'x');
    struct Row {
        const char* reason;
        std::string body;
        std::string message;
    };
    const Row rows[] = {
        {"50,001 paragraphs", many, "文档包含 50001 个段落、约 1 MB 可见文字，超过单次导入审查上限，请拆分文档后再导入。"},
        {"10 MiB + 1 of text", paragraph(text_run(big)),
         "文档包含 1 个段落、约 11 MB 可见文字，超过单次导入审查上限，请拆分文档后再导入。"},
    };
    for (const Row& row : rows) {
        // Too much content is a finding about the file and not a failed command, so the reply
        // comes under "ok" with isValid false.
        const Json analysis = call("analyze_docx", write("big.docx", docx_bytes(row.body)))["ok"];
        EXPECT_EQ(analysis["isValid"], false) << row.reason;
        // The paragraph list must be empty, not cut at the limit, so a caller cannot take a part
        // of the document for the whole.
        EXPECT_EQ(analysis["paragraphs"], Json::array()) << row.reason;
        // A fatal assertion, because the next line reads element 0 and has to find one there.
        ASSERT_EQ(analysis["diagnostics"].size(), 1u) << row.reason;
        EXPECT_EQ(analysis["diagnostics"][0],
                  (Json{{"severity", "error"}, {"code", "DOCX_VISIBLE_CONTENT_TOO_LARGE"}, {"partName", "word/document.xml"},
                        {"message", row.message}, {"suggestedAction", nullptr}}))
            << row.reason;
    }
}

TEST_F(WordImport, AnalysisOfANonZipFileIsInvalidNotAnError) {
    const Json analysis = call("analyze_docx", write("plain.docx", "not a zip"))["ok"];
    EXPECT_EQ(analysis["isValid"], false);
    EXPECT_EQ(analysis["packageKind"], "unknown");
    // "not a zip" is 9 characters. The file size is reported even though the content could not be
    // opened, while the part count stays 0.
    EXPECT_EQ(analysis["archiveBytes"], 9);
    EXPECT_EQ(analysis["partCount"], 0);
    EXPECT_EQ(analysis["diagnostics"][0]["code"], "DOCX_ZIP_INVALID");
}

// Each path is built to pass the checks before the one it tests, so the expected code also shows
// the order: empty, relative, extension, existence, kind of file, size.
TEST_F(WordImport, SourceChecksRefuseInOrder) {
    // The folder carries the .docx extension so that it gets past the extension check and reaches
    // the one for regular files.
    std::filesystem::create_directory(files_.path() / "folder.docx");
    const std::string huge = (files_.path() / "huge.docx").string();
    write_file(huge, "");
    // 100 × 1024 × 1024 = 104857600 is the limit named in the message, and this is one byte more.
    // Resizing avoids building that much data in memory. The content is no Word package, so
    // getting the size error shows that size is judged before content.
    std::filesystem::resize_file(huge, 104857601);
    const std::string missing = (files_.path() / "missing.docx").string();
    struct Row {
        const char* reason;
        std::string path;
        std::string code;
        std::string message;  // empty: only the code is pinned
    };
    // a.docm is never created, yet the expected code is the one for the file type: the extension
    // is judged before the disk is asked. The same holds for the path without an extension.
    const Row rows[] = {
        {"spaces only", "   ", "DOCX_SOURCE_PATH_INVALID", "源文件路径不能为空。"},
        {"relative", "docs/a.docx", "DOCX_SOURCE_PATH_INVALID", "源文件必须使用完整绝对路径。"},
        {"macro document, missing", (files_.path() / "a.docm").string(), "DOCX_FILE_TYPE_UNSUPPORTED",
         "首期只支持 .docx 和 .dotx 文件。启用宏的 .docm/.dotm 文件不会处理。"},
        {"no extension", (files_.path() / "a").string(), "DOCX_FILE_TYPE_UNSUPPORTED", ""},
        {"missing", missing, "DOCX_FILE_NOT_FOUND", ""},
        {"folder", (files_.path() / "folder.docx").string(), "DOCX_SOURCE_NOT_FILE", "所选路径不是普通文件。"},
        {"one byte over", huge, "DOCX_FILE_TOO_LARGE", "Word 文件为 104857601 字节，超过 104857600 字节的安全上限。"},
    };
    // Both commands must give the same code and message for a bad path. The row's reason and the
    // command are printed together, since either one alone would not identify the failing case.
    for (const Row& row : rows) {
        for (const char* command : {"analyze_docx", "begin_word_import"}) {
            const Json error = error_of(command, row.path);
            EXPECT_EQ(error["code"], row.code) << row.reason << " / " << command;
            if (!row.message.empty()) {
                EXPECT_EQ(error["message"], row.message) << row.reason << " / " << command;
            }
        }
    }
    EXPECT_TRUE(Json::parse(db_.call("analyze_docx", Json{{"request", Json{{"inputPath", missing}, {"extra", 1}}}}))
                    .contains("err"));
}

TEST_F(WordImport, ImportRefusesTemplatesAndBrokenFormulasAndKeepsNothing) {
    // The formula is a direct child of the body, next to a paragraph and not in one. Formulas are
    // reported by paragraph index and offset, and this one has neither.
    const std::string outside = omml(math_run("x")) + paragraph(text_run("x"));
    struct Row {
        const char* reason;
        std::string name;
        std::string bytes;
        std::string code;
        std::string message;
    };
    // Problems that analyze_docx reports as data under "ok" become errors here, with the code
    // DOCX_IMPORT_ANALYSIS_REJECTED. The .dotx row has bytes that are no package at all, so its
    // code can come from the name alone. The two compound files are told apart by their entry
    // name, which selects the message. In the Equation.3 row the explicit length 5 matters: built
    // from the bare literal, the string would end at the first zero byte, after two characters.
    const Row rows[] = {
        {"template, unread", "t.dotx", "not even a package", "WORD_IMPORT_REQUIRES_DOCX",
         "题库导入只接受 .docx 文档；.dotx 模板请到模板管理中导入。"},
        {"formula outside a paragraph", "w.docx", docx_bytes(outside, picture_parts()), "DOCX_OMML_CONVERSION_FAILED",
         "XML 在第 0 字节附近无效：an OMML formula occurs outside a Word paragraph"},
        {"Equation Editor 3.0", "e3.docx",
         docx_bytes(paragraph("<w:r><w:object><o:OLEObject Type=\"Embed\" ProgID=\"Equation.3\" "
                              "r:id=\"rId5\"/></w:object></w:r>"),
                    {{"word/_rels/document.xml.rels",
                      relationships_xml(relationship("rId5", "oleObject", "embeddings/oleObject1.bin"))},
                     {"word/embeddings/oleObject1.bin",
                      compound_file(mtef::native(std::string("\x03\x01\x00\x07\x00", 5) + mtef::end()))}}),
         "DOCX_MATHTYPE_CONVERSION_FAILED",
         "Word 文档中有用 Word 旧版公式编辑器（公式编辑器 3.0）写的公式，本程序无法读取这种公式。请在 Word 中用“插入 → "
         "公式”重新输入这些公式，或用 MathType 的“转换公式”把它们转换为 MathType 公式，保存后再导入。"},
        {"cut file", "cut.docx", docx_bytes(paragraph(text_run("x"))).substr(0, 200), "DOCX_IMPORT_ANALYSIS_REJECTED",
         "Word 文档文件已损坏或不完整（可能只复制或下载了一部分），无法作为 Word 文件读取。请在 Word 中打开并另存为 .docx "
         "文件后再试。"},
        {"not a package", "n.docx", "plain", "DOCX_IMPORT_ANALYSIS_REJECTED", ""},
        {"a password-protected package", "locked.docx",
         compound_file(std::string(600, 'e'), {.entry_name = "EncryptedPackage"}), "DOCX_IMPORT_ANALYSIS_REJECTED",
         "Word 文档文件已加密或设置了密码，请在 Word 中取消密码后再试。"},
        {"a Word 97-2003 document named .docx", "old.docx",
         compound_file(std::string(600, 'w'), {.entry_name = "WordDocument"}), "DOCX_IMPORT_ANALYSIS_REJECTED",
         "Word 文档文件是 Word 97–2003 格式的旧 .doc 文件（只是扩展名为 .docx），本程序只能读取 .docx。请在 Word 或 "
         "WPS 中打开它，“另存为”.docx 格式后再导入。"},
        {"nested past the depth limit", "deep.docx",
         docx_bytes(paragraph(text_run("x")) + deep_nesting(300)), "DOCX_IMPORT_ANALYSIS_REJECTED",
         "Word 文档中的部件 word/document.xml 嵌套层数超过 256 层的安全上限（XML 本身格式正确），为保护电脑没有继续读取。"
         "请在 Word 中打开并另存为 .docx 文件后再试；若仍不行，请把层层嵌套的表格或文本框改简单些。"},
    };
    for (const Row& row : rows) {
        // Each row has a file name of its own, since the extension is part of what some rows test.
        const Json error = error_of("begin_word_import", write(row.name, row.bytes));
        EXPECT_EQ(error["code"], row.code) << row.reason;
        if (!row.message.empty()) {
            EXPECT_EQ(error["message"], row.message) << row.reason;
        }
    }
    // Counted once after the loop, so the three tables must be empty after every refusal together,
    // whichever stage a row got to.
    EXPECT_EQ(db_.value<std::int64_t>("SELECT COUNT(*) FROM resources"), 0);
    EXPECT_EQ(db_.value<std::int64_t>("SELECT COUNT(*) FROM drafts"), 0);
    EXPECT_EQ(db_.value<std::int64_t>("SELECT COUNT(*) FROM word_import_sessions"), 0);
}

// An empty formula and an external link refuse nothing: the formula is skipped with a warning
// naming its paragraph, the link's text comes in as text.
TEST_F(WordImport, ImportSkipsEmptyFormulasAndKeepsLinkText) {
    // The first paragraph places an empty formula before the real one and another after it. If a
    // skipped formula left a placeholder behind, the text would be longer and the fraction's
    // offset would shift.
    const std::string body =
        paragraph(text_run("x") + omml(math_run(" ")) + picture("rId1") + text_run("y") + omml(kFraction) + omml("")) +
        paragraph(text_run("see ") + "<w:hyperlink r:id=\"rId9\">" + text_run("link") + "</w:hyperlink>");
    auto parts = picture_parts();
    // This assignment replaces the relationships part from picture_parts as a whole, so rId1 has
    // to be listed again or the picture would lose its target.
    parts["word/_rels/document.xml.rels"] =
        relationships_xml(relationship("rId1", "image", "media/image1.png") +
                          relationship("rId9", "hyperlink", "http://x/", " TargetMode=\"External\""));
    const std::string path = write("links.docx", docx_bytes(body, parts));
    // The warning is filed under the relationships part, because that is where the address is
    // stored; the body holds just the id.
    const Json link_warning{{"severity", "warning"},
                            {"code", "DOCX_EXTERNAL_HYPERLINK"},
                            {"partName", "word/_rels/document.xml.rels"},
                            {"message", "文档中的 1 个外部链接只导入链接文字，链接地址不会保留。"},
                            {"suggestedAction", "链接文字按普通文字导入，链接地址不会保留。"}};
    // Messages count paragraphs from 1 for the reader, while the JSON counts from 0: "第 1 段" is
    // paragraphs[0].
    const Json empty_warning{{"severity", "warning"},
                             {"code", "DOCX_OMML_FORMULA_EMPTY"},
                             {"partName", "word/document.xml"},
                             {"message", "第 1 段中有一个空的 Word 公式，已跳过。"},
                             {"suggestedAction", nullptr}};

    const Json analysis = call("analyze_docx", path)["ok"];
    EXPECT_EQ(analysis["isValid"], true);
    EXPECT_EQ(analysis["paragraphs"][1]["text"], "see link");
    // Analysis alone reports the link but not the empty formulas. Those warnings appear once
    // begin_word_import converts the formulas.
    EXPECT_EQ(analysis["diagnostics"], Json::array({link_warning}));

    const Json start = call("begin_word_import", path)["ok"];
    ASSERT_TRUE(start.is_object()) << start;
    // x, y and one U+FFFC for the fraction. The stored picture adds no character to the text, and
    // neither do the two empty formulas.
    EXPECT_EQ(start["analysis"]["paragraphs"][0]["text"], "xy\uFFFC");
    EXPECT_EQ(start["analysis"]["paragraphs"][0]["formulaCount"], 1);
    EXPECT_EQ(start["analysis"]["formulaCount"], 1);
    EXPECT_EQ(start["analysis"]["visibleText"], "xy\uFFFC\nsee link");
    // The analysis warnings come first and the conversion warnings follow. Two empty formulas in
    // one paragraph give two equal entries; they are not merged.
    EXPECT_EQ(start["analysis"]["diagnostics"], Json::array({link_warning, empty_warning, empty_warning}));
    ASSERT_EQ(start["formulas"].size(), 1u);
    EXPECT_EQ(start["formulas"][0]["latex"], "\\frac{a}{b}");
    // x is at 0 and y at 1, so the fraction's placeholder is at 2.
    EXPECT_EQ(start["formulas"][0]["textCharOffset"], 2);
    EXPECT_EQ(start["images"].size(), 1u);
}

// What Word writes for a document made from a template on another computer, and for a picture
// inserted as a link: both are left out, each with a warning naming it, and the content imports.
TEST_F(WordImport, ImportLeavesOutTheAttachedTemplateAndLinkedPictures) {
    const std::string external = " TargetMode=\"External\"";
    const std::string dotm = "file:///C:\\Users\\teacher\\AppData\\Roaming\\Microsoft\\Templates\\期末试卷.dotm";
    const std::string linked = "file:///C:\\图片\\地图.png";
    // The rId1 in this part belongs to word/_rels/settings.xml.rels and has nothing to do with the
    // rId1 of the document, which is a picture. Relationship ids are unique just within one part.
    const std::string settings =
        "<w:settings xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
        "<w:zoom w:percent=\"100\"/><w:attachedTemplate r:id=\"rId1\"/></w:settings>";
    // A MathType equation wrapped as an embedded object. Its ProgID, Equation.DSMT4, is one the
    // importer converts, unlike Equation.3, which refuses the whole import.
    const std::string object = compound_file(mtef::native(mtef::equation(mtef::line(mtef::chars("x+1")))));
    // The second paragraph has both forms of a linked picture: rId7 with a link and no stored
    // copy, then a blip with the copy rId1 beside the link rId8. The text "如图" between them shows
    // that neither leaves a mark in the visible text.
    const std::string body =
        paragraph(text_run("1. 计算 ") + omml(kFraction) + text_run(" 与 ") +
                  "<w:r><w:object><o:OLEObject Type=\"Embed\" ProgID=\"Equation.DSMT4\" r:id=\"rId5\"/></w:object></w:r>") +
        paragraph("<w:r><w:drawing><a:blip r:link=\"rId7\"/></w:drawing></w:r>" + text_run("如图") +
                  "<w:r><w:drawing><a:blip r:embed=\"rId1\" r:link=\"rId8\"/></w:drawing></w:r>");
    auto parts = picture_parts();
    parts["word/_rels/document.xml.rels"] = relationships_xml(
        relationship("rId1", "image", "media/image1.png") + relationship("rId5", "oleObject", "embeddings/oleObject1.bin") +
        relationship("rId7", "image", linked, external) + relationship("rId8", "image", "file:///C:/p/b.png", external));
    parts["word/embeddings/oleObject1.bin"] = object;
    parts["word/settings.xml"] = settings;
    parts["word/_rels/settings.xml.rels"] =
        relationships_xml(relationship("rId1", "attachedTemplate", dotm, external));
    const std::string path = write("made-from-template.docx", docx_bytes(body, parts));

    const Json start = call("begin_word_import", path)["ok"];
    // The message after << is evaluated only when the assertion fails, so the second call runs
    // just then, to print the full reply with its error.
    ASSERT_TRUE(start.is_object()) << call("begin_word_import", path);
    EXPECT_EQ(start["analysis"]["visibleText"], "1. 计算 \uFFFC 与 \uFFFC\n如图");
    ASSERT_EQ(start["formulas"].size(), 2u);
    EXPECT_EQ(start["formulas"][0]["latex"], "\\frac{a}{b}");
    EXPECT_EQ(start["formulas"][1]["latex"], "x+1");
    ASSERT_EQ(start["images"].size(), 1u) << "the stored copy beside a link comes in, the bare link does not";
    std::vector<std::string> left_out;
    // Every diagnostic must be a warning, whatever its code; the messages are collected for one
    // code alone, so another kind of warning would not upset the list below.
    for (const Json& d : start["analysis"]["diagnostics"]) {
        EXPECT_EQ(d["severity"], "warning") << d;
        if (d["code"] == "DOCX_EXTERNAL_TARGET_LEFT_OUT") left_out.push_back(d["message"]);
    }
    // The order is fixed too: the links of the document part in the order of its relationships,
    // then the template from the settings part. rId8 is named although its stored copy was
    // imported, since the link itself is still dropped.
    EXPECT_EQ(left_out, (std::vector<std::string>{
                            "链接的图片“" + linked + "”不会导入，文档的其余内容照常导入。",
                            "链接的图片“file:///C:/p/b.png”不会导入，文档的其余内容照常导入。",
                            "附加模板“" + dotm + "”不会导入，文档的其余内容照常导入。",
                        }));
}

TEST_F(WordImport, ImportCreatesTheDraftSessionAndImageRows) {
    // The paragraphs are numbered through the table: 0 is the first line, 1 the cell with "A", 2
    // the empty cell and 3 the last picture. Both pictures use rId1, so one image is placed twice.
    const std::string body = paragraph(text_run("1. 计算 ") + omml(kFraction) + picture("rId1")) +
                             "<w:tbl><w:tr><w:tc>" + paragraph(text_run("A")) + "</w:tc><w:tc><w:p/></w:tc></w:tr></w:tbl>" +
                             paragraph(picture("rId1"));
    const std::string path = write("题目.docx", docx_bytes(body, picture_parts()));
    const Json start = call("begin_word_import", path)["ok"];
    ASSERT_TRUE(start.is_object()) << start;

    EXPECT_EQ(start["analysis"]["paragraphs"][0]["text"], "1. 计算 \uFFFC");
    ASSERT_EQ(start["formulas"].size(), 1u);
    const Json& formula = start["formulas"][0];
    EXPECT_EQ(formula["latex"], "\\frac{a}{b}");
    EXPECT_EQ(formula["sourceKind"], "word_omml");
    EXPECT_EQ(formula["textCharOffset"], 6);
    EXPECT_EQ(formula["productVersion"], 0);
    EXPECT_EQ(formula["nodeId"].get<std::string>().size(), 36u);

    ASSERT_EQ(start["images"].size(), 2u);
    // Each placement has a node of its own, but both point to one stored resource. This is why
    // resources has one row here while draft_resource_refs has two below.
    EXPECT_NE(start["images"][0]["nodeId"], start["images"][1]["nodeId"]);
    EXPECT_EQ(start["images"][0]["resourceId"], start["images"][1]["resourceId"]);
    EXPECT_EQ(start["images"][0]["mimeType"], "image/png");
    EXPECT_EQ(start["images"][0]["widthPx"], 4);
    EXPECT_EQ(db_.value<std::int64_t>("SELECT COUNT(*) FROM resources"), 1);

    ASSERT_EQ(start["tables"].size(), 1u);
    // The cell refers to its text by index in the document-wide paragraph list instead of holding
    // a copy. Row 0, cell 0 contains the paragraph "A", which is number 1.
    EXPECT_EQ(start["tables"][0]["rows"][0][0]["paragraphIndices"], Json::array({1}));

    const Json& draft = start["draft"];
    const Json& payload = draft["payload"];
    EXPECT_EQ(payload["sourceFileName"], "题目.docx");
    EXPECT_EQ(payload["parserVersion"], "w1-ooxml-images-formulas-tables-7");
    EXPECT_EQ(payload["sourceItemCount"], nullptr);
    EXPECT_EQ(payload["items"], Json::array());
    // The draft's creation time serves as the reference for all the time checks that follow: the
    // import must use one clock reading for the draft, the session and the references.
    const std::int64_t now = draft["createdAt"];
    EXPECT_EQ(draft["autosavedAt"], now);
    EXPECT_EQ(draft["updatedAt"], now);

    // ?1 appears three times but is bound once, so the row is counted only if all three columns
    // equal the same time.
    EXPECT_EQ(db_.value<std::int64_t>(
                  "SELECT COUNT(*) FROM drafts WHERE created_at_ms = ?1 AND updated_at_ms = ?1 AND autosaved_at_ms = ?1",
                  now),
              1);
    // All conditions sit in the WHERE clause, so one wrong column turns the count into 0. The hash
    // has to be 32 raw bytes, the size of a SHA-256 digest, and not its hex text. diagnostics_json
    // is '[]' because this document causes no warning.
    EXPECT_EQ(db_.value<std::int64_t>(
                  "SELECT COUNT(*) FROM word_import_sessions WHERE typeof(source_sha256) = 'blob' AND "
                  "length(source_sha256) = 32 AND status = 'reviewing' AND created_at_ms = ?1 AND updated_at_ms = ?1 "
                  "AND source_byte_size = ?2 AND diagnostics_json = '[]' AND id = ?3",
                  now, payload["sourceFileSize"].get<std::int64_t>(), payload["importSessionId"].get<std::string>()),
              1);
    // One reference for each placed picture, so the image used twice gives two rows.
    EXPECT_EQ(db_.value<std::int64_t>("SELECT COUNT(*) FROM draft_resource_refs WHERE created_at_ms = ?", now), 2);
    EXPECT_EQ(db_.value<std::int64_t>("SELECT COUNT(*) FROM operation_logs"), 0);

    // The page reads the same draft back and saves it as it stands.
    EXPECT_EQ(Json::parse(db_.call("get_word_import_draft"))["ok"], draft);
    // The payload goes back unchanged, which shows that what the import produces also passes the
    // checks made on saving.
    const Json saved = Json::parse(db_.call("save_word_import_draft", Json{{"payload", payload}}));
    EXPECT_TRUE(saved.contains("ok")) << saved;

    // A second import is refused before any image is stored.
    const std::string other = write("other.docx", docx_bytes(paragraph(picture("rId1")),
                                                             {{"word/_rels/document.xml.rels",
                                                               relationships_xml(relationship("rId1", "image", "media/image1.png"))},
                                                              {"word/media/image1.png", png(5, 5)}}));
    EXPECT_EQ(error_of("begin_word_import", other),
              (Json{{"code", "WORD_IMPORT_DRAFT_EXISTS"},
                    {"message", "已有一份未完成的 Word 导入草稿，请先恢复或放弃旧草稿。"}}));
    EXPECT_EQ(db_.value<std::int64_t>("SELECT COUNT(*) FROM resources"), 1);
}

// A picture the bank cannot store leaves only itself out: a mark stands where it stood, a warning
// names it, every formula and the PNG after it keep their places.
TEST_F(WordImport, ImportLeavesOutPicturesTheBankCannotStore) {
    // 4 + 36 = 40 bytes come before " EMF", which puts the mark at offset 40, where an EMF header
    // has it. The explicit length 4 keeps the zero bytes that would otherwise end the string.
    const std::string emf = std::string("\x01\x00\x00\x00", 4) + std::string(36, '\0') + " EMF" + std::string(40, '\0');
    const std::string wmf = std::string("\xD7\xCD\xC6\x9A", 4) + std::string(40, '\0');
    const std::string gif = "GIF89a" + std::string(20, '\0');
    // The length 4 includes the zero byte after the asterisk; without it the string would be one
    // byte short.
    const std::string tiff = std::string("II*\0", 4) + std::string(20, '\0');
    const auto rel = [](const char* id, const char* target) { return relationship(id, "image", target); };
    const std::map<std::string, std::string> parts{
        {"word/_rels/document.xml.rels",
         relationships_xml(rel("rId1", "media/image1.emf") + rel("rId2", "media/image2.wmf") +
                           rel("rId3", "media/image3.gif") + rel("rId4", "media/image4.tiff") +
                           rel("rId5", "media/image5.png"))},
        {"word/media/image1.emf", emf}, {"word/media/image2.wmf", wmf}, {"word/media/image3.gif", gif},
        {"word/media/image4.tiff", tiff}, {"word/media/image5.png", png(4, 3)}};
    // The pictures stand after a formula, alone, before text and between formulas. A mark of the
    // wrong length or in the wrong place would then move the offset of some later formula.
    const std::string body = paragraph(text_run("1. 计算 ") + omml(kFraction) + picture("rId1") + omml(math_run("x"))) +
                             paragraph(picture("rId2")) +
                             paragraph(text_run("2. 如图") + omml(math_run("y")) + picture("rId3") + text_run("后")) +
                             paragraph(picture("rId4") + omml(math_run("z")) + picture("rId5") + omml(math_run("w")));
    const Json start = call("begin_word_import", write("图片.docx", docx_bytes(body, parts)))["ok"];
    ASSERT_TRUE(start.is_object()) << start;

    const Json& paragraphs = start["analysis"]["paragraphs"];
    // The mark stands between the two placeholders, exactly where the picture was, so the second
    // formula moves back by the length of the mark.
    EXPECT_EQ(paragraphs[0]["text"], "1. 计算 \uFFFC[图片未导入：image1.emf（EMF 格式）]\uFFFC");
    EXPECT_EQ(paragraphs[1]["text"], "[图片未导入：image2.wmf（WMF 格式）]");
    EXPECT_EQ(paragraphs[2]["text"], "2. 如图\uFFFC[图片未导入：image3.gif（GIF 格式）]后");
    EXPECT_EQ(paragraphs[3]["text"], "[图片未导入：image4.tiff（TIFF 格式）]\uFFFC\uFFFC");

    // Every formula still names its own U+FFFC, the stored picture stands after the mark.
    ASSERT_EQ(start["formulas"].size(), 5u);
    // Offsets count characters, but the JSON string is UTF-8, so indexing it directly would be
    // wrong: in "1. 计算 " followed by U+FFFC the placeholder is character 6 but starts at byte 10.
    const auto character_at = [&](const Json& place) {
        const std::string text = paragraphs[place["paragraphIndex"].get<std::size_t>()]["text"];
        std::u32string wide;
        for (std::size_t at = 0; at < text.size();) {
            const auto lead = static_cast<unsigned char>(text[at]);
            // The first byte gives the length of the sequence: below 0x80 one byte, below 0xE0
            // two, below 0xF0 three, otherwise four. The Chinese characters here take three.
            const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            // Other non-ASCII characters all become 0xFFFF, as the check needs only to tell the
            // placeholder from the rest.
            wide.push_back(lead < 0x80 ? lead : 0xFFFF);
            if (text.substr(at, length) == "\uFFFC") wide.back() = 0xFFFC;
            at += length;
        }
        const std::size_t offset = place["textCharOffset"];
        // An offset past the end gives 0, which makes the expectation fail instead of reading
        // outside the string.
        return offset < wide.size() ? wide[offset] : char32_t{0};
    };
    for (const Json& formula : start["formulas"]) EXPECT_EQ(character_at(formula), 0xFFFCu) << formula;
    EXPECT_EQ(start["formulas"][0]["latex"], "\\frac{a}{b}");
    ASSERT_EQ(start["images"].size(), 1u);
    EXPECT_EQ(start["images"][0]["paragraphIndex"], 3);
    // In paragraph 3 the mark fills 0 to 27 and the formula z is at 28, so the picture's place is
    // 29. The picture takes no character, so the formula w has offset 29 as well.
    EXPECT_EQ(start["images"][0]["textCharOffset"], 29) << "the mark's 28 characters and the formula before it";
    EXPECT_EQ(db_.value<std::int64_t>("SELECT COUNT(*) FROM resources"), 1) << "the store keeps PNG and JPEG only";

    std::vector<std::string> warnings;
    for (const Json& d : start["analysis"]["diagnostics"])
        if (d["code"] == "DOCX_PICTURE_LEFT_OUT") warnings.push_back(d["partName"].get<std::string>());
    // Listed in document order, each under the picture's own part and not under word/document.xml,
    // so that the file in question can be found.
    EXPECT_EQ(warnings, (std::vector<std::string>{"word/media/image1.emf", "word/media/image2.wmf",
                                                  "word/media/image3.gif", "word/media/image4.tiff"}));
    // The quoted paragraph text shows formulas as [公式] and omits the picture's own mark, which the
    // message gives separately at its end.
    EXPECT_EQ(start["analysis"]["diagnostics"][0]["message"],
              "第 1 段（“1. 计算 [公式][公式]”）中的图片 word/media/image1.emf（EMF 格式）没有导入：题库只能保存 PNG "
              "和 JPEG 图片。文档的其余内容照常导入，该处显示为“[图片未导入：image1.emf（EMF 格式）]”。");
    EXPECT_TRUE(start["analysis"]["diagnostics"][1]["message"].get<std::string>().starts_with(
        "第 2 段（在“1. 计算 [公式][公式]”之后）中的图片 word/media/image2.wmf（WMF 格式）"))
        << "a picture alone in its paragraph is placed by the text before it";
}

TEST_F(WordImport, ImportNamesDamagedAndUnknownPictures) {
    const auto rel = [](const char* id, const char* target) { return relationship(id, "image", target); };
    // Three different failures: a PNG signature with no valid data behind it, bytes of no known
    // format, and a PNG of 20001 × 1. The last has few pixels in total, so it is its width that
    // makes it too large.
    const std::map<std::string, std::string> parts{
        {"word/_rels/document.xml.rels",
         relationships_xml(rel("rId1", "media/broken.png") + rel("rId2", "media/noise.bin") +
                           rel("rId3", "media/huge.png"))},
        {"word/media/broken.png", kPngSignature + "cut short"},
        {"word/media/noise.bin", "not a picture"},
        {"word/media/huge.png", png(20001, 1)}};
    const std::string body = paragraph(text_run("1. ") + picture("rId1") + picture("rId2") + picture("rId3"));
    const Json start = call("begin_word_import", write("坏图.docx", docx_bytes(body, parts)))["ok"];
    ASSERT_TRUE(start.is_object()) << start;
    // Each mark gives its own reason, and the three follow one another in document order without
    // separators.
    EXPECT_EQ(start["analysis"]["paragraphs"][0]["text"],
              "1. [图片未导入：broken.png（PNG 文件已损坏）][图片未导入：noise.bin（无法识别的格式）]"
              "[图片未导入：huge.png（图片过大）]");
    // With no usable picture at all the import still succeeds, and the list is an empty array, not
    // null.
    EXPECT_EQ(start["images"], Json::array());
}

// Word stores a text box twice, as a drawing and as its VML fallback: counted once. The body's own
// formula comes in; the warning says what stayed behind.
TEST_F(WordImport, ImportNamesWhatTextBoxesHold) {
    // Two formulas in one box. Since the box goes into both branches below, counting every
    // occurrence would give 4 where the message must say 2.
    const std::string box = "<w:txbxContent>" + paragraph(omml(math_run("x")) + text_run("说明")) +
                            paragraph(omml(kFraction)) + "</w:txbxContent>";
    // The mc and wps prefixes are declared on the element itself, so this run brings its own
    // bindings for them.
    const std::string alternate =
        "<w:r><mc:AlternateContent xmlns:mc='http://schemas.openxmlformats.org/markup-compatibility/2006' "
        "xmlns:wps='http://schemas.microsoft.com/office/word/2010/wordprocessingShape'><mc:Choice Requires='wps'>"
        "<w:drawing><wps:wsp><wps:txbx>" + box + "</wps:txbx></wps:wsp></w:drawing></mc:Choice><mc:Fallback><w:pict>"
        "<v:shape><v:textbox>" + box + "</v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent></w:r>";
    const std::string vml_text = "<w:r><w:pict><v:shape><v:textbox><w:txbxContent>" + paragraph(text_run("旁注")) +
                                 "</w:txbxContent></v:textbox></v:shape></w:pict></w:r>";
    // A box with nothing but a blank loses nothing when it is left out, so no warning is expected
    // for it.
    const std::string empty_box = "<w:r><w:pict><v:shape><v:textbox><w:txbxContent>" + paragraph(text_run(" ")) +
                                  "</w:txbxContent></v:textbox></v:shape></w:pict></w:r>";
    struct Row {
        const char* why;
        std::string body;
        // No value means that the diagnostics must be empty, not that they go unchecked.
        std::optional<std::string> message;
    };
    const Row rows[] = {
        {"formulas and text in a drawing with its fallback",
         paragraph(text_run("1. 见图") + alternate) + paragraph(omml(math_run("y"))),
         "文本框中的 2 个公式和文字未导入：导入只读取正文段落和表格。"},
        {"text alone in a VML box", paragraph(text_run("1. 见图") + vml_text) + paragraph(omml(math_run("y"))),
         "文本框中的文字未导入：导入只读取正文段落和表格。"},
        {"a box holding only white space", paragraph(text_run("1. 见图") + empty_box) + paragraph(omml(math_run("y"))),
         std::nullopt},
    };
    for (const Row& row : rows) {
        const Json start = call("begin_word_import", write("文本框.docx", docx_bytes(row.body)))["ok"];
        ASSERT_TRUE(start.is_object()) << row.why << start;
        // Only the body's y may arrive. The box formulas must not be imported, and the text check
        // below makes sure that the words of the box do not end up in the paragraph it is anchored
        // to.
        ASSERT_EQ(start["formulas"].size(), 1u) << row.why;
        EXPECT_EQ(start["formulas"][0]["latex"], "y") << row.why;
        EXPECT_EQ(start["analysis"]["paragraphs"][0]["text"], "1. 见图") << row.why;
        // The whole list is compared, so a second warning for the fallback copy would fail the
        // test as well.
        Json expected = Json::array();
        if (row.message)
            expected.push_back(Json{{"severity", "warning"},
                                    {"code", "DOCX_TEXT_BOX_LEFT_OUT"},
                                    {"partName", "word/document.xml"},
                                    {"message", *row.message},
                                    {"suggestedAction",
                                     "如需导入，请在 Word 中把文本框里的内容剪切到正文中，保存后重新导入。"}});
        EXPECT_EQ(start["analysis"]["diagnostics"], expected) << row.why;
        // An unfinished draft blocks the next import with WORD_IMPORT_DRAFT_EXISTS, so each row
        // has to delete its own before the following one can run.
        EXPECT_TRUE(Json::parse(db_.call("delete_word_import_draft")).contains("ok")) << row.why;
    }
}

// Some writers name the main part otherwise; the package's own relationship says where it is.
std::string package_with_main_part(const std::string& part, const std::string& body,
                                   const std::map<std::string, std::string>& extra = {}) {
    std::string types = content_types_xml();
    // "/word/document.xml" is 18 characters long, and exactly that name is swapped for the new
    // one. The default content types must contain it: if find fails, replace throws
    // std::out_of_range.
    types.replace(types.find("/word/document.xml"), 18, "/" + part);
    // The content types, the root relationship and the entry itself must all use the same part
    // name. Its target is relative to the package root, so the part is given there without a
    // leading slash.
    std::vector<FixtureEntry> entries{
        entry("[Content_Types].xml", types, true),
        entry("_rels/.rels", relationships_xml(relationship("rId1", "officeDocument", part)), true),
        entry(part, document_xml(body), true)};
    // Extra parts are added under the names given. A body with pictures needs its relationships
    // here under a name that matches the main part, such as word/_rels/document2.xml.rels for
    // word/document2.xml.
    for (const auto& [name, data] : extra) entries.push_back(entry(name, data, true));
    return zip_bytes(entries);
}

TEST_F(WordImport, TheMainPartIsWhereThePackageSaysItIs) {
    const std::string body = paragraph(text_run("1. 计算 ") + omml(kFraction) + picture("rId1"));
    const std::string moved = package_with_main_part(
        "word/document2.xml", body,
        {{"word/_rels/document2.xml.rels", relationships_xml(relationship("rId1", "image", "media/image1.png"))},
         {"word/media/image1.png", png(4, 3)}});
    const Json start = call("begin_word_import", write("另存.docx", moved))["ok"];
    ASSERT_TRUE(start.is_object()) << start;
    EXPECT_EQ(start["analysis"]["paragraphs"][0]["text"], "1. 计算 \uFFFC");
    EXPECT_EQ(start["formulas"][0]["latex"], "\\frac{a}{b}");
    EXPECT_EQ(start["images"].size(), 1u) << "the picture's relationship moved along with its part";
    // A main part under another name inside word/ is fully supported, so it must not cause even a
    // warning.
    EXPECT_EQ(start["analysis"]["diagnostics"], Json::array());

    // Outside word/ the part cannot be moved under its relationships: refused, and not as damaged.
    const Json elsewhere = call("analyze_docx", write("别处.docx", package_with_main_part("doc/main.xml", body)))["ok"];
    EXPECT_EQ(elsewhere["isValid"], false);
    EXPECT_EQ(elsewhere["diagnostics"][0]["code"], "DOCX_MAIN_PART_ELSEWHERE");
    EXPECT_EQ(elsewhere["diagnostics"][0]["message"],
              "Word 文档的正文存放在 doc/main.xml（由文件自身的关系记录指定），不在 word 文件夹中或与另一个 "
              "word/document.xml 并存，本程序无法按它读取。请在 Word 中打开并另存为 .docx 文件后再试。");
}

}  // namespace
}  // namespace kevrano::test
