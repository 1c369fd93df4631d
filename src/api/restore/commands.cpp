#include "api/restore/commands.hpp"

#include <chrono>
#include <future>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>

#include "api/backups/automatic.hpp"
#include "api/backups/full_backup.hpp"
#include "api/backups/output.hpp"
#include "api/command_runner.hpp"
#include "api/domain_errors.hpp"
#include "backup/archive/extraction.hpp"
#include "backup/archive/limits.hpp"
#include "base/ids.hpp"
#include "base/saturating.hpp"
#include "base/task_pools.hpp"
#include "base/unicode_text.hpp"
#include "db/migrations.hpp"
#include "db/pool.hpp"
#include "platform/safe_files.hpp"
#include "restore/candidate/controlled_copy.hpp"
#include "restore/candidate/prepare.hpp"
#include "restore/candidate/summary.hpp"
#include "restore/workflow/apply.hpp"
#include "restore/workflow/maintenance_area.hpp"
#include "restore/workflow/state_files.hpp"
#include "restore/workflow/switch.hpp"

namespace kevrano::api {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kPlanLifetimeMs = 1'800'000;

template <class T>
ApiResult<T> mapped(restore::RestoreResult<T>&& result) {
    if (!result) return std::unexpected(to_api_error(result.error()));
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(*result);
    }
}

bool exists_following_links(const fs::path& path) { return platform::inspect_target(path).has_value(); }

// Deletes a prepared operation's folder unless the preparation got as far as its plan.
class RestoreOperationDirGuard {
public:
    RestoreOperationDirGuard(fs::path restore_root, fs::path operation_dir)
        : restore_root_(std::move(restore_root)), operation_dir_(std::move(operation_dir)) {}
    RestoreOperationDirGuard(const RestoreOperationDirGuard&) = delete;
    RestoreOperationDirGuard& operator=(const RestoreOperationDirGuard&) = delete;
    ~RestoreOperationDirGuard() {
        if (armed_) (void)restore::remove_restore_operation(restore_root_, operation_dir_);
    }
    void disarm() { armed_ = false; }

private:
    fs::path restore_root_;
    fs::path operation_dir_;
    bool armed_ = true;
};

ApiResult<std::uint64_t> count_restore_rows(db::Connection& connection, std::string_view sql) {
    auto count = connection.query_one<std::int64_t>(sql);
    if (!count) return std::unexpected(api_error("DATABASE_ERROR", "本地数据库操作失败：" + count.error().message));
    if (*count < 0) return std::unexpected(api_error("DATABASE_ERROR", "本地数据库操作失败：恢复统计数量无效"));
    return static_cast<std::uint64_t>(*count);
}

// The six values of the live data; nothing when the database is closed.
ApiResult<std::optional<RestoreDataSummaryApi>> summarize_current_data(AppState& state) {
    auto access = acquire_database(state);
    if (!access) return std::optional<RestoreDataSummaryApi>();
    auto connection = access->database.pool->acquire();
    if (!connection) return std::unexpected(api_error("DATABASE_ERROR", "本地数据库操作失败：" + connection.error().message));
    RestoreDataSummaryApi summary;
    const std::pair<std::uint64_t RestoreDataSummaryApi::*, const char*> counts[] = {
        {&RestoreDataSummaryApi::question_count, "SELECT COUNT(*) FROM questions WHERE deleted_at_ms IS NULL"},
        {&RestoreDataSummaryApi::paper_count, "SELECT COUNT(*) FROM papers WHERE paper_status = 'saved'"},
        {&RestoreDataSummaryApi::template_count, "SELECT COUNT(*) FROM word_templates"},
        {&RestoreDataSummaryApi::resource_count, "SELECT COUNT(*) FROM resources WHERE availability_status = 'ready'"},
    };
    for (const auto& [member, sql] : counts) {
        auto value = count_restore_rows(**connection, sql);
        if (!value) return std::unexpected(value.error());
        summary.*member = *value;
    }
    auto uuid = (*connection)->query_one<std::string>("SELECT database_uuid FROM app_meta WHERE singleton_id = 1");
    if (!uuid) return std::unexpected(api_error("DATABASE_ERROR", "本地数据库操作失败：" + uuid.error().message));
    auto version = db::schema_version(**connection);
    if (!version) {
        return std::unexpected(
            api_error("DATABASE_ERROR", "本地数据库操作失败：" + db::describe_database_initialization_error(version.error())));
    }
    summary.database_uuid = std::move(*uuid);
    summary.database_schema_version = *version;
    return std::optional(std::move(summary));
}

