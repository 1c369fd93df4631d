/*
 * Turns a Word file into the analysis record through a chain of steps, each of which can end it
 * early. analyze_docx holds the shared gate and runs analyze_word_source as a blocking job; that
 * checks the path, reads the bytes, lets move_main_part_home replace them if needed, and hands the
 * same buffer to extract_visible_content. A failed path check or read is returned as an ApiError,
 * whereas a package that is refused later comes back as a successful result holding a rejected
 * analysis. The order matters: the package is opened only after its main part has been put in
 * place.
 */
#include "api/docx/analysis.hpp"

#include <limits>

#include "api/docx_records.hpp"
#include "api/docx_refusals.hpp"
#include "api/blocking_job.hpp"
#include "docx/document.hpp"
#include "docx/package/main_part.hpp"
#include "docx/package/validation.hpp"
#include "base/saturating.hpp"

namespace kevrano::api {

// Clamps where a bare cast would wrap: 4294967296 becomes 4294967295 and not 0, so an oversized
// count never looks small.
std::uint32_t saturate_u32(std::uint64_t value) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

namespace {

DocxDiagnosticApi too_much_content(std::uint64_t paragraphs, std::uint64_t bytes) {
    // Rounds up to whole megabytes: 10485761 bytes give 10 plus 1 for the remainder, so 11.
    // Testing the remainder avoids adding to the byte count first, which could overflow for a
    // saturated total.
    const std::uint64_t megabytes = bytes / 1048576 + (bytes % 1048576 != 0 ? 1 : 0);
    return DocxDiagnosticApi{"error", "DOCX_VISIBLE_CONTENT_TOO_LARGE", std::string(docx::kDocumentPart),
                             "文档包含 " + std::to_string(paragraphs) + " 个段落、约 " + std::to_string(megabytes) +
                                 " MB 可见文字，超过单次导入审查上限，请拆分文档后再导入。",
                             std::nullopt};
}

}  // namespace

// The model keeps nothing of text boxes; the teacher is told what stayed behind.
DocxDiagnosticApi text_boxes_left_out(const docx::TextBoxContent& content) {
    const std::string what =
        content.formulas > 0 ? " " + std::to_string(content.formulas) + " 个公式和文字" : std::string("文字");
    return DocxDiagnosticApi{"warning", "DOCX_TEXT_BOX_LEFT_OUT", std::string(docx::kDocumentPart),
                             "文本框中的" + what + "未导入：导入只读取正文段落和表格。",
                             "如需导入，请在 Word 中把文本框里的内容剪切到正文中，保存后重新导入。"};
}

namespace {

// The findings of a refused document, each error told by its cause.
std::vector<DocxDiagnosticApi> refusal_api(std::vector<docx::DocxDiagnostic> findings) {
    // Rewrites the findings in place, so it has to run before they are converted to API records.
    explain_refusals(findings, kDocumentSubject);
    return docx_diagnostics_api(findings);
}

}  // namespace

// Bytes of the form 10xxxxxx continue a UTF-8 character and are passed over, so only lead bytes
// are counted. In "中a", index 1 skips bytes 1 and 2 and returns 3; index 2 finds no further lead
// byte and returns 4, the size, which is a valid place to insert at.
std::size_t byte_of_character(std::string_view text, std::uint64_t index) {
    std::size_t at = 0;
    for (std::uint64_t seen = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
        if (seen++ == index) return at;
    }
    return text.size();
}

// An empty paragraph still gets its separator: "a", "" and "b" give "a\n\nb". Line numbers in the
// joined text therefore follow paragraph indices as long as no paragraph holds a line feed itself.
std::string join_visible_text(const std::vector<DocxParagraphApi>& paragraphs) {
    std::string text;
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        if (i > 0) text += '\n';
        text += paragraphs[i].text;
    }
    return text;
}

// Leaves is_valid, the paragraphs, the text and the formula count at the record's initial values;
// extract_visible_content is the place that sets is_valid to true.
DocxAnalysisApi rejected_docx_analysis(std::string source_path, std::uint64_t archive_bytes, std::string package_kind,
                                       std::uint64_t part_count, std::uint64_t total_uncompressed_bytes,
                                       std::vector<DocxDiagnosticApi> diagnostics) {
    DocxAnalysisApi analysis;
    analysis.source_path = std::move(source_path);
    analysis.archive_bytes = archive_bytes;
    analysis.package_kind = std::move(package_kind);
    analysis.part_count = saturate_u32(part_count);
    analysis.total_uncompressed_bytes = total_uncompressed_bytes;
    analysis.diagnostics = std::move(diagnostics);
    return analysis;
}

// std::nullopt means carry on. The success value is itself optional: when it is filled, the
// rebuilt package replaces the caller's bytes, and when it is empty they stay as they were. The
// refused analysis says "unknown" with zero counts because the package has not been opened at this
// point.
std::optional<DocxAnalysisApi> move_main_part_home(const CheckedWordSource& source, base::Bytes& bytes,
                                                   const docx::DocxLimits& limits) {
    auto moved = docx::move_main_part_home(bytes, limits);
    if (!moved)
        return rejected_docx_analysis(source.display_path, bytes.size(), "unknown", 0, 0,
                                      refusal_api(docx::docx_error_diagnostics(moved.error())));
    if (*moved) bytes = std::move(**moved);
    return std::nullopt;
}

