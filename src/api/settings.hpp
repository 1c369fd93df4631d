#pragma once
// The user's application settings: the one row of app_settings as the page sees it, and the
// two commands that read and save it.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "api/codec.hpp"
#include "api/commands.hpp"
#include "api/error.hpp"
#include "db/sqlite.hpp"

namespace kevrano::db {
class ConnectionPool;
}

namespace kevrano::api {

struct CommandEnv;

struct AppSettingsApi {
    std::string default_export_directory;  // empty: none chosen
    std::optional<std::string> default_template_id;
    std::string export_filename_pattern;
    bool optional_confirmations = true;
    std::uint32_t recent_unused_days = 90;
    std::uint32_t recent_added_days = 30;
    std::uint32_t recent_used_days = 30;
    std::uint32_t recycle_retention_days = 30;
    std::string recycle_policy;  // "manual_only" or "remind_only"
    bool automatic_backup_enabled = true;
    std::uint32_t automatic_backup_interval_days = 7;
    std::uint32_t automatic_backup_retention_count = 5;

    static constexpr auto codec() {
        using namespace codec;
        using S = AppSettingsApi;
        return record<S>(
            "AppSettingsApi", Strictness::lenient, field("defaultExportDirectory", &S::default_export_directory),
            field("defaultTemplateId", &S::default_template_id),
            field("exportFilenamePattern", &S::export_filename_pattern),
            field("optionalConfirmations", &S::optional_confirmations),
            field("recentUnusedDays", &S::recent_unused_days), field("recentAddedDays", &S::recent_added_days),
            field("recentUsedDays", &S::recent_used_days), field("recycleRetentionDays", &S::recycle_retention_days),
            field("recyclePolicy", &S::recycle_policy), field("automaticBackupEnabled", &S::automatic_backup_enabled),
            field("automaticBackupIntervalDays", &S::automatic_backup_interval_days),
            field("automaticBackupRetentionCount", &S::automatic_backup_retention_count));
    }
};

// The settings row as stored, read by column name (a missing column, a NULL where none is
// allowed or a value of another type fails the read).
struct AppSettingsRow {
    std::optional<std::string> default_export_directory;
    std::optional<std::string> default_template_id;
    std::string export_filename_pattern;
    std::string optional_confirmations_json;
    std::optional<std::int64_t> recent_unused_days;
    std::optional<std::int64_t> recent_added_days;
    std::optional<std::int64_t> recent_used_days;
    std::int64_t recycle_retention_days = 0;
    std::string recycle_policy;
    std::int64_t automatic_backup_enabled = 0;
    std::int64_t automatic_backup_interval_days = 0;
    std::int64_t automatic_backup_retention_count = 0;

    static constexpr auto columns() {
        using R = AppSettingsRow;
        using db::column;
        return std::tuple{column("default_export_directory", &R::default_export_directory),
                          column("default_template_id", &R::default_template_id),
                          column("export_filename_pattern", &R::export_filename_pattern),
                          column("optional_confirmations_json", &R::optional_confirmations_json),
                          column("recent_unused_days", &R::recent_unused_days),
                          column("recent_added_days", &R::recent_added_days),
                          column("recent_used_days", &R::recent_used_days),
                          column("recycle_retention_days", &R::recycle_retention_days),
                          column("recycle_policy", &R::recycle_policy),
                          column("automatic_backup_enabled", &R::automatic_backup_enabled),
                          column("automatic_backup_interval_days", &R::automatic_backup_interval_days),
                          column("automatic_backup_retention_count", &R::automatic_backup_retention_count)};
    }
};

// The row as the record: NULL export folder as empty text, numbers that do not fit u32 (or
// NULL windows) as their fallbacks, confirmations true unless stored as {"enabled":false}.
// DATABASE_ERROR when the row is missing or does not decode.
ApiResult<AppSettingsApi> load_settings(db::ConnectionPool& pool);

// The commands. save_settings checks the pattern, the recycle policy, the backup interval and
// the retention count (VALIDATION_ERROR), writes every column in one statement and answers the
// row as read back. A default template that no longer exists is stored as none.
ApiResult<AppSettingsApi> get_settings(const CommandEnv& env);
ApiResult<AppSettingsApi> save_settings(const CommandEnv& env, AppSettingsApi settings);

// The command rows of this area, joined by the dispatcher.
std::span<const CommandEntry> settings_commands();

}  // namespace kevrano::api