// A blocking job whose throw becomes the restore's failure under `code`, not a crash.
template <class T, class F>
ApiResult<T> run_task(std::string_view code, std::string_view label, F&& job) {
    try {
        return base::run_blocking(std::forward<F>(job));
    } catch (const std::exception& failure) {
        return std::unexpected(api_error(code, std::string(label) + failure.what()));
    }
}

ApiResult<backup::ExtractedBackupArchive> extract_candidate(const fs::path& operation_dir) {
    const fs::path incoming = operation_dir / restore::kIncomingDirName;
    if (auto error = platform::system_file_ops().create_directory(incoming)) {
        return std::unexpected(api_error("RESTORE_STAGING_CREATE_FAILED", "无法创建恢复暂存目录：" + error.message()));
    }
    return run_task<backup::ExtractedBackupArchive>(
        "RESTORE_EXTRACT_TASK_FAILED", "恢复解包任务未能正常完成：",
        [source = operation_dir / restore::kSourceArchiveName,
         incoming]() -> ApiResult<backup::ExtractedBackupArchive> {
            auto extracted = backup::inspect_backup_archive(source, incoming, backup::kBackupLimits,
                                                            platform::system_file_ops());
            if (!extracted) return std::unexpected(to_api_error(restore::restore_archive_rejected(extracted.error())));
            return std::move(*extracted);
        });
}

ApiResult<std::vector<std::string>> preview_warnings(bool healthy) {
    std::vector<std::string> warnings = {"确认后软件会先创建当前数据的完整恢复前备份，再自动重启并切换数据。",
                                         "恢复成功后，原数据库、模板和资源目录仍会保留，不会自动删除。"};
    if (!healthy) {
        warnings.push_back(
            "当前数据库无法读取，因此不能生成标准 .rmz 恢复前备份；救援恢复会把现有数据库、模板和资源目录原样隔离保留，"
            "再切换到已验证的备份。");
    }
    return warnings;
}

