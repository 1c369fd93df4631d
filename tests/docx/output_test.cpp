/*
 * Tests the DOCX writer end to end by running it on small in-memory packages and checking both its
 * answer and what is left on disk. Calls that fail on paths, size limits or file operations are
 * expected to return an error, while problems inside the package come back as a report that says
 * nothing was written. Most checks flatten either outcome into one string, so a single comparison
 * covers code, message, package kind and diagnostics. Each test that touches the disk works in its
 * own temporary folder, and several list that folder afterwards to prove that no partial output
 * remains. The last two tests cover the no-replace move and the path helpers directly.
 */
#include "docx/package/output.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "base/zip/zip_reader.hpp"
#include "support/docx_fixtures.hpp"
#include "support/hooked_file_ops.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::docx {
namespace {

namespace fs = std::filesystem;
using namespace kevrano::test;

Bytes b(std::string_view text) { return Bytes(text.begin(), text.end()); }
Bytes template_bytes() { return b(docx_bytes("<w:p/>")); }
Bytes new_body() { return b(document_xml("<w:p><w:r><w:t>新正文</w:t></w:r></w:p>")); }

std::error_code eio() { return {EIO, std::generic_category()}; }

// An error becomes "CODE message"; a report becomes its written state, package kind and diagnostic
// codes in order, for example "not written unknown DOCX_ZIP_INVALID". Diagnostic messages are left
// out, so a test that cares about one reads it from the report.
std::string answer(const DocxOutputResult<DocxOutputReport>& result) {
    if (!result) return result.error().code + " " + result.error().message;
    std::string out = std::string(result->written ? "written " : "not written ") + result->package_kind;
    for (const auto& d : result->diagnostics) out += " " + d.code;
    return out;
}

// Names in the folder, so a test sees any temporary file left behind.
std::string listing(const fs::path& dir) {
    std::string out;
    // Iteration order is unspecified, so comparing the whole string is only dependable with at
    // most one entry. Tests that expect more search the string or check its length.
    for (const auto& e : fs::directory_iterator(dir)) out += e.path().filename().string() + ";";
    return out;
}

TEST(WriteDocxOutput, PathTable) {
    TempDir dir;
    write_file(dir.path() / "exists.docx", "x");
    write_file(dir.path() / "file", "x");
    // The link's target does not exist, so an existence check that follows links would call this
    // name free.
    fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling.docx");
    const std::string d = dir.path().string();
    struct Case {
        const char* why;
        std::string path;
        std::string expected;
    };
    // The blank case includes U+3000, the ideographic space, so trimming ASCII whitespace alone
    // would not pass. Only the last case creates a file.
    const Case cases[] = {
        {"blank", " \u3000 ", "DOCX_OUTPUT_PATH_INVALID 导出文件路径不能为空。"},
        {"relative", "paper.docx", "DOCX_OUTPUT_PATH_INVALID 导出文件必须使用完整绝对路径。"},
        {"macro extension", d + "/paper.docm", "DOCX_OUTPUT_TYPE_UNSUPPORTED 导出文件名必须以 .docx 或 .dotx 结尾。"},
        {"template extension", d + "/paper.dotx", "DOCX_OUTPUT_TYPE_UNSUPPORTED 受管试卷模板只能导出为 .docx 文件。"},
        {"existing dotx answers first", d + "/exists.docx",
         "DOCX_OUTPUT_ALREADY_EXISTS 导出目标已经存在。首期为避免误覆盖，请选择新的文件名。"},
        {"dangling link counts as existing", d + "/dangling.docx",
         "DOCX_OUTPUT_ALREADY_EXISTS 导出目标已经存在。首期为避免误覆盖，请选择新的文件名。"},
        {"missing folder", d + "/missing/paper.docx",
         "DOCX_OUTPUT_DIRECTORY_UNAVAILABLE 导出目录不存在或无法访问：文件或文件夹不存在，可能已被移动、重命名或删除。请确认它的位置后重新选择。"},
        {"file as folder", d + "/file/paper.docx", "DOCX_OUTPUT_DIRECTORY_INVALID 导出文件的上级路径不是文件夹。"},
        {"capital extension is fine", d + "/PAPER.DOCX", "written document"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(answer(write_docx_output(template_bytes(), c.path, new_body(), {}, {})), c.expected) << c.why;
    // Being refused is not enough: the existing file must keep its content.
    EXPECT_EQ(read_file(dir.path() / "exists.docx"), "x");
}

TEST(WriteDocxOutput, WritesAValidatedCopy) {
    TempDir dir;
    const fs::path target = dir.path() / "paper.docx";
    PartReplacements additions{{"word/media/kevrano-image-1.png", b(png(2, 2))},
                               {"word/media/kevrano-image-2.JPG", b("\xFF\xD8\xFF\xD9")},
                               {"word/media/kevrano-note.xml", b("<n/>")}};
    auto report = write_docx_output(template_bytes(), target.string(), new_body(), {}, additions);
    ASSERT_TRUE(report) << report.error().message;
    EXPECT_TRUE(report->written);
    EXPECT_EQ(report->output_path, target.string());
    // The replaced body comes first, then the additions.
    EXPECT_EQ(report->rewritten_parts,
              (std::vector<std::string>{"word/document.xml", "word/media/kevrano-image-1.png",
                                        "word/media/kevrano-image-2.JPG", "word/media/kevrano-note.xml"}));
    // The source has 3 parts and one of them, word/document.xml, is replaced, which leaves 2
    // copied. The three additions count in neither number.
    EXPECT_EQ(report->source_part_count, 3u);
    EXPECT_EQ(report->copied_part_count, 2u);
    EXPECT_EQ(*report->output_bytes, fs::file_size(target));
    EXPECT_EQ(listing(dir.path()), "paper.docx;");
    // Pictures are compressed already and go in stored; every other new part is deflated.
    const std::string written = read_file(target);
    auto archive = base::zip::ZipReader::open(base::zip::span_source(base::as_bytes(written)));
    ASSERT_TRUE(archive);
    std::string methods;
    // ZIP method 0 is stored and 8 is deflate. The string follows archive order, so it also pins
    // where the new parts land; the upper-case .JPG shows that the picture check ignores case.
    for (const auto& entry : archive->entries())
        if (entry.name.starts_with("word/")) methods += entry.name + "=" + std::to_string(entry.method) + ";";
    EXPECT_EQ(methods,
              "word/document.xml=8;word/media/kevrano-image-1.png=0;word/media/kevrano-image-2.JPG=0;"
              "word/media/kevrano-note.xml=8;");

    const Bytes body(b(docx_bytes("<w:p/>")));
    // One byte over the limit of 67108864 (64 MiB), the smallest body that must be refused.
    const Bytes too_big(67108865, ' ');
    EXPECT_EQ(answer(write_docx_output(template_bytes(), (dir.path() / "big.docx").string(), too_big, {}, {})),
              "DOCX_REPLACEMENT_TOO_LARGE document.xml 内容超过 67108864 字节的安全上限。");
}

TEST(WriteDocxOutput, PackageFindingsAreReports) {
    TempDir dir;
    const std::string target = (dir.path() / "paper.docx").string();
    auto dotx = docx_entries("<w:p/>");
    // Relies on the fixture placing the content types part first. The target still ends in .docx,
    // so the path checks pass and the declared content type alone makes this a template.
    dotx[0].data = content_types_xml(kTemplateMainContentType);
    auto report = write_docx_output(b(zip_bytes(dotx)), target, new_body(), {}, {});
    ASSERT_TRUE(report);
    EXPECT_EQ(answer(report), "not written template PAPER_EXPORT_TEMPLATE_KIND_UNSUPPORTED");
    EXPECT_EQ(report->diagnostics[0].message, "试卷导出只支持 DOCX 文档模板，不支持 DOTX 或未知包类型。");

    EXPECT_EQ(answer(write_docx_output(b("not a zip"), target, new_body(), {}, {})),
              "not written unknown DOCX_ZIP_INVALID");
    EXPECT_EQ(answer(write_docx_output(template_bytes(), target, b("<x/>"), {}, {})),
              "not written document DOCX_EXPORT_REPLACEMENT_INVALID");
    // Passes the exact-name edit checks, refused when the written copy is validated again.
    PartReplacements additions{{"Word/Document.xml", b("<a/>")}};
    EXPECT_EQ(answer(write_docx_output(template_bytes(), target, new_body(), {}, additions)),
              "not written document DOCX_AMBIGUOUS_PART_CASE DOCX_EXPORT_PACKAGE_KIND_CHANGED");
    // The refused calls share one target, and neither it nor a temporary file may exist
    // afterwards.
    EXPECT_EQ(listing(dir.path()), "");
}

TEST(WriteDocxOutput, FileSystemFailuresLeaveNothingBehind) {
    TempDir dir;
    const fs::path target = dir.path() / "paper.docx";
    struct Case {
        const char* why;
        std::function<void(HookedFileOps&)> arm;
        std::string expected;
    };
    // The last case must stay last: it leaves a file at the target, so any case after it would
    // meet the already-exists answer before reaching its own fault.
    const Case cases[] = {
        {"create", [](HookedFileOps& o) { o.fail_create = eio; },
         "DOCX_TEMP_FILE_CREATE_FAILED 无法在导出目录创建临时文件：Input/output error (os error 5)"},
        {"flush", [](HookedFileOps& o) { o.fail_sync = eio; },
         "DOCX_EXPORT_FLUSH_FAILED 导出文件写入磁盘失败：Input/output error (os error 5)"},
        {"reopen", [](HookedFileOps& o) { o.fail_reopen = eio; },
         "DOCX_EXPORT_VERIFY_OPEN_FAILED 无法重新打开导出临时文件进行安全校验：Input/output error (os error 5)"},
        {"target appears before the move",
         [](HookedFileOps& o) { o.before_commit = [](const fs::path& to) { write_file(to, "theirs"); }; },
         "DOCX_EXPORT_COMMIT_FAILED 无法把临时文件保存到目标位置：File exists (os error 17)"},
    };
    for (const auto& c : cases) {
        // Fresh hooks for each case, so a fault armed earlier cannot leak into the next.
        HookedFileOps ops;
        c.arm(ops);
        EXPECT_EQ(answer(write_docx_output(template_bytes(), target.string(), new_body(), {}, {}, ops)), c.expected)
            << c.why;
        const std::string left = listing(dir.path());
        // Searches for the temporary name's prefix instead of expecting an empty folder, because
        // the last case leaves paper.docx behind.
        EXPECT_EQ(left.find(".paper.docx.kevrano-"), std::string::npos) << c.why << ": " << left;
    }
    // A file that appears after the early existence check must survive the commit.
    EXPECT_EQ(read_file(target), "theirs");
}

TEST(RenameNoReplace, LinkFallbackNeverReplaces) {
    TempDir dir;
    write_file(dir.path() / "a", "a");
    write_file(dir.path() / "b", "b");
    EXPECT_EQ(platform::link_then_unlink(dir.path() / "a", dir.path() / "b").value(), EEXIST);
    EXPECT_EQ(read_file(dir.path() / "b"), "b");
    // A false error code means success.
    EXPECT_FALSE(platform::link_then_unlink(dir.path() / "a", dir.path() / "c"));
    // "b;c;" is four characters in either order, so a is gone after the move.
    EXPECT_EQ(listing(dir.path()).size(), 4u);
    EXPECT_EQ(read_file(dir.path() / "c"), "a");
}

TEST(OutputPaths, ExtensionsAndDisplay) {
    EXPECT_EQ(source_extension("/a/b.DocX"), DocxPackageKind::Document);
    EXPECT_EQ(source_extension("/a/b.dotx"), DocxPackageKind::Template);
    EXPECT_EQ(source_extension("/a/b.docxx"), std::nullopt);
    EXPECT_EQ(source_extension("/a/docx"), std::nullopt);
    EXPECT_EQ(display_path("\\\\?\\UNC\\server\\share\\a.docx"), "\\\\server\\share\\a.docx");
    EXPECT_EQ(display_path("\\\\?\\C:\\a.docx"), "C:\\a.docx");
    // The invalid byte becomes U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(display_path("/tmp/bad\xff.docx"), "/tmp/bad\xEF\xBF\xBD.docx");
}

}  // namespace
}  // namespace kevrano::docx
