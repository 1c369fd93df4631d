/*
 * Turns an extracted backup into a database of the current schema held in one self-contained file.
 * The file is validated read-only first, then opened through a pool and migrated, checked again,
 * and written out as a compacted copy beside it. Only after the pool is closed does that copy take
 * the place of the working file and its sidecars. The summary is read last, from the staging
 * folder in its final state.
 */
#include "restore/candidate/prepare.hpp"

#include <array>
#include <string>
#include <thread>

#include "base/ids.hpp"
#include "base/unicode_text.hpp"
#include "db/checks.hpp"
#include "db/initialize.hpp"
#include "db/migrations.hpp"
#include "db/pool.hpp"
#include "restore/candidate/controlled_copy.hpp"
#include "restore/candidate/database_checks.hpp"
#include "restore/candidate/summary.hpp"

namespace kevrano::restore {

namespace fs = std::filesystem;

namespace {

// Waits before each repeated removal: 8 retries after the first attempt, 4070 ms in total.
constexpr std::array<int, 8> kRemovalDelaysMs = {20, 50, 100, 200, 400, 800, 1000, 1500};

std::unexpected<RestoreError> initialization_error(const db::DatabaseInitError& error) {
    return restore_failure(RestoreFault::database_error,
                           "本地数据库操作失败：" + db::describe_database_initialization_error(error));
}

std::unexpected<RestoreError> sql_error(const db::SqlError& error) {
    return restore_failure(RestoreFault::database_error, "本地数据库操作失败：" + error.message);
}

RestoreResult<void> check_identity_and_version(db::ConnectionPool& pool, std::string_view manifest_uuid) {
    auto connection = pool.acquire();
    if (!connection) return sql_error(connection.error());
    auto uuid = (*connection)->query_one<std::string>("SELECT database_uuid FROM app_meta WHERE singleton_id = 1");
    if (!uuid) return sql_error(uuid.error());
    // The manifest's identity was already compared before the migrations ran; this confirms that
    // they left it unchanged.
    if (*uuid != manifest_uuid) {
        return restore_failure(RestoreFault::database_identity_mismatch, "备份数据库身份与归档清单不一致。");
    }
    auto version = db::schema_version(**connection);
    if (!version) return initialization_error(version.error());
    // Any version but the latest is refused, so a migration run that stopped early cannot go on to
    // the copy.
    if (*version != db::kLatestSchemaVersion) {
        return restore_failure(RestoreFault::database_schema_incomplete, "备份数据库未能迁移到当前软件要求的完整结构。");
    }
    return {};
}

RestoreResult<std::vector<CandidateFileCheck>> list_candidate_files(db::ConnectionPool& pool) {
    auto connection = pool.acquire();
    if (!connection) return sql_error(connection.error());
    return verify_candidate_files(**connection);
}

// The checks and the compacted copy, on the candidate's own pool.
RestoreResult<void> check_and_copy(db::ConnectionPool& pool, const backup::ExtractedBackupArchive& extracted,
                                   const fs::path& ready_copy) {
    if (auto checked = check_identity_and_version(pool, extracted.inspection.manifest.database_uuid); !checked) {
        return checked;
    }
    if (auto sound = db::verify_database_integrity(pool); !sound) {
        return restore_failure(RestoreFault::database_integrity_failed,
                               "迁移后的备份数据库完整性检查失败：" + db::describe_database_initialization_error(sound.error()));
    }
    auto checks = list_candidate_files(pool);
    if (!checks) return std::unexpected(checks.error());
    const fs::path root = extracted.staging_directory;
    // The list was drawn up from the database; the files it names are checked here against the two
    // staging folders, before the copy is made.
    if (auto files = run_candidate_file_verify_task(std::move(*checks), root / "resources", root / "templates"); !files) {
        return files;
    }
    // The path is bound as SQL text below, and SQLite takes file names as UTF-8.
    if (!base::is_valid_utf8(ready_copy.string())) {
        return restore_failure(RestoreFault::database_path_invalid, "恢复暂存数据库路径包含当前系统无法处理的字符。");
    }
    auto connection = pool.acquire();
    if (!connection) return sql_error(connection.error());
    // VACUUM INTO writes the whole content, including pages still in the write-ahead log, to one
    // new file. It fails if the target exists and is not empty, which is why the caller makes up a
    // fresh name.
    if (auto copied = (*connection)->execute("VACUUM INTO ?", ready_copy.string()); !copied) {
        return restore_failure(RestoreFault::database_snapshot_failed, "无法生成自包含的恢复数据库：" + copied.error().message);
    }
    return {};
}

// The pool must be closed before this runs, since the database file and its sidecars are deleted
// here. The ready copy is flushed first, so its content is on the disk before the old file goes.
RestoreResult<void> put_ready_copy_in_place(platform::FileOps& ops, const fs::path& database_file,
                                            const fs::path& ready_copy) {
    if (auto synced = sync_restore_file(ops, ready_copy, RestoreFault::file_sync_failed); !synced) return synced;
    // Tested before the first removal, so a bad name leaves the old files untouched.
    if (!base::is_valid_utf8(database_file.filename().string())) {
        return restore_failure(RestoreFault::database_path_invalid, "数据库文件名无效。");
    }
    // SQLite finds these files by name alone, so a leftover log would be taken as belonging to the
    // new database. They may be absent, because SQLite normally deletes them when the last
    // connection closes.
    for (const char* suffix : {"-wal", "-shm"}) {
        if (auto removed = remove_file_with_retry(ops, database_file.string() + suffix,
                                                  RestoreFault::database_sidecar_cleanup_failed, "无法清理暂存数据库工作文件",
                                                  true);
            !removed) {
            return removed;
        }
    }
    // The name has to be free, as the rename below never replaces. Here a missing file is an
    // error: the migrated database was just in use under this name.
    if (auto removed = remove_file_with_retry(ops, database_file, RestoreFault::database_replace_failed,
                                              "无法移除暂存数据库的旧工作副本", false);
        !removed) {
        return removed;
    }
    if (auto error = ops.rename_no_replace(ready_copy, database_file)) {
        return restore_failure(RestoreFault::database_replace_failed, "无法提交自包含的恢复数据库：" + error_text(error));
    }
    // Makes the removals and the new name durable together.
    if (auto error = ops.sync_directory(database_file.parent_path())) {
        return restore_failure(RestoreFault::file_sync_failed, "无法将恢复文件安全写入磁盘：" + error_text(error));
    }
    return sync_restore_file(ops, database_file, RestoreFault::file_sync_failed);
}

}  // namespace

RestoreResult<void> remove_file_with_retry(platform::FileOps& ops, const fs::path& path, RestoreFault fault,
                                           std::string_view context, bool ignore_missing) {
    std::size_t retries = 0;
    for (;;) {
        const std::error_code error = ops.remove(path);
        if (!error) return {};
        if (ignore_missing && error == std::errc::no_such_file_or_directory) return {};
        // The desktop's sharing violation: another process holds the file for a moment.
        const bool busy = error == std::errc::device_or_resource_busy || error == std::errc::text_file_busy;
        // Only a busy file is worth waiting for; any other error returns at once. A file that
        // stays busy is tried 9 times and the message reports 8 retries, while a failure on the
        // first attempt gets no retry note. The calling thread sleeps meanwhile.
        if (busy && retries < kRemovalDelaysMs.size()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kRemovalDelaysMs[retries]));
            ++retries;
            continue;
        }
        const std::string suffix =
            retries == 0 ? "" : "，等待文件释放并重试 " + std::to_string(retries) + " 次后仍未成功";
        return restore_failure(fault, std::string(context) + suffix + "：" + error_text(error));
    }
}

