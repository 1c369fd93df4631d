#pragma once
// The login that survives a restart: "cloud-session.dpapi" in the cloud folder, protected for
// this user on this computer, written whole or not at all. The access token never reaches it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "api/codec.hpp"
#include "api/error.hpp"

namespace kevrano::platform {
class FileOps;
}

namespace kevrano::api::cloud {

struct CloudClientState;

inline constexpr std::string_view kCloudSessionFileName = "cloud-session.dpapi";
inline constexpr std::uint64_t kCloudSessionFileLimit = 131072;

// The account as the service describes it; the page sees the same snake_case keys.
struct CloudUserApi {
    std::string id;
    std::string username;
    std::optional<std::string> email;
    std::string created_at;

    friend bool operator==(const CloudUserApi&, const CloudUserApi&) = default;
    static constexpr auto codec() {
        using namespace codec;
        return record<CloudUserApi>("CloudUserApi", Strictness::lenient, field("id", &CloudUserApi::id),
                                    field("username", &CloudUserApi::username), field("email", &CloudUserApi::email),
                                    field("created_at", &CloudUserApi::created_at));
    }
};

struct StoredSession {
    std::string refresh_token;
    std::string refresh_expires_at;
    CloudUserApi user;

    friend bool operator==(const StoredSession&, const StoredSession&) = default;
    static constexpr auto codec() {
        using namespace codec;
        return record<StoredSession>("StoredSession", Strictness::lenient,
                                     field("refreshToken", &StoredSession::refresh_token),
                                     field("refreshExpiresAt", &StoredSession::refresh_expires_at),
                                     field("user", &StoredSession::user));
    }
};

// The login held in memory, behind the session lock.
struct CloudSessionState {
    std::string service_address;  // as validated; empty: not configured
    std::optional<StoredSession> session;
    std::optional<std::string> access_token;  // memory only
    std::uint64_t generation = 0;
    // The profile in memory is newer than the file: its last save failed.
    bool profile_unsaved = false;
};

// Raised on every change of address or login; stays at its largest value.
void raise_session_generation(CloudSessionState& state);

struct CloudSessionSnapshot {
    std::string service_address;
    std::optional<StoredSession> session;
    std::uint64_t generation = 0;
};

// Replaces one file of the cloud folder through a ".cloud-write-<uuid>.tmp" file beside it
// (owner-only, flushed, renamed into place); the old file stays until the new one is in place.
ApiResult<void> write_cloud_file_atomically(platform::FileOps& ops, const std::filesystem::path& target,
                                            std::string_view bytes);

ApiResult<void> save_cloud_session(CloudClientState& cloud, const StoredSession& session);
// A missing file counts as cleared.
ApiResult<void> clear_cloud_session(CloudClientState& cloud);
// The start-up reader: none when there is no file (a dangling link included).
ApiResult<std::optional<StoredSession>> read_cloud_session_file(CloudClientState& cloud);

CloudSessionSnapshot snapshot_cloud_session(CloudClientState& cloud);
CloudSessionSnapshot snapshot_of(const CloudSessionState& live);
// CLOUD_SESSION_CHANGED when the generation, the address or the account moved; the caller
// holds the session lock.
ApiResult<void> cloud_session_changed_error(const CloudSessionState& live, const CloudSessionSnapshot& snapshot);

ApiError cloud_session_decode_error();

}  // namespace kevrano::api::cloud
