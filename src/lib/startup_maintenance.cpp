/*
 * Decides which data root this start uses and returns a single AppState for it, holding either an
 * open database or the reason it is closed. run_startup_maintenance has the target of a pending
 * move verified first, opens it only if nothing was found against it, and passes the resulting
 * error text on to settle the move. That outcome decides whether the candidate is kept, dropped
 * for a closed state or replaced by the old root. Verification comes before restore maintenance
 * and the database, which could change the very files being hashed.
 */
#include "lib/startup_maintenance.hpp"

#include <utility>

#include "data_move/checks.hpp"
#include "data_move/tree.hpp"
#include "db/initialize.hpp"
#include "restore/candidate/summary.hpp"
#include "restore/workflow/apply.hpp"

namespace kevrano::lib {

namespace fs = std::filesystem;
using api::AppState;
using api::Reopen;

namespace {

// One difference is enough to refuse the target: a record of 12 copied files against a tree that
// now holds 13 yields the message, whatever the other two values say.
std::optional<std::string> target_mismatch(const data_move::LocationRecord& pending,
                                           const data_move::DataRootTreeDigest& digest) {
    if (digest.digest_hex != pending.target_tree_sha256_hex || digest.file_count != pending.copied_file_count ||
        digest.byte_size != pending.copied_byte_size) {
        return "目标数据目录在重启前发生变化，已拒绝切换。";
    }
    return std::nullopt;
}

}  // namespace

std::shared_ptr<AppState> closed_app_state(const fs::path& data_root, std::string_view version, std::string reason,
                                           Reopen reopen) {
    return std::make_shared<AppState>(data_root, std::string(version), std::move(reason), reopen);
}

// A failed restore returns before the database is touched, so a root with unfinished maintenance
// is never opened. Both failures leave `reopen` at its default, allowed, unlike the refusals
// elsewhere in this file.
std::shared_ptr<AppState> open_data_root(const fs::path& data_root, std::string_view version, platform::FileOps& ops,
                                         const db::UpgradeProgressSink& upgrade_progress) {
    if (auto restored = restore::apply_pending_restore(data_root, ops); !restored) {
        return closed_app_state(data_root, version, "恢复维护未完成，数据库保持关闭：" + restored.error().message);
    }
    // `ops` covers the restore only; the database gets the system file operations, so a
    // substituted `ops` does not see these steps.
    auto opened = db::initialize_database(data_root, version, platform::system_file_ops(), upgrade_progress);
    if (!opened) {
        return closed_app_state(data_root, version, db::explain_database_initialization_error(opened.error()));
    }
    return std::make_shared<AppState>(data_root, std::string(version),
                                      api::OpenDatabase{std::move(opened->paths), std::move(opened->pool)});
}

std::optional<std::string> verify_pending_move_target(const data_move::DataLocationState& location) {
    if (!location.pending_move) return std::nullopt;
    const auto& pending = *location.pending_move;
    auto target = data_move::canonicalize_data_root(location.data_root, "待启用的目标数据目录");
    if (!target) return std::move(target.error().message);
    // The hash is taken over the canonical folder, and the first failing step supplies the reason;
    // the database is looked at only once the tree has matched.
    auto digest = data_move::hash_data_root_tree(*target);
    if (!digest) return std::move(digest.error().message);
    if (auto mismatch = target_mismatch(pending, *digest)) return mismatch;
    // The summary itself is discarded: only whether it could be made for the scheduled database's
    // UUID counts.
    auto summary = restore::summarize_restore_candidate(*target, pending.source_database_uuid);
    if (!summary) return std::move(summary.error().message);
    return std::nullopt;
}

std::shared_ptr<AppState> open_rolled_back_root(const fs::path& old_root, std::string_view version,
                                                platform::FileOps& ops,
                                                const db::UpgradeProgressSink& upgrade_progress) {
    if (auto checked = data_move::check_configured_data_root(old_root); !checked) {
        return closed_app_state(old_root, version,
                                "迁移目标未启用，但原数据目录也无法安全打开：" + checked.error().message,
                                Reopen::refused);
    }
    return open_data_root(old_root, version, ops, upgrade_progress);
}

std::shared_ptr<AppState> run_startup_maintenance(const data_move::DataLocationState& location,
                                                  std::string_view version, const fs::path& bootstrap_folder,
                                                  platform::FileOps& ops,
                                                  const db::UpgradeProgressSink& upgrade_progress) {
    const auto target_reason = verify_pending_move_target(location);
    // A rejected target is not touched: no restore maintenance, no database.
    auto candidate = target_reason ? closed_app_state(location.data_root, version, *target_reason, Reopen::refused)
                                   : open_data_root(location.data_root, version, ops, upgrade_progress);
    // Read back from the candidate, so a refused target and a database that failed to open reach
    // the settlement of the move by the same route.
    const auto reason = api::read_database_error(*candidate);
    auto finished = data_move::finish_pending_data_move(bootstrap_folder, location, reason, ops);
    if (!finished) {
        // The move stays pending, so the target is neither accepted nor given up: nothing may
        // open it before the next start has verified it again.
        candidate.reset();
        return closed_app_state(location.data_root, version,
                                "数据目录切换状态无法安全提交：" + finished.error().message, Reopen::refused);
    }
    // With no outcome, or one other than a rollback, the candidate stays. After a rollback the
    // path must come from the outcome, since `location` was read earlier and still names the
    // target.
    if (*finished && (*finished)->outcome == "rolled_back") {
        auto result = open_rolled_back_root((*finished)->active_data_root, version, ops, upgrade_progress);
        candidate.reset();
        return result;
    }
    return candidate;
}

}  // namespace kevrano::lib
