/*
 * Makes a full backup: it checks the target and the live database, takes a compacted snapshot,
 * lists the files that go with it, writes the archive and records it in the catalogue and the
 * audit log. create_full_backup runs these steps in one go; create_full_backup_beside_commands
 * gives up the database gate for the long ones and therefore pins one moment of the database
 * first. PreparedFullBackup carries snapshot, request and file list between the steps and owns the
 * snapshot file. An archive that was written stays on disk when its catalogue row fails, and the
 * error then names its path.
 */
#include "api/backups/full_backup.hpp"

#include <cerrno>
#include <exception>
#include <utility>
#include <limits>

#include "api/audit.hpp"
#include "api/backups/catalogue.hpp"
#include "api/backups/output.hpp"
#include "api/db_calls.hpp"
#include "api/output_folder.hpp"
#include "api/path_text.hpp"
#include "backup/archive/names.hpp"
#include "backup/archive/writer.hpp"
#include "base/ids.hpp"
#include "base/result_macros.hpp"
#include "base/task_pools.hpp"
#include "base/unicode_text.hpp"
#include "db/checks.hpp"
#include "db/migrations.hpp"
#include "db/pool.hpp"
#include "db/search_index_schema.hpp"
#include "api/questions/search_index.hpp"
#include "platform/positional_io.hpp"
#include "platform/safe_files.hpp"

