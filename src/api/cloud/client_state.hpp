#pragma once
// The state every cloud command shares: where the cloud settings and the session live, and
// what the service is told about this device. One per process, built at start-up.
//
// This build holds no service address, session or HTTP client yet: the cloud looks not
// configured and logged out.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "api/error.hpp"

namespace kevrano::api::cloud {

struct CloudClientState {
    std::filesystem::path storage_folder;  // "cloud" in the application's local data folder
    std::string device_name;               // "RAdadu Linux " and the version text
};

// Creates the storage folder (CLOUD_STORAGE_ERROR when it cannot) and builds the state.
ApiResult<std::shared_ptr<CloudClientState>> open_cloud_client_state(const std::filesystem::path& storage_folder,
                                                                     std::string_view version);
// The state from the two inputs alone, when opening failed; reads and creates nothing.
std::shared_ptr<CloudClientState> failed_cloud_client_state(const std::filesystem::path& storage_folder,
                                                            std::string_view version);

}  // namespace kevrano::api::cloud
