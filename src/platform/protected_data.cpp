/*
 * Seals and opens byte strings with AES-256-GCM under a key tied to a user and a machine.
 * Protecting asks the key source for its key, which reads the key file or makes it, derives the
 * data key from the secret and the binding text, and keeps the result; the cipher functions then
 * work on the key alone. Opening takes the same path but does not create a key file. System and
 * OpenSSL errors are turned into a ProtectionFailure with an errno number.
 */
#include "platform/protected_data.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>

#include "platform/descriptor.hpp"
#include "platform/positional_io.hpp"

namespace kevrano::platform {

namespace fs = std::filesystem;

namespace {

// Written at the front of a blob and also authenticated, so changing it makes existing blobs fail
// to open.
constexpr std::string_view kMagic = "KVP1";
// Twelve bytes is OpenSSL's default nonce length for GCM, so neither cipher function has to set a
// length.
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr std::uint64_t kLargestInput = 0xFFFFFFFFull;

ProtectionFailure failure(int number) { return ProtectionFailure{number, std::strerror(number)}; }
ProtectionFailure failure(int number, std::string text) { return ProtectionFailure{number, std::move(text)}; }
ProtectionFailure errno_failure() { return failure(errno); }
// A short blob, a wrong prefix and a failed tag check share this one answer.
ProtectionFailure bad_blob() { return failure(EBADMSG); }

// A file that cannot be opened gives an empty string, which current_user_binding takes as the sign
// to try the next place. getline removes the newline, and the loop then strips trailing carriage
// returns and spaces.
std::string first_line_of(const char* path) {
    std::ifstream in(path);
    std::string line;
    if (in) std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

std::expected<void, ProtectionFailure> fill_random(std::uint8_t* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::getrandom(out + done, size - done, 0);
        // A signal before any byte was delivered is not a failure; the same request is made again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::unexpected(errno_failure());
        done += static_cast<std::size_t>(got);
    }
    return {};
}

std::expected<DataKey, ProtectionFailure> read_key_file(const fs::path& path) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return std::unexpected(errno_failure());
    DataKey key{};
    std::uint8_t extra = 0;
    auto got = read_at(fd.get(), 0, key);
    if (!got) return std::unexpected(failure(got.error().value()));
    // One more byte is asked for at offset 32. A 33-byte file fills the key in the first read and
    // is only caught here; a shorter one is caught by the count of the first read.
    auto more = read_at(fd.get(), key.size(), std::span<std::uint8_t>(&extra, 1));
    if (!more) return std::unexpected(failure(more.error().value()));
    if (*got != key.size() || *more != 0) return std::unexpected(failure(EBADMSG, "the key file is not 32 bytes long"));
    return key;
}

// Made only when missing; a key file that another process made first wins.
std::expected<DataKey, ProtectionFailure> create_key_file(const fs::path& path) {
    // The folder must exist before the open below, which cannot create parents.
    if (auto made = create_private_directory(path.parent_path()); !made) {
        return std::unexpected(failure(made.error().value()));
    }
    // O_EXCL lets exactly one process create the file, and the mode keeps it private from its
    // first moment. The loser gets EEXIST and uses the winner's key.
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) {
        if (errno == EEXIST) return read_key_file(path);
        return std::unexpected(errno_failure());
    }
    DataKey key{};
    // The steps are gathered in one lambda so that a failure in any of them ends in the same
    // cleanup.
    auto written = [&]() -> std::expected<void, ProtectionFailure> {
        if (auto r = fill_random(key.data(), key.size()); !r) return r;
        if (auto w = write_all(fd.get(), key); !w) return std::unexpected(failure(w.error().value()));
        if (::fsync(fd.get()) != 0) return std::unexpected(errno_failure());
        return {};
    }();
    // A partial file must not stay: later reads would reject its length, and data_key makes a new
    // file only when none exists.
    if (!written) {
        fd.reset();
        ::unlink(path.c_str());
        return std::unexpected(written.error());
    }
    fd.reset();
    // Syncing the folder makes the new name durable as well as the contents. If the name were lost
    // in a crash, data sealed with this key could not be opened again. EINVAL means the file
    // system cannot sync a folder and is accepted.
    Descriptor folder(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid() && ::fsync(folder.get()) != 0 && errno != EINVAL) return std::unexpected(errno_failure());
    return key;
}

// HKDF with SHA-256: the file's secret is the input key and the binding is the info text. Equal
// inputs give the same key again, so the derived key need not be stored; another binding gives an
// unrelated key.
std::expected<DataKey, ProtectionFailure> derive(const DataKey& secret, std::string_view info) {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr),
                                                                    &EVP_PKEY_CTX_free);
    DataKey out{};
    std::size_t length = out.size();
    // These OpenSSL calls report success with a positive number, so both zero and negative results
    // count as failure. The derive call also updates length, which must still be 32.
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()) <= 0 ||
        EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), secret.data(), static_cast<int>(secret.size())) <= 0 ||
        EVP_PKEY_CTX_add1_hkdf_info(ctx.get(), reinterpret_cast<const unsigned char*>(info.data()),
                                    static_cast<int>(info.size())) <= 0 ||
        EVP_PKEY_derive(ctx.get(), out.data(), &length) <= 0 || length != out.size()) {
        return std::unexpected(failure(EIO, "the key could not be derived"));
    }
    return out;
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext cipher_context() { return CipherContext(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free); }

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

