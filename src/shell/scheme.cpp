/*
 * Answers WebKit's requests under the application's scheme from the embedded assets. Registration
 * gives WebKit the handler and a pointer to the assets; for each request the handler checks the
 * address, lets answer_asset_request choose the content, and finishes with a response or an error.
 */
#include "shell/scheme.hpp"

#include <libsoup/soup.h>

#include <string>

#include "shell/app_context.hpp"

namespace kevrano::shell {

namespace {

void fail(WebKitURISchemeRequest* request, const char* message) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// Only "kevrano://app/..." names the application; any other host of the scheme is refused.
bool names_app(WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (!uri) return false;
    const std::string_view text(uri);
    return text.starts_with(kAppOrigin) && text.substr(kAppOrigin.size()).starts_with('/');
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto& assets = *static_cast<const EmbeddedAssets*>(data);
    if (!names_app(request)) return fail(request, "not an address of the application");
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto answer = answer_asset_request(assets, path ? path : "");
    if (!answer) return fail(request, "the application's page is missing");

    const std::string content_type(answer->content_type);
    // Read before the body is moved out, because the moved-from string no longer tells its length.
    const gsize size = answer->body.size();
    auto* body = new std::string(std::move(answer->body));  // handed to the stream, freed with it
    // The bytes point into the heap string without copying it; the callback deletes the string
    // when the last reference goes, which may be after this function returns.
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), size, [](gpointer b) { delete static_cast<std::string*>(b); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    // With headers of our own the content type must be among them, or scripts and styles are refused.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_set_content_type(headers, content_type.c_str(), nullptr);
    soup_message_headers_set_content_length(headers, static_cast<goffset>(size));
    if (answer->content_security_policy)
        soup_message_headers_append(headers, "Content-Security-Policy", answer->content_security_policy->c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The stream holds its own reference to the bytes and the response one to the stream, so these
    // calls give up only this function's share.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

}  // namespace

void register_app_scheme(WebKitWebContext* web_context, const EmbeddedAssets& assets) {
    const std::string scheme(kAppScheme);
    // WebKit keeps the bare address and no destroy callback is given, so `assets` must outlive
    // every request. The cast only fits the gpointer parameter; serve reads the assets as const.
    webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), &serve, const_cast<EmbeddedAssets*>(&assets),
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace kevrano::shell