DocxAnalysisApi extract_visible_content(const CheckedWordSource& source, base::ByteView bytes,
                                        const docx::DocxLimits& limits) {
    auto package = docx::open_docx_package(bytes, limits);
    if (!package) {
        return rejected_docx_analysis(source.display_path, bytes.size(), "unknown", 0, 0,
                                      refusal_api(docx::docx_error_diagnostics(package.error())));
    }
    // Taken once the package has opened, so that every later refusal can report real figures. Only
    // a package that fails to open is reported as "unknown" with zeros.
    const std::string kind(docx::package_kind_text(package->kind));
    const std::uint64_t parts = package->entries.size();
    const std::uint64_t total = package->total_uncompressed_bytes;
    if (!package->accepted())
        return rejected_docx_analysis(source.display_path, bytes.size(), kind, parts, total,
                                      refusal_api(std::move(package->diagnostics)));
    auto document = docx::read_docx_document(bytes, limits);
    if (!document) {
        return rejected_docx_analysis(source.display_path, bytes.size(), kind, parts, total,
                                      refusal_api(docx::docx_error_diagnostics(document.error())));
    }
    std::uint64_t text_bytes = 0;
    // The extra byte stands for a line feed after the paragraph, so three paragraphs of 10 bytes
    // count as 33 although the joined text has 32. It also gives empty paragraphs a cost, and the
    // saturating sum cannot wrap back below the limit.
    for (const auto& paragraph : document->paragraphs) text_bytes = base::saturating_add(text_bytes, paragraph.text.size() + 1);
    const std::uint64_t paragraph_count = document->paragraphs.size();
    // Both limits are inclusive: exactly 50000 paragraphs pass and 50001 are refused. The test
    // comes before the paragraphs are copied and joined, so the full text is not built for a
    // document that is turned away.
    if (paragraph_count > kMaxVisibleParagraphs || text_bytes > kMaxVisibleTextBytes)
        return rejected_docx_analysis(source.display_path, bytes.size(), kind, parts, total,
                                      {too_much_content(paragraph_count, text_bytes)});

    DocxAnalysisApi analysis;
    analysis.source_path = source.display_path;
    analysis.archive_bytes = bytes.size();
    analysis.package_kind = kind;
    analysis.is_valid = true;
    analysis.paragraphs.reserve(document->paragraphs.size());
    // Moves the texts out of the document, so nothing below may read them from there; the joined
    // text is built from the analysis's own paragraphs.
    for (auto& paragraph : document->paragraphs)
        analysis.paragraphs.push_back(DocxParagraphApi{saturate_u32(paragraph.index), std::move(paragraph.text),
                                                       saturate_u32(paragraph.formula_indices.size())});
    analysis.visible_text = join_visible_text(analysis.paragraphs);
    analysis.paragraph_count = saturate_u32(paragraph_count);
    analysis.formula_count = saturate_u32(document->formulas.size());
    analysis.part_count = saturate_u32(parts);
    analysis.total_uncompressed_bytes = total;
    // An accepted package can still carry findings. They are reworded in place before the
    // conversion, and the text box warning is added after them.
    explain_warnings(package->diagnostics);
    analysis.diagnostics = docx_diagnostics_api(package->diagnostics);
    if (!document->text_boxes.empty()) analysis.diagnostics.push_back(text_boxes_left_out(document->text_boxes));
    return analysis;
}

ApiResult<DocxAnalysisApi> analyze_word_source(const AnalyzeDocxRequestApi& request) {
    ASSIGN_OR_RETURN(const CheckedWordSource source, check_word_source(request.input_path));
    const docx::DocxLimits limits = word_source_limits(false);
    ASSIGN_OR_RETURN(base::Bytes bytes, read_word_source(source.canonical_path));
    // The refusal is returned as a success value, so callers must look at is_valid and not just at
    // whether the result holds an error. When no refusal comes back, `bytes` may hold the rebuilt
    // package, and archive_bytes then gives that one's size.
    if (auto refused = move_main_part_home(source, bytes, limits)) return std::move(*refused);
    return extract_visible_content(source, bytes, limits);
}

ApiResult<DocxAnalysisApi> analyze_docx(const CommandEnv& env, AnalyzeDocxRequestApi request) {
    // Lives until the function returns, so the gate stays held while the job reads and analyses
    // the file. The request is moved into the job, which then depends on nothing of the caller's.
    const auto guard = acquire_shared_gate(*env.state);
    return run_blocking_job("DOCX_ANALYSIS_TASK_FAILED", "Word 分析任务未能正常完成：",
                          [request = std::move(request)] { return analyze_word_source(request); });
}

}  // namespace kevrano::api
