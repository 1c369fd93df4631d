#include "api/templates/region_command.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "api/audit.hpp"
#include "api/db_calls.hpp"
#include "api/docx_records.hpp"
#include "api/state.hpp"
#include "api/templates/catalogue.hpp"
#include "api/templates/region_refusals.hpp"
#include "api/templates_core/managed_files.hpp"
#include "base/bytes.hpp"
#include "base/result_macros.hpp"
#include "base/task_pools.hpp"
#include "base/unicode_text.hpp"
#include "docx/package/records.hpp"
#include "docx/template_config/regions.hpp"

namespace kevrano::api {

namespace fs = std::filesystem;
using codec::Json;

namespace {

struct ConfiguredFile {
    ConfiguredTemplateFile stored;
    std::optional<docx::TemplateStyleProfile> profile;
};

TemplateFileResult<ConfiguredFile> configure_template_file(const fs::path& templates_dir,
                                                           const TemplateCatalogEntry& entry,
                                                           const docx::RegionConfiguration& configuration) {
    const auto limits = docx::template_docx_limits(true);
    ASSIGN_OR_RETURN(const std::string bytes, read_managed_template(templates_dir, entry.file_rel_path,
                                                                    entry.api.file_byte_size, entry.sha256, limits));
    auto configured = docx::apply_template_regions(base::as_bytes(bytes), configuration, limits);
    if (!configured) return std::unexpected(TemplateFileError::analysis(std::move(configured.error())));
    ASSIGN_OR_RETURN(auto stored, store_configured_template(platform::system_file_ops(),
                                                            base::as_text(configured->package_bytes), templates_dir,
                                                            docx::template_docx_limits(false)));
    return ConfiguredFile{std::move(stored), std::move(configured->style_profile)};
}

struct ConfiguredRow {
    std::string status;
    std::string analysis_text;
};

// The checks and the analysis of a configured file, before anything is written.
ApiResult<ConfiguredRow> prepare_configured_row(const ConfiguredFile& file, const TemplateCatalogEntry& entry,
                                                std::string_view app_version) {
    const ConfiguredTemplateFile& stored = file.stored;
    RETURN_IF_ERROR(require_app_version(app_version));
    RETURN_IF_ERROR(require_safe_original_file_name(entry.api.file_name));
    if (!is_managed_template_file_name(stored.managed.file_name))
        return std::unexpected(
            api_error("TEMPLATE_FILE_REFERENCE_UNSAFE", "新模板副本的内部文件名无效，已取消配置。"));
    if (stored.analysis_schema_version == 0 || base::trim_unicode_white_space(stored.parser_version).empty())
        return std::unexpected(validation_error("模板配置分析版本无效。"));
    if (stored.managed.byte_size > static_cast<std::uint64_t>(INT64_MAX))
        return std::unexpected(validation_error("配置后的模板文件过大。"));
    std::vector<TemplateAnchorApi> anchors;
    for (const auto& anchor : stored.anchors) {
        ASSIGN_OR_RETURN(auto converted, template_anchor_to_api(anchor));
        anchors.push_back(std::move(converted));
    }
    const auto diagnostics = docx_diagnostics_api(stored.diagnostics);
    Json analysis = Json::object();
    analysis["packageKind"] = std::string(docx::package_kind_text(stored.package_kind));
    analysis["archiveBytes"] = stored.archive_bytes;
    analysis["partCount"] = stored.part_count;
    analysis["totalUncompressedBytes"] = stored.total_uncompressed_bytes;
    analysis["anchors"] = record_json_value(anchors);
    analysis["diagnostics"] = record_json_value(diagnostics);
    analysis["styleProfile"] = file.profile ? style_profile_json_value(*file.profile) : Json(nullptr);
    RETURN_IF_ERROR(prepare_template_analysis(analysis, entry.api.file_name));
    if (analysis_needs_configuration(analysis))
        return std::unexpected(
            api_error("TEMPLATE_CONFIGURATION_INCOMPLETE", "配置后的模板仍然缺少题目替换区域。"));
    RETURN_IF_ERROR(set_analysis_flag(analysis, "needsConfiguration", false));
    const bool warned = std::ranges::any_of(diagnostics, [](const auto& d) { return d.severity == "warning"; });
    ASSIGN_OR_RETURN(std::string status, stored_analysis_status(warned ? "warning" : "ready", false));
    return ConfiguredRow{std::move(status), codec::json_value_text(analysis)};
}

ApiResult<void> record_configuration(db::ConnectionPool& pool, const AuditClock& clock,
                                     const ConfigureTemplateRegionsRequestApi& request, const ConfiguredFile& file,
                                     const ConfiguredRow& row) {
    const ManagedTemplateFile& managed = file.stored.managed;
    return in_write_transaction(pool, [&](db::Connection& c) -> ApiResult<void> {
        ASSIGN_OR_RETURN(const std::string name,
                         checked_template_version(c, request.template_id, request.base_row_version));
        const db::Blob digest(managed.sha256.begin(), managed.sha256.end());
        auto changed = sql_changes(
            c,
            "UPDATE word_templates SET file_rel_path = ?, file_sha256 = ?, file_byte_size = ?, analysis_status = ?, "
            "analysis_schema_version = ?, analysis_json = ?, parser_version = ?, row_version = row_version + 1, "
            "updated_at_ms = ?, last_verified_at_ms = ? WHERE id = ? AND row_version = ?",
            managed.file_name, digest, static_cast<std::int64_t>(managed.byte_size), row.status,
            static_cast<std::int64_t>(file.stored.analysis_schema_version), row.analysis_text,
            std::string(base::trim_unicode_white_space(file.stored.parser_version)), clock.now, clock.now,
            request.template_id, request.base_row_version);
        if (!changed) return std::unexpected(template_write_error(std::move(changed.error())));
        if (*changed != 1) return std::unexpected(template_version_conflict());
        Json details = Json::object();
        details["baseRowVersion"] = request.base_row_version;
        details["managedFileName"] = managed.file_name;
        details["name"] = name;
        details["rowVersion"] = request.base_row_version + 1;
        return insert_template_log(c, clock, "template.configure_regions", request.template_id,
                                   "配置 Word 模板替换区域", details);
    });
}

// Best effort: a file left behind has no row and harms nothing.
void discard_managed_file(const fs::path& templates_dir, const std::string& file_name) {
    try {
        (void)base::run_blocking(
            [&] { return delete_managed_template_file(platform::system_file_ops(), templates_dir, file_name); });
    } catch (const std::exception&) {
    }
}

}  // namespace

ApiResult<docx::RegionPlacement> parse_region_placement(const TemplateRegionPlacementApi& placement) {
    using docx::RegionPlacement;
    const auto choose = [] { return validation_error("请选择一个模板段落。"); };
    if (placement.mode == "document_end") return RegionPlacement::document_end();
    if (placement.mode == "replace_range") {
        if (!placement.paragraph_index) return std::unexpected(choose());
        if (!placement.end_paragraph_index)
            return std::unexpected(validation_error("请选择试题区域的结束段落。"));
        return RegionPlacement::replace_range(*placement.paragraph_index, *placement.end_paragraph_index);
    }
    if (placement.mode == "after_paragraph" || placement.mode == "replace_paragraph") {
        if (!placement.paragraph_index) return std::unexpected(choose());
        return placement.mode == "after_paragraph" ? RegionPlacement::after_paragraph(*placement.paragraph_index)
                                                   : RegionPlacement::replace_paragraph(*placement.paragraph_index);
    }
    return std::unexpected(validation_error("模板替换区域的放置方式无效。"));
}

ApiResult<WordTemplateApi> configure_template_regions(const CommandEnv& env, ConfigureTemplateRegionsRequestApi request) {
    docx::RegionConfiguration configuration;
    ASSIGN_OR_RETURN(configuration.questions, parse_region_placement(request.questions));
    if (request.title) {
        ASSIGN_OR_RETURN(configuration.title, parse_region_placement(*request.title));
    }
    if (request.style_samples) {
        const auto& s = *request.style_samples;
        configuration.section_heading_paragraph_index = s.section_heading_paragraph_index;
        configuration.question_paragraph_index = s.question_paragraph_index;
        configuration.option_paragraph_index = s.option_paragraph_index;
        configuration.answer_paragraph_index = s.answer_paragraph_index;
        configuration.explanation_paragraph_index = s.explanation_paragraph_index;
    }
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    db::ConnectionPool& pool = *access.database.pool;
    const fs::path dir = access.database.paths.templates_dir;
    ASSIGN_OR_RETURN(auto entry, load_template_entry(pool, request.template_id));
    if (!entry) return std::unexpected(api_error("TEMPLATE_NOT_FOUND", "找不到要配置的模板。"));
    if (entry->api.row_version != request.base_row_version)
        return std::unexpected(
            api_error("TEMPLATE_VERSION_CONFLICT", "这个模板已在其他窗口中更新，请刷新页面后重试。"));

    ASSIGN_OR_RETURN(auto job, run_template_job("TEMPLATE_CONFIGURATION_TASK_FAILED", "模板配置任务未能正常完成：",
                                                [&] { return configure_template_file(dir, *entry, configuration); }));
    if (!job) return std::unexpected(region_refusal_to_api(job.error()));
    const AuditClock clock = audit_clock(env);
    auto committed = [&]() -> ApiResult<void> {
        ASSIGN_OR_RETURN(const auto row, prepare_configured_row(*job, *entry, clock.app_version));
        return record_configuration(pool, clock, request, *job, row);
    }();
    if (!committed) {
        discard_managed_file(dir, job->stored.managed.file_name);
        return std::unexpected(std::move(committed.error()));
    }
    auto reloaded = reload_template_entry(pool, request.template_id, "模板配置后未能重新读取记录。");
    discard_managed_file(dir, entry->file_rel_path);
    if (!reloaded) return std::unexpected(std::move(reloaded.error()));
    return verify_template_file(std::move(*reloaded), dir);
}

}  // namespace kevrano::api
