#pragma once
// The start of the core, everything but the window: the folders of the process, which data
// root is active, start-up maintenance (moves, restores, the database), the registration for
// safe uninstalling and the cloud state. The desktop shell and the headless host both start
// this way, on their main thread, before any command can arrive.
#include <expected>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "api/cloud/client_state.hpp"
#include "api/state.hpp"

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

struct CoreStart {
    std::shared_ptr<api::AppState> state;
    std::shared_ptr<api::cloud::CloudClientState> cloud;
};

// Fails, and the process should end with exit code 101, only when the folders cannot be
// determined or the data-location state cannot be read (the failure's message). A database
// that cannot be opened gives a closed state with the reason; a registration for uninstalling
// that fails writes "无法登记安全卸载数据目录：{reason}" as a line to `diagnostics`.
std::expected<CoreStart, std::string> start_core(std::string_view version, std::ostream& diagnostics);

}  // namespace kevrano::lib
