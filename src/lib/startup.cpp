#include "lib/startup.hpp"

#include <algorithm>
#include <optional>
#include <ostream>
#include <utility>

#include "base/result_macros.hpp"
#include "base/task_pools.hpp"
#include "data_move/active_data_root.hpp"
#include "data_move/location_records.hpp"
#include "db/data_root.hpp"
#include "db/pool.hpp"
#include "lib/leftovers.hpp"
#include "lib/startup_maintenance.hpp"
#include "lib/uninstall.hpp"
#include "platform/free_memory.hpp"
#include "platform/known_folders.hpp"

namespace kevrano::lib {

namespace fs = std::filesystem;

namespace {

platform::FolderResult default_data_root() {
    if (auto documents = platform::documents_folder()) return *documents / kDataRootFolderName;
    auto roaming = platform::roaming_app_data_folder();
    if (!roaming) return roaming;
    return *roaming / kBundleId / kDataRootFolderName;
}

std::shared_ptr<api::cloud::CloudClientState> build_cloud_state(const fs::path& folder, std::string_view version) {
    if (auto opened = api::cloud::open_cloud_client_state(folder, version)) return std::move(*opened);
    return api::cloud::failed_cloud_client_state(folder, version);
}

// The active root (created when no move is pending, as opening it would) and, while a move
// is pending, the old root it may fall back to; sorted, so two processes take them in one order.
std::vector<fs::path> roots_to_lock(const data_move::DataLocationState& location) {
    std::vector<fs::path> roots;
    std::error_code error;
    if (!location.pending_move) fs::create_directories(location.data_root, error);
    if (fs::is_directory(location.data_root, error)) roots.push_back(location.data_root);
    if (location.pending_move && location.pending_move->fallback_data_root) {
        const fs::path fallback(*location.pending_move->fallback_data_root);
        if (fs::is_directory(fallback, error) && fallback != location.data_root) roots.push_back(fallback);
    }
    std::ranges::sort(roots);
    return roots;
}

// Nothing when another process keeps one of the roots past the wait. A root whose lock
// file cannot be made at all is opened unlocked: the lock only orders our own processes.
std::optional<std::vector<platform::FileLock>> lock_data_roots(const data_move::DataLocationState& location,
                                                               std::chrono::milliseconds wait,
                                                               std::ostream& diagnostics) {
    std::vector<platform::FileLock> held;
    for (const fs::path& root : roots_to_lock(location)) {
        auto lock = platform::FileLock::acquire(root / kDataRootLockName, wait);
        if (lock) {
            held.push_back(std::move(*lock));
        } else if (lock.error() == std::errc::timed_out) {
            return std::nullopt;
        } else {
            diagnostics << "无法锁定数据目录：" << lock.error().message() << '\n' << std::flush;
        }
    }
    return held;
}

}  // namespace

std::expected<StartupFolders, std::string> resolve_startup_folders() {
    ASSIGN_OR_RETURN(fs::path data_root, default_data_root());
    ASSIGN_OR_RETURN(const fs::path local, platform::local_app_data_folder());
    const fs::path local_data = local / kBundleId;
    return StartupFolders{std::move(data_root), local_data, local_data / "bootstrap", local_data / "cloud"};
}

std::expected<CoreStart, std::string> start_core(std::string_view version, std::ostream& diagnostics,
                                                 std::chrono::milliseconds lock_wait) {
    ASSIGN_OR_RETURN(const StartupFolders folders, resolve_startup_folders());
    return start_core(folders, version, diagnostics, lock_wait);
}

std::expected<CoreStart, std::string> start_core(const StartupFolders& folders, std::string_view version,
                                                 std::ostream& diagnostics, std::chrono::milliseconds lock_wait,
                                                 const db::UpgradeProgressSink& upgrade_progress) {
    auto location = data_move::resolve_active_data_root(folders.bootstrap_folder, folders.default_data_root);
    if (!location) return std::unexpected(std::move(location.error().message));

    auto locks = lock_data_roots(*location, lock_wait, diagnostics);
    if (!locks) {
        auto busy = std::make_shared<api::AppState>(location->data_root, std::string(version),
                                                    std::string(kDataRootBusyReason), api::Reopen::refused);
        return CoreStart{std::move(busy), build_cloud_state(folders.cloud_folder, version), {}};
    }
    auto state = run_startup_maintenance(*location, version, folders.bootstrap_folder, platform::system_file_ops(),
                                         upgrade_progress);
    if (!locks->empty()) sweep_leftovers(*state);
    if (auto registered = register_managed_data_root(folders.local_data_folder, state->data_root); !registered) {
        diagnostics << "无法登记安全卸载数据目录：" << registered.error() << '\n' << std::flush;
    }
    // The start-up checks read the whole database on a connection that is closed by now.
    platform::return_freed_memory();
    return CoreStart{std::move(state), build_cloud_state(folders.cloud_folder, version), std::move(*locks)};
}

fs::path stopped_start_folder(const StartupFolders& folders) {
    auto records = data_move::read_data_location(folders.bootstrap_folder);
    if (!records || records->empty()) return folders.bootstrap_folder;
    return records->back().active_data_root;
}

bool bank_expected(const StartupFolders& folders) {
    const auto location = data_move::resolve_active_data_root(folders.bootstrap_folder, folders.default_data_root);
    if (!location) return false;
    std::error_code error;
    const auto size = fs::file_size(db::data_root_layout(location->data_root).database_file, error);
    return !error && size > 0;
}

void stop_core(CoreStart& core) {
    // A task stuck past this (a dialog of a window already gone) keeps its connection; the
    // process then ends without closing, as it would have before. Behind a parked maintenance
    // lease every waiting task waits for good, so there is nothing to wait for.
    const bool parked = core.state && api::maintenance_lease_parked(*core.state);
    if (!parked && !base::worker_pool().wait_idle_for(std::chrono::seconds(10))) return;
    if (core.state) {
        if (auto database = api::replace_database(*core.state, std::nullopt)) database->pool->close();
    }
    core.state.reset();
    core.data_root_locks.clear();
}

}  // namespace kevrano::lib
