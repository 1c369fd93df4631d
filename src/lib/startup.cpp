#include "lib/startup.hpp"

#include <ostream>
#include <utility>

#include "base/result_macros.hpp"
#include "data_move/active_data_root.hpp"
#include "lib/startup_maintenance.hpp"
#include "lib/uninstall.hpp"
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

}  // namespace

std::expected<StartupFolders, std::string> resolve_startup_folders() {
    ASSIGN_OR_RETURN(fs::path data_root, default_data_root());
    ASSIGN_OR_RETURN(const fs::path local, platform::local_app_data_folder());
    const fs::path local_data = local / kBundleId;
    return StartupFolders{std::move(data_root), local_data, local_data / "bootstrap", local_data / "cloud"};
}

std::expected<CoreStart, std::string> start_core(std::string_view version, std::ostream& diagnostics) {
    ASSIGN_OR_RETURN(const StartupFolders folders, resolve_startup_folders());
    auto location = data_move::resolve_active_data_root(folders.bootstrap_folder, folders.default_data_root);
    if (!location) return std::unexpected(std::move(location.error().message));

    auto state = run_startup_maintenance(*location, version, folders.bootstrap_folder);
    if (auto registered = register_managed_data_root(folders.local_data_folder, state->data_root); !registered) {
        diagnostics << "无法登记安全卸载数据目录：" << registered.error() << '\n' << std::flush;
    }
    return CoreStart{std::move(state), build_cloud_state(folders.cloud_folder, version)};
}

}  // namespace kevrano::lib