// This text feeds the key derivation, so a change in its format, the user id or the machine id
// changes the key and makes existing blobs fail to open. It looks like
// "uid=1000;machine=0123abcd".
std::string current_user_binding() {
    std::string machine = first_line_of("/etc/machine-id");
    if (machine.empty()) machine = first_line_of("/var/lib/dbus/machine-id");
    return "uid=" + std::to_string(::getuid()) + ";machine=" + machine;
}

FileKeySource::FileKeySource(fs::path key_file, std::string binding)
    : key_file_(std::move(key_file)), binding_(std::move(binding)) {}

std::expected<DataKey, ProtectionFailure> FileKeySource::data_key(bool create_missing) {
    // Held through reading, creating and deriving, so threads sharing this source do the work
    // once.
    std::lock_guard lock(mutex_);
    // Once a key is kept the file is not looked at again. Failures are not kept, so the next call
    // tries afresh.
    if (derived_) return *derived_;
    auto secret = read_key_file(key_file_);
    // Only a missing file leads to creation; a damaged or unreadable one is reported.
    if (!secret && secret.error().number == ENOENT && create_missing) secret = create_key_file(key_file_);
    if (!secret) return std::unexpected(secret.error());
    auto key = derive(*secret, binding_);
    if (key) derived_ = *key;
    return key;
}

std::expected<std::string, ProtectionFailure> seal_with_key(const DataKey& key, std::string_view plain) {
    if (plain.size() >= kLargestInput + 1) return std::unexpected(failure(EFBIG));
    // Five bytes of text need 4 + 12 + 5 + 16 = 37: the nonce starts at 4, the ciphertext at 16
    // and the tag at 21.
    std::string blob(kMagic.size() + kNonceSize + plain.size() + kTagSize, '\0');
    auto* out = reinterpret_cast<unsigned char*>(blob.data());
    std::memcpy(out, kMagic.data(), kMagic.size());
    unsigned char* nonce = out + kMagic.size();
    // A fresh nonce for each call is essential, since GCM loses its protection when one repeats
    // under the same key. Sealing the same text twice therefore gives different blobs.
    if (auto r = fill_random(nonce, kNonceSize); !r) return std::unexpected(r.error());
    auto ctx = cipher_context();
    int length = 0;
    int tail = 0;
    unsigned char* cipher = nonce + kNonceSize;
    // The order matters: key and nonce, then the prefix as associated data (null output), then the
    // text, then the final step, and only then can the tag be fetched. GCM ciphertext is as long
    // as the text, so the tag goes at plain.size().
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &length, bytes_of(kMagic), static_cast<int>(kMagic.size())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), cipher, &length, bytes_of(plain), static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), cipher + length, &tail) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), cipher + plain.size()) != 1) {
        return std::unexpected(failure(EIO, "the data could not be encrypted"));
    }
    return blob;
}

std::expected<std::string, ProtectionFailure> open_with_key(const DataKey& key, std::string_view blob) {
    if (blob.size() >= kLargestInput + 1) return std::unexpected(failure(EFBIG));
    // The smallest valid blob is 32 bytes, an empty text. This check must come before the
    // subtraction below, which would wrap around for anything shorter.
    if (blob.size() < kMagic.size() + kNonceSize + kTagSize || blob.substr(0, kMagic.size()) != kMagic) {
        return std::unexpected(bad_blob());
    }
    const auto* nonce = bytes_of(blob) + kMagic.size();
    const std::size_t cipher_size = blob.size() - kMagic.size() - kNonceSize - kTagSize;
    const unsigned char* cipher = nonce + kNonceSize;
    std::string plain(cipher_size, '\0');
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    auto ctx = cipher_context();
    int length = 0;
    int tail = 0;
    unsigned char tag[kTagSize];
    // The control call takes a non-const pointer, so it gets a copy of the tag.
    std::memcpy(tag, cipher + cipher_size, kTagSize);
    // The update writes plain text before anything is verified; only the final step compares the
    // tag, which must be set before it. The text is therefore returned only after the whole chain
    // succeeds.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &length, bytes_of(kMagic), static_cast<int>(kMagic.size())) != 1 ||
        EVP_DecryptUpdate(ctx.get(), out, &length, cipher, static_cast<int>(cipher_size)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), out + length, &tail) != 1) {
        return std::unexpected(bad_blob());
    }
    return plain;
}

std::expected<std::string, ProtectionFailure> dpapi_protect(ProtectionKeySource& keys, std::string_view plain) {
    // Checked before the key is requested, so input that is too large does not cause a key file to
    // be made.
    if (plain.size() >= kLargestInput + 1) return std::unexpected(failure(EFBIG));
    auto key = keys.data_key(true);
    if (!key) return std::unexpected(key.error());
    return seal_with_key(*key, plain);
}

std::expected<std::string, ProtectionFailure> dpapi_unprotect(ProtectionKeySource& keys, std::string_view blob) {
    if (blob.size() >= kLargestInput + 1) return std::unexpected(failure(EFBIG));
    // A newly made key could not open an existing blob, so a missing key file is reported as it
    // is.
    auto key = keys.data_key(false);
    if (!key) return std::unexpected(key.error());
    return open_with_key(*key, blob);
}

std::expected<void, std::error_code> create_private_directory(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return std::unexpected(error);
    // An existing folder is no error for create_directories, so its mode is tightened here too.
    // Parents created on the way keep their default mode.
    if (::chmod(folder.c_str(), 0700) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    return {};
}

std::error_code restrict_to_owner(int fd) {
    if (::fchmod(fd, 0600) != 0) return {errno, std::generic_category()};
    return {};
}

}  // namespace kevrano::platform
