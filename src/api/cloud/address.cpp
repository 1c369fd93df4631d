#include "api/cloud/address.hpp"

#include "api/cloud/session_store.hpp"
#include "base/unicode_text.hpp"

namespace kevrano::api::cloud {

namespace {

constexpr std::string_view kFormatMessage = "云服务地址格式无效，应类似 https://cloud.example.com。";
constexpr std::string_view kPartsMessage = "云服务地址不能包含账号、查询参数或片段。";
constexpr std::string_view kSchemeMessage = "正式云服务必须使用 HTTPS；仅本机联调允许 HTTP。";
constexpr std::string_view kPathMessage = "云服务地址只填写域名和端口，不要附加接口路径。";

bool is_loopback(const base::Url& url) {
    return url.host == "localhost" || url.host == "127.0.0.1" || url.host == "[::1]";
}

}  // namespace

ApiResult<std::string> validate_cloud_api_base_url(std::string_view input) {
    std::string_view text = base::trim_unicode_white_space(input);
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    if (text.empty()) return std::string();
    auto url = base::parse_url(text);
    if (!url) return std::unexpected(validation_error(std::string(kFormatMessage)));
    // A password alone would be stored in the clear and sent with every request.
    if (url->query || url->fragment || !url->username.empty() || !url->password.empty()) {
        return std::unexpected(validation_error(std::string(kPartsMessage)));
    }
    if (url->scheme != "https" && !(url->scheme == "http" && is_loopback(*url))) {
        return std::unexpected(validation_error(std::string(kSchemeMessage)));
    }
    if (!url->path.empty() && url->path != "/") return std::unexpected(validation_error(std::string(kPathMessage)));
    return std::string(text);
}

ApiResult<base::Url> parse_cloud_base_url(std::string_view address) {
    if (address.empty()) {
        return std::unexpected(
            api_error("CLOUD_NOT_CONFIGURED", "云服务地址尚未配置；备案完成后填写正式 HTTPS 域名即可启用。"));
    }
    auto url = base::parse_url(address);
    if (!url) return std::unexpected(api_error("CLOUD_CONFIG_INVALID", "云服务地址无效。"));
    return std::move(*url);
}

ApiResult<base::Url> join_cloud_endpoint(const base::Url& base, std::string_view endpoint) {
    auto url = base::parse_url(endpoint, &base);
    if (!url) return std::unexpected(api_error("CLOUD_CONFIG_INVALID", "无法组合云服务接口地址。"));
    return std::move(*url);
}

std::expected<CloudConfigFile, std::string> read_cloud_config_file(std::string_view bytes) {
    return codec::read_json_text<CloudConfigFile>(bytes);
}

ApiResult<void> save_cloud_config(platform::FileOps& ops, const std::filesystem::path& target,
                                  const CloudConfigFile& config) {
    return write_cloud_file_atomically(ops, target, codec::to_json_text(config));
}

}  // namespace kevrano::api::cloud
