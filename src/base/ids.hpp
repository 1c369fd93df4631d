#pragma once
// Record identifiers (time-ordered UUIDs) and SHA-256 digests.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kevrano::base {

using UuidBytes = std::array<std::uint8_t, 16>;

// A new version-7 UUID from the one process-wide generator. Thread-safe; every
// UUID made later in this process sorts after every earlier one, as bytes and as text.
UuidBytes new_uuid_v7_bytes();
// The same, as canonical text: 36 lower-case characters, hyphenated 8-4-4-4-12.
std::string new_uuid_v7();

std::string uuid_to_canonical(const UuidBytes& uuid);
// 32 lower-case hex digits, no hyphens.
std::string uuid_to_simple(const UuidBytes& uuid);

// Accepts exactly the standard text forms, hex digits in either case:
// 32 digits; 36 hyphenated; that inside braces; that after "urn:uuid:".
// Nothing is trimmed; any version and variant (nil included) is accepted.
std::optional<UuidBytes> parse_uuid(std::string_view text);

using Sha256Digest = std::array<std::uint8_t, 32>;

// 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);

using Sha256Digest = std::array<std::uint8_t, 32>;
// The 32 bytes of the digest, as the resources table stores it.
Sha256Digest sha256_of_bytes(std::string_view bytes);

// Incremental SHA-256 for input that arrives in chunks. After finish_hex()
// the object starts over and may hash a new input. A moved-from object may only be
// assigned to or destroyed.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    Sha256Digest finish();
    std::string finish_hex();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

}  // namespace kevrano::base
