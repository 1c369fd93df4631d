#pragma once
// Data protected for the current user on this computer: AES-256-GCM under a key derived from a
// random key file that only the user can read and from the user's and the machine's identity,
// so a copy of the protected bytes for another user or computer does not open.
//
// Protected form: "KVP1", a 12-byte nonce, the ciphertext and the 16-byte tag; "KVP1" is also
// the associated data.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kevrano::platform {

// A failure with the number of the system error it stands for (errno; EBADMSG for bytes that
// are not a protected blob of this key, EFBIG for input of 2^32 bytes or more).
struct ProtectionFailure {
    int number = 0;
    std::string text;  // the system's text for the number, or a more precise one
};

using DataKey = std::array<std::uint8_t, 32>;

// Where the data key comes from; a test plays another user or computer with its own source.
class ProtectionKeySource {
public:
    virtual ~ProtectionKeySource() = default;
    // The derived key. `create_missing` makes the key file when there is none (protecting);
    // without it a missing key file is a failure (unprotecting never re-keys).
    virtual std::expected<DataKey, ProtectionFailure> data_key(bool create_missing) = 0;
};

// "uid=<uid>;machine=<machine id>", the machine id from /etc/machine-id, else
// /var/lib/dbus/machine-id, else empty.
std::string current_user_binding();

// The key file at `key_file` (its folder 0700, the file 0600, 32 random bytes, made once and
// never replaced), bound to `binding`. The derived key is kept once read.
class FileKeySource final : public ProtectionKeySource {
public:
    FileKeySource(std::filesystem::path key_file, std::string binding);
    std::expected<DataKey, ProtectionFailure> data_key(bool create_missing) override;

private:
    std::filesystem::path key_file_;
    std::string binding_;
    std::mutex mutex_;
    std::optional<DataKey> derived_;
};

std::expected<std::string, ProtectionFailure> dpapi_protect(ProtectionKeySource& keys, std::string_view plain);
std::expected<std::string, ProtectionFailure> dpapi_unprotect(ProtectionKeySource& keys, std::string_view blob);

// The raw cipher with a key in hand (the bench compares the store against it).
std::expected<std::string, ProtectionFailure> seal_with_key(const DataKey& key, std::string_view plain);
std::expected<std::string, ProtectionFailure> open_with_key(const DataKey& key, std::string_view blob);

// Creates the folder and its missing parents, then makes the folder itself owner-only (0700).
std::expected<void, std::error_code> create_private_directory(const std::filesystem::path& folder);
// Makes an open file owner-only (0600).
std::error_code restrict_to_owner(int fd);

}  // namespace kevrano::platform
