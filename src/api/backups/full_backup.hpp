#pragma once
// The one operation that writes a verified full backup: a consistent snapshot of the live
// database (VACUUM INTO) checked on its own connection, the archive written and validated on
// the blocking pool, then its catalogue row and log row in one transaction.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/backups/records.hpp"
#include "api/commands.hpp"
#include "api/state.hpp"
#include "backup/archive/writer.hpp"
#include "db/pool.hpp"
#include "platform/file_replace.hpp"

namespace kevrano::api {

struct FullBackupResult {
    BackupRecordApi record;
    std::string output_path_text;
};

// A backup between its snapshot and its archive: the database snapshot (removed when this ends)
// and the list of the managed files, taken together while the caller holds the exclusive command
// gate. The managed files are written once under their content name and never changed in place,
// so the snapshot may be checked and the archive written from the list after the gate is
// released; a listed file that vanished or changed meanwhile fails the write.
class PreparedFullBackup {
public:
    PreparedFullBackup(std::filesystem::path snapshot, platform::FileOps& ops);
    PreparedFullBackup(PreparedFullBackup&& other) noexcept;
    PreparedFullBackup(const PreparedFullBackup&) = delete;
    PreparedFullBackup& operator=(const PreparedFullBackup&) = delete;
    PreparedFullBackup& operator=(PreparedFullBackup&&) = delete;
    ~PreparedFullBackup();

    const std::filesystem::path& snapshot() const { return snapshot_; }

    backup::BackupWriteRequest request;
    std::vector<backup::BackupSourceFile> sources;
    std::int64_t schema_version = 0;  // the live database's, as read beside the snapshot

private:
    std::filesystem::path snapshot_;  // empty once moved from
    platform::FileOps* ops_;
};

// kind: "manual", "automatic", "pre_restore" or "data_move". Every file step goes through ops.
// The steps below in one call, all under the caller's exclusive gate.
ApiResult<FullBackupResult> create_full_backup(const std::filesystem::path& output_path, const OpenDatabase& database,
                                               std::string_view app_version, std::string_view kind,
                                               platform::FileOps& ops = platform::system_file_ops());

// The kind, the output path and the live database's integrity: reads only.
ApiResult<void> check_full_backup_source(const std::filesystem::path& output_path, const OpenDatabase& database,
                                         std::string_view kind);
// The snapshot (VACUUM INTO), the live schema version and identity, and the file list. Under the
// exclusive gate.
ApiResult<PreparedFullBackup> take_full_backup_snapshot(const std::filesystem::path& output_path,
                                                        const OpenDatabase& database, std::string_view app_version,
                                                        platform::FileOps& ops);
// The live database held at one moment by a read transaction of its own, and the managed files
// as they were at that moment. Taken under the exclusive gate, which may be released at once:
// the snapshot is then copied from that moment while other commands read and write.
struct PinnedBackupMoment {
    db::PooledConnection connection;  // its open read transaction holds the moment
    std::int64_t schema_version = 0;
    std::string database_uuid;
    std::vector<backup::BackupSourceFile> managed;
};
ApiResult<PinnedBackupMoment> pin_full_backup_moment(const OpenDatabase& database);
// The snapshot of a pinned moment (a page copy of the moment, then VACUUM INTO from that copy, so
// the snapshot is the one the exclusive gate would have given) and the file list; needs no gate.
ApiResult<PreparedFullBackup> take_pinned_backup_snapshot(PinnedBackupMoment moment,
                                                          const std::filesystem::path& output_path,
                                                          const OpenDatabase& database, std::string_view app_version,
                                                          platform::FileOps& ops);
// The snapshot's checks on its own connection, then the archive written and validated on the
// blocking pool; needs no gate.
ApiResult<backup::WrittenBackupArchive> write_prepared_backup(const PreparedFullBackup& prepared,
                                                              platform::FileOps& ops);
// The archive lies at `archive` but no catalogue row could be written for it.
ApiError backup_catalogue_write_failed(const std::filesystem::path& archive, const ApiError& inner);
// The catalogue row and its log row. Under the exclusive gate.
ApiResult<FullBackupResult> record_full_backup(const backup::WrittenBackupArchive& written,
                                               const OpenDatabase& database, std::string_view app_version,
                                               std::string_view kind);

// The gate taken again after it was let go (shared, or exclusive once free within `patience`);
// a database other than the one the access began on (or none) fails.
ApiResult<void> take_database_gate_again(DatabaseAccess& access, AppState& state, bool exclusive,
                                         std::chrono::milliseconds patience);

// The steps above with the exclusive gate only while a read transaction pins the moment of the
// snapshot and the managed files are listed: the live integrity check runs under the shared
// guard, the snapshot's copy from that moment, its checks and the archive with no guard, so every
// other command goes on (a save waits for no part of it) while the bank is copied and its
// pictures are read and compressed. The catalogue row is written under the exclusive gate again,
// where pruning and the due test of a later automatic run see it whole. On return the access
// holds the exclusive gate, unless the database went away meanwhile.
ApiResult<FullBackupResult> create_full_backup_beside_commands(DatabaseAccess& access,
                                                               const std::filesystem::path& output, AppState& state,
                                                               std::string_view kind, platform::FileOps& ops,
                                                               std::chrono::milliseconds patience);

ApiResult<BackupCreateResultApi> create_backup(const CommandEnv& env, std::string output_path);

}  // namespace kevrano::api
