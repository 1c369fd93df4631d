#include "api/templates/preview_commands.hpp"

#include <cstdint>
#include <optional>

#include "api/state.hpp"
#include "api/templates/catalogue.hpp"
#include "api/templates_core/managed_files.hpp"
#include "base/bytes.hpp"
#include "base/result_macros.hpp"
#include "docx/package/records.hpp"
#include "docx/template_config/body.hpp"
#include "docx/template_config/layout_preview.hpp"
#include "docx/template_config/style_profile.hpp"

namespace kevrano::api {

using codec::Json;

namespace {

// The profile stored with the analysis ("style_profile" in older rows), checked for its users.
ApiResult<std::optional<docx::TemplateStyleProfile>> stored_style_profile(const Json& analysis) {
    const Json* value = nullptr;
    if (analysis.is_object()) {
        if (auto found = analysis.find("styleProfile"); found != analysis.end())
            value = &*found;
        else if (auto legacy = analysis.find("style_profile"); legacy != analysis.end())
            value = &*legacy;
    }
    if (!value || value->is_null()) return std::optional<docx::TemplateStyleProfile>();
    auto profile = read_style_profile(*value);
    if (!profile)
        return std::unexpected(api_error("TEMPLATE_STYLE_PROFILE_CORRUPTED", "模板样式原型无法读取：" + profile.error()));
    if (profile->schema_version != 1)
        return std::unexpected(
            api_error("TEMPLATE_STYLE_PROFILE_VERSION_UNSUPPORTED", "模板样式原型版本不受当前程序支持。"));
    if (docx::style_profile_bytes(*profile) > docx::kMaxStyleProfileBytes)
        return std::unexpected(
            api_error("TEMPLATE_STYLE_PROFILE_TOO_LARGE", "模板样式原型数据异常过大，已停止生成预览。"));
    return std::optional<docx::TemplateStyleProfile>(std::move(*profile));
}

}  // namespace

ApiResult<TemplateConfigurationPreviewApi> get_template_configuration_preview(const CommandEnv& env, std::string id) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    ASSIGN_OR_RETURN(auto entry, load_template_entry(*access.database.pool, id));
    if (!entry) return std::unexpected(api_error("TEMPLATE_NOT_FOUND", "找不到要配置的模板。"));
    ASSIGN_OR_RETURN(
        auto job,
        run_template_job("TEMPLATE_CONFIGURATION_PREVIEW_TASK_FAILED", "模板配置预览任务未能正常完成：",
                         [&]() -> TemplateFileResult<docx::TemplateConfigurationPreview> {
                             const auto limits = docx::template_docx_limits(true);
                             ASSIGN_OR_RETURN(const std::string bytes,
                                              read_managed_template(access.database.paths.templates_dir,
                                                                    entry->file_rel_path, entry->api.file_byte_size,
                                                                    entry->sha256, limits));
                             auto preview = docx::build_template_configuration_preview(base::as_bytes(bytes), limits);
                             if (!preview) return std::unexpected(TemplateFileError::analysis(std::move(preview.error())));
                             return std::move(*preview);
                         }));
    if (!job) return std::unexpected(template_file_error_to_api(job.error()));
    TemplateConfigurationPreviewApi answer{entry->api.id, entry->api.name, entry->api.row_version, {},
                                           job->has_questions_anchor, job->has_title_anchor};
    const auto to_api = [](docx::TemplateParagraph& paragraph) -> ApiResult<TemplateParagraphApi> {
        if (paragraph.index > UINT32_MAX)
            return std::unexpected(
                api_error("TEMPLATE_CONFIGURATION_PARAGRAPH_RANGE_INVALID", "模板段落编号超出支持范围。"));
        return TemplateParagraphApi{static_cast<std::uint32_t>(paragraph.index), std::move(paragraph.text),
                                    std::move(paragraph.container)};
    };
    for (auto& paragraph : job->paragraphs) {
        ASSIGN_OR_RETURN(auto listed, to_api(paragraph));
        answer.paragraphs.push_back(std::move(listed));
    }
    if (job->questions_anchor) {
        ASSIGN_OR_RETURN(answer.questions_anchor, to_api(*job->questions_anchor));
    }
    return answer;
}

ApiResult<TemplateLayoutPreviewApi> get_template_layout_preview(const CommandEnv& env, std::string id) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    ASSIGN_OR_RETURN(auto entry, load_template_entry(*access.database.pool, id));
    if (!entry) return std::unexpected(api_error("TEMPLATE_NOT_FOUND", "找不到要预览的模板。"));
    if (!entry->api.region_configured)
        return std::unexpected(api_error("TEMPLATE_REGION_NOT_CONFIGURED",
                                         "这个模板还没有配置试题替换区域，暂时不能用于试卷排版预览。"));
    ASSIGN_OR_RETURN(auto profile, stored_style_profile(entry->analysis));
    ASSIGN_OR_RETURN(
        auto job, run_template_job("TEMPLATE_LAYOUT_PREVIEW_TASK_FAILED", "模板排版预览任务未能正常完成：",
                                   [&]() -> TemplateFileResult<docx::TemplateLayoutPreview> {
                                       const auto limits = docx::template_docx_limits(true);
                                       ASSIGN_OR_RETURN(const std::string bytes,
                                                        read_managed_template(access.database.paths.templates_dir,
                                                                              entry->file_rel_path,
                                                                              entry->api.file_byte_size,
                                                                              entry->sha256, limits));
                                       auto built = docx::build_template_layout_preview(base::as_bytes(bytes), limits);
                                       if (!built)
                                           return std::unexpected(TemplateFileError::analysis(std::move(built.error())));
                                       return std::move(*built);
                                   }));
    if (!job) return std::unexpected(template_file_error_to_api(job.error()));
    TemplateLayoutPreviewApi answer;
    answer.template_id = entry->api.id;
    answer.template_name = entry->api.name;
    answer.row_version = entry->api.row_version;
    answer.page = job->page;
    answer.blocks = layout_blocks_to_api(std::move(job->blocks));
    answer.font_theme = std::move(job->font_theme);
    answer.page_number_format = std::move(job->page_number_format);
    answer.undrawn_shape_count = job->undrawn_shapes;
    answer.default_run_properties = {std::move(job->default_run_properties)};
    if (profile) answer.style_profile = style_profile_to_api(*profile);
    return answer;
}

}  // namespace kevrano::api
