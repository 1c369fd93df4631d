#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "api/question_bank_export/format_path.hpp"
#include "api/question_bank_export/word.hpp"
#include "api/question_bank_export/xlsx.hpp"
#include "base/codec/json_text.hpp"
#include "base/zip/zip_reader.hpp"
#include "api/question_bank_export/bank_fixture.hpp"

namespace kevrano::api {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(BankExportFormatAndPath, ChecksInOrder) {
    TempDir dir;
    test::write_file(dir.path() / "a.txt", "x");
    test::write_file(dir.path() / "taken.docx", "x");
    fs::create_directory(dir.path() / "folder.xlsx");
    fs::create_symlink(dir.path() / "gone", dir.path() / "dangling.docx");
    fs::create_directory(dir.path() / "real");
    fs::create_symlink(dir.path() / "real", dir.path() / "via");
    const std::string d = dir.path().string();
    EXPECT_EQ(parse_bank_export_format(" XLSX "), QuestionBankFormat::Excel);
    EXPECT_EQ(parse_bank_export_format("docx"), QuestionBankFormat::Word);
    for (const char* bad : {"xls", "doc", "", "docx."})
        EXPECT_EQ(parse_bank_export_format(bad).error().message, "题库只支持导出为 Word（.docx）或 Excel（.xlsx）文件。")
            << bad;

