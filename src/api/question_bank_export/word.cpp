#include "api/question_bank_export/word.hpp"

#include "api/paper_export/content_check.hpp"
#include "api/question_bank_export/markup_text.hpp"
#include "base/unicode_text.hpp"
#include "docx/package/output.hpp"
#include "docx/paper/builtin_bank_template.hpp"
#include "docx/paper/paper_document.hpp"
#include "docx/template_config/anchors.hpp"

namespace kevrano::api {
namespace {

constexpr std::string_view kTemplateInvalid = "QUESTION_BANK_DOCX_TEMPLATE_INVALID";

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

void clear_source_ooxml(QuestionApi& question) {
    question.stem.source_ooxml.reset();
    question.answer.source_ooxml.reset();
    question.explanation.source_ooxml.reset();
    for (auto& option : question.options) option.content.source_ooxml.reset();
}

void prepare_bank_word_question(QuestionApi& question) {
    const std::string label = question.subject_name + " / " + question.chapter_name + " / " +
                              question.question_type_name.value_or(question.type);
    question.type = label;
    question.question_type_name = label;
    if (const std::string tags = joined_tag_names(question.tags); !tags.empty()) {
        question.stem.html += "<p>标签：" + escape_html_text(tags) + "</p>";
        if (!question.stem.plain_text.empty()) question.stem.plain_text += '\n';
        question.stem.plain_text += "标签：" + tags;
    }
    clear_source_ooxml(question);
}

ApiResult<std::uint64_t> write_question_bank_docx(QuestionBankDocxJob job, platform::FileOps& ops) {
    auto package = docx::build_builtin_bank_template();
    if (!package) return std::unexpected(api_error("QUESTION_BANK_DOCX_TEMPLATE_BUILD_FAILED", package.error()));
    auto content = check_export_rich_content("RAdadu", job.questions, ExportContentMode::PaperAnswersExplanations);
    if (!content) return std::unexpected(first_error_diagnostic({content.error()}));
    content->omit_empty_placeholder = true;
    const docx::DocxLimits limits = docx::standard_docx_limits(false);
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
    const std::string_view document(reinterpret_cast<const char*>(inspection->document_xml->data()),
                                    inspection->document_xml->size());
    auto written = docx::write_paper_document(document, *content, parts->image_relationships, nullptr, limits);
    if (!written)
        return std::unexpected(
            api_error("QUESTION_BANK_DOCX_RENDER_FAILED", "Word 题库内容生成失败：" + written.error().display()));
    auto report = docx::write_docx_output(std::move(*package), job.output_path,
                                          base::Bytes(written->document_xml.begin(), written->document_xml.end()),
                                          std::move(parts->replaced_parts), std::move(parts->added_parts), ops);
    if (!report) return std::unexpected(api_error(report.error().code, report.error().message));
    if (!report->written) return std::unexpected(first_error_diagnostic(report->diagnostics));
    if (!report->output_bytes)
        return std::unexpected(api_error("QUESTION_BANK_DOCX_OUTPUT_METADATA_MISSING", "Word 题库已生成，但没有返回文件大小。"));
    return *report->output_bytes;
}

}  // namespace kevrano::api
