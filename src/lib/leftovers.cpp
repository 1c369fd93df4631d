#include "lib/leftovers.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "api/templates_core/managed_files.hpp"
#include "base/file_digest.hpp"
#include "base/ids.hpp"
#include "data_move/operation_dirs.hpp"
#include "data_move/state_files.hpp"
#include "db/clock.hpp"
#include "db/pool.hpp"
#include "db/working_files.hpp"
#include "platform/directory_handle.hpp"
#include "platform/process_start.hpp"
#include "restore/workflow/maintenance_area.hpp"
#include "restore/workflow/state_files.hpp"

namespace kevrano::lib {
namespace {

namespace fs = std::filesystem;
using platform::DirectoryHandle;
using platform::EntryKind;

// The folders of one prepared restore or move are named by its token, a canonical UUID.
bool is_operation_name(std::string_view name) { return name.size() == 36 && base::parse_uuid(name); }

class Sweeper {
public:
    Sweeper(const api::OpenDatabase& database, platform::FileOps& ops) : database_(database), ops_(ops) {}

    void working_files(const fs::path& folder, bool recursive) {
        auto handle = DirectoryHandle::open(folder);
        if (!handle) return;
        auto names = handle->entry_names();
        if (!names) return;
        for (const std::string& name : *names) {
            // Tombstones may still hold a template's only copy: templates() decides on them.
            if (db::is_template_tombstone_name(name)) continue;
            if (db::is_stale_working_file(*handle, name)) {
                remove(*handle, folder, name);
            } else if (recursive && name.find('.') == std::string::npos &&
                       kind_of(*handle, name) == EntryKind::directory) {
                // Our folders ("images", the shards) carry no dot, the files do: a large picture
                // store costs no look at each file.
                working_files(folder / name, true);
            }
        }
    }

    // The image staging folder holds one folder per import, named by its UUID, with the pictures
    // staged under their digests; an import that never finished left it.
    void staging() {
        const fs::path& dir = database_.paths.staging_dir;
        auto handle = DirectoryHandle::open(dir);
        if (!handle) return;
        auto names = handle->entry_names();
        if (!names) return;
        for (const std::string& name : *names) {
            const auto made = db::uuid7_ms(name);
            if (!made || *made >= started_ms_ || kind_of(*handle, name) != EntryKind::directory) continue;
            auto batch = handle->open_directory(name);
            if (!batch) continue;
            if (auto staged = batch->entry_names())
                for (const std::string& file : *staged)
                    if (db::is_staged_image_name(file) && kind_of(*batch, file) == EntryKind::regular)
                        remove(*batch, dir / name, file);
            // Anything else in it keeps the folder.
            if (handle->remove_directory(name)) result_.removed.push_back(dir / name);
        }
    }

    // A template file goes only when every row could be read, no row names it and no row whose
    // file is gone holds its digest (such a row can still be repaired onto it). A copy of a file a
    // row has under its own name, as an import killed before its row leaves, goes.
    void templates() {
        const fs::path& dir = database_.paths.templates_dir;
        auto rows = catalogue_files();
        auto handle = DirectoryHandle::open(dir);
        if (!rows || !handle) return;
        auto names = handle->entry_names();
        if (!names) return;
        const bool rows_sound = std::ranges::all_of(*rows, [](const CatalogueFile& row) {
            return api::is_managed_template_file_name(fs::path(row.file_rel_path)) && row.file_sha256.size() == 32;
        });
        std::map<std::string, const CatalogueFile*> missing;
        for (const CatalogueFile& row : *rows)
            if (api::is_managed_template_file_name(fs::path(row.file_rel_path)) &&
                kind_of(*handle, row.file_rel_path) == std::nullopt)
                missing.emplace(row.file_rel_path, &row);
        for (const std::string& name : *names) {
            if (db::is_template_tombstone_name(name)) {
                tombstone(*handle, dir, name, missing, rows_sound);
            } else if (rows_sound && api::is_managed_template_file_name(fs::path(name)) && !named(*rows, name) &&
                       kind_of(*handle, name) == EntryKind::regular) {
                const auto digest = digest_of(dir / name);
                if (digest && !row_with_digest(missing, *digest)) remove(*handle, dir, name);
            }
        }
    }

    void restore_area() {
        const fs::path area = database_.paths.root / restore::kRestoreDirName;
        auto handle = DirectoryHandle::open(area);
        if (!handle) return;
        // A journal left means the scheduled restore is not settled: its folders stay as they are.
        if (kind_of(*handle, restore::kJournalFileName)) return;
        auto names = handle->entry_names();
        if (!names) return;
        for (const std::string& name : *names) {
            if (!is_operation_name(name) || kind_of(*handle, name) != EntryKind::directory) continue;
            auto operation = handle->open_directory(name);
            if (!operation) continue;
            // What a finished restore kept of the data before it stays for the teacher.
            if (kind_of(*operation, restore::kOldDirName) || kind_of(*operation, restore::kFailedNewDirName)) continue;
            const auto plan =
                restore::read_restore_state<restore::RestorePlanFile>(area / name / restore::kPlanFileName);
            if (!plan || plan->expires_at <= now_) remove(*handle, area, name);
        }
    }

    void data_move_area() {
        const fs::path area = database_.paths.root / data_move::kDataMoveDirName;
        auto handle = DirectoryHandle::open(area);
        if (!handle) return;
        auto names = handle->entry_names();
        if (!names) return;
        for (const std::string& name : *names) {
            if (!is_operation_name(name) || kind_of(*handle, name) != EntryKind::directory) continue;
            auto operation = handle->open_directory(name);
            if (!operation || kind_of(*operation, data_move::kScheduledFileName)) continue;
            const auto plan = data_move::read_data_move_state(area / name / data_move::kPlanFileName);
            if (!plan || plan->expires_at <= now_) remove(*handle, area, name);
        }
    }