namespace kevrano::api {
namespace {

namespace fs = std::filesystem;
// The largest integer an SQLite column holds, kept unsigned so that it compares with the archive's
// unsigned sizes and times without a sign change.
constexpr auto kMaxI64 = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
constexpr int kSqliteFull = 13;  // SQLITE_FULL, the primary code of every extended one

// Looks at the text of the path only and touches no disk. A kind outside these four is refused
// here, before it can reach the backup_kind column.
ApiResult<void> check_output_path(const fs::path& output, std::string_view kind) {
    if (kind != "manual" && kind != "automatic" && kind != "pre_restore" && kind != "data_move")
        return std::unexpected(validation_error("备份类型无效。"));
    if (!output.native().starts_with('/') || !backup::has_backup_extension(output))
        return std::unexpected(validation_error("备份保存路径必须是绝对路径，文件名必须以 .rmz 结尾。"));
    return {};
}

// Success of the lookup is the bad case: something already has that name. Only "no such file"
// counts as free; another error, such as a folder that may not be read, stops the backup instead
// of passing for an absent file.
ApiResult<void> check_output_absent(const fs::path& output) {
    auto present = platform::inspect_entry(output);
    if (present) return std::unexpected(validation_error("备份目标已经存在。为避免误覆盖，请选择新的文件名。"));
    if (present.error() != std::errc::no_such_file_or_directory)
        return std::unexpected(io_error("BACKUP_OUTPUT_CHECK_FAILED", "无法检查备份目标路径：", present.error()));
    return {};
}

// What ties a snapshot to its source: check_snapshot reads both values again from the snapshot and
// refuses it when either differs.
struct LiveIdentity {
    std::int64_t schema_version = 0;
    std::string database_uuid;
};

// For the estimate in an error message only, so a file that cannot be measured, such as a
// write-ahead log that is not there, counts as nothing.
std::uint64_t size_or_zero(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? 0 : size;
}

// Rounds up: 1 byte gives 1, 1048576 bytes give 1 and 1048577 give 2.
std::uint64_t whole_mib(std::uint64_t bytes) { return (bytes + (1u << 20) - 1) >> 20; }

// The snapshot is made twice over in the backup folder (a copy, then its compacted form), so a
// full disk asks for about twice the database's size there.
std::string room_needed(const db::DataRootPaths& paths) {
    // Pages not yet moved into the main file are still in the write-ahead log, so both sizes
    // count.
    const std::uint64_t database =
        size_or_zero(paths.database_file) + size_or_zero(fs::path(paths.database_file).concat("-wal"));
    // If the free space cannot be read, the message leaves that part out and still says how much
    // is needed. The free figure is rounded down and the needed one up, so the message does not
    // promise too much.
    std::error_code error;
    const auto space = fs::space(paths.backup_dir, error);
    const std::string available = error ? std::string() : "，现在只有约 " + std::to_string(space.available >> 20) + " MB";
    // With a 10 MiB database and a 2 MiB log this asks for 2 * 12 + 1 = 25 MB.
    return "备份需要软件备份目录所在磁盘至少有约 " + std::to_string(whole_mib(2 * database) + 1) + " MB 可用空间" +
           available + "。";
}

// SQLite keeps the primary code in the low byte of an extended one, so 13 + 256 = 269 is also read
// as a full disk. That case gets the space estimate; the others keep SQLite's own message.
ApiError snapshot_failed(const db::SqlError& error, const db::DataRootPaths& paths) {
    if ((error.code & 0xff) != kSqliteFull)
        return api_error("BACKUP_SNAPSHOT_FAILED", "无法创建一致的数据库快照：" + error.message);
    return api_error("BACKUP_SNAPSHOT_FAILED",
                     "无法创建一致的数据库快照：" +
                         platform::explain_file_fault("backup snapshot: " + error.message,
                                                      std::error_code(ENOSPC, std::generic_category())) +
                         room_needed(paths));
}

// Writes the snapshot straight from the live database, then reads the version and uuid from the
// live side. These are separate statements: a change of either in between would make
// check_snapshot refuse the snapshot.
ApiResult<LiveIdentity> snapshot_live_database(db::ConnectionPool& pool, const std::string& snapshot_text,
                                               const db::DataRootPaths& paths) {
    ASSIGN_OR_RETURN(auto connection, checked(pool.acquire()));
    {
        // The block ends the cache setting before the two small reads below.
        const db::OnePassCache one_pass(*connection);
        if (auto done = connection->execute("VACUUM INTO ?", snapshot_text); !done)
            return std::unexpected(snapshot_failed(done.error(), paths));
    }
    auto version = db::schema_version(*connection);
    if (!version) return std::unexpected(database_error_from_initialization(version.error()));
    ASSIGN_OR_RETURN(auto uuid, sql_one<std::string>(*connection, "SELECT database_uuid FROM app_meta WHERE singleton_id = 1"));
    return LiveIdentity{*version, std::move(uuid)};
}

// The keyword index is derived: damage of it in a working copy leaves it out of the copy, empty
// and marked for its rebuild, which the bank restored from it then runs. `abandoned`: its
// tables left unread (their pages damaged), for a copy that is compacted afterwards.
ApiResult<void> leave_index_out(db::Connection& copy, const std::vector<std::string>& abandoned) {
    // Runs in one write transaction on the copy, so the copy is not left with an index remade by
    // half. The live database is not touched.
    return in_write_transaction(copy, [&](db::Connection& c) -> ApiResult<void> {
        if (auto remade = db::remake_search_index_for_rebuild(c, "the index was left out of the backup", abandoned);
            !remade)
            return std::unexpected(database_error(remade.error()));
        return {};
    });
}

// The snapshot's quick check, which reads the index's own consistency too; an index found
// wanting is left out of the snapshot and the check runs again.
ApiResult<std::string> quick_check_leaving_index_out(const fs::path& snapshot, db::Connection& reader) {
    ASSIGN_OR_RETURN(auto quick, sql_one<std::string>(reader, "PRAGMA quick_check"));
    if (quick == "ok") return quick;
    {
        // The reader was opened read-only, so the repair needs a connection of its own. If opening
        // or remaking fails, the first finding is returned, and the caller reports the damage
        // itself rather than the failed repair.
        auto writer = db::Connection::open(snapshot);
        if (!writer) return quick;
        if (!leave_index_out(*writer, {})) return quick;
        (void)writer->close();
    }
    // The index is remade whatever the finding was. Damage in an ordinary table is therefore still
    // there at this second check and still stops the backup.
    return sql_one<std::string>(reader, "PRAGMA quick_check");
}

// Reopens the snapshot as a file of its own and tests it before it goes into an archive: first
// that it is this program's database, then that it is sound, and last that it is the database it
// was taken from.
ApiResult<void> check_snapshot(const fs::path& snapshot, const LiveIdentity& live) {
    auto opened = db::Connection::open(snapshot, {.read_only = true});
    if (!opened)
        return std::unexpected(api_error("BACKUP_SNAPSHOT_OPEN_FAILED", "数据库快照无法重新打开：" + opened.error().message));
    db::Connection& c = *opened;
    ASSIGN_OR_RETURN(auto application_id, sql_one<std::int64_t>(c, "PRAGMA application_id"));
    if (application_id != db::kDatabaseApplicationId)
        return std::unexpected(api_error("BACKUP_SNAPSHOT_APPLICATION_ID_INVALID", "数据库快照不是本软件的题库文件。"));
    ASSIGN_OR_RETURN(auto quick, quick_check_leaving_index_out(snapshot, c));
    if (quick != "ok")
        return std::unexpected(api_error("BACKUP_SNAPSHOT_INTEGRITY_FAILED",
                                         "数据库快照完整性检查失败：" +
                                             db::explain_database_initialization_error(db::DatabaseInitError::damaged(quick))));
    // The quick check does not look at foreign keys, so rows that point at nothing have to be
    // counted separately.
    ASSIGN_OR_RETURN(auto broken, sql_one<std::int64_t>(c, "SELECT COUNT(*) FROM pragma_foreign_key_check"));
    if (broken != 0)
        return std::unexpected(api_error("BACKUP_SNAPSHOT_FOREIGN_KEY_FAILED",
                                         "数据库快照包含 " + std::to_string(broken) + " 条无效关联。"));
    auto version = db::schema_version(c);
    if (!version) return std::unexpected(database_error_from_initialization(version.error()));
    // A sound file is not enough: it must also carry the version and uuid noted when the snapshot
    // was taken, since the request for the archive is filled with those.
    if (*version != live.schema_version)
        return std::unexpected(api_error("BACKUP_SNAPSHOT_SCHEMA_MISMATCH", "数据库快照版本与当前题库不一致。"));
    ASSIGN_OR_RETURN(auto uuid, sql_one<std::string>(c, "SELECT database_uuid FROM app_meta WHERE singleton_id = 1"));
    if (uuid != live.database_uuid)
        return std::unexpected(api_error("BACKUP_SNAPSHOT_IDENTITY_MISMATCH", "数据库快照身份与当前题库不一致。"));
    // Closed explicitly so that a failure is reported; the archive writer opens the file only
    // after this.
    if (auto closed = c.close(); !closed) return std::unexpected(database_error(closed.error()));
    return {};
}

// Reading the folders, compressing and hashing happen on the blocking pool.
template <class Job>
auto on_blocking_pool(Job job) -> ApiResult<typename decltype(job())::value_type> {
    // Two kinds of failure are kept apart: an error the job returns becomes a rejected archive,
    // and an exception becomes BACKUP_TASK_FAILED. The call waits for the job's result, which is
    // why the callers may capture their locals by reference.
    try {
        auto done = base::run_blocking(std::move(job));
        if (!done) return std::unexpected(backup_archive_rejected(done.error()));
        return std::move(*done);
    } catch (const std::exception& e) {
        return std::unexpected(api_error("BACKUP_TASK_FAILED", std::string("备份任务未能正常完成：") + e.what()));
    }
}

// The role's numeric value is the index: 0 database, 1 resource, 2 template. Reordering the roles
// would swap the counts, and a fourth role would write past the array.
std::string contents_summary(const backup::BackupArchiveInspection& inspection) {
    std::uint64_t counts[3] = {0, 0, 0};
    for (const auto& file : inspection.manifest.files) ++counts[static_cast<int>(file.role)];
    return "{\"databaseFiles\":" + std::to_string(counts[0]) + ",\"payloadByteSize\":" +
           std::to_string(inspection.payload_byte_size) + ",\"payloadFileCount\":" +
           std::to_string(inspection.payload_file_count) + ",\"resourceFiles\":" + std::to_string(counts[1]) +
           ",\"templateFiles\":" + std::to_string(counts[2]) + "}";
}

// Builds the JSON by hand. The kind and the file name go through the JSON string writer because a
// file name may hold quotes or backslashes; the rest is numbers and a boolean.
std::string create_details(const backup::BackupArchiveInspection& inspection, std::string_view kind,
                           const std::string& display_filename, bool managed) {
    std::string out = "{\"archiveByteSize\":" + std::to_string(inspection.archive_byte_size) + ",\"backupKind\":";
    codec::write_json_string(out, kind);
    out += ",\"displayFilename\":";
    codec::write_json_string(out, display_filename);
    out += std::string(",\"managed\":") + (managed ? "true" : "false") +
           ",\"payloadFileCount\":" + std::to_string(inspection.payload_file_count) + "}";
    return out;
}

// Both rows in one transaction; the new row is read back before the commit, so a failure of
// that read leaves nothing written and the message stays true.
ApiResult<BackupRecordApi> record_backup(const backup::WrittenBackupArchive& written, const OpenDatabase& database,
                                         std::string_view app_version, std::string_view kind) {
    // Everything that can be refused without the database, such as the name, the size and the
    // digests, is worked out before the transaction opens, which keeps the write lock short.
    const auto& inspection = written.inspection;
    const std::string id = base::new_uuid_v7();
    // The conversion is strict because this name is stored; a name made only of white space would
    // leave an unreadable line in the list.
    auto display = path_text_strict(written.archive_path.filename());
    if (!display || base::trim_unicode_white_space(*display).empty())
        return std::unexpected(validation_error("备份文件名无效。"));
    // Empty when the archive has no path relative to the backup folder; the row then stores NULL
    // and the audit details say managed is false.
    const auto rel_path = managed_archive_rel_path(database.paths.backup_dir, written.archive_path);
    // An oversized time is cut to the largest value the column holds, while an oversized archive
    // on the next line is refused.
    const auto backup_time = static_cast<std::int64_t>(std::min(inspection.manifest.created_at_unix_ms, kMaxI64));
    if (inspection.archive_byte_size > kMaxI64) return std::unexpected(validation_error("备份文件大小超出数据库记录范围。"));
    // The manifest gives the digests as hex text, and the columns take the raw bytes.
    auto archive_digest = backup::decode_sha256_hex(inspection.archive_sha256_hex);
    if (!archive_digest) return std::unexpected(catalogue_api_error(archive_digest.error()));
    auto manifest_digest = backup::decode_sha256_hex(inspection.manifest_sha256_hex);
    if (!manifest_digest) return std::unexpected(catalogue_api_error(manifest_digest.error()));
    const db::Blob archive_blob(archive_digest->begin(), archive_digest->end());
    const db::Blob manifest_blob(manifest_digest->begin(), manifest_digest->end());
    const std::string summary = contents_summary(inspection);
    const std::string details = create_details(inspection, kind, *display, rel_path.has_value());
    const auto& m = inspection.manifest;
    // An error returned from this function undoes what it wrote, so the catalogue does not get a
    // row without its audit entry.
    return in_write_transaction(*database.pool, [&](db::Connection& c) -> ApiResult<BackupRecordApi> {
        // The values follow the order of the column list, with 'ready' and the two closing NULLs
        // written into the SQL. The one backup time fills created, completed and last verified,
        // because the archive was made and checked in the same run.
        RETURN_IF_ERROR(sql_run(
            c,
            "INSERT INTO backup_records (id, backup_kind, status, archive_rel_path, display_filename, format_version, "
            "database_schema_version, source_database_uuid, source_app_version, archive_sha256, manifest_sha256, "
            "archive_byte_size, contents_summary_json, created_at_ms, completed_at_ms, last_verified_at_ms, "
            "error_code, error_message) VALUES (?, ?, 'ready', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULL, NULL)",
            id, std::string(kind), rel_path, *display, static_cast<std::int64_t>(m.version),
            static_cast<std::int64_t>(m.database_schema_version), m.database_uuid, m.application_version, archive_blob,
            manifest_blob, static_cast<std::int64_t>(inspection.archive_byte_size), summary, backup_time, backup_time,
            backup_time));
        // Logged with the backup's own time, not the time of this write, so that the audit entry
        // matches the catalogue row.
        RETURN_IF_ERROR(write_audit_log(c, AuditClock{app_version, backup_time},
                                        {.action = "backup.create",
                                         .entity_type = "backup",
                                         .summary = "创建并校验完整备份",
                                         .entity_id = id,
                                         .details_json = details}));
        return read_backup_record_by_id(c, id, database.paths.backup_dir);
    });
}

}  // namespace

// Takes the path before the file exists. A snapshot that fails halfway is then already owned and
// gets removed.
PreparedFullBackup::PreparedFullBackup(fs::path snapshot, platform::FileOps& ops)
    : snapshot_(std::move(snapshot)), ops_(&ops) {}

// The path is exchanged for an empty one because a moved-from path has no promised value. Without
// that, the destructor of the emptied object could remove the snapshot the new one still needs.
PreparedFullBackup::PreparedFullBackup(PreparedFullBackup&& other) noexcept
    : request(std::move(other.request)),
      sources(std::move(other.sources)),
      schema_version(other.schema_version),
      snapshot_(std::exchange(other.snapshot_, {})),
      ops_(other.ops_) {}

// The snapshot is a working file: removed on every way out.
PreparedFullBackup::~PreparedFullBackup() {
    // A failed removal is ignored, as a destructor has nobody to report it to.
    if (!snapshot_.empty()) (void)ops_->remove(snapshot_);
}

// The cheap checks of the path come first and the reading of the whole database last, so a bad
// target is refused quickly.
ApiResult<void> check_full_backup_source(const fs::path& output_path, const OpenDatabase& database,
                                         std::string_view kind) {
    RETURN_IF_ERROR(check_output_path(output_path, kind));
    RETURN_IF_ERROR(check_backup_output_location(database.paths, output_path));
    RETURN_IF_ERROR(check_output_absent(output_path));
    // Runs only once the location has been accepted, so nothing is removed from a folder where
    // backups may not go.
    remove_stale_output_temporaries(output_path.parent_path());
    db::IndexDamage index_damage;
    if (auto sound = db::verify_database_integrity(*database.pool, &index_damage); !sound)
        return std::unexpected(api_error("BACKUP_SOURCE_DATABASE_INVALID",
                                         "当前题库未通过完整性检查，已停止备份：" +
                                             db::explain_database_initialization_error(sound.error())));
    // Damage of the index's own pages: it is made anew first, so the snapshot reads none of them.
    if (index_damage.found()) RETURN_IF_ERROR(repair_search_index_tables(database, index_damage));
    return {};
}

namespace {

// A template deleted while the archive is written (the gate is open then) leaves the catalogue
// before its file goes; one the catalogue still names, or that cannot be looked up, is missed.
std::function<bool(const backup::BackupSourceFile&)> catalogue_no_longer_names(
    std::shared_ptr<db::ConnectionPool> pool) {
    // Holds its own share of the pool, since the request that keeps this function lives on after
    // the call that built it.
    return [pool = std::move(pool)](const backup::BackupSourceFile& source) {
        constexpr std::string_view kFolder = "templates/";
        if (!source.archive_name.starts_with(kFolder)) return false;
        auto connection = pool->acquire();
        if (!connection) return false;
        // The catalogue stores template paths without the folder: "templates/a.docx" in the
        // archive is looked up as "a.docx". Only a query that succeeded and found no row gives
        // true.
        auto named =
            (*connection)
                ->query_one<std::int64_t>("SELECT EXISTS (SELECT 1 FROM word_templates WHERE file_rel_path = ?)",
                                          source.archive_name.substr(kFolder.size()));
        return named && *named == 0;
    };
}

// Makes a name and an owner, not a file. The fresh uuid keeps two snapshots in the backup folder
// apart, as when a pinned backup needs both a copy and its compacted form.
PreparedFullBackup new_snapshot(const OpenDatabase& database, platform::FileOps& ops) {
    return PreparedFullBackup(database.paths.backup_dir / (".backup-snapshot-" + base::new_uuid_v7() + ".sqlite3"),
                              ops);
}

// VACUUM INTO takes its target as text, so a path that cannot be turned into text exactly must
// stop here; an approximate one would name another file.
ApiResult<std::string> snapshot_text(const PreparedFullBackup& prepared) {
    auto text = path_text_strict(prepared.snapshot());
    if (!text)
        return std::unexpected(api_error("BACKUP_SNAPSHOT_PATH_INVALID", "数据库快照路径包含当前系统无法处理的字符。"));
    return std::move(*text);
}

// The eight values are matched to the request's fields by position. The version is kept twice:
// narrowed in the request and at full width in prepared, where write_prepared_backup can still see
// whether it fitted.
void fill_request(PreparedFullBackup& prepared, const fs::path& output_path, const OpenDatabase& database,
                  std::string_view app_version, LiveIdentity live) {
    prepared.schema_version = live.schema_version;
    prepared.request = {output_path,
                        prepared.snapshot(),
                        std::string(app_version),
                        std::move(live.database_uuid),
                        static_cast<std::uint32_t>(live.schema_version),
                        database.paths.resources_dir,
                        database.paths.templates_dir,
                        catalogue_no_longer_names(database.pool)};
}

// The pinned moment as one file: its pages copied into a working file made through `ops`,
// from which the snapshot is then compacted.
ApiResult<void> vacuum_pinned_moment(PinnedBackupMoment& moment, const std::string& into, const OpenDatabase& database,
                                     platform::FileOps& ops) {
    // SQLite refuses VACUUM inside an open transaction, and the pinned connection is in one, so
    // its pages are first copied to a plain file. The copy is declared before the connection that
    // reads it, so on an early return that connection goes before the file is removed.
    const PreparedFullBackup copy = new_snapshot(database, ops);
    if (auto created = ops.create_new_file(copy.snapshot()); !created)
        return std::unexpected(io_error("BACKUP_SNAPSHOT_FAILED", "无法创建一致的数据库快照：", created.error()));
    {
        // Every page passes through the source's cache once.
        const db::OnePassCache one_pass(*moment.connection);
        if (auto copied = db::copy_database(*moment.connection, copy.snapshot()); !copied)
            return std::unexpected(snapshot_failed(copied.error(), database.paths));
    }
    // The moment is in the copy now: writers need not keep it any longer.
    { const db::PooledConnection released = std::move(moment.connection); }
    // From here on only the copy is used: the live database is neither read nor locked while the
    // snapshot is compacted.
    auto from = db::Connection::open(copy.snapshot());
    if (!from) return std::unexpected(snapshot_failed(from.error(), database.paths));
    // The copy and the compacted file are on disk together now, which is the reason for the
    // doubled size in room_needed.
    auto done = from->execute("VACUUM INTO ?", into);
    // Only damage is worth a second try, and just one. The search index tables are named as
    // abandoned so that their broken pages are not read; if the damage lies elsewhere, the second
    // attempt fails as well.
    if (!done && db::reports_damage(done.error()) && leave_index_out(*from, db::search_index_tables())) {
        (void)ops.remove(fs::path(into));
        // The half-written target had to go first, because VACUUM INTO refuses a file that already
        // has content.
        done = from->execute("VACUUM INTO ?", into);
    }
    if (!done) return std::unexpected(snapshot_failed(done.error(), database.paths));
    // The snapshot counts as made only when the copy closes without error.
    if (auto closed = from->close(); !closed) return std::unexpected(snapshot_failed(closed.error(), database.paths));
    return {};
}

}  // namespace

// Works on the live database as it is now, without pinning a moment. The caller must keep the gate
// from here until the files are listed, or a file could change between the snapshot and the list.
ApiResult<PreparedFullBackup> take_full_backup_snapshot(const fs::path& output_path, const OpenDatabase& database,
                                                        std::string_view app_version, platform::FileOps& ops) {
    // Owned before anything is written, so each early return below removes whatever part of the
    // snapshot exists.
    PreparedFullBackup prepared = new_snapshot(database, ops);
    ASSIGN_OR_RETURN(const auto text, snapshot_text(prepared));
    ASSIGN_OR_RETURN(auto live, snapshot_live_database(*database.pool, text, database.paths));
    fill_request(prepared, output_path, database, app_version, std::move(live));
    ASSIGN_OR_RETURN(prepared.sources, on_blocking_pool([&request = prepared.request] {
                         return backup::list_backup_sources(request, backup::kBackupLimits);
                     }));
    return prepared;
}

// Fixes one moment to back up. The returned connection is still inside its read transaction, which
// keeps the database at that moment for the later copy even after the gate is open again.
ApiResult<PinnedBackupMoment> pin_full_backup_moment(const OpenDatabase& database) {
    ASSIGN_OR_RETURN(auto connection, checked(database.pool->acquire()));
    // A plain BEGIN takes no view of the data yet.
    if (auto begun = connection->execute_script("BEGIN"); !begun) return std::unexpected(database_error(begun.error()));
    // The first read of the transaction fixes its moment.
    auto version = db::schema_version(*connection);
    if (!version) return std::unexpected(database_error_from_initialization(version.error()));
    ASSIGN_OR_RETURN(auto uuid,
                     sql_one<std::string>(*connection, "SELECT database_uuid FROM app_meta WHERE singleton_id = 1"));
    backup::BackupWriteRequest folders;
    folders.resources_directory = database.paths.resources_dir;
    folders.templates_directory = database.paths.templates_dir;
    // Listed while the caller still holds the gate, so the files match the rows of the pinned
    // moment. The snapshot does not exist yet and joins the list in take_pinned_backup_snapshot.
    ASSIGN_OR_RETURN(auto managed, on_blocking_pool([&folders] {
                         return backup::list_managed_backup_sources(folders, backup::kBackupLimits);
                     }));
    return PinnedBackupMoment{std::move(connection), *version, std::move(uuid), std::move(managed)};
}

// Takes the moment by value and uses it up: the connection goes during the copy, then the uuid and
// last the file list.
ApiResult<PreparedFullBackup> take_pinned_backup_snapshot(PinnedBackupMoment moment, const fs::path& output_path,
                                                          const OpenDatabase& database, std::string_view app_version,
                                                          platform::FileOps& ops) {
    PreparedFullBackup prepared = new_snapshot(database, ops);
    ASSIGN_OR_RETURN(const auto text, snapshot_text(prepared));
    RETURN_IF_ERROR(vacuum_pinned_moment(moment, text, database, ops));
    // The version and uuid come from the pinned moment and not from the live database, which may
    // have moved on since.
    fill_request(prepared, output_path, database, app_version,
                 {moment.schema_version, std::move(moment.database_uuid)});
    ASSIGN_OR_RETURN(prepared.sources, on_blocking_pool([&prepared, &moment] {
                         return backup::add_snapshot_source(prepared.request, std::move(moment.managed),
                                                            backup::kBackupLimits);
                     }));
    return prepared;
}

// Needs no gate: it reads the snapshot file and the listed sources, not the live tables, except
// that a missing template is looked up in the catalogue.
ApiResult<backup::WrittenBackupArchive> write_prepared_backup(const PreparedFullBackup& prepared,
                                                              platform::FileOps& ops) {
    RETURN_IF_ERROR(check_snapshot(prepared.snapshot(), {prepared.schema_version, prepared.request.database_uuid}));
    // The request already holds the version cut to 32 bits, so the full value is tested before the
    // writer uses the request. A version of 4294967296 would otherwise be written as 0.
    if (prepared.schema_version < 0 || prepared.schema_version > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(api_error("BACKUP_SCHEMA_VERSION_INVALID", "当前数据库版本超出备份格式支持范围。"));
    return on_blocking_pool([&prepared, &ops] {
        return backup::write_listed_backup_archive(prepared.request, prepared.sources, backup::kBackupLimits, ops);
    });
}

// Used once the archive is on disk: the message has to say that the file exists and where, because
// it will not appear in the backup list.
ApiError backup_catalogue_write_failed(const fs::path& archive, const ApiError& inner) {
    return api_error("BACKUP_CATALOG_WRITE_FAILED",
                     "备份文件已经安全创建在“" + path_text_lossy(archive) + "”，但备份历史记录写入失败：" + inner.message);
}

// The last step. It needs the gate again, and its failure does not remove the archive.
ApiResult<FullBackupResult> record_full_backup(const backup::WrittenBackupArchive& written,
                                               const OpenDatabase& database, std::string_view app_version,
                                               std::string_view kind) {
    auto record = record_backup(written, database, app_version, kind);
    if (!record) return std::unexpected(backup_catalogue_write_failed(written.archive_path, record.error()));
    return FullBackupResult{std::move(*record), path_text_lossy(written.archive_path)};
}

// Neither takes nor gives up the gate: what the caller holds stays held until the row is written,
// also during the slow writing of the archive.
ApiResult<FullBackupResult> create_full_backup(const fs::path& output_path, const OpenDatabase& database,
                                               std::string_view app_version, std::string_view kind,
                                               platform::FileOps& ops) {
    RETURN_IF_ERROR(check_full_backup_source(output_path, database, kind));
    ASSIGN_OR_RETURN(auto prepared, take_full_backup_snapshot(output_path, database, app_version, ops));
    ASSIGN_OR_RETURN(auto written, write_prepared_backup(prepared, ops));
    return record_full_backup(written, database, app_version, kind);
}

// Patience matters only for the exclusive gate; ordinary access ignores it.
ApiResult<void> take_database_gate_again(DatabaseAccess& access, AppState& state, bool exclusive,
                                         std::chrono::milliseconds patience) {
    auto again = exclusive ? acquire_database_exclusive_when_free(state, patience) : acquire_database(state);
    if (!again) return std::unexpected(again.error());
    // The database may have been closed or replaced while the gate was free. A different pool
    // means that the checks and the snapshot belong to another database, so the run stops.
    if (again->database.pool != access.database.pool)
        return std::unexpected(api_error("DATABASE_UNAVAILABLE", "本地数据库当前不可用，写入操作已停止。"));
    // Only the guard is replaced. References into access.database, such as the one held by
    // create_full_backup_beside_commands, stay valid.
    access.guard = std::move(again->guard);
    return {};
}

// Takes the gate three times: ordinary access for the checks, exclusive for pinning, exclusive
// again for the catalogue row. Other commands can run in between. If the gate cannot be taken
// again, the caller gets its access back with no guard in it.
ApiResult<FullBackupResult> create_full_backup_beside_commands(DatabaseAccess& access, const fs::path& output,
                                                               AppState& state, std::string_view kind,
                                                               platform::FileOps& ops,
                                                               std::chrono::milliseconds patience) {
    const OpenDatabase& database = access.database;
    // The guard is dropped before the gate is asked for again, here and below, so the run does not
    // wait for a gate it holds itself.
    access.guard.reset();
    RETURN_IF_ERROR(take_database_gate_again(access, state, false, patience));
    RETURN_IF_ERROR(check_full_backup_source(output, database, kind));
    access.guard.reset();
    // Exclusive, so that no command changes rows or files while the moment is pinned and the
    // folders are listed.
    RETURN_IF_ERROR(take_database_gate_again(access, state, true, patience));
    ASSIGN_OR_RETURN(auto moment, pin_full_backup_moment(database));
    access.guard.reset();
    // A function of its own, so that a failure inside it does not leave the outer function before
    // the gate is taken back. Its end also destroys prepared, which removes the snapshot before
    // the wait for the gate.
    auto written = [&]() -> ApiResult<backup::WrittenBackupArchive> {
        ASSIGN_OR_RETURN(auto prepared,
                         take_pinned_backup_snapshot(std::move(moment), output, database, state.app_version, ops));
        return write_prepared_backup(prepared, ops);
    }();
    // If both the writing and the gate failed, the writing error is reported, since there is no
    // archive to name. With an archive written, the message gives its path.
    if (auto regained = take_database_gate_again(access, state, true, patience); !regained) {
        if (!written) return std::unexpected(written.error());
        return std::unexpected(backup_catalogue_write_failed(written->archive_path, regained.error()));
    }
    if (!written) return std::unexpected(written.error());
    return record_full_backup(*written, database, state.app_version, kind);
}

// The access taken here mainly serves to find the open database; its guard is given up at once by
// the call below.
ApiResult<BackupCreateResultApi> create_backup(const CommandEnv& env, std::string output_path) {
    const fs::path output(std::string(base::path_argument(output_path)));
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    // The teacher asked for it: it waits its turn for the gate instead of giving way.
    ASSIGN_OR_RETURN(auto created, create_full_backup_beside_commands(access, output, *env.state, "manual",
                                                                      platform::system_file_ops(),
                                                                      std::chrono::milliseconds(0)));
    return BackupCreateResultApi{std::move(created.output_path_text), std::move(created.record)};
}

}  // namespace kevrano::api
