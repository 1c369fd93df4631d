/*
 * Turns the questions' rich content into the blocks the Word writer takes, and decides which parts
 * of a question a content mode includes. Each included slot is converted and its problems are
 * added to one shared list, so the user learns of them together instead of one per attempt.
 * Content is returned only when that list stays empty; otherwise a single error diagnostic sums it
 * up. The slot rule is also what the image loading relies on, so text and pictures follow the same
 * choice.
 */
#include "api/paper_export/content_check.hpp"

#include "api/rich_content/export_blocks.hpp"
#include "base/unicode_text.hpp"

namespace kevrano::api {
namespace {

// Limits the length of the message only; the total it states still counts every issue.
constexpr std::size_t kListedIssues = 20;

// Converts one slot and appends its problems to issues, each starting with label so the user can
// find the place. Blocks are returned even when there were problems, and the caller drops them at
// the end.
std::vector<RichBlock> prepare_export_slot(const RichContentApi& content, const std::string& label,
                                           std::vector<std::string>& issues) {
    // A value made only of white space counts as no OOXML.
    if (content.source_ooxml && !base::trim_unicode_white_space(*content.source_ooxml).empty())
        issues.push_back(label + "含尚未结构化的原始 Word OOXML");
    RichBlockList walked = rich_content_to_blocks(content.html, content.plain_text);
    for (const std::string& problem : walked.issues) issues.push_back(label + "：" + problem);
    // The move is written out because a member of a local object is not moved implicitly on
    // return.
    return std::move(walked.blocks);
}

}  // namespace

// PaperOnly gives stem and options, AnswersOnly gives answers, and only PaperAnswersExplanations
// gives explanations. An unknown slot name is excluded in each mode.
bool content_slot_filter(ExportContentMode mode, std::string_view slot) {
    if (slot == "stem" || slot == "option") return mode != ExportContentMode::AnswersOnly;
    if (slot == "answer") return mode != ExportContentMode::PaperOnly;
    if (slot == "explanation") return mode == ExportContentMode::PaperAnswersExplanations;
    return false;
}

std::expected<docx::PaperExportContent, docx::DocxDiagnostic> check_export_rich_content(
    std::string title, const std::vector<QuestionApi>& questions, ExportContentMode mode) {
    docx::PaperExportContent content;
    content.title = std::move(title);
    content.content_mode = mode;
    content.questions.reserve(questions.size());
    std::vector<std::string> issues;
    for (std::size_t i = 0; i < questions.size(); ++i) {
        const QuestionApi& q = questions[i];
        // Users count from 1, so the question at index 0 is labelled "第 1 题".
        const std::string n = "第 " + std::to_string(i + 1) + " 题";
        docx::PaperExportQuestion out;
        out.type_code = q.type;
        // Falls back to the type code when the question carries no display name.
        out.type_label = q.question_type_name.value_or(q.type);
        if (content_slot_filter(mode, "stem")) {
            out.stem_blocks = prepare_export_slot(q.stem, n + "题干", issues);
            for (std::size_t k = 0; k < q.options.size(); ++k)
                out.option_blocks.push_back(
                    prepare_export_slot(q.options[k].content, n + "选项 " + std::to_string(k + 1), issues));
        }
        if (content_slot_filter(mode, "answer")) out.answer_blocks = prepare_export_slot(q.answer, n + "答案", issues);
        if (content_slot_filter(mode, "explanation"))
            out.explanation_blocks = prepare_export_slot(q.explanation, n + "解析", issues);
        content.questions.push_back(std::move(out));
    }
    // One issue is enough to refuse the whole paper, so no document with missing content is made.
    if (issues.empty()) return content;
    std::string listed;
    // With 25 issues the message states 25 and lists the first 20, with a separator before each
    // one except the first.
    for (std::size_t i = 0; i < issues.size() && i < kListedIssues; ++i) listed += (i > 0 ? "；" : "") + issues[i];
    docx::DocxDiagnostic diagnostic;
    diagnostic.severity = docx::DocxSeverity::Error;
    diagnostic.code = "PAPER_EXPORT_RICH_CONTENT_UNSUPPORTED";
    diagnostic.message = "本次试卷有 " + std::to_string(issues.size()) + " 处内容暂时无法安全转换：" + listed;
    diagnostic.suggested_action = "请在提示所列题目中删除不受支持的嵌套表格、外部图片或原始 OOXML 片段后重试。";
    return std::unexpected(std::move(diagnostic));
}

ApiError first_error_diagnostic(const std::vector<docx::DocxDiagnostic>& diagnostics) {
    for (const auto& d : diagnostics)
        if (d.severity == docx::DocxSeverity::Error) return api_error(d.code, d.message);
    // Without an error entry the first finding of lower severity still gives the user a concrete
    // reason.
    if (!diagnostics.empty()) return api_error(diagnostics.front().code, diagnostics.front().message);
    return api_error("PAPER_EXPORT_FAILED", "试卷 Word 导出未完成。");
}

}  // namespace kevrano::api
