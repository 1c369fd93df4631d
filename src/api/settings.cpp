#include "api/settings.hpp"

#include <string_view>
#include <utility>

#include "api/command_runner.hpp"
#include "api/commands.hpp"
#include "api/db_calls.hpp"
#include "api/state.hpp"
#include "base/result_macros.hpp"
#include "base/unicode_text.hpp"
#include "db/clock.hpp"
#include "db/pool.hpp"

namespace kevrano::api {

namespace {

constexpr std::string_view kSelectSettings =
    "SELECT default_export_directory, default_template_id, export_filename_pattern, optional_confirmations_json, "
    "recent_unused_days, recent_added_days, recent_used_days, recycle_retention_days, recycle_policy, "
    "automatic_backup_enabled, automatic_backup_interval_days, automatic_backup_retention_count "
    "FROM app_settings WHERE singleton_id = 1";

// A default template that names no template any more (deleted meanwhile, so the page's copy is
// stale) is stored as none instead of failing the foreign key on every later save.
constexpr std::string_view kUpdateSettings =
    "UPDATE app_settings SET default_export_directory = ?1, "
    "default_template_id = (SELECT id FROM word_templates WHERE id = ?2), export_filename_pattern = ?3, "
    "optional_confirmations_json = ?4, recent_unused_days = ?5, recent_added_days = ?6, recent_used_days = ?7, "
    "recycle_retention_days = ?8, recycle_policy = ?9, automatic_backup_enabled = ?10, "
    "automatic_backup_interval_days = ?11, automatic_backup_retention_count = ?12, updated_at_ms = ?13 "
    "WHERE singleton_id = 1";

std::uint32_t u32_or(std::optional<std::int64_t> stored, std::uint32_t fallback) {
    return stored && std::in_range<std::uint32_t>(*stored) ? static_cast<std::uint32_t>(*stored) : fallback;
}

bool confirmations_enabled(const std::string& stored) {
    const auto parsed = codec::Json::parse(stored, nullptr, false);
    if (!parsed.is_object()) return true;
    const auto enabled = parsed.find("enabled");
    return enabled != parsed.end() && enabled->is_boolean() ? enabled->get<bool>() : true;
}

AppSettingsApi settings_from_row(AppSettingsRow row) {
    return AppSettingsApi{
        .default_export_directory = std::move(row.default_export_directory).value_or(""),
        .default_template_id = std::move(row.default_template_id),
        .export_filename_pattern = std::move(row.export_filename_pattern),
        .optional_confirmations = confirmations_enabled(row.optional_confirmations_json),
        .recent_unused_days = u32_or(row.recent_unused_days, 90),
        .recent_added_days = u32_or(row.recent_added_days, 30),
        .recent_used_days = u32_or(row.recent_used_days, 30),
        .recycle_retention_days = u32_or(row.recycle_retention_days, 30),
        .recycle_policy = std::move(row.recycle_policy),
        .automatic_backup_enabled = row.automatic_backup_enabled != 0,
        .automatic_backup_interval_days = u32_or(row.automatic_backup_interval_days, 7),
        .automatic_backup_retention_count = u32_or(row.automatic_backup_retention_count, 5),
    };
}

ApiResult<void> check_settings(const AppSettingsApi& settings) {
    if (base::trim_unicode_white_space(settings.export_filename_pattern).empty()) {
        return std::unexpected(validation_error("导出文件命名规则不能为空。"));
    }
    if (settings.recycle_policy != "manual_only" && settings.recycle_policy != "remind_only") {
        return std::unexpected(validation_error("回收站清理策略无效。"));
    }
    if (settings.automatic_backup_interval_days < 1 || settings.automatic_backup_interval_days > 365) {
        return std::unexpected(validation_error("自动备份间隔必须在 1 到 365 天之间。"));
    }
    if (settings.automatic_backup_retention_count < 1 || settings.automatic_backup_retention_count > 50) {
        return std::unexpected(validation_error("自动备份保留份数必须在 1 到 50 份之间。"));
    }
    return {};
}

ApiResult<void> store_settings(db::ConnectionPool& pool, const AppSettingsApi& settings) {
    ASSIGN_OR_RETURN(auto connection, checked(pool.acquire()));
    const std::string_view confirmations =
        settings.optional_confirmations ? R"({"enabled":true})" : R"({"enabled":false})";
    return sql_run(*connection, kUpdateSettings, base::trim_unicode_white_space(settings.default_export_directory),
                   settings.default_template_id, base::trim_unicode_white_space(settings.export_filename_pattern),
                   confirmations, settings.recent_unused_days, settings.recent_added_days, settings.recent_used_days,
                   settings.recycle_retention_days, settings.recycle_policy, settings.automatic_backup_enabled,
                   settings.automatic_backup_interval_days, settings.automatic_backup_retention_count,
                   db::now_unix_ms());
}

}  // namespace

ApiResult<AppSettingsApi> load_settings(db::ConnectionPool& pool) {
    ASSIGN_OR_RETURN(auto connection, checked(pool.acquire()));
    auto row = sql_one<AppSettingsRow>(*connection, kSelectSettings);
    if (!row) return std::unexpected(std::move(row.error()));
    return settings_from_row(std::move(*row));
}

ApiResult<AppSettingsApi> get_settings(const CommandEnv& env) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    return load_settings(*access.database.pool);
}

ApiResult<AppSettingsApi> save_settings(const CommandEnv& env, AppSettingsApi settings) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    if (auto checked = check_settings(settings); !checked) return std::unexpected(std::move(checked.error()));
    if (auto stored = store_settings(*access.database.pool, settings); !stored) {
        return std::unexpected(std::move(stored.error()));
    }
    return load_settings(*access.database.pool);
}

// ---- command table ----------------------------------------------------------------------------

namespace {

constexpr CommandEntry kRows[] = {
    {"get_settings", &run_command<&get_settings>},
    {"save_settings", &run_command<&save_settings, "settings">},
};

}  // namespace

std::span<const CommandEntry> settings_commands() { return kRows; }

}  // namespace kevrano::api
