#include "api/templates/commands.hpp"

#include <filesystem>
#include <optional>
#include <tuple>

#include "api/audit.hpp"
#include "api/command_runner.hpp"
#include "api/db_calls.hpp"
#include "api/state.hpp"
#include "api/templates/catalogue.hpp"
#include "api/templates/import_command.hpp"
#include "api/templates/preview_commands.hpp"
#include "api/templates/region_command.hpp"
#include "api/templates_core/managed_files.hpp"
#include "api/uuid.hpp"
#include "base/result_macros.hpp"
#include "base/task_pools.hpp"
#include "base/unicode_text.hpp"

namespace kevrano::api {

namespace fs = std::filesystem;
using codec::Json;

namespace {

ApiResult<void> check_id_and_version(std::string_view id, std::int64_t base_row_version) {
    RETURN_IF_ERROR(parse_uuid_field(id, "模板 ID"));
    return require_base_row_version(base_row_version);
}

struct DeletionRow {
    std::string name;
    std::string file_rel_path;
    std::int64_t row_version = 0;
    std::int64_t is_default = 0;
    static constexpr auto columns() {
        using R = DeletionRow;
        return std::tuple{db::column("name", &R::name), db::column("file_rel_path", &R::file_rel_path),
                          db::column("row_version", &R::row_version), db::column("is_default", &R::is_default)};
    }
};

ApiError unsafe_reference() {
    return api_error("TEMPLATE_FILE_REFERENCE_UNSAFE", "数据库中的模板文件引用不安全，已停止删除。");
}

ApiResult<void> delete_row(db::ConnectionPool& pool, const AuditClock& clock, const std::string& id,
                           std::int64_t base_row_version) {
    RETURN_IF_ERROR(require_app_version(clock.app_version));
    return in_write_transaction(pool, [&](db::Connection& c) -> ApiResult<void> {
        ASSIGN_OR_RETURN(
            auto row,
            sql_optional<DeletionRow>(c,
                                      "SELECT wt.name, wt.file_rel_path, wt.row_version, CASE WHEN "
                                      "settings.default_template_id = wt.id THEN 1 ELSE 0 END AS is_default FROM "
                                      "word_templates wt CROSS JOIN app_settings settings WHERE "
                                      "settings.singleton_id = 1 AND wt.id = ?",
                                      id));
        if (!row) return std::unexpected(template_not_found());
        if (row->row_version != base_row_version) return std::unexpected(template_version_conflict());
        if (!is_managed_template_file_name(row->file_rel_path)) return std::unexpected(unsafe_reference());
        ASSIGN_OR_RETURN(const auto deleted, sql_changes(c, "DELETE FROM word_templates WHERE id = ? AND row_version = ?",
                                                         id, base_row_version));
        if (deleted != 1) return std::unexpected(template_version_conflict());
        Json details = Json::object();
        details["name"] = row->name;
        details["managedFileName"] = row->file_rel_path;
        details["baseRowVersion"] = base_row_version;
        details["wasDefault"] = row->is_default == 1;
        return insert_template_log(c, clock, "template.delete", id, "删除 Word 模板目录记录", details);
    });
}

// A committed deletion whose tombstone stayed: one warning row, written outside the
// transaction; its own failure is dropped.
void log_cleanup_failure(db::ConnectionPool& pool, const CommandEnv& env, const std::string& id, std::string text) {
    text = std::string(base::trim_unicode_white_space(text));
    if (text.empty()) return;
    std::size_t cut = 0, characters = 0;
    while (cut < text.size() && characters < 4000) {
        ++cut;
        while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
        ++characters;
    }
    text.resize(cut);
    auto connection = pool.acquire();
    if (!connection) return;
    Json details = Json::object();
    details["error"] = text;
    AuditEntry entry{.action = "template.delete.cleanup",
                     .entity_type = "word_template",
                     .summary = "模板目录记录已删除，但托管文件清理未完成",
                     .entity_id = id,
                     .level = "warning",
                     .outcome = "partial",
                     .details_json = codec::json_value_text(details),
                     .error_code = "TEMPLATE_FILE_CLEANUP_FAILED"};
    (void)write_audit_log(**connection, audit_clock(env), entry);
}

}  // namespace

ApiResult<std::vector<WordTemplateApi>> list_templates(const CommandEnv& env) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    ASSIGN_OR_RETURN(auto connection, checked(access.database.pool->acquire()));
    static const std::string sql =
        std::string(kTemplateCatalogueSelect) + " ORDER BY is_default DESC, wt.updated_at_ms DESC, wt.id";
    ASSIGN_OR_RETURN(auto rows, sql_all<WordTemplateRow>(*connection, sql));
    std::vector<TemplateCatalogEntry> entries;
    entries.reserve(rows.size());
    for (auto& row : rows) {
        ASSIGN_OR_RETURN(auto entry, read_template_entry(std::move(row)));
        entries.push_back(std::move(entry));
    }
    return run_template_job("TEMPLATE_VERIFY_TASK_FAILED", "模板文件校验任务未能正常完成：",
                            [entries = std::move(entries), dir = access.database.paths.templates_dir]() mutable {
                                std::vector<WordTemplateApi> checked;
                                checked.reserve(entries.size());
                                for (auto& entry : entries)
                                    checked.push_back(check_template_file_available(std::move(entry), dir));
                                return checked;
                            });
}

