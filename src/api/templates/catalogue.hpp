#pragma once
// The catalogue of managed templates (table word_templates): the name rules, the stored
// analysis, reading one row into its record and checking its version, the file check and the
// log row.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/audit.hpp"
#include "api/codec.hpp"
#include "api/error.hpp"
#include "api/templates/records.hpp"
#include "base/ids.hpp"
#include "base/task_pools.hpp"
#include "db/sqlite.hpp"

namespace kevrano::api {

struct WordTemplateRow {
    std::string id;
    std::string name;
    std::string file_rel_path;
    db::Blob file_sha256;
    std::int64_t file_byte_size = 0;
    std::string analysis_status;
    std::int64_t analysis_schema_version = 0;
    std::string analysis_json;
    std::string parser_version;
    std::int64_t row_version = 0;
    std::int64_t created_at_ms = 0;
    std::int64_t updated_at_ms = 0;
    std::optional<std::int64_t> last_verified_at_ms;
    std::int64_t is_default = 0;

    static constexpr auto columns() {
        using R = WordTemplateRow;
        return std::tuple{db::column("id", &R::id),
                          db::column("name", &R::name),
                          db::column("file_rel_path", &R::file_rel_path),
                          db::column("file_sha256", &R::file_sha256),
                          db::column("file_byte_size", &R::file_byte_size),
                          db::column("analysis_status", &R::analysis_status),
                          db::column("analysis_schema_version", &R::analysis_schema_version),
                          db::column("analysis_json", &R::analysis_json),
                          db::column("parser_version", &R::parser_version),
                          db::column("row_version", &R::row_version),
                          db::column("created_at_ms", &R::created_at_ms),
                          db::column("updated_at_ms", &R::updated_at_ms),
                          db::column("last_verified_at_ms", &R::last_verified_at_ms),
                          db::column("is_default", &R::is_default)};
    }
};

// The select list and join of every catalogue read.
inline constexpr std::string_view kTemplateCatalogueSelect =
    "SELECT wt.id, wt.name, wt.file_rel_path, wt.file_sha256, wt.file_byte_size, wt.analysis_status, "
    "wt.analysis_schema_version, wt.analysis_json, wt.parser_version, wt.row_version, wt.created_at_ms, "
    "wt.updated_at_ms, wt.last_verified_at_ms, CASE WHEN settings.default_template_id = wt.id THEN 1 ELSE 0 END "
    "AS is_default FROM word_templates wt CROSS JOIN app_settings settings WHERE settings.singleton_id = 1";

struct TemplateCatalogEntry {
    WordTemplateApi api;
    std::string file_rel_path;
    codec::Json analysis;
    base::Sha256Digest sha256{};
};

struct TemplateName {
    std::string name;
    std::string key;
};

inline constexpr std::string_view kTemplateNameConflict =
    "已经存在同名模板。名称比较会忽略全角/半角差异和字母大小写。";
inline constexpr std::string_view kTemplateVersionConflict = "该模板已在其他窗口中更新，请刷新模板列表后重试。";
// TEMPLATE_NOT_FOUND, and TEMPLATE_VERSION_CONFLICT with the text above.
ApiError template_not_found();
ApiError template_version_conflict();

ApiResult<TemplateName> validate_template_name(std::string_view text);
ApiResult<void> require_app_version(std::string_view version);
bool is_safe_original_file_name(std::string_view text);
ApiResult<void> require_safe_original_file_name(std::string_view text);
ApiResult<void> require_base_row_version(std::int64_t base_row_version);

ApiResult<void> prepare_template_analysis(codec::Json& analysis, std::string_view original_file_name);
bool analysis_needs_configuration(const codec::Json& analysis);
ApiResult<void> set_analysis_flag(codec::Json& analysis, std::string_view member, bool value);
// "ready", "warning" or "needs_configuration" as stored: "ready" or "warning".
ApiResult<std::string> stored_analysis_status(std::string_view status, bool needs_configuration);
ApiResult<std::vector<TemplateAnchorApi>> read_analysis_anchors(const codec::Json& analysis);
ApiResult<bool> has_single_questions_anchor(const codec::Json& analysis);
ApiResult<codec::Json> parse_analysis_json(std::string_view text);

ApiResult<TemplateCatalogEntry> read_template_entry(WordTemplateRow row);
// Nothing when no row has the id; VALIDATION_ERROR "模板 ID 无效。" for a text that is no UUID.
ApiResult<std::optional<TemplateCatalogEntry>> load_template_entry(db::Connection& connection, std::string_view id);
ApiResult<std::optional<TemplateCatalogEntry>> load_template_entry(db::ConnectionPool& pool, std::string_view id);
// The row as the read-back after a commit finds it; gone is a DATABASE_ERROR with `missing`.
ApiResult<TemplateCatalogEntry> reload_template_entry(db::ConnectionPool& pool, std::string_view id,
                                                      std::string_view missing);
// The row's name once its version is the caller's.
ApiResult<std::string> checked_template_version(db::Connection& connection, std::string_view id,
                                                std::int64_t base_row_version);

ApiResult<void> insert_template_log(db::Connection& connection, const AuditClock& clock, std::string_view action,
                                    std::string_view template_id, std::string_view summary,
                                    const codec::Json& details);
// A failed INSERT or UPDATE of word_templates: the unique keys get their own codes.
ApiError template_write_error(ApiError error);

// Only a regular file of the recorded size counts; the content is not read.
WordTemplateApi check_template_file_available(TemplateCatalogEntry entry, const std::filesystem::path& templates_dir);

// Runs a job on the blocking pool; a job that throws gives `code` with `prefix` and its text.
template <class F>
auto run_template_job(std::string_view code, std::string_view prefix, F&& job)
    -> ApiResult<std::invoke_result_t<F>> {
    try {
        return base::run_blocking(std::forward<F>(job));
    } catch (const std::exception& failure) {
        return std::unexpected(api_error(code, std::string(prefix) + failure.what()));
    }
}

ApiResult<WordTemplateApi> verify_template_file(TemplateCatalogEntry entry, std::filesystem::path templates_dir);

}  // namespace kevrano::api