ApiResult<RestorePreviewApi> prepare_restore_core(AppState& state, std::string_view backup_path_text) {
    const fs::path chosen(std::string(base::path_argument(backup_path_text)));
    auto first = mapped(restore::run_archive_inspection_task(chosen));
    if (!first) return std::unexpected(first.error());
    const std::string operation_id = base::new_uuid_v7();
    auto& ops = platform::system_file_ops();
    auto operation_dir = mapped(restore::create_restore_operation_dir(ops, state.data_root, operation_id));
    if (!operation_dir) return std::unexpected(operation_dir.error());
    const fs::path restore_root = state.data_root / restore::kRestoreDirName;
    RestoreOperationDirGuard guard(restore_root, *operation_dir);

    const fs::path source = *operation_dir / restore::kSourceArchiveName;
    auto copied = run_task<void>("RESTORE_COPY_TASK_FAILED", "恢复备份复制任务未能正常完成：",
                                 [&]() -> ApiResult<void> {
                                     return mapped(restore::copy_controlled_backup(ops, source, chosen));
                                 });
    if (!copied) return std::unexpected(copied.error());
    // Both reads of the finished copy are independent; side by side they cost one read's time.
    auto copy_check_job =
        std::async(std::launch::async, [&source] { return mapped(restore::run_archive_inspection_task(source)); });
    auto second = mapped(restore::run_archive_inspection_task(source));
    auto copy_check = copy_check_job.get();
    if (!copy_check) return std::unexpected(copy_check.error());
    if (copy_check->archive_sha256_hex != first->archive_sha256_hex) {
        return std::unexpected(api_error("RESTORE_ARCHIVE_COPY_MISMATCH", "恢复受控副本与选择的备份文件摘要不一致。"));
    }
    if (!second) return std::unexpected(second.error());
    if (second->archive_sha256_hex != first->archive_sha256_hex ||
        second->manifest_sha256_hex != first->manifest_sha256_hex) {
        return std::unexpected(
            api_error("RESTORE_ARCHIVE_CHANGED", "备份文件在复制到安全暂存区时发生变化，已停止恢复。"));
    }
    auto extracted = extract_candidate(*operation_dir);
    if (!extracted) return std::unexpected(extracted.error());
    auto incoming = mapped(restore::prepare_candidate_database(ops, *extracted, state.app_version));
    if (!incoming) return std::unexpected(incoming.error());
    auto digest = mapped(restore::run_candidate_hash_task(extracted->staging_directory));
    if (!digest) return std::unexpected(digest.error());
    auto current = summarize_current_data(state);
    if (!current) return std::unexpected(current.error());

    auto created_at = mapped(restore::restore_now_ms());
    if (!created_at) return std::unexpected(created_at.error());
    auto display = mapped(restore::backup_display_filename(chosen));
    if (!display) return std::unexpected(display.error());
    const restore::RestorePlanFile plan{1,
                                        operation_id,
                                        operation_id,
                                        *created_at,
                                        base::saturating_add(*created_at, kPlanLifetimeMs),
                                        *display,
                                        second->archive_sha256_hex,
                                        second->manifest.database_uuid,
                                        *incoming,
                                        *digest};
    if (auto written = mapped(restore::write_restore_plan(ops, *operation_dir / restore::kPlanFileName, plan));
        !written) {
        return std::unexpected(written.error());
    }
    guard.disarm();

    const bool healthy = current->has_value();
    RestorePreviewApi preview;
    preview.restore_token = operation_id;
    preview.expires_at = plan.expires_at;
    preview.source_display_filename = plan.source_display_filename;
    preview.archive_inspection = build_backup_inspection_api(*second);
    preview.current_summary = std::move(*current);
    preview.incoming_summary = restore::to_data_summary_api(*incoming);
    preview.current_database_healthy = healthy;
    preview.warnings = *preview_warnings(healthy);
    preview.automatic_pre_restore_backup_required = healthy;
    return preview;
}

