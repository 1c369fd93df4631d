#include "api/templates/import_command.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "api/audit.hpp"
#include "api/db_calls.hpp"
#include "api/docx_records.hpp"
#include "api/state.hpp"
#include "api/templates/catalogue.hpp"
#include "api/templates_core/import_file.hpp"
#include "api/templates_core/managed_files.hpp"
#include "base/ids.hpp"
#include "base/result_macros.hpp"
#include "base/task_pools.hpp"
#include "base/unicode_text.hpp"
#include "docx/package/records.hpp"

namespace kevrano::api {

namespace fs = std::filesystem;
using codec::Json;

namespace {

bool has_docx_extension(std::string_view path) {
    const auto slash = path.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    std::string extension(name.substr(dot + 1));
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension == "docx";
}

// Removes a managed copy that no catalogue row refers to; the answer is `cause`, with what
// went wrong in the removal appended.
ApiError remove_orphan_copy(const fs::path& templates_dir, std::string file_name, ApiError cause) {
    try {
        auto removed = base::run_blocking([&] {
            return delete_managed_template_file(platform::system_file_ops(), templates_dir, file_name);
        });
        if (!removed) cause.message += " 托管副本回滚也未完成：" + render_template_error(removed.error());
    } catch (const std::exception& failure) {
        cause.message += std::string(" 托管副本回滚任务未能正常完成：") + failure.what();
    }
    return cause;
}

std::string derived_import_status(const ImportedTemplateFile& imported) {
    if (imported.anchors.empty()) return "needs_configuration";
    const bool warned = std::ranges::any_of(
        imported.diagnostics, [](const auto& d) { return d.severity == docx::DocxSeverity::Warning; });
    return warned ? "warning" : "ready";
}

struct PreparedImport {
    std::string id;
    TemplateName name;
    std::string status;
    std::string analysis_text;
    bool needs_configuration = false;
};

// Steps between the analysis and the transaction; any failure here removes the copy.
ApiResult<PreparedImport> prepare_import(const ImportedTemplateFile& imported, const std::optional<std::string>& name,
                                         std::string_view app_version, std::vector<TemplateAnchorApi> anchors,
                                         std::vector<DocxDiagnosticApi> diagnostics) {
    RETURN_IF_ERROR(require_app_version(app_version));
    ASSIGN_OR_RETURN(auto validated,
                     validate_template_name(name ? *name : default_template_name(imported.original_file_name)));
    RETURN_IF_ERROR(require_safe_original_file_name(imported.original_file_name));
    if (!is_managed_template_file_name(imported.managed->file_name))
        return std::unexpected(api_error("TEMPLATE_FILE_REFERENCE_UNSAFE", "模板内部文件名无效，已取消写入数据库。"));
    if (imported.analysis_schema_version < 1)
        return std::unexpected(validation_error("模板分析结构版本必须大于零。"));
    if (base::trim_unicode_white_space(imported.parser_version).empty())
        return std::unexpected(validation_error("模板解析器版本不能为空。"));
    if (imported.managed->byte_size > static_cast<std::uint64_t>(INT64_MAX))
        return std::unexpected(validation_error("模板文件过大，无法安全写入本地数据库。"));

    Json analysis = Json::object();
    analysis["originalFileName"] = imported.original_file_name;
    analysis["packageKind"] = std::string(docx::package_kind_text(imported.package_kind));
    analysis["archiveBytes"] = imported.archive_bytes;
    analysis["partCount"] = imported.part_count;
    analysis["totalUncompressedBytes"] = imported.total_uncompressed_bytes;
    analysis["anchors"] = record_json_value(anchors);
    analysis["diagnostics"] = record_json_value(diagnostics);
    RETURN_IF_ERROR(prepare_template_analysis(analysis, imported.original_file_name));
    const bool needs_configuration = analysis_needs_configuration(analysis);
    RETURN_IF_ERROR(set_analysis_flag(analysis, "needsConfiguration", needs_configuration));
    ASSIGN_OR_RETURN(std::string status, stored_analysis_status(derived_import_status(imported), needs_configuration));
    return PreparedImport{base::new_uuid_v7(), std::move(validated), std::move(status),
                          codec::json_value_text(analysis), needs_configuration};
}

ApiResult<void> record_import(db::ConnectionPool& pool, const AuditClock& clock, const ImportedTemplateFile& imported,
                              const PreparedImport& prepared) {
    const ManagedTemplateFile& managed = *imported.managed;
    return in_write_transaction(pool, [&](db::Connection& c) -> ApiResult<void> {
        ASSIGN_OR_RETURN(const auto taken,
                         sql_one<std::int64_t>(c, "SELECT EXISTS(SELECT 1 FROM word_templates WHERE name_key = ?)",
                                               prepared.name.key));
        if (taken == 1) return std::unexpected(api_error("TEMPLATE_NAME_CONFLICT", std::string(kTemplateNameConflict)));
        const db::Blob digest(managed.sha256.begin(), managed.sha256.end());
        auto inserted = sql_run(
            c,
            "INSERT INTO word_templates (id, name, name_key, file_rel_path, file_sha256, file_byte_size, "
            "analysis_status, analysis_schema_version, analysis_json, parser_version, row_version, created_at_ms, "
            "updated_at_ms, last_verified_at_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?, ?)",
            prepared.id, prepared.name.name, prepared.name.key, managed.file_name, digest,
            static_cast<std::int64_t>(managed.byte_size), prepared.status,
            static_cast<std::int64_t>(imported.analysis_schema_version), prepared.analysis_text,
            std::string(base::trim_unicode_white_space(imported.parser_version)), clock.now, clock.now, clock.now);
        if (!inserted) return std::unexpected(template_write_error(std::move(inserted.error())));
        Json details = Json::object();
        details["name"] = prepared.name.name;
        details["originalFileName"] = imported.original_file_name;
        details["managedFileName"] = managed.file_name;
        details["fileByteSize"] = managed.byte_size;
        details["analysisStatus"] = prepared.status;
        details["needsConfiguration"] = prepared.needs_configuration;
        return insert_template_log(c, clock, "template.import", prepared.id, "导入并登记 Word 模板", details);
    });
}

}  // namespace

ApiResult<TemplateImportResultApi> import_template(const CommandEnv& env, std::string source_path,
                                                   std::optional<std::string> name) {
    const std::string path(base::path_argument(source_path));
    if (!path.starts_with('/')) return std::unexpected(validation_error("模板文件必须使用非空的绝对路径。"));
    if (!has_docx_extension(path))
        return std::unexpected(validation_error("当前版本只支持导入 .docx 格式的 Word 模板。"));
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    const fs::path templates_dir = access.database.paths.templates_dir;
    ASSIGN_OR_RETURN(auto job, run_template_job("TEMPLATE_IMPORT_TASK_FAILED", "模板导入任务未能正常完成：", [&] {
                         return import_template_file(platform::system_file_ops(), path, templates_dir, {},
                                                     docx::template_docx_limits(true));
                     }));
    if (!job) return std::unexpected(template_file_error_to_api(job.error()));
    ImportedTemplateFile& imported = *job;
    TemplateImportResultApi result;
    result.diagnostics = docx_diagnostics_api(imported.diagnostics);
    if (!imported.valid) return result;
    if (!imported.managed)
        return std::unexpected(api_error("TEMPLATE_IMPORT_INCOMPLETE", "模板分析已通过，但托管文件信息缺失。"));

    const AuditClock clock = audit_clock(env);
    auto recorded = [&]() -> ApiResult<std::string> {
        std::vector<TemplateAnchorApi> anchors;
        for (const auto& anchor : imported.anchors) {
            ASSIGN_OR_RETURN(auto converted, template_anchor_to_api(anchor));
            anchors.push_back(std::move(converted));
        }
        ASSIGN_OR_RETURN(auto prepared,
                         prepare_import(imported, name, clock.app_version, std::move(anchors), result.diagnostics));
        RETURN_IF_ERROR(record_import(*access.database.pool, clock, imported, prepared));
        return prepared.id;
    }();
    if (!recorded)
        return std::unexpected(
            remove_orphan_copy(templates_dir, imported.managed->file_name, std::move(recorded.error())));

    ASSIGN_OR_RETURN(auto entry,
                     reload_template_entry(*access.database.pool, *recorded, "模板导入提交后未能重新读取记录。"));
    ASSIGN_OR_RETURN(auto checked, verify_template_file(std::move(entry), templates_dir));
    result.imported = true;
    result.template_ = std::move(checked);
    return result;
}

}  // namespace kevrano::api
