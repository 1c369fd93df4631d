#pragma once
// The start of the core, everything but the window: the folders of the process, which data
// root is active, start-up maintenance (moves, restores, the database), the registration for
// safe uninstalling and the cloud state. The desktop shell and the headless host both start
// this way, on their main thread, before any command can arrive.
#include <chrono>
#include <expected>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/cloud/client_state.hpp"
#include "api/state.hpp"
#include "db/upgrade_progress.hpp"
#include "platform/file_lock.hpp"

namespace kevrano::lib {

inline constexpr std::string_view kDataRootFolderName = "vazo";

struct StartupFolders {
    // Documents/vazo; <roaming application data>/com.kevrano.desktop/vazo without Documents.
    std::filesystem::path default_data_root;
    std::filesystem::path local_data_folder;  // <local application data>/com.kevrano.desktop
    std::filesystem::path bootstrap_folder;   // local_data_folder/bootstrap: data-location records
    std::filesystem::path cloud_folder;       // local_data_folder/cloud: cloud settings and session
};

// From the desktop's known folders; nothing is created. The failure is the known folders'
// text for the folder that could not be determined.
std::expected<StartupFolders, std::string> resolve_startup_folders();

// How long a start waits for another process to let the data root go.
inline constexpr std::chrono::milliseconds kDataRootLockWait = std::chrono::seconds(15);
// The reason of the closed state when it does not.
inline constexpr std::string_view kDataRootBusyReason =
    "数据目录正被另一个 RAdadu 进程使用，数据库保持关闭。请关闭其他 RAdadu 窗口或进程后重新启动。";

struct CoreStart {
    std::shared_ptr<api::AppState> state;
    std::shared_ptr<api::cloud::CloudClientState> cloud;
    // The data root's lock file (kDataRootLockName), taken before start-up maintenance and
    // held for the rest of the process, so a second process (a second window, a host started
    // beside the window) never runs maintenance or opens the database beside this one.
    std::vector<platform::FileLock> data_root_locks;
};

// Fails, and the process should end with exit code 101, only when the folders cannot be
// determined or the data-location state cannot be read (the failure's message). A database
// that cannot be opened gives a closed state with the reason; a registration for uninstalling
// that fails writes "无法登记安全卸载数据目录：{reason}" as a line to `diagnostics`. While another
// process holds the data root for longer than `lock_wait`, the state is closed with
// kDataRootBusyReason and its database may not be reopened by this process.
std::expected<CoreStart, std::string> start_core(std::string_view version, std::ostream& diagnostics,
                                                 std::chrono::milliseconds lock_wait = kDataRootLockWait);
// The same with the folders already resolved (the window resolves them before its toolkit starts
// and may change the environment); `upgrade_progress` hears how far an upgrade of the database
// has come, for the window to show.
std::expected<CoreStart, std::string> start_core(const StartupFolders& folders, std::string_view version,
                                                 std::ostream& diagnostics,
                                                 std::chrono::milliseconds lock_wait = kDataRootLockWait,
                                                 const db::UpgradeProgressSink& upgrade_progress = {});

// The folder that a start stopped by start_core concerns, for the teacher: the data root the
// newest location record names (it failed its check), or the folder of the records when they
// cannot be read.
std::filesystem::path stopped_start_folder(const StartupFolders& folders);

// Whether the active data root's database file holds anything: the page's hint that this start
// will most likely end on the bank. Only reads; any doubt is false.
bool bank_expected(const StartupFolders& folders);

// Before the process ends: waits (a bounded time) until no command task runs, closes the
// database so SQLite folds its WAL back into the file, then lets the data root go.
void stop_core(CoreStart& core);

}  // namespace kevrano::lib
