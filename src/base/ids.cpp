/*
 * Makes time-ordered 128-bit ids, converts them to and from text, and hashes bytes through
 * libcrypto's EVP interface. A new id draws its random bytes and reads the clock outside the lock,
 * updates the shared timestamp and counter under the generator's mutex, and is packed into bytes
 * afterwards. Text comes back in through parse_uuid, which picks the expected form by length
 * alone. Sha256 keeps one digest context, initialised by the constructor and again by each
 * successful finish(), so update() can follow either.
 */
#include "base/ids.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <chrono>
#include <mutex>
#include <new>
#include <random>
#include <span>

#include "base/hex.hpp"

namespace kevrano::base {
namespace {

void fill_random(std::span<std::uint8_t> out) {
    if (RAND_bytes(out.data(), static_cast<int>(out.size())) == 1) {
        return;
    }
    // libcrypto's generator can refuse when its provider is broken; the kernel's pool is the
    // next best source and an id must still be made.
    std::random_device device;
    for (std::uint8_t& byte : out) {
        byte = static_cast<std::uint8_t>(device());
    }
}

std::uint64_t load_be48(std::span<const std::uint8_t, 6> bytes) {
    std::uint64_t value = 0;
    for (std::uint8_t byte : bytes) {
        value = (value << 8) | byte;
    }
    return value;
}

// Most significant byte first, so comparing two arrays byte by byte gives the same order as
// comparing the numbers. The sort order of the ids rests on this.
void store_be64(std::uint64_t value, std::span<std::uint8_t, 8> out) {
    for (int i = 7; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value);
        value >>= 8;
    }
}

std::uint64_t current_unix_ms() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    // A clock set before 1970 counts as 0. Cast directly, a negative value would wrap to a huge
    // timestamp that advance() could not come back from.
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Monotonic UUIDv7 with a 42-bit counter in rand_a and the top 30 bits of rand_b
// (RFC 9562 §6.2 method 1). The counter is reseeded each new millisecond with its top bit
// clear, leaving room for at least 2^41 ids in one millisecond before the timestamp is
// pushed ahead. The low 32 bits of rand_b are fresh random in every id.
class UuidV7Generator {
public:
    UuidBytes next() {
        std::array<std::uint8_t, 10> random{};
        fill_random(random);
        const std::uint64_t seed = load_be48(std::span(random).first<6>()) & kSeedMask;
        const std::uint64_t tail = (std::uint64_t{random[6]} << 24) | (std::uint64_t{random[7]} << 16) |
                                   (std::uint64_t{random[8]} << 8) | random[9];
        // Read before the lock, so another thread may already have stored a later time. advance()
        // then takes a counting branch and the order still holds.
        const std::uint64_t now = current_unix_ms();

        std::uint64_t ms = 0;
        std::uint64_t counter = 0;
        {
            std::lock_guard lock(mutex_);
            advance(now, seed);
            ms = last_ms_;
            counter = counter_;
        }
        return assemble(ms, counter, tail);
    }

private:
    static constexpr std::uint64_t kCounterMax = (std::uint64_t{1} << 42) - 1;
    static constexpr std::uint64_t kSeedMask = (std::uint64_t{1} << 41) - 1;

    // A clock that stands still or goes backwards keeps the last timestamp and counts on.
    void advance(std::uint64_t now, std::uint64_t seed) {
        // With last_ms_ 1000 and counter_ 5, a now of 1000 gives counter 6, a now of 998 after
        // that gives 7, and 1001 stores the new time with a fresh seed.
        if (now > last_ms_) {
            last_ms_ = now;
            counter_ = seed;
        } else if (counter_ < kCounterMax) {
            ++counter_;
        } else {
            // The timestamp has to grow when the counter drops back to a seed, or the next id
            // would sort before the last one. Later calls count on from here until the clock
            // passes this borrowed millisecond.
            ++last_ms_;
            counter_ = seed;
        }
    }

