#include "api/cloud/client_state.hpp"

#include <system_error>

namespace kevrano::api::cloud {

namespace {

std::string device_name(std::string_view version) { return "RAdadu Linux " + std::string(version); }

}  // namespace

ApiResult<std::shared_ptr<CloudClientState>> open_cloud_client_state(const std::filesystem::path& storage_folder,
                                                                     std::string_view version) {
    std::error_code error;
    std::filesystem::create_directories(storage_folder, error);
    if (error) {
        return std::unexpected(api_error("CLOUD_STORAGE_ERROR", "无法创建云账号安全存储目录：" + error.message()));
    }
    return std::make_shared<CloudClientState>(storage_folder, device_name(version));
}

std::shared_ptr<CloudClientState> failed_cloud_client_state(const std::filesystem::path& storage_folder,
                                                            std::string_view version) {
    return std::make_shared<CloudClientState>(storage_folder, device_name(version));
}

}  // namespace kevrano::api::cloud
