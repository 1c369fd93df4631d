/*
 * Sizes, prepares and writes the bank as one Word file. check_bank_document_size refuses early on
 * a lower bound, prepare_bank_word_question folds subject, chapter, type and tags into fields the
 * document shows, and write_question_bank_docx fills the built-in template and saves it.
 * Preparation must come before writing, because the writer takes the questions as they are. The
 * size limit is applied again during writing, when the true size is known.
 */
#include "api/question_bank_export/word.hpp"

#include "api/paper_export/content_check.hpp"
#include "api/question_bank_export/markup_text.hpp"
#include "base/saturating.hpp"
#include "base/unicode_text.hpp"
#include "docx/package/output.hpp"
#include "docx/paper/builtin_bank_template.hpp"
#include "docx/paper/paper_document.hpp"
#include "docx/paper/runs.hpp"
#include "docx/template_config/anchors.hpp"

namespace kevrano::api {
namespace {

constexpr std::string_view kTemplateInvalid = "QUESTION_BANK_DOCX_TEMPLATE_INVALID";
constexpr std::string_view kWordNamespace = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// White space is left out so that the count stays a lower bound. "题 目" has seven bytes and counts
// as six.
std::uint64_t visible_bytes(std::string_view text) {
    std::uint64_t count = 0;
    for (const char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') ++count;
    return count;
}

// Rounds up, so 1048576 gives 1 and 1048577 gives 2. A size just over a limit of whole mebibytes
// therefore never appears equal to it in the message. Dividing first also avoids an overflow near
// the largest value.
std::uint64_t mebibytes_up(std::uint64_t bytes) { return bytes / 1048576 + (bytes % 1048576 != 0 ? 1 : 0); }

// The teacher's words for a bank too large for one Word file, before or after the work.
ApiError bank_too_large(std::size_t questions, std::uint64_t at_least, std::uint64_t limit) {
    return api_error("QUESTION_BANK_DOCX_TOO_LARGE",
                     "题库的 " + std::to_string(questions) + " 道题写成一个 Word 文件时，正文至少有 " +
                         std::to_string(mebibytes_up(at_least)) + " MB，超过 Word 文件 " +
                         std::to_string(mebibytes_up(limit)) +
                         " MB 的单个部件上限，生成的文件无法被可靠地打开或再导入，所以没有导出。请改用 Excel "
                         "格式导出整个题库；需要 Word 文件时，请在组卷中选出较少的题目导出为试卷。");
}

// Blank names are skipped, and the separator depends on what is already written, so none leads or
// trails: " 代数 ", a blank and "函数" give "代数、函数".
std::string joined_tag_names(const std::vector<TagApi>& tags) {
    std::string out;
    for (const TagApi& tag : tags) {
        const std::string_view name = base::trim_unicode_white_space(tag.name);
        if (name.empty()) continue;
        if (!out.empty()) out += "、";
        out += name;
    }
    return out;
}

}  // namespace

std::string escape_html_text(std::string_view text) { return escape_markup_text(text, "&#39;"); }

// Adds up the least the main part can take: for each question three paragraphs with its number and
// visible text, and one more for each option. With P bytes for an empty paragraph, question 12
// with 30 visible bytes of stem, 3 of answer, no explanation and no options adds 3 * (P + 4) + 33.
// Images and formatting are not counted.
std::uint64_t bank_document_floor(const std::vector<QuestionApi>& questions) {
    std::uint64_t unused = 0;
    // Measured by running the real paragraph writer on empty text, so the estimate follows that
    // writer's markup.
    const std::uint64_t paragraph = docx::write_plain_paragraphs(kWordNamespace, "", "", nullptr, unused).size();
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < questions.size(); ++i) {
        const QuestionApi& q = questions[i];
        const std::uint64_t number = std::to_string(i + 1).size() + 2;  // "12. "
        // Saturating sums keep a huge bank at the largest value; a wrapped sum could slip under
        // the limit.
        total = base::saturating_add(total, 3 * (paragraph + number) + visible_bytes(q.stem.plain_text) +
                                                visible_bytes(q.answer.plain_text) +
                                                visible_bytes(q.explanation.plain_text));
        for (std::size_t k = 0; k < q.options.size(); ++k)
            total = base::saturating_add(total, paragraph + docx::option_letters(k).size() + 2 +
                                                    visible_bytes(q.options[k].content.plain_text));
    }
    return total;
}

// A floor equal to the limit passes. Passing does not prove that the document fits, only that it
// is not certain to fail.
ApiResult<void> check_bank_document_size(const std::vector<QuestionApi>& questions, std::uint64_t limit) {
    const std::uint64_t floor = bank_document_floor(questions);
    if (floor > limit) return std::unexpected(bank_too_large(questions.size(), floor, limit));
    return {};
}

void clear_source_ooxml(QuestionApi& question) {
    question.stem.source_ooxml.reset();
    question.answer.source_ooxml.reset();
    question.explanation.source_ooxml.reset();
    for (auto& option : question.options) option.content.source_ooxml.reset();
}

// Changes the question in place and must run once: a second call would nest the label inside
// itself and add the tags again. A label reads "数学 / 函数 / 单选题", with the type code standing in
// when there is no type name.
void prepare_bank_word_question(QuestionApi& question) {
    const std::string label = question.subject_name + " / " + question.chapter_name + " / " +
                              question.question_type_name.value_or(question.type);
    // The label is built before this line because it may still need the old type.
    question.type = label;
    question.question_type_name = label;
    if (const std::string tags = joined_tag_names(question.tags); !tags.empty()) {
        // The tag line goes into both forms of the stem, escaped in the HTML and raw in the plain
        // text. A newline is added only after existing plain text, so an empty stem does not start
        // with a blank line.
        question.stem.html += "<p>标签：" + escape_html_text(tags) + "</p>";
        if (!question.stem.plain_text.empty()) question.stem.plain_text += '\n';
        question.stem.plain_text += "标签：" + tags;
    }
    // The added tag line is in the HTML and plain text only, so a kept source_ooxml would no
    // longer match the stem.
    clear_source_ooxml(question);
}

// Each stage has its own error code, and nothing is written to the output path until the document
// has been rendered in memory.
ApiResult<std::uint64_t> write_question_bank_docx(QuestionBankDocxJob job, platform::FileOps& ops) {
    auto package = docx::build_builtin_bank_template();
    if (!package) return std::unexpected(api_error("QUESTION_BANK_DOCX_TEMPLATE_BUILD_FAILED", package.error()));
    auto content = check_export_rich_content("RAdadu", job.questions, ExportContentMode::PaperAnswersExplanations);
    if (!content) return std::unexpected(first_error_diagnostic({content.error()}));
    content->omit_empty_placeholder = true;
    docx::DocxLimits limits = docx::standard_docx_limits(false);
    // The job can lower the standard limit but never raise it.
    limits.max_xml_part_bytes = std::min(limits.max_xml_part_bytes, job.document_part_limit);
    // The images must be measured here, because the next step moves them out of the job.
    if (auto refusal = docx::export_package_size_refusal(package->size(), job.images, limits.max_archive_bytes))
        return std::unexpected(api_error("DOCX_ARCHIVE_TOO_LARGE", std::move(*refusal)));
    auto parts = docx::build_export_package_edits(*package, std::move(job.images));
    if (!parts)
        return std::unexpected(
            api_error("QUESTION_BANK_DOCX_PACKAGE_PREPARATION_FAILED", "Word 题库图片打包失败：" + parts.error()));
    auto inspection = docx::inspect_template_anchors(*package, {"KX_QUESTIONS"}, limits);
    if (!inspection)
        return std::unexpected(api_error(kTemplateInvalid, "内置 Word 题库模板无法读取：" + inspection.error().display()));
    if (!inspection->document_xml) return std::unexpected(api_error(kTemplateInvalid, "内置 Word 题库模板缺少正文。"));
    // A view into the inspection's own bytes, so `inspection` must stay alive until the document
    // is written.
    const std::string_view document(reinterpret_cast<const char*>(inspection->document_xml->data()),
                                    inspection->document_xml->size());
    auto written = docx::write_paper_document(document, *content, parts->image_relationships, nullptr, limits);
    // Only this failure has the measured size, so it gets the same advice as the early check. The
    // question count is still right, since only the images have left the job.
    if (!written && written.error().as<docx::DocxPackageError::LimitExceeded>())
        return std::unexpected(bank_too_large(job.questions.size(),
                                              written.error().as<docx::DocxPackageError::LimitExceeded>()->actual,
                                              limits.max_xml_part_bytes));
    if (!written)
        return std::unexpected(
            api_error("QUESTION_BANK_DOCX_RENDER_FAILED", "Word 题库内容生成失败：" + written.error().display()));
    // The package is given away here, after the inspection and the image parts have finished
    // reading it.
    auto report = docx::write_docx_output(std::move(*package), job.output_path,
                                          base::Bytes(written->document_xml.begin(), written->document_xml.end()),
                                          std::move(parts->replaced_parts), std::move(parts->added_parts), ops);
    if (!report) return std::unexpected(api_error(report.error().code, report.error().message));
    // A report alone is not success: it may carry diagnostics and no file, or a file without a
    // size. Only one with both gives a result.
    if (!report->written) return std::unexpected(first_error_diagnostic(report->diagnostics));
    if (!report->output_bytes)
        return std::unexpected(api_error("QUESTION_BANK_DOCX_OUTPUT_METADATA_MISSING", "Word 题库已生成，但没有返回文件大小。"));
    return *report->output_bytes;
}

}  // namespace kevrano::api
