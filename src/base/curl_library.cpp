#include "base/curl_library.hpp"

#include <dlfcn.h>

namespace kevrano::base {

namespace {

constexpr const char* kLibraryName = "libcurl.so.4";

template <typename Function>
void bind(void* library, const char* name, Function& slot, std::string& failure) {
    slot = reinterpret_cast<Function>(dlsym(library, name));
    if (!slot && failure.empty()) failure = std::string(kLibraryName) + " has no " + name;
}

std::expected<CurlLibrary, std::string> open_library() {
    // Never closed: handles and threads of libcurl may outlive any owner here.
    void* library = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* text = dlerror();
        return std::unexpected(std::string("cannot load ") + kLibraryName + ": " + (text ? text : "unknown reason"));
    }
    CurlLibrary curl{};
    std::string failure;
    bind(library, "curl_easy_init", curl.easy_init, failure);
    bind(library, "curl_easy_cleanup", curl.easy_cleanup, failure);
    bind(library, "curl_easy_reset", curl.easy_reset, failure);
    bind(library, "curl_easy_setopt", curl.easy_setopt, failure);
    bind(library, "curl_easy_getinfo", curl.easy_getinfo, failure);
    bind(library, "curl_easy_perform", curl.easy_perform, failure);
    bind(library, "curl_easy_strerror", curl.easy_strerror, failure);
    bind(library, "curl_url", curl.url, failure);
    bind(library, "curl_url_cleanup", curl.url_cleanup, failure);
    bind(library, "curl_url_set", curl.url_set, failure);
    bind(library, "curl_url_get", curl.url_get, failure);
    bind(library, "curl_free", curl.free, failure);
    bind(library, "curl_slist_append", curl.slist_append, failure);
    bind(library, "curl_slist_free_all", curl.slist_free_all, failure);
    bind(library, "curl_share_init", curl.share_init, failure);
    bind(library, "curl_share_cleanup", curl.share_cleanup, failure);
    bind(library, "curl_share_setopt", curl.share_setopt, failure);
    decltype(&::curl_global_init) global_init = nullptr;
    bind(library, "curl_global_init", global_init, failure);
    if (!failure.empty()) return std::unexpected(std::move(failure));
    if (const CURLcode code = global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
        return std::unexpected(std::string(kLibraryName) + " did not initialise: " + curl.easy_strerror(code));
    return curl;
}

}  // namespace

std::expected<const CurlLibrary*, std::string> curl_library() {
    static const std::expected<CurlLibrary, std::string> opened = open_library();
    if (!opened) return std::unexpected(opened.error());
    return &*opened;
}

}  // namespace kevrano::base