ApiResult<WordTemplateApi> rename_template(const CommandEnv& env, std::string id, std::string name,
                                           std::int64_t base_row_version) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    RETURN_IF_ERROR(check_id_and_version(id, base_row_version));
    RETURN_IF_ERROR(require_app_version(env.state->app_version));
    ASSIGN_OR_RETURN(const auto validated, validate_template_name(name));
    const AuditClock clock = audit_clock(env);
    RETURN_IF_ERROR(in_write_transaction(*access.database.pool, [&](db::Connection& c) -> ApiResult<void> {
        ASSIGN_OR_RETURN(const std::string old_name, checked_template_version(c, id, base_row_version));
        ASSIGN_OR_RETURN(
            const auto taken,
            sql_one<std::int64_t>(c, "SELECT EXISTS(SELECT 1 FROM word_templates WHERE name_key = ? AND id <> ?)",
                                  validated.key, id));
        if (taken == 1) return std::unexpected(api_error("TEMPLATE_NAME_CONFLICT", std::string(kTemplateNameConflict)));
        auto changed = sql_changes(c,
                                   "UPDATE word_templates SET name = ?, name_key = ?, row_version = row_version + 1, "
                                   "updated_at_ms = ? WHERE id = ? AND row_version = ?",
                                   validated.name, validated.key, clock.now, id, base_row_version);
        if (!changed) return std::unexpected(template_write_error(std::move(changed.error())));
        if (*changed != 1) return std::unexpected(template_version_conflict());
        Json details = Json::object();
        details["baseRowVersion"] = base_row_version;
        details["newName"] = validated.name;
        details["oldName"] = old_name;
        details["rowVersion"] = base_row_version == INT64_MAX ? INT64_MAX : base_row_version + 1;
        return insert_template_log(c, clock, "template.rename", id, "重命名 Word 模板", details);
    }));
    ASSIGN_OR_RETURN(auto entry, reload_template_entry(*access.database.pool, id, "模板重命名后未能重新读取记录。"));
    return verify_template_file(std::move(entry), access.database.paths.templates_dir);
}

ApiResult<void> set_default_template(const CommandEnv& env, std::string id, std::int64_t base_row_version) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    RETURN_IF_ERROR(check_id_and_version(id, base_row_version));
    RETURN_IF_ERROR(require_app_version(env.state->app_version));
    const AuditClock clock = audit_clock(env);
    RETURN_IF_ERROR(in_write_transaction(*access.database.pool, [&](db::Connection& c) -> ApiResult<void> {
        struct Row {
            std::string name;
            std::int64_t row_version = 0;
            std::string analysis_json;
            static constexpr auto columns() {
                return std::tuple{db::column("name", &Row::name), db::column("row_version", &Row::row_version),
                                  db::column("analysis_json", &Row::analysis_json)};
            }
        };
        ASSIGN_OR_RETURN(
            auto row,
            sql_optional<Row>(c, "SELECT name, row_version, analysis_json FROM word_templates WHERE id = ?", id));
        if (!row) return std::unexpected(template_not_found());
        if (row->row_version != base_row_version) return std::unexpected(template_version_conflict());
        ASSIGN_OR_RETURN(const Json analysis, parse_analysis_json(row->analysis_json));
        ASSIGN_OR_RETURN(const bool single, has_single_questions_anchor(analysis));
        if (!single)
            return std::unexpected(api_error("TEMPLATE_CONFIGURATION_REQUIRED",
                                             "请先为模板配置唯一的题目替换区域，再设为默认模板。"));
        ASSIGN_OR_RETURN(auto previous,
                         sql_one<std::optional<std::string>>(
                             c, "SELECT default_template_id FROM app_settings WHERE singleton_id = 1"));
        ASSIGN_OR_RETURN(const auto changed,
                         sql_changes(c, "UPDATE app_settings SET default_template_id = ?, updated_at_ms = ? WHERE "
                                        "singleton_id = 1",
                                     id, clock.now));
        if (changed != 1) return std::unexpected(database_error_from_text("应用设置记录不存在。"));
        Json details = Json::object();
        details["baseRowVersion"] = base_row_version;
        details["name"] = row->name;
        details["previousTemplateId"] = previous ? Json(*previous) : Json(nullptr);
        return insert_template_log(c, clock, "template.set_default", id, "设置默认 Word 模板", details);
    }));
    ASSIGN_OR_RETURN(auto entry, reload_template_entry(*access.database.pool, id, "设置默认模板后未能重新读取记录。"));
    return {};
}