bool is_lower_sha256_hex(std::string_view text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Everything the preview showed, checked again against the disk under the exclusive gate.
ApiResult<restore::RestorePlanFile> recheck_prepared_restore(const fs::path& restore_root, const std::string& token,
                                                             std::string_view expected_sha256) {
    auto operation_dir = mapped(restore::resolve_restore_operation_dir(restore_root, token));
    if (!operation_dir) return std::unexpected(operation_dir.error());
    auto plan = mapped(restore::read_restore_state<restore::RestorePlanFile>(*operation_dir / restore::kPlanFileName));
    if (!plan) return std::unexpected(plan.error());
    if (auto identity = mapped(restore::check_plan_identity(*plan, token)); !identity) {
        return std::unexpected(identity.error());
    }
    auto now = mapped(restore::restore_now_ms());
    if (!now) return std::unexpected(now.error());
    if (*now > plan->expires_at) {
        return std::unexpected(api_error("RESTORE_PLAN_EXPIRED", "恢复确认已过期，请重新选择并校验备份文件。"));
    }
    if (plan->archive_sha256_hex != expected_sha256) {
        return std::unexpected(api_error("RESTORE_CONFIRMATION_MISMATCH", "恢复确认的备份摘要与预检结果不一致。"));
    }
    if (exists_following_links(restore_root / restore::kJournalFileName)) {
        return std::unexpected(api_error("RESTORE_ALREADY_SCHEDULED", "已经有一项恢复等待重启执行。"));
    }
    auto inspection = mapped(restore::run_archive_inspection_task(*operation_dir / restore::kSourceArchiveName));
    if (!inspection) return std::unexpected(inspection.error());
    if (inspection->archive_sha256_hex != plan->archive_sha256_hex ||
        inspection->manifest.database_uuid != plan->source_database_uuid) {
        return std::unexpected(api_error("RESTORE_ARCHIVE_CHANGED", "受控备份副本在确认后发生变化，已停止恢复。"));
    }
    const fs::path incoming = *operation_dir / restore::kIncomingDirName;
    auto summary = mapped(restore::summarize_restore_candidate(incoming, plan->source_database_uuid));
    if (!summary) return std::unexpected(summary.error());
    if (*summary != plan->incoming_summary) {
        return std::unexpected(api_error("RESTORE_CANDIDATE_CHANGED", "恢复候选内容在确认后发生变化，已停止恢复。"));
    }
    auto digest = mapped(restore::run_candidate_hash_task(incoming));
    if (!digest) return std::unexpected(digest.error());
    if (*digest != plan->incoming_tree_sha256_hex) {
        return std::unexpected(api_error("RESTORE_CANDIDATE_CHANGED", "恢复候选文件在确认后发生变化，已停止恢复。"));
    }
    return std::move(*plan);
}

// The safety measure: a pre-restore backup of an open bank, or with none open, the current
// folders set aside whole by the switch.
ApiResult<std::optional<BackupRecordApi>> make_safety_measure(const AppState& state,
                                                             const std::optional<OpenDatabase>& database,
                                                             std::int64_t scheduled_at) {
    if (!database) {
        for (std::string_view component : restore::kRestoreComponents) {
            auto live = mapped(restore::resolve_controlled_child_dir(state.data_root, component, "待救援的当前数据目录"));
            if (!live) return std::unexpected(live.error());
        }
        return std::optional<BackupRecordApi>();
    }
    const fs::path output = database->paths.backup_dir / ("RAdadu_恢复前_" + std::to_string(scheduled_at) + "_" +
                                                          base::uuid_to_simple(base::new_uuid_v7_bytes()) + ".rmz");
    auto backup = create_full_backup(output, *database, state.app_version, "pre_restore");
    if (!backup) return std::unexpected(backup.error());
    return std::optional(std::move(backup->record));
}

std::string trimmed(std::string_view text) { return std::string(base::trim_unicode_white_space(text)); }

}  // namespace

ApiResult<RestorePreviewApi> prepare_restore(const CommandEnv& env, std::string backup_path) {
    return prepare_restore_core(*env.state, backup_path);
}

ApiResult<ScheduleRestoreResultApi> schedule_restore(const CommandEnv& env, ScheduleRestoreRequestApi request) {
    if (!request.confirmed_current_data_replacement) {
        return std::unexpected(api_error("VALIDATION_ERROR", "必须明确确认当前题库数据将被备份内容替换。"));
    }
    auto token = mapped(restore::validate_restore_token(request.restore_token));
    if (!token) return std::unexpected(token.error());
    if (!is_lower_sha256_hex(request.expected_archive_sha256_hex)) {
        return std::unexpected(api_error("VALIDATION_ERROR", "恢复确认中的归档 SHA-256 无效。"));
    }
    AppState& state = *env.state;
    const auto no_automatic_backup = wait_for_automatic_backup();
    MaintenanceAccess access = acquire_maintenance_access(state);
    auto& ops = platform::system_file_ops();
    auto restore_root = mapped(restore::create_restore_root(ops, state.data_root));
    if (!restore_root) return std::unexpected(restore_root.error());
    if (exists_following_links(*restore_root / restore::kLastResultFileName)) {
        return std::unexpected(
            api_error("RESTORE_RESULT_PENDING_ACKNOWLEDGEMENT", "请先查看并确认上一次恢复结果，再安排新的恢复。"));
    }
    auto plan = recheck_prepared_restore(*restore_root, *token, request.expected_archive_sha256_hex);
    if (!plan) return std::unexpected(plan.error());
    auto scheduled_at = mapped(restore::restore_now_ms());
    if (!scheduled_at) return std::unexpected(scheduled_at.error());
    auto safety = make_safety_measure(state, access.database, *scheduled_at);
    if (!safety) return std::unexpected(safety.error());
    const restore::ActiveRestoreJournal journal{1,
                                                *token,
                                                request.restore_token,
                                                *scheduled_at,
                                                plan->source_database_uuid,
                                                plan->archive_sha256_hex,
                                                plan->incoming_summary,
                                                plan->incoming_tree_sha256_hex,
                                                *safety,
                                                !safety->has_value()};
    if (auto written = mapped(restore::write_restore_journal(ops, *restore_root / restore::kJournalFileName, journal));
        !written) {
        return std::unexpected(written.error());
    }
    ScheduleRestoreResultApi result{*token, std::nullopt, true};
    if (*safety) result.pre_restore_backup_filename = (*safety)->display_filename;
    park_maintenance_lease(state, std::move(access));
    restart_after_maintenance(env);
    return result;
}