    struct Case {
        std::string path;
        QuestionBankFormat format;
        std::string code;  // empty: accepted
        std::string message;
    };
    const Case cases[] = {
        {"  " + d + "/题库.DOCX ", QuestionBankFormat::Word, "", ""},
        {d + "/题库.xlsx", QuestionBankFormat::Word, "VALIDATION_ERROR", "所选导出文件必须以 .docx 结尾。"},
        {d + "/.docx", QuestionBankFormat::Word, "VALIDATION_ERROR", "所选导出文件必须以 .docx 结尾。"},
        {d + "/题库.docx.", QuestionBankFormat::Word, "VALIDATION_ERROR", "所选导出文件必须以 .docx 结尾。"},
        {"/", QuestionBankFormat::Excel, "VALIDATION_ERROR", "所选导出文件必须以 .xlsx 结尾。"},
        {"导出/题库.docx", QuestionBankFormat::Word, "VALIDATION_ERROR", "导出文件必须使用非空的绝对路径。"},
        {"   ", QuestionBankFormat::Word, "VALIDATION_ERROR", "导出文件必须使用非空的绝对路径。"},
        {d + "/a.txt/题库.docx", QuestionBankFormat::Word, "QUESTION_BANK_EXPORT_DIRECTORY_UNSAFE",
         "所选导出位置不是安全的真实目录。"},
        {d + "/missing/题库.docx", QuestionBankFormat::Word, "QUESTION_BANK_EXPORT_DIRECTORY_UNAVAILABLE", ""},
        {d + "/taken.docx", QuestionBankFormat::Word, "QUESTION_BANK_EXPORT_OUTPUT_EXISTS",
         "导出目标已经存在。为避免误覆盖，请换一个文件名。"},
        {d + "/folder.xlsx", QuestionBankFormat::Excel, "QUESTION_BANK_EXPORT_OUTPUT_EXISTS", ""},
        {d + "/dangling.docx", QuestionBankFormat::Word, "QUESTION_BANK_EXPORT_OUTPUT_EXISTS", ""},
    };
    for (const Case& c : cases) {
        auto result = validate_bank_export_path(c.path, c.format);
        if (c.code.empty()) {
            ASSERT_TRUE(result) << c.path << ": " << result.error().message;
            EXPECT_EQ(result->filename().string(), "题库.DOCX");
            continue;
        }
        ASSERT_FALSE(result) << c.path;
        EXPECT_EQ(result.error().code, c.code) << c.path;
        if (!c.message.empty()) {
            EXPECT_EQ(result.error().message, c.message) << c.path;
        }
    }
    // A folder reached through a link is resolved to the real one.
    EXPECT_EQ(validate_bank_export_path(d + "/via/x.xlsx", QuestionBankFormat::Excel).value(),
              fs::canonical(dir.path() / "real") / "x.xlsx");
}

TEST(BankXlsxCells, CleanCutEscapeLabelsAndTimes) {
    auto repeat = [](std::string_view piece, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += piece;
        return out;
    };
    auto units = [](const std::string& text) {
        std::size_t n = 0;
        for (std::size_t i = 0; i < text.size();) {
            const auto lead = static_cast<unsigned char>(text[i]);
            const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            n += length == 4 ? 2 : 1;
            i += length;
        }
        return n;
    };
    const std::string marker = "…（内容已截断）";
    const std::string long_bmp = xlsx_cell_text(repeat("字", 40000));
    EXPECT_EQ(units(long_bmp), 32767u);
    EXPECT_TRUE(long_bmp.ends_with(marker));
    EXPECT_EQ(xlsx_cell_text(repeat("a", 32767)), repeat("a", 32767));
    // Supplementary characters count two units each and a pair is never split.
    const std::string long_astral = xlsx_cell_text(repeat("𠀀", 20000));
    EXPECT_LE(units(long_astral), 32767u);
    EXPECT_EQ(long_astral, repeat("𠀀", 16379) + marker);
    EXPECT_EQ(xlsx_cell_text(std::string("a\x01\tb\nc\rd\xEF\xBF\xBF") + "e"), "a\tb\nc\rde");

    std::string row;
    write_xlsx_cell(row, 27, 3, "<a & \"b\" 'c'>", 2);
    EXPECT_EQ(row, "<c r=\"AA3\" t=\"inlineStr\" s=\"2\"><is><t xml:space=\"preserve\">&lt;a &amp; &quot;b&quot; "
                   "&apos;c&apos;&gt;</t></is></c>");
    EXPECT_EQ(xlsx_option_label(0), "A");
    EXPECT_EQ(xlsx_option_label(25), "Z");
    EXPECT_EQ(xlsx_option_label(26), "27");
    EXPECT_EQ(format_bank_timestamp(0), "1970-01-01 00:00:00 UTC");
    EXPECT_EQ(format_bank_timestamp(1'700'000'000'000), "2023-11-14 22:13:20 UTC");
    EXPECT_EQ(format_bank_timestamp(-1), "1969-12-31 23:59:59 UTC");
    EXPECT_EQ(format_bank_timestamp(951'782'400'000), "2000-02-29 00:00:00 UTC");
}

TEST(BankXlsxCells, FormulasAndPicturesStandWhereTheyAre) {
    const std::string formula = R"(<span class="math-node" data-latex="x^2" title="x^2">x^2</span>)";
    const std::string picture = R"(<img alt="p.png" width="20" height="10" data-resource-id="0190f0a0-0000-7000-8000-000000000001">)";
    struct Case {
        const char* why;
        std::string html;
        std::string plain;
        std::string expected;
    };
    const Case cases[] = {
        {"plain content keeps its plain text", "<p>a  <b>b</b></p>", " a  b\n", "a  b"},
        {"formula in place", "<p>已知 " + formula + "，则</p>", "已知 ，则", "已知 $x^2$，则"},
        {"formula alone", "<p>" + formula + "</p>", "", "$x^2$"},
        // The Excel import's tests (ui/tests/importReviewItems.test.ts) read these texts back.
        {"a dollar beside a formula escaped", "<p>单价 $5，" + formula + "</p>", "单价 $5，", "单价 \\$5，$x^2$"},
        {"a dollar of plain content as typed", "<p>单价 $5</p>", "单价 $5", "单价 $5"},
        {"picture in place", "<p>如图" + picture + "所示</p>", "如图所示", "如图[图片]所示"},
        {"capital IMG", "<P><IMG data-resource-id=\"0190f0a0-0000-7000-8000-000000000002\"></P>", "", "[图片]"},
        {"paragraphs and breaks as the editor joins them", "<p>" + formula + "<br>b</p><p>c</p>", "b\n\nc",
         "$x^2$\nb\n\nc"},
        {"table cells in reading order", "<table><tr><td><p>1</p></td><td><p>" + formula + "</p></td></tr></table>",
         "1\n\n", "1\n\n$x^2$"},
    };
    for (const auto& c : cases) {
        RichContentApi content;
        content.html = c.html;
        content.plain_text = c.plain;
        EXPECT_EQ(xlsx_content_text(content), c.expected) << c.why;
    }
}

TEST(BankExport, ExcelWorkbookHoldsTheBankInOrder) {
    Bank bank;
    const std::string later = bank.subject("物理", 2), first = bank.subject("数学", 1);
    const std::string c2 = bank.chapter(later, "力学"), c1 = bank.chapter(first, "函数");
    const std::string q_late = bank.question(later, c2, "<p>p2</p>", "p2", 5);
    const std::string q_first = bank.question(first, c1, "<p>p1</p>", "  p1 < & ", 9);
    bank.question(first, c1, "<p>gone</p>", "gone", 1, 100);
    bank.option(q_first, 0, "x");
    bank.option(q_first, 1, " y ");
    bank.option(q_first, 2, "z");
    bank.tag(q_first, "b");
    bank.tag(q_first, "a");
    TempDir out;
    const fs::path target = out.path() / "题库.xlsx";
    const std::string answer = bank.export_bank(" XLSX ", target);
    ASSERT_TRUE(answer.starts_with("{\"ok\":{\"format\":\"xlsx\",\"outputPath\":\"" + target.string() +
                                   "\",\"outputFilename\":\"题库.xlsx\",\"outputBytes\":" +
                                   std::to_string(fs::file_size(target)) + ",\"questionCount\":2}"))
        << answer;
    EXPECT_EQ(folder_names(out.path()), std::vector<std::string>{"题库.xlsx"});

    const std::vector<std::string> expected_names = {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                                                     "xl/_rels/workbook.xml.rels", "xl/styles.xml", "docProps/core.xml",
                                                     "docProps/app.xml", "xl/worksheets/sheet1.xml"};
    EXPECT_EQ(entries_of(target), expected_names);
    const std::size_t sizes[] = {918, 587, 322, 424, 1143, 382, 196};
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(entry_text(target, expected_names[i]), xlsx_fixed_parts()[i].text);
        EXPECT_EQ(xlsx_fixed_parts()[i].text.size(), sizes[i]) << expected_names[i];
    }
    const std::string sheet = entry_text(target, "xl/worksheets/sheet1.xml");
    EXPECT_NE(sheet.find("<dimension ref=\"A1:M3\"/>"), std::string::npos);
    EXPECT_NE(sheet.find("<autoFilter ref=\"A1:M3\"/>"), std::string::npos);
    EXPECT_TRUE(sheet.ends_with("footer=\"0.2\"/></worksheet>"));
    // Subject sort order first: 数学 before 物理; the recycled question is left out.
    const std::size_t row2 = sheet.find("<row r=\"2\">"), row3 = sheet.find("<row r=\"3\">");
    ASSERT_NE(row3, std::string::npos);
    EXPECT_EQ(sheet.find("<row r=\"4\">"), std::string::npos);
    const std::string second = sheet.substr(row2, row3 - row2);
    for (const std::string& cell :
         {std::string("<c r=\"B2\" t=\"inlineStr\" s=\"2\"><is><t xml:space=\"preserve\">单选题</t>"),
          std::string(">数学<"), std::string(">p1 &lt; &amp;<"), std::string(">A. x\nB. y\nC. z<"),
          std::string(">a、b<"), std::string("<c r=\"J2\" t=\"inlineStr\" s=\"2\"><is><t xml:space=\"preserve\"></t>"),
          std::string(">1970-01-01 00:00:00 UTC<"), std::string(">" + q_first + "<")})
        EXPECT_NE(second.find(cell), std::string::npos) << cell << "\n" << second;
    EXPECT_NE(sheet.find(">" + q_late + "<", row3), std::string::npos);
}

TEST(BankExport, RefusalsLeaveNothingBehind) {
    Bank bank;
    TempDir out;
    const std::string s = bank.subject("数学", 1), c = bank.chapter(s, "函数");
    bank.question(s, c, "<p>gone</p>", "gone", 1, 100);
    EXPECT_EQ(bank.export_bank("xlsx", out.path() / "a.xlsx"),
              R"({"err":{"code":"VALIDATION_ERROR","message":"当前题库没有可导出的题目；回收站中的题目不会导出。"}})");
    EXPECT_EQ(bank.export_bank("csv", out.path() / "a.xlsx"),
              R"({"err":{"code":"VALIDATION_ERROR","message":"题库只支持导出为 Word（.docx）或 Excel（.xlsx）文件。"}})");
    EXPECT_TRUE(folder_names(out.path()).empty());
    bank.question(s, c, "<p><img src=\"x.png\" data-resource-id=\"01890000-0000-7000-8000-000000000001\"></p>",
                  "img", 2);
    // The Word form needs the image's row; the Excel form does not look at images.
    EXPECT_EQ(bank.export_bank("docx", out.path() / "a.docx"),
              R"({"err":{"code":"RESOURCE_NOT_FOUND","message":"试卷引用的图片资源已经不存在。"}})");
    EXPECT_TRUE(folder_names(out.path()).empty());
    EXPECT_TRUE(bank.export_bank("xlsx", out.path() / "a.xlsx").starts_with("{\"ok\""));
}

// Fails the chosen call of the file steps the workbook writer takes; `appear` puts a file at
// the target just before the move instead.
class WorkbookFileFaults final : public platform::FileOps {
public:
    std::string fail;  // "create", "sync", "open", "move", "appear"
    bool entry_exists(const fs::path& path) override {
        if (fail == "appear" && path.extension() == ".xlsx") test::write_file(path, "someone else's");
        return real().entry_exists(path);
    }
    std::error_code hard_link(const fs::path& a, const fs::path& b) override { return real().hard_link(a, b); }
    std::error_code copy_file(const fs::path& a, const fs::path& b) override { return real().copy_file(a, b); }
    std::error_code rename(const fs::path& a, const fs::path& b) override { return real().rename(a, b); }
    std::error_code remove(const fs::path& p) override { return real().remove(p); }
    std::error_code sync_file(const fs::path& p) override { return real().sync_file(p); }
    std::error_code sync_directory(const fs::path& p) override { return real().sync_directory(p); }
    std::expected<platform::Descriptor, std::error_code> create_new_file(const fs::path& p) override {
        if (fail == "create") return std::unexpected(std::error_code(EIO, std::generic_category()));
        return real().create_new_file(p);
    }
    std::error_code sync_descriptor(int fd) override {
        if (fail == "sync") return {EIO, std::generic_category()};
        return real().sync_descriptor(fd);
    }
    std::expected<platform::Descriptor, std::error_code> open_for_reading(const fs::path& p) override {
        if (fail == "open") return std::unexpected(std::error_code(EIO, std::generic_category()));
        return real().open_for_reading(p);
    }
    std::error_code rename_no_replace(const fs::path& a, const fs::path& b) override {
        if (fail == "move") return {EIO, std::generic_category()};
        return real().rename_no_replace(a, b);
    }

private:
    static platform::FileOps& real() { return platform::system_file_ops(); }
};

TEST(BankExport, EveryFailingFileStepRemovesTheTemporaryWorkbook) {
    QuestionApi question;
    question.id = "q";
    question.type = "t";
    const std::vector<QuestionApi> questions{question};
    struct Case {
        const char* fail;
        const char* code;
    };
    const Case cases[] = {{"create", "QUESTION_BANK_XLSX_TEMP_CREATE_FAILED"},
                          {"sync", "QUESTION_BANK_XLSX_WRITE_FAILED"},
                          {"open", "QUESTION_BANK_XLSX_VERIFY_READ_FAILED"},
                          {"move", "QUESTION_BANK_XLSX_COMMIT_FAILED"},
                          {"appear", "QUESTION_BANK_EXPORT_OUTPUT_EXISTS"}};
    for (const Case& c : cases) {
        TempDir out;
        WorkbookFileFaults ops;
        ops.fail = c.fail;
        const fs::path target = out.path() / "bank.xlsx";
        auto written = write_question_bank_xlsx(target, questions, ops);
        ASSERT_FALSE(written) << c.fail;
        EXPECT_EQ(written.error().code, c.code) << c.fail;
        const auto left = folder_names(out.path());
        if (std::string_view(c.fail) == "appear") {
            EXPECT_EQ(left, std::vector<std::string>{"bank.xlsx"});
            EXPECT_EQ(test::read_file(target), "someone else's");
        } else {
            EXPECT_TRUE(left.empty()) << c.fail << ": " << (left.empty() ? "" : left.front());
        }
    }
}

TEST(BankExport, WordDocumentHasOneSectionPerSubjectChapterAndType) {
    Bank bank;
    const std::string s = bank.subject("数学", 1);
    const std::string c1 = bank.chapter(s, "函数"), c2 = bank.chapter(s, "几何");
    const std::string q1 = bank.question(s, c1, "<p>求 <span data-latex=\"x^{2}\"></span></p>", "求", 1);
    bank.tag(q1, " A&B ");
    bank.question(s, c2, "<p>证明</p>", "证明", 2);
    TempDir out;
    const fs::path target = out.path() / "bank.docx";
    const std::string answer = bank.export_bank("DOCX", target);
    ASSERT_TRUE(answer.starts_with("{\"ok\":{\"format\":\"docx\"")) << answer;
    EXPECT_EQ(folder_names(out.path()), std::vector<std::string>{"bank.docx"});
    const std::string document = entry_text(target, "word/document.xml");
    for (const std::string& text :
         {std::string("一、数学 / 函数 / 单选题：本题共1个小题"), std::string("二、数学 / 几何 / 单选题：本题共1个小题"),
          std::string("标签：A&amp;B"), std::string(">参考答案<"), std::string(">题目解析<"),
          std::string("<m:oMath xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\"><m:sSup>"),
          std::string("<w:pgSz w:w=\"11906\" w:h=\"16838\"/>")})
        EXPECT_NE(document.find(text), std::string::npos) << text;
    // Empty explanations stay empty in the bank: the number alone, no placeholder.
    EXPECT_EQ(document.find("（未填写）"), std::string::npos);
    EXPECT_EQ(document.find("{{KX_QUESTIONS}}"), std::string::npos);
}

TagApi tag_named(std::string name) {
    TagApi tag;
    tag.name = std::move(name);
    return tag;
}

TEST(BankWordPreparation, LabelTagsAndRawWordFragments) {
    QuestionApi q;
    q.subject_name = "数学";
    q.chapter_name = "函数";
    q.type = "single_choice";
    q.stem.html = "<p>x</p>";
    q.stem.plain_text = "x";
    q.stem.source_ooxml = "<w:p/>";
    q.options.push_back({});
    q.options.back().content.source_ooxml = "<w:p/>";
    q.tags = {tag_named(" A&B "), tag_named("  "), tag_named("c<d")};
    prepare_bank_word_question(q);
    EXPECT_EQ(q.type, "数学 / 函数 / single_choice");
    EXPECT_EQ(q.question_type_name, "数学 / 函数 / single_choice");
    EXPECT_EQ(q.stem.html, "<p>x</p><p>标签：A&amp;B、c&lt;d</p>");
    EXPECT_EQ(q.stem.plain_text, "x\n标签：A&B、c<d");
    EXPECT_FALSE(q.stem.source_ooxml);
    EXPECT_FALSE(q.options.back().content.source_ooxml);
    QuestionApi bare;
    bare.question_type_name = "单选题";
    bare.tags = {tag_named("t")};
    prepare_bank_word_question(bare);
    EXPECT_EQ(bare.stem.plain_text, "标签：t");
    EXPECT_EQ(bare.type, " /  / 单选题");
    EXPECT_EQ(escape_html_text("&<>\"'&amp;"), "&amp;&lt;&gt;&quot;&#39;&amp;amp;");
}

}  // namespace
}  // namespace kevrano::api
