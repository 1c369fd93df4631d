/*
 * Turns the failure of a region configuration into a Chinese message that tells the user what to
 * choose next. Only an analysis failure is looked into; other kinds, and an analysis without an
 * error-level finding, go to the general template translation. The first error found picks the
 * text, first from the configuration's own table, then from the shared DOCX refusals, and last
 * from a general sentence carrying the code. The finding's code is passed on unchanged.
 */
#include "api/templates/region_refusals.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "api/docx_refusals.hpp"
#include "platform/fault_log.hpp"

namespace kevrano::api {
namespace {

constexpr std::string_view kPrefix = "模板区域配置失败：";

// The role a style sample stands for, as the region dialog names it.
std::string sample_role(std::string_view message) {
    // The role is the text between the first two single quotes: a message containing 'option'
    // gives 选项. With no quote, or only one, the role is empty and the general word 样式 is returned,
    // so the sentence built around it still reads well.
    const auto open = message.find('\'');
    const auto close = open == std::string_view::npos ? open : message.find('\'', open + 1);
    const std::string_view role = close == std::string_view::npos ? "" : message.substr(open + 1, close - open - 1);
    if (role == "title") return "试卷标题";
    if (role == "sectionHeading") return "大题标题";
    if (role == "question") return "题干";
    if (role == "option") return "选项";
    if (role == "answer") return "答案";
    if (role == "explanation") return "解析";
    return "样式";
}

// The configuration's own refusals; a finding that brings its advice keeps it.
std::string configuration_text(const docx::DocxDiagnostic& d) {
    const std::string& code = d.code;
    if (d.suggested_action) return *d.suggested_action;
    if (code == "TEMPLATE_CONFIGURATION_RANGE_REVERSED") return "试题开始段落不能排在结束段落之后，请重新选择起止段落。";
    if (code == "TEMPLATE_CONFIGURATION_RANGE_START_NOT_FOUND" || code == "TEMPLATE_CONFIGURATION_RANGE_END_NOT_FOUND" ||
        code == "TEMPLATE_CONFIGURATION_PARAGRAPH_NOT_FOUND")
        return "所选段落在模板中已不存在（模板可能已在其他窗口中更新），请关闭对话框、刷新后重新选择。";
    if (code == "TEMPLATE_CONFIGURATION_RANGE_CONTAINS_ANCHOR")
        return "所选的试题范围包含模板中已有的替换区域，请把起止段落选在已有区域之外。";
    if (code == "TEMPLATE_CONFIGURATION_PARAGRAPH_IS_ANCHOR")
        return "所选段落已在模板的替换区域内，请选择区域之外的段落。";
    if (code == "TEMPLATE_CONFIGURATION_RANGE_KIND_UNSUPPORTED")
        return "只有试题区域可以替换一段范围，试卷标题请选择“替换段落”或“插在段落之后”。";
    if (code == "TEMPLATE_STYLE_SAMPLE_OUTSIDE_QUESTIONS_RANGE")
        return "“" + sample_role(d.message) + "”的样式示例段落不在所选的试题范围内，请在试题起止段落之间重新选择。";
    if (code == "TEMPLATE_STYLE_SAMPLE_NOT_FOUND")
        return "“" + sample_role(d.message) +
               "”的样式示例段落在模板中已不存在（模板可能已在其他窗口中更新），请关闭对话框、刷新后重新选择。";
    if (code == "TEMPLATE_CONFIGURATION_PACKAGE_UNSUPPORTED" || code == "TEMPLATE_CONFIGURATION_WORD_NAMESPACE_UNSUPPORTED")
        return "只有 .docx 格式的 Word 文档模板可以配置区域。请在 Word 中另存为 .docx 文档后重新导入。";
    // Empty means that no text is known here; the caller then asks the shared refusals. An empty
    // suggested action has the same effect.
    return {};
}

}  // namespace

ApiError region_refusal_to_api(const TemplateFileError& error) {
    const auto* analysis = error.as<TemplateFileError::Analysis>();
    if (!analysis) return template_file_error_to_api(error);
    const auto findings = docx::docx_error_diagnostics(analysis->error);
    const docx::DocxDiagnostic* first = nullptr;
    // Warnings are passed over. The pointer refers into findings, so that list must stay alive and
    // unchanged until the error is built.
    for (const auto& d : findings)
        if (!first && d.severity == docx::DocxSeverity::Error) first = &d;
    if (!first) return template_file_error_to_api(error);
    std::string text = configuration_text(*first);
    // A text from the table drops the core's message, so code and message are logged here before
    // they are lost to the reader.
    if (text.empty())
        text = refusal_text(*first, kTemplateSubject);
    else
        platform::log_fault("template region configuration refused", first->code + ": " + first->message);
    // A finding of no known cause keeps the core's own words only when they are Chinese already.
    const bool chinese = std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) >= 0xE0; });
    // In UTF-8 a byte from 0xE0 up starts a sequence of three or more bytes, as Chinese characters
    // have: 模 is E6 A8 A1. Plain English has no such byte.
    if (text == first->message && !chinese)
        text = "没有按所选段落生成模板（" + first->code + "），原模板未改动。请重新选择试题区域的起止段落后重试。";
    return api_error(first->code, std::string(kPrefix) + text);
}

}  // namespace kevrano::api