ApiResult<void> delete_template(const CommandEnv& env, std::string id, std::int64_t base_row_version) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    RETURN_IF_ERROR(check_id_and_version(id, base_row_version));
    db::ConnectionPool& pool = *access.database.pool;
    std::string file_name;
    {
        ASSIGN_OR_RETURN(auto connection, checked(pool.acquire()));
        struct Row {
            std::string file_rel_path;
            std::int64_t row_version = 0;
            static constexpr auto columns() {
                return std::tuple{db::column("file_rel_path", &Row::file_rel_path),
                                  db::column("row_version", &Row::row_version)};
            }
        };
        ASSIGN_OR_RETURN(
            auto row,
            sql_optional<Row>(*connection, "SELECT file_rel_path, row_version FROM word_templates WHERE id = ?", id));
        if (!row) return std::unexpected(template_not_found());
        if (row->row_version != base_row_version) return std::unexpected(template_version_conflict());
        if (!is_managed_template_file_name(row->file_rel_path)) return std::unexpected(unsafe_reference());
        file_name = std::move(row->file_rel_path);
    }
    const fs::path dir = access.database.paths.templates_dir;
    platform::FileOps& ops = platform::system_file_ops();
    ASSIGN_OR_RETURN(auto staging,
                     run_template_job("TEMPLATE_DELETE_STAGE_TASK_FAILED", "模板文件暂存删除任务未能正常完成：",
                                      [&] { return stage_managed_template_deletion(ops, dir, file_name); }));
    if (!staging) return std::unexpected(template_file_error_to_api(staging.error()));
    const std::optional<StagedTemplateDeletion> staged = std::move(*staging);

    auto deleted = delete_row(pool, audit_clock(env), id, base_row_version);
    if (!deleted) {
        ApiError cause = std::move(deleted.error());
        if (!staged) return std::unexpected(std::move(cause));
        try {
            auto restored = base::run_blocking([&] { return restore_managed_template_deletion(ops, dir, *staged); });
            if (!restored) cause.message += " 模板文件恢复失败：" + render_template_error(restored.error());
        } catch (const std::exception& failure) {
            cause.message += std::string(" 模板文件恢复任务失败：") + failure.what();
        }
        return std::unexpected(std::move(cause));
    }
    if (!staged) return {};
    std::string cleanup;
    try {
        auto finalized = base::run_blocking([&] { return finalize_managed_template_deletion(ops, dir, *staged); });
        if (!finalized) cleanup = render_template_error(finalized.error());
    } catch (const std::exception& failure) {
        cleanup = std::string("清理任务未能正常完成：") + failure.what();
    }
    log_cleanup_failure(pool, env, id, std::move(cleanup));
    return {};
}

namespace {

constexpr CommandEntry kRows[] = {
    {"configure_template_regions", &run_command<&configure_template_regions, "request">},
    {"delete_template", &run_command<&delete_template, "id", "baseRowVersion">},
    {"get_template_configuration_preview", &run_command<&get_template_configuration_preview, "id">},
    {"get_template_layout_preview", &run_command<&get_template_layout_preview, "id">},
    {"import_template", &run_command<&import_template, "sourcePath", "name">},
    {"list_templates", &run_command<&list_templates>},
    {"rename_template", &run_command<&rename_template, "id", "name", "baseRowVersion">},
    {"set_default_template", &run_command<&set_default_template, "id", "baseRowVersion">},
};

}  // namespace

std::span<const CommandEntry> template_commands() { return kRows; }

}  // namespace kevrano::api
