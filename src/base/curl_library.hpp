#pragma once
// libcurl, opened on first use instead of linked: linked, it and the TLS and directory libraries
// it brings cost every start of the program some ten milliseconds of the dynamic loader's time
// before main, while most starts never send a request.
#include <curl/curl.h>

#include <expected>
#include <string>

namespace kevrano::base {

// The functions of libcurl the program calls, with libcurl's own signatures.
struct CurlLibrary {
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_reset) easy_reset;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_perform) easy_perform;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_url) url;
    decltype(&::curl_url_cleanup) url_cleanup;
    decltype(&::curl_url_set) url_set;
    decltype(&::curl_url_get) url_get;
    decltype(&::curl_free) free;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    decltype(&::curl_share_init) share_init;
    decltype(&::curl_share_cleanup) share_cleanup;
    decltype(&::curl_share_setopt) share_setopt;
};

// Opens "libcurl.so.4" and runs its global initialisation once per process, on whichever thread
// asks first; later calls return the same. The error names the library and the loader's text.
std::expected<const CurlLibrary*, std::string> curl_library();

}  // namespace kevrano::base
