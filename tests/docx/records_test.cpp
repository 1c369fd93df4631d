/*
 * Pins the standard limits, the enum texts and the wording of package errors. Errors are built
 * with the DocxPackageError factories and read back in two ways: display() gives one English line,
 * and docx_error_diagnostics() gives diagnostics with a code, an optional part and a Chinese
 * message. A rejection carries its own list of diagnostics, and diagnostics_into_result decides
 * whether a list amounts to a rejection.
 */
#include "docx/package/records.hpp"

#include <gtest/gtest.h>

namespace kevrano::docx {
namespace {

DocxDiagnostic warning(std::string code) {
    return DocxDiagnostic{DocxSeverity::Warning, std::move(code), std::nullopt, "w", std::nullopt};
}

TEST(DocxRecords, StandardLimits) {
    // The byte limits are whole MiB: 104857600 is 100 * 1024 * 1024, 536870912 is 512 MiB,
    // 134217728 is 128 MiB and 67108864 is 64 MiB. The argument decides allow_embedded_objects, as
    // the last two checks show.
    const DocxLimits l = standard_docx_limits(true);
    EXPECT_EQ(l.max_archive_bytes, 104857600u);
    EXPECT_EQ(l.max_zip_entries, 4096u);
    EXPECT_EQ(l.max_total_uncompressed_bytes, 536870912u);
    EXPECT_EQ(l.max_part_bytes, 134217728u);
    EXPECT_EQ(l.max_xml_part_bytes, 67108864u);
    EXPECT_EQ(l.max_media_part_bytes, 67108864u);
    EXPECT_EQ(l.max_xml_depth, 256u);
    EXPECT_EQ(l.max_compression_ratio, 200u);
    EXPECT_TRUE(l.allow_embedded_objects);
    EXPECT_FALSE(standard_docx_limits(false).allow_embedded_objects);
}

TEST(DocxRecords, KindAndSeverityTexts) {
    EXPECT_EQ(package_kind_text(DocxPackageKind::Document), "document");
    EXPECT_EQ(package_kind_text(DocxPackageKind::Template), "template");
    EXPECT_EQ(package_kind_text(std::nullopt), "unknown");
    EXPECT_EQ(severity_text(DocxSeverity::Info), "info");
    EXPECT_EQ(severity_text(DocxSeverity::Warning), "warning");
    EXPECT_EQ(severity_text(DocxSeverity::Error), "error");
}

TEST(DocxPackageErrorTexts, DisplayAndConversion) {
    struct Case {
        const char* why;
        DocxPackageError error;
        std::string display;
        std::string code;
        std::optional<std::string> part;
        std::string message;
    };
    const Case cases[] = {
        {"io", DocxPackageError::io("No such file or directory (os error 2)"),
         "DOCX filesystem error: No such file or directory (os error 2)", "DOCX_PACKAGE_IO_FAILED", std::nullopt,
         "读取 DOCX 包时发生错误：No such file or directory (os error 2)"},
        {"zip", DocxPackageError::zip("uncompressed size does not match the central directory"),
         "invalid DOCX ZIP package: uncompressed size does not match the central directory", "DOCX_ZIP_INVALID",
         std::nullopt, "文件不是有效的 DOCX ZIP 包：uncompressed size does not match the central directory"},
        {"xml at byte 0",
         DocxPackageError::xml("[Content_Types].xml", 0, "missing content type override for /word/document.xml"),
         "invalid XML in [Content_Types].xml at byte 0: missing content type override for /word/document.xml",
         "DOCX_XML_INVALID", "[Content_Types].xml",
         "XML 在第 0 字节附近无效：missing content type override for /word/document.xml"},
        {"depth", DocxPackageError::limit("XML depth in word/document.xml", 256, 257),
         "DOCX resource limit exceeded for XML depth in word/document.xml: limit 256, actual 257",
         "DOCX_LIMIT_EXCEEDED", std::nullopt, "XML depth in word/document.xml 超过安全上限：上限 256，实际 257。"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.display(), c.display) << c.why;
        const auto list = docx_error_diagnostics(c.error);
        // ASSERT ends the test on an empty list, before list[0] would read past its end.
        ASSERT_EQ(list.size(), 1u) << c.why;
        EXPECT_EQ(list[0], DocxDiagnostic::error(c.code, c.part, c.message)) << c.why;
    }
}

TEST(DocxPackageErrorTexts, RejectedCountsErrorsAndKeepsOrder) {
    const auto empty = DocxPackageError::rejected({});
    EXPECT_EQ(empty.display(), "DOCX package rejected with 0 diagnostic error(s)");
    EXPECT_TRUE(docx_error_diagnostics(empty).empty());

    // Three diagnostics with one error among them: the count in display() is 1, while the list
    // handed back still holds the warnings, in the order W1, E, W2.
    const std::vector<DocxDiagnostic> list{warning("W1"), DocxDiagnostic::error("E", "p", "m"), warning("W2")};
    const auto rejected = DocxPackageError::rejected(list);
    EXPECT_EQ(rejected.display(), "DOCX package rejected with 1 diagnostic error(s)");
    EXPECT_EQ(docx_error_diagnostics(rejected), list);

    // Warnings alone pass; a single error turns the whole list into a refusal.
    EXPECT_TRUE(diagnostics_into_result({warning("W")}).has_value());
    EXPECT_FALSE(diagnostics_into_result(list).has_value());
}

}  // namespace
}  // namespace kevrano::docx
