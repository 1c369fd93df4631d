#include "base/https_transfer.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace kevrano::base {
namespace {

class TransferFaultCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "https transfer"; }
    std::string message(int value) const override {
        switch (static_cast<TransferFault>(value)) {
            case TransferFault::address_invalid:
                return "not a valid address";
            case TransferFault::address_not_https:
                return "the address must use https";
            case TransferFault::setup_failed:
                return "the transfer could not be prepared";
            case TransferFault::too_large:
                return "the response is larger than allowed";
            case TransferFault::transfer_failed:
                return "the transfer failed";
        }
        return "unknown transfer fault";
    }
};

TransferError fault(TransferFault kind, std::string message) { return TransferError{kind, std::move(message)}; }

bool is_loopback_host(std::string_view host) { return host == "127.0.0.1" || host == "localhost" || host == "[::1]"; }

void ensure_curl_initialised() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
    CURL* handle = nullptr;
    const TransferOptions* options = nullptr;
    std::string body;
    bool started = false;
    bool too_large = false;

    void start() {
        started = true;
        if (!options->progress || !options->progress->started) return;
        curl_off_t length = -1;
        curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        std::optional<std::uint64_t> known;
        if (length >= 0) known = static_cast<std::uint64_t>(length);
        options->progress->started(known);
    }
    bool take(const char* data, std::size_t size) {
        if (!started) start();
        if (size > options->limit - body.size()) {
            too_large = true;
            return false;
        }
        body.append(data, size);
        if (options->progress && options->progress->received) options->progress->received(size);
        return true;
    }
};

std::size_t write_to_sink(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t bytes = size * count;
    return sink->take(data, bytes) ? bytes : 0;
}

void set_transfer_options(CURL* handle, const HttpsAddress& address, const TransferOptions& options, Sink& sink,
                          char* error_buffer) {
    curl_easy_setopt(handle, CURLOPT_URL, address.url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, options.user_agent.c_str());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &write_to_sink);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
    // A proxy taken from the environment must not swallow a loopback address.
    if (address.loopback) curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
}

}  // namespace

const std::error_category& transfer_fault_category() {
    static const TransferFaultCategory category;
    return category;
}

std::error_code make_error_code(TransferFault fault) { return {static_cast<int>(fault), transfer_fault_category()}; }

std::expected<HttpsAddress, TransferError> check_https_address(std::string_view url) {
    std::string text(url);
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
        return std::unexpected(fault(TransferFault::address_invalid, "not a valid address: " + text));
    }
    char* scheme = nullptr;
    char* host = nullptr;
    curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0);
    curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0);
    const std::string scheme_text = scheme ? scheme : "";
    const std::string host_text = host ? host : "";
    curl_free(scheme);
    curl_free(host);
    const bool loopback = is_loopback_host(host_text);
    if (scheme_text == "https" || (scheme_text == "http" && loopback)) return HttpsAddress{std::move(text), loopback};
    return std::unexpected(fault(TransferFault::address_not_https, "the address must use https: " + text));
}

std::expected<TransferResponse, TransferError> https_get(const HttpsAddress& address, const TransferOptions& options) {
    ensure_curl_initialised();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
    if (!handle) return std::unexpected(fault(TransferFault::setup_failed, "the transfer could not be prepared"));
    Sink sink;
    sink.handle = handle.get();
    sink.options = &options;
    char error_buffer[CURL_ERROR_SIZE] = {};
    set_transfer_options(handle.get(), address, options, sink, error_buffer);
    const CURLcode code = curl_easy_perform(handle.get());
    if (sink.too_large) {
        return std::unexpected(
            fault(TransferFault::too_large, "the response is larger than " + std::to_string(options.limit) + " bytes"));
    }
    if (code != CURLE_OK) {
        std::string text = error_buffer[0] ? std::string(error_buffer) : curl_easy_strerror(code);
        return std::unexpected(fault(TransferFault::transfer_failed, std::move(text)));
    }
    if (!sink.started) sink.start();
    TransferResponse response{0, std::move(sink.body)};
    curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

}  // namespace kevrano::base
