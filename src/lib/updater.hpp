#pragma once
// The desktop shell's self-update: check the release description, download the installer with
// progress, verify its Ed25519 signature, and start it.
//
// Release description (JSON, served at the endpoint; unknown members are ignored):
//
//   {
//     "version": "0.1.78",                        // semantic version, required
//     "notes": "text",                            // release notes, optional (null or absent)
//     "pub_date": "2026-12-01T08:00:00Z",         // release date, optional, passed on unchanged
//     "platforms": {
//       "linux-x86_64": {"url": "https://...", "signature": "..."},   // the one Linux reads
//       "windows-x86_64": {...}                                       // others are ignored
//     }
//   }
//
// A response with status 204 means "no update", like a description that is not newer.
//
// Public key (the built-in one): 152 base64 characters decoding to two
// lines, each ended by LF: a comment line "untrusted comment: ..." (56 characters for our own
// key, naming its id in hex), then 56 base64 characters decoding to 42 bytes:
// "Ed" | key id (8 bytes) | Ed25519 public key (32 bytes).
//
// Signature (the platform entry's "signature"): base64 of two LF-ended lines, a comment line
// "untrusted comment: ..." then the base64 of 74 bytes: "Ed" | key id (8 bytes, must equal the
// public key's) | Ed25519 signature (64 bytes). The signed message binds the version, so an
// old, validly signed installer cannot be offered under a newer version number:
//
//   "kevrano-update-v1\n" + version + "\n" + platform + "\n" + sha256_hex(installer) + "\n"
//
// where version is the description's "version" text byte for byte, platform is "linux-x86_64"
// and sha256_hex is 64 lower-case hex digits of the installer's bytes.
//
// Addresses must use https; plain http is accepted only for the loopback host (local tests).
// Redirects are followed to https addresses only. Certificates are checked against the system's
// CA store.
//
// All calls block; run them off the UI thread. Failures are ApiError values with the codes
// UPDATE_SETTINGS_INVALID, UPDATE_CHECK_FAILED, UPDATE_RESPONSE_INVALID, UPDATE_DOWNLOAD_FAILED,
// UPDATE_SIGNATURE_INVALID, UPDATE_VERSION_NOT_NEWER and UPDATE_INSTALL_FAILED.
#include <array>
#include <chrono>
#include <compare>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "api/error.hpp"

namespace kevrano::lib {

// The platform entry this build reads from the release description.
inline constexpr std::string_view kUpdatePlatform = "linux-x86_64";

inline constexpr std::string_view kDefaultUpdateEndpoint = "https://updates.kevrano.com/updates/latest.json";
// Public half of the release signing key (key id 29BDAC800D2BD375).
inline constexpr std::string_view kDefaultUpdatePublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IFJBZGFkdSB1cGRhdGUga2V5IElEIDI5QkRBQzgwMEQyQkQzNzUKUldRcHZheUFEU3ZUZFNm"
    "K284Vk9sL3BBWnJ2ditYMVV0QytYcjhQVGVJeFU1aUY1dlNhbmpaQnEK";

// Upper bounds of what a response may hold.
inline constexpr std::size_t kMaxReleaseDescriptionBytes = 1u << 20;
inline constexpr std::size_t kMaxInstallerBytes = 512u << 20;

struct UpdaterSettings {
    std::string endpoint{kDefaultUpdateEndpoint};
    std::string public_key{kDefaultUpdatePublicKey};
    std::chrono::milliseconds check_timeout = std::chrono::seconds(15);
    std::chrono::milliseconds download_timeout = std::chrono::minutes(10);
};

// The settings the program checks for updates with: the built-in endpoint and key, which
// nothing outside the program replaces. Defined alone in its own unit so that the window's test
// build can link a definition of its own (a local endpoint and a test key) in its place.
UpdaterSettings updater_settings();

// ---- versions ------------------------------------------------------------------------------

// MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD] with no leading zeros in numbers.
struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> prerelease;  // dot-separated identifiers
    std::string build;                    // kept, but ignored by ordering
};

std::optional<SemanticVersion> parse_semantic_version(std::string_view text);
// Semantic-version precedence: numbers numerically, a pre-release before its release, build
// metadata ignored (so "1.0.0+a" and "1.0.0+b" are equivalent).
std::weak_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b);

// ---- keys ----------------------------------------------------------------------------------

struct UpdatePublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

// Surrounding white space is ignored.
std::expected<UpdatePublicKey, std::string> parse_update_public_key(std::string_view text);

// ---- the updater ---------------------------------------------------------------------------

// A newer release found by check().
struct AvailableUpdate {
    std::string version;
    std::string current_version;
    std::optional<std::string> date;  // "pub_date"
    std::optional<std::string> body;  // "notes"
    std::string download_url;
    std::string signature;
};

struct DownloadStarted {
    std::optional<std::uint64_t> content_length;
};
struct DownloadProgress {
    std::uint64_t chunk_length = 0;
};
// The last byte arrived; verification follows.
struct DownloadFinished {};
using DownloadEvent = std::variant<DownloadStarted, DownloadProgress, DownloadFinished>;
// Called on the downloading thread; must not throw.
using DownloadProgressCallback = std::function<void(const DownloadEvent&)>;

// The page's progress payload: {"event":"Started","data":{"contentLength":N|null}},
// {"event":"Progress","data":{"chunkLength":N}} or {"event":"Finished"}.
std::string download_event_json(const DownloadEvent& event);

// Installer bytes whose signature verified; only download_and_verify() makes one.
class VerifiedInstaller {
public:
    const std::string& version() const { return version_; }
    std::size_t size() const { return bytes_.size(); }

private:
    friend class Updater;
    VerifiedInstaller(std::string version, std::string bytes)
        : version_(std::move(version)), bytes_(std::move(bytes)) {}
    std::string version_;
    std::string bytes_;
};

class Updater {
public:
    explicit Updater(UpdaterSettings settings = updater_settings());

    const UpdaterSettings& settings() const { return settings_; }

    // None when the endpoint offers nothing newer than current_version.
    api::ApiResult<std::optional<AvailableUpdate>> check(std::string_view current_version) const;

    // Downloads update.download_url, then verifies the signature over the message above. Refuses
    // a version that is not newer than update.current_version even when it is validly signed.
    api::ApiResult<VerifiedInstaller> download_and_verify(const AvailableUpdate& update,
                                                          const DownloadProgressCallback& progress) const;

    // Writes the installer to a new private folder under the temporary folder (file mode 0700)
    // and starts it detached: its own session, no arguments, standard input from /dev/null,
    // signals unblocked. Returns once it was executed; the shell then restarts the application.
    // The file is left for the installer, which may delete itself.
    api::ApiResult<void> install(const VerifiedInstaller& installer) const;

private:
    UpdaterSettings settings_;
};

}  // namespace kevrano::lib
