#pragma once
// The service address: the rules an address must pass, turning it into the URL of one endpoint,
// and "cloud-api.json", which keeps an address the user chose.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "api/codec.hpp"
#include "api/error.hpp"
#include "base/url.hpp"

namespace kevrano::platform {
class FileOps;
}

namespace kevrano::api::cloud {

inline constexpr std::string_view kCloudConfigFileName = "cloud-api.json";

struct CloudConfigFile {
    std::string apiBaseUrl;

    static constexpr auto codec() {
        using namespace codec;
        return record<CloudConfigFile>("CloudConfigFile", Strictness::lenient,
                                       field("apiBaseUrl", &CloudConfigFile::apiBaseUrl));
    }
};

// Trimmed and without trailing "/", otherwise as typed; empty means not configured.
// VALIDATION_ERROR names the first rule broken.
ApiResult<std::string> validate_cloud_api_base_url(std::string_view input);
// CLOUD_NOT_CONFIGURED for the empty text, CLOUD_CONFIG_INVALID when it is not a URL.
ApiResult<base::Url> parse_cloud_base_url(std::string_view address);
// The endpoint ("/api/v1/…", perhaps with a query) resolved against the address.
ApiResult<base::Url> join_cloud_endpoint(const base::Url& base, std::string_view endpoint);

// One JSON object with "apiBaseUrl", or an array of one string; the failure is the reader's text.
std::expected<CloudConfigFile, std::string> read_cloud_config_file(std::string_view bytes);
ApiResult<void> save_cloud_config(platform::FileOps& ops, const std::filesystem::path& target,
                                  const CloudConfigFile& config);

}  // namespace kevrano::api::cloud
