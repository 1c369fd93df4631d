/*
 * Pins the exact JSON text of a converted diagnostic and template anchor, so key order, lower-case
 * enum names and explicit nulls all count, and then checks a conversion that must fail.
 */
#include "api/docx_records.hpp"

#include <gtest/gtest.h>

#include "api/codec.hpp"

namespace kevrano::api {
namespace {

TEST(DocxRecordsApi, DiagnosticsAndAnchorsAsJson) {
    const auto plain = docx::DocxDiagnostic::error("DOCX_ZIP_INVALID", std::nullopt, "m");
    EXPECT_EQ(codec::to_json_text(docx_diagnostic_api(plain)),
              R"({"severity":"error","code":"DOCX_ZIP_INVALID","partName":null,"message":"m","suggestedAction":null})");
    docx::TemplateAnchor anchor{7,        "KX_TITLE", "word/document.xml",
                                {10, 20}, {10, 20},   docx::TemplateAnchorKind::ParagraphMarker};
    EXPECT_EQ(
        codec::to_json_text(template_anchor_to_api(anchor).value()),
        R"({"name":"KX_TITLE","kind":"paragraph_marker","partName":"word/document.xml","replacementSpan":{"start":10,"end":20},)"
        R"("containerSpan":{"start":10,"end":20},"paragraphIndex":7})");
    // 4294967296 is 2^32, one more than an unsigned 32-bit number can hold, so the conversion has
    // to answer with an error and not wrap to 0.
    anchor.paragraph_index = 4294967296ull;
    EXPECT_EQ(template_anchor_to_api(anchor).error(),
              (ApiError{"TEMPLATE_ANALYSIS_RANGE_INVALID", "模板锚点的段落编号超出支持范围。"}));
}

}  // namespace
}  // namespace kevrano::api