ApiResult<void> cancel_restore(const CommandEnv& env, std::string restore_token) {
    auto token = mapped(restore::validate_restore_token(trimmed(restore_token)));
    if (!token) return std::unexpected(token.error());
    AppState& state = *env.state;
    auto gate = acquire_exclusive_gate(state);
    auto restore_root = mapped(restore::create_restore_root(platform::system_file_ops(), state.data_root));
    if (!restore_root) return std::unexpected(restore_root.error());
    if (exists_following_links(*restore_root / restore::kJournalFileName)) {
        return std::unexpected(api_error("RESTORE_ALREADY_SCHEDULED", "恢复已经进入重启切换阶段，不能再取消。"));
    }
    // A dialog left open while the same restore was cancelled or carried out elsewhere.
    if (const auto entry = platform::inspect_entry(*restore_root / *token);
        !entry && entry.error() == std::errc::no_such_file_or_directory)
        return std::unexpected(api_error("RESTORE_DIRECTORY_INVALID",
                                         "这次恢复的准备已经不存在（可能已在其他窗口中取消或执行），无需再取消。"
                                         "请关闭对话框，刷新后查看备份列表。"));
    auto operation_dir = mapped(restore::resolve_restore_operation_dir(*restore_root, *token));
    if (!operation_dir) return std::unexpected(operation_dir.error());
    for (std::string_view finished : {restore::kOldDirName, restore::kFailedNewDirName, restore::kTerminalFileName}) {
        if (exists_following_links(*operation_dir / finished)) {
            return std::unexpected(
                api_error("RESTORE_ALREADY_FINISHED", "恢复已经执行，保留的旧数据不能通过取消操作删除。"));
        }
    }
    auto plan = mapped(restore::read_restore_state<restore::RestorePlanFile>(*operation_dir / restore::kPlanFileName));
    if (!plan) return std::unexpected(plan.error());
    if (auto identity = mapped(restore::check_plan_identity(*plan, *token)); !identity) return identity;
    return mapped(restore::remove_restore_operation(*restore_root, *operation_dir));
}

ApiResult<std::optional<RestoreResultApi>> get_last_restore_result(const CommandEnv& env) {
    return mapped(restore::read_last_restore_result(env.state->data_root));
}

ApiResult<void> acknowledge_restore_result(const CommandEnv& env, std::string operation_id) {
    return mapped(restore::acknowledge_last_restore_result(platform::system_file_ops(), env.state->data_root,
                                                           trimmed(operation_id)));
}

void restart_after_maintenance(const CommandEnv& env) {
    if (!env.restart) return;
    auto restart = env.restart;
    try {
        std::thread([restart] {
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            restart();
        }).detach();
    } catch (const std::system_error&) {
        restart();
    }
}

namespace {

constexpr CommandEntry kRows[] = {
    {"acknowledge_restore_result", &run_command<&acknowledge_restore_result, "operationId">},
    {"cancel_restore", &run_command<&cancel_restore, "restoreToken">},
    {"get_last_restore_result", &run_command<&get_last_restore_result>},
    {"prepare_restore", &run_command<&prepare_restore, "backupPath">},
    {"schedule_restore", &run_command<&schedule_restore, "request">},
};

}  // namespace

std::span<const CommandEntry> restore_commands() { return kRows; }

}  // namespace kevrano::api
