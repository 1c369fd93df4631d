#include "api/cloud/client_state.hpp"

#include <chrono>
#include <system_error>

#include "api/cloud/address.hpp"
#include "platform/safe_files.hpp"

namespace kevrano::api::cloud {

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

std::string device_name(std::string_view version) { return "RAdadu Linux " + std::string(version); }

std::shared_ptr<CloudClientState> assemble(const fs::path& folder, std::string_view version,
                                           std::shared_ptr<base::HttpClient> http, const CloudClientSetup& setup) {
    auto state = std::make_shared<CloudClientState>();
    state->storage_folder = folder;
    state->device_name = device_name(version);
    state->http = std::move(http);
    state->keys = setup.keys ? setup.keys
                             : std::make_shared<platform::FileKeySource>(cloud_key_file(folder),
                                                                         platform::current_user_binding());
    if (setup.file_ops) state->file_ops = setup.file_ops;
    return state;
}

// The address of "cloud-api.json"; the built-in default (none) when the file cannot be looked at.
ApiResult<std::string> read_service_address(const fs::path& folder) {
    const fs::path path = folder / kCloudConfigFileName;
    auto target = platform::inspect_target(path);
    if (!target) return std::string();
    auto resolved = platform::canonical_path(path);
    if (!resolved) return std::unexpected(io_error("CLOUD_STORAGE_ERROR", "无法读取云服务配置：", resolved.error()));
    auto bytes = platform::read_regular_file(*resolved, static_cast<std::size_t>(target->size));
    if (!bytes) return std::unexpected(io_error("CLOUD_STORAGE_ERROR", "无法读取云服务配置：", bytes.error()));
    auto config = read_cloud_config_file(*bytes);
    if (!config) return std::unexpected(api_error("CLOUD_CONFIG_INVALID", "云服务配置文件损坏：" + config.error()));
    return validate_cloud_api_base_url(config->apiBaseUrl);
}

}  // namespace

fs::path cloud_key_file(const fs::path& storage_folder) {
    return storage_folder.parent_path() / "keys" / "cloud-session.key";
}

ApiResult<std::shared_ptr<CloudClientState>> open_cloud_client_state(const fs::path& storage_folder,
                                                                     std::string_view version,
                                                                     const CloudClientSetup& setup) {
    if (auto made = platform::create_private_directory(storage_folder); !made) {
        return std::unexpected(io_error("CLOUD_STORAGE_ERROR", "无法创建云账号安全存储目录：", made.error()));
    }
    auto address = read_service_address(storage_folder);
    if (!address) return std::unexpected(std::move(address.error()));
    base::HttpClientOptions options;
    options.connect_timeout = 8s;
    options.total_timeout = setup.total_timeout.count() > 0 ? setup.total_timeout : 30s;
    options.user_agent = "VEDezeziveZozo/" + std::string(version) + " Linux";
    options.extra_ca_file = setup.extra_ca_file;
    options.body_limit = kCloudAnswerLimit;
    // The client comes after the files, as start-up reads them first; it only stays unused
    // when the session file fails.
    auto state = assemble(storage_folder, version, nullptr, setup);
    auto session = read_cloud_session_file(*state);
    if (!session) return std::unexpected(std::move(session.error()));
    state->http = base::HttpClient::create(std::move(options));
    state->session.service_address = std::move(*address);
    state->session.session = std::move(*session);
    state->session.generation = 1;
    return state;
}

std::shared_ptr<CloudClientState> failed_cloud_client_state(const fs::path& storage_folder, std::string_view version,
                                                            const CloudClientSetup& setup) {
    base::HttpClientOptions options;
    options.total_timeout = setup.total_timeout.count() > 0 ? setup.total_timeout : 30s;
    options.extra_ca_file = setup.extra_ca_file;
    options.body_limit = kCloudAnswerLimit;
    return assemble(storage_folder, version, base::HttpClient::create(std::move(options)), setup);
}

}  // namespace kevrano::api::cloud
