#pragma once
// Every exchange with the cloud service: the unauthorised POST of registration and login, the
// authorised call (bearer token, a refresh when none is held, one resend after a 401), the
// token refresh, and the mapping of answers and transport failures to cloud error codes.
#include <optional>
#include <string>
#include <string_view>

#include "api/cloud/client_state.hpp"
#include "api/codec.hpp"
#include "api/error.hpp"
#include "base/https_transfer.hpp"
#include "base/url.hpp"

namespace kevrano::api::cloud {

struct AuthResponse {
    CloudUserApi user;
    std::string access_token;
    std::string refresh_token;
    std::string refresh_expires_at;

    static constexpr auto codec() {
        using namespace codec;
        return record<AuthResponse>("AuthResponse", Strictness::lenient, field("user", &AuthResponse::user),
                                    field("access_token", &AuthResponse::access_token),
                                    field("refresh_token", &AuthResponse::refresh_token),
                                    field("refresh_expires_at", &AuthResponse::refresh_expires_at));
    }
};

struct CurrentAccountResponse {
    CloudUserApi user;

    static constexpr auto codec() {
        using namespace codec;
        return record<CurrentAccountResponse>("CurrentAccountResponse", Strictness::lenient,
                                              field("user", &CurrentAccountResponse::user));
    }
};

struct ErrorBody {
    std::string code;
    std::string message;

    static constexpr auto codec() {
        using namespace codec;
        return record<ErrorBody>("ErrorBody", Strictness::lenient, field("code", &ErrorBody::code),
                                 field("message", &ErrorBody::message));
    }
};

struct ErrorEnvelope {
    ErrorBody error;

    static constexpr auto codec() {
        using namespace codec;
        return record<ErrorEnvelope>("ErrorEnvelope", Strictness::lenient, field("error", &ErrorEnvelope::error));
    }
};

enum class HttpMethod { get, post };

// CLOUD_NOT_LOGGED_IN "请先登录云账号。".
ApiError cloud_not_logged_in();
// CLOUD_NETWORK_ERROR: the time-out text, the connect text, or libcurl's text.
ApiError cloud_network_error(const base::HttpFault& fault);

// A non-2xx answer as the service's error ("CLOUD_" + code) or "CLOUD_HTTP_" + status.
ApiError cloud_error_reply(const base::HttpResponse& response);
ApiError cloud_response_invalid(std::string_view reader_text);

template <class T>
ApiResult<T> read_cloud_json_response(const base::HttpResponse& response) {
    if (response.status < 200 || response.status > 299) return std::unexpected(cloud_error_reply(response));
    auto record = codec::read_json_text<T>(response.body);
    if (!record) return std::unexpected(cloud_response_invalid(record.error()));
    return std::move(*record);
}

// A POST without authorisation; the body compact, members in byte order.
ApiResult<base::HttpResponse> post_cloud_json(const base::HttpClient& http, const base::Url& url,
                                              const codec::Json& body);
// One request with "Authorization: Bearer <token>".
ApiResult<base::HttpResponse> send_authorized_cloud_request(const base::HttpClient& http, HttpMethod method,
                                                            const base::Url& url, std::string_view access_token,
                                                            const codec::Json* body);

// Registration or login: takes both locks, posts, saves and installs the new session.
ApiResult<void> post_cloud_auth_request(CloudClientState& cloud, std::string_view endpoint, const codec::Json& body);

// Under the caller's session lock: the stored refresh token for a new access token and a
// rotated session of the same account; a 401 logs out (CLOUD_SESSION_EXPIRED).
ApiResult<void> refresh_cloud_access_token(CloudClientState& cloud, const base::Url& base);

// The authorised exchange under the caller's session lock (no session check): the final answer,
// its body unread as a record.
ApiResult<base::HttpResponse> authorized_exchange_locked(CloudClientState& cloud, HttpMethod method,
                                                         std::string_view endpoint, const codec::Json* body);

// Takes the session lock for the whole exchange; with `expected`, stops with
// CLOUD_SESSION_CHANGED before sending when the login moved since that snapshot.
ApiResult<base::HttpResponse> authorized_cloud_exchange(CloudClientState& cloud, HttpMethod method,
                                                        std::string_view endpoint, const codec::Json* body,
                                                        const CloudSessionSnapshot* expected);

template <class T>
ApiResult<T> authorized_cloud_json_request(CloudClientState& cloud, HttpMethod method, std::string_view endpoint,
                                           const codec::Json* body, const CloudSessionSnapshot* expected) {
    auto answer = authorized_cloud_exchange(cloud, method, endpoint, body, expected);
    if (!answer) return std::unexpected(std::move(answer.error()));
    return read_cloud_json_response<T>(*answer);
}

}  // namespace kevrano::api::cloud