    static UuidBytes assemble(std::uint64_t ms, std::uint64_t counter, std::uint64_t tail) {
        // The counter has at most 42 bits, so at most 12 remain and the version nibble stays
        // intact. A counter of 2^30 + 5 puts 1 here and 5 in the low word; a carry out of the low
        // 30 bits lands in the high word, which keeps the order.
        const std::uint64_t rand_a = counter >> 30;
        const std::uint64_t high = ((ms & 0xFFFF'FFFF'FFFF) << 16) | 0x7000 | rand_a;
        const std::uint64_t low = (std::uint64_t{0b10} << 62) | ((counter & 0x3FFF'FFFF) << 32) | tail;
        UuidBytes out{};
        store_be64(high, std::span(out).first<8>());
        store_be64(low, std::span(out).last<8>());
        return out;
    }

    std::mutex mutex_;
    std::uint64_t last_ms_ = 0;
    std::uint64_t counter_ = 0;
};

// Ordering holds only among ids from the same instance, so every new id comes through here.
UuidV7Generator& generator() {
    static UuidV7Generator instance;
    return instance;
}

bool is_hyphen_position(std::size_t index) { return index == 8 || index == 13 || index == 18 || index == 23; }

// The caller must have checked the length: 32 characters without hyphens or 36 with them give
// exactly 32 digits, and more would write past the array.
std::optional<UuidBytes> parse_hex_digits(std::string_view text, bool hyphenated) {
    UuidBytes out{};
    std::size_t digits = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (hyphenated && is_hyphen_position(i)) {
            if (text[i] != '-') return std::nullopt;
            continue;
        }
        const int value = hex_digit_value(text[i]);
        if (value < 0) return std::nullopt;
        // The first digit of a pair is shifted up by the second: "a7" gives 0x0a, then 0xa7.
        out[digits / 2] = static_cast<std::uint8_t>((out[digits / 2] << 4) | value);
        ++digits;
    }
    return out;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view lower_prefix) {
    if (text.size() < lower_prefix.size()) return false;
    for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower_prefix[i]) return false;
    }
    return true;
}

[[noreturn]] void digest_failed() {
    // libcrypto fails here only when it cannot allocate or load its default provider.
    throw std::bad_alloc();
}

}  // namespace

UuidBytes new_uuid_v7_bytes() { return generator().next(); }

std::string new_uuid_v7() { return uuid_to_canonical(new_uuid_v7_bytes()); }

std::string uuid_to_simple(const UuidBytes& uuid) { return hex_encode(uuid); }

std::string uuid_to_canonical(const UuidBytes& uuid) {
    std::string out = hex_encode(uuid);
    // Back to front, so each insertion leaves the smaller offsets valid. The hyphens end up at 8,
    // 13, 18 and 23, the positions the parser expects.
    for (std::size_t at : {20, 16, 12, 8}) {
        out.insert(at, 1, '-');
    }
    return out;
}

std::optional<UuidBytes> parse_uuid(std::string_view text) {
    constexpr std::string_view kUrnPrefix = "urn:uuid:";
    switch (text.size()) {
        case 32:
            return parse_hex_digits(text, false);
        case 36:
            return parse_hex_digits(text, true);
        case 38:
            if (text.front() != '{' || text.back() != '}') return std::nullopt;
            return parse_hex_digits(text.substr(1, 36), true);
        case 45:
            if (!starts_with_ignoring_case(text, kUrnPrefix)) return std::nullopt;
            return parse_hex_digits(text.substr(kUrnPrefix.size()), true);
        default:
            return std::nullopt;
    }
}

struct Sha256::Context {
    struct Free {
        void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> ctx;

    void start() {
        if (EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) digest_failed();
    }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    context_->ctx.reset(EVP_MD_CTX_new());
    if (!context_->ctx) digest_failed();
    context_->start();
}

// Defined here, where Context is a complete type; unique_ptr could not delete it from the header.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view bytes) {
    if (EVP_DigestUpdate(context_->ctx.get(), bytes.data(), bytes.size()) != 1) digest_failed();
}

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_->ctx.get(), digest.data(), &length) != 1 || length != digest.size()) {
        digest_failed();
    }
    // A finalised context takes no more data until it is initialised again.
    context_->start();
    return digest;
}

std::string Sha256::finish_hex() { return hex_encode(finish()); }

std::string sha256_hex(std::string_view bytes) {
    Sha256 hasher;
    hasher.update(bytes);
    return hasher.finish_hex();
}

Sha256Digest sha256_of_bytes(std::string_view bytes) {
    Sha256Digest digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.size())
        digest_failed();
    return digest;
}

}  // namespace kevrano::base