    void export_runs() {
        auto connection = database_.pool->acquire();
        if (!connection) return;
        auto changed =
            (*connection)
                ->execute(
                    "UPDATE paper_export_runs SET status = 'failed', error_code = 'PAPER_EXPORT_INTERRUPTED', "
                    "error_message = ?, finished_at_ms = ? WHERE status = 'running'",
                    std::string("试卷导出在完成前被中断（软件意外退出），没有生成导出文件。"), now_);
        if (changed) result_.failed_export_runs = *changed;
    }

    LeftoverSweep result() { return std::move(result_); }

private:
    struct CatalogueFile {
        std::string file_rel_path;
        db::Blob file_sha256;
        std::int64_t file_byte_size = 0;
        static constexpr auto columns() {
            return std::tuple{db::column("file_rel_path", &CatalogueFile::file_rel_path),
                              db::column("file_sha256", &CatalogueFile::file_sha256),
                              db::column("file_byte_size", &CatalogueFile::file_byte_size)};
        }
    };

    std::optional<std::vector<CatalogueFile>> catalogue_files() {
        auto connection = database_.pool->acquire();
        if (!connection) return std::nullopt;
        auto rows = (*connection)
                        ->template query_all<CatalogueFile>(
                            "SELECT file_rel_path, file_sha256, file_byte_size FROM word_templates");
        if (!rows) return std::nullopt;
        return std::move(*rows);
    }

    static bool named(const std::vector<CatalogueFile>& rows, std::string_view name) {
        for (const CatalogueFile& row : rows)
            if (row.file_rel_path == name) return true;
        return false;
    }

    static bool same_digest(const db::Blob& stored, const base::Sha256Digest& digest) {
        return stored.size() == digest.size() && std::equal(digest.begin(), digest.end(), stored.begin());
    }

    static bool row_with_digest(const std::map<std::string, const CatalogueFile*>& rows,
                                const base::Sha256Digest& digest) {
        return std::ranges::any_of(rows, [&](const auto& row) { return same_digest(row.second->file_sha256, digest); });
    }

    std::optional<base::Sha256Digest> digest_of(const fs::path& path) {
        auto file = ops_.open_for_reading(path);
        if (!file) return std::nullopt;
        auto digest = base::sha256_of_open_file(file->get());
        if (!digest) return std::nullopt;
        return *digest;
    }

    // A deletion killed before its catalogue change leaves the row naming a file that is gone;
    // the tombstone with that file's bytes goes back under the name. Any other tombstone belongs
    // to a deletion whose row is gone.
    void tombstone(const DirectoryHandle& handle, const fs::path& dir, const std::string& name,
                   std::map<std::string, const CatalogueFile*>& missing, bool rows_sound) {
        if (kind_of(handle, name) != EntryKind::regular) return;
        const fs::path path = dir / name;
        const auto digest = digest_of(path);
        if (!digest) return;
        for (auto it = missing.begin(); it != missing.end(); ++it) {
            const CatalogueFile& row = *it->second;
            if (!same_digest(row.file_sha256, *digest)) continue;
            if (ops_.rename_no_replace(path, dir / row.file_rel_path)) return;
            (void)ops_.sync_directory(dir);
            result_.restored.push_back(dir / row.file_rel_path);
            missing.erase(it);
            return;
        }
        if (rows_sound) remove(handle, dir, name);
    }

    static std::optional<EntryKind> kind_of(const DirectoryHandle& handle, std::string_view name) {
        auto info = handle.inspect_entry(name);
        if (!info) return std::nullopt;
        return info->kind;
    }

    // A regular file, or one of our operation folders with all it holds.
    void remove(const DirectoryHandle& handle, const fs::path& folder, const std::string& name) {
        const bool folder_entry = kind_of(handle, name) == EntryKind::directory;
        auto removed = folder_entry ? handle.remove_tree(name) : handle.remove_file(name);
        if (removed) result_.removed.push_back(folder / name);
    }

    const api::OpenDatabase& database_;
    platform::FileOps& ops_;
    std::int64_t now_ = db::now_unix_ms();
    std::int64_t started_ms_ =
        std::chrono::duration_cast<std::chrono::milliseconds>(platform::process_start_time().time_since_epoch())
            .count();
    LeftoverSweep result_;
};

}  // namespace

LeftoverSweep sweep_leftovers(const api::AppState& state, platform::FileOps& ops) {
    const auto database = api::read_database_slot(state);
    if (!database) return {};
    Sweeper sweeper(*database, ops);
    const db::DataRootPaths& paths = database->paths;
    sweeper.working_files(paths.root, false);
    sweeper.working_files(paths.database_dir, false);
    sweeper.working_files(paths.backup_dir, false);
    sweeper.working_files(paths.export_dir, false);
    sweeper.working_files(paths.templates_dir, false);
    sweeper.working_files(paths.resources_dir, true);
    sweeper.working_files(paths.root / restore::kRestoreDirName, false);
    sweeper.working_files(paths.root / data_move::kDataMoveDirName, false);
    sweeper.staging();
    sweeper.templates();
    sweeper.restore_area();
    sweeper.data_move_area();
    sweeper.export_runs();
    return sweeper.result();
}

}  // namespace kevrano::lib