RestoreResult<RestoreCandidateSummary> prepare_candidate_database(platform::FileOps& ops,
                                                                  const backup::ExtractedBackupArchive& extracted,
                                                                  std::string_view app_version) {
    const auto& manifest = extracted.inspection.manifest;
    // Passing false lets an older schema through, since it is migrated below. This has to come
    // before initialize_database, which opens the file for more than reading.
    if (auto valid = validate_candidate_database(extracted.database_path, manifest.database_uuid,
                                                 manifest.database_schema_version, false);
        !valid) {
        return std::unexpected(valid.error());
    }
    // The validation has just shown that the manifest's version is the database's own, so
    // comparing the manifest is enough.
    if (manifest.database_schema_version > db::kLatestSchemaVersion) {
        return restore_failure(RestoreFault::database_version_too_new,
                               "备份数据库版本 " + std::to_string(manifest.database_schema_version) +
                                   " 高于当前软件支持的版本 " + std::to_string(db::kLatestSchemaVersion) +
                                   "，请升级软件后再恢复。");
    }
    auto opened = db::initialize_database(extracted.staging_directory, app_version);
    if (!opened) {
        return restore_failure(RestoreFault::database_migration_failed,
                               "备份数据库无法安全迁移到当前版本：" + db::describe_database_initialization_error(opened.error()));
    }
    const fs::path database_file = opened->paths.database_file;
    // In the same folder as the database, so the later rename stays within one file system.
    const fs::path ready_copy = database_file.parent_path() / (".restore-ready-" + base::new_uuid_v7() + ".sqlite3");
    // The result is held back until the pool is closed, so the connections are released on failure
    // too.
    auto copied = check_and_copy(*opened->pool, extracted, ready_copy);
    opened->pool->close();
    opened->pool.reset();
    // After a failed check the working database is left alone and the first error is passed on.
    RestoreResult<void> placed = copied ? put_ready_copy_in_place(ops, database_file, ready_copy) : copied;
    std::error_code ignored;
    fs::remove(ready_copy, ignored);  // a copy that did not reach its name never outlives the call
    if (!placed) return std::unexpected(placed.error());
    return summarize_restore_candidate(extracted.staging_directory, manifest.database_uuid);
}

}  // namespace kevrano::restore
