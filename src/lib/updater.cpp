/*
 * Asks a release service for a newer version, downloads the installer it offers and starts it once
 * an Ed25519 signature over version, platform and file hash has verified. Updater::check turns the
 * service's JSON into an AvailableUpdate, download_and_verify turns that into a VerifiedInstaller,
 * and install writes its bytes to a private temporary folder and executes them in a detached
 * process. The steps share only the settings; everything else passes through these values. The
 * parsing, file and process helpers return plain English texts, which the public methods wrap into
 * ApiErrors with a code and a Chinese prefix.
 */
#include "lib/updater.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include "base/base64.hpp"
#include "base/codec/record.hpp"
#include "base/https_transfer.hpp"
#include "base/ids.hpp"
#include "base/result_macros.hpp"
#include "platform/fault_log.hpp"

namespace kevrano::lib {
namespace {

using api::ApiError;

// The detail follows the prefix directly, so each prefix brings its own closing colon.
ApiError update_error(std::string_view code, std::string_view prefix, std::string_view detail) {
    std::string message(prefix);
    message.append(detail);
    return api::api_error(code, std::move(message));
}

ApiError settings_invalid(std::string_view detail) {
    return update_error("UPDATE_SETTINGS_INVALID", "更新设置无效：", detail);
}
ApiError check_failed(std::string_view detail) { return update_error("UPDATE_CHECK_FAILED", "检查更新失败：", detail); }
// The network, a proxy or the service itself failed the check: the teacher can only try again
// later or look at the network; the transfer's own English goes to the log.
ApiError service_unreachable(std::string_view detail) {
    platform::log_fault("update check failed", detail);
    return check_failed(
        "无法连接更新服务（网络未连接、代理服务器拒绝了连接，或更新服务暂时不可用）。请检查网络和代理设置，稍后再试。");
}
ApiError response_invalid(std::string_view detail) {
    return update_error("UPDATE_RESPONSE_INVALID", "无法识别更新服务返回的版本信息：", detail);
}
ApiError component_missing() {
    return api::api_error("UPDATE_NETWORK_COMPONENT_MISSING", std::string(base::kNetworkComponentMissing));
}

// Used for the configured endpoint: a missing library or a failed setup is not blamed on the
// settings, any other fault is. The download maps its address faults separately, because that
// address comes from the release and not from the settings.
ApiError address_refused(const base::TransferError& error) {
    if (error.fault == base::TransferFault::library_missing) return component_missing();
    if (error.fault == base::TransferFault::setup_failed) return check_failed(error.message);
    return settings_invalid(error.message);
}

ApiError download_failed(std::string_view detail) {
    return update_error("UPDATE_DOWNLOAD_FAILED", "下载更新失败：", detail);
}
ApiError signature_invalid(std::string_view detail) {
    return update_error("UPDATE_SIGNATURE_INVALID", "安装包的数字签名校验未通过，已拒绝安装：", detail);
}
ApiError install_failed(std::string_view detail) {
    return update_error("UPDATE_INSTALL_FAILED", "启动更新安装程序失败：", detail);
}

// ---- base64 and the two-line envelope ------------------------------------------------------

// Keys and signatures have always been read with the spare low bits of the last data character
// ignored; they are cleared so that the strict decoder reads the same texts as before.
std::optional<std::string> decode_base64(std::string_view text) {
    std::string canonical(text);
    const std::size_t padding = canonical.ends_with("==") ? 2 : canonical.ends_with('=') ? 1 : 0;
    // Only padded text in whole groups of four has spare bits to clear. The length test also keeps
    // the index below in range, since such a text has at least four characters. Other text reaches
    // the decoder unchanged.
    if (padding > 0 && canonical.size() % 4 == 0) {
        char& last = canonical[canonical.size() - 1 - padding];
        const std::size_t value = base::kBase64Alphabet.find(last);
        // One '=' leaves 2 spare bits in the last data character, two leave 4. In "QR==" the R is
        // 17, which masked with ~0x0F gives 16, the Q, so "QQ==" is decoded and yields the single
        // byte "A".
        const std::size_t spare = padding == 1 ? 0x03 : 0x0F;
        if (value != std::string_view::npos) last = base::kBase64Alphabet[value & ~spare];
    }
    return base::base64_decode(canonical);
}

// Text of nothing but white space gives an empty view. The result points into the caller's text
// and must not outlive it.
std::string_view trim_space(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// A payload holds the tag at offset 0, the key id at 2 and the key or signature from 10 on, which
// makes 42 bytes for a public key and 74 for a signature.
constexpr std::string_view kCommentPrefix = "untrusted comment: ";
constexpr std::string_view kAlgorithmTag = "Ed";
constexpr std::size_t kKeyIdBytes = 8;
constexpr std::size_t kKeyIdAt = kAlgorithmTag.size();  // the key id follows the tag

// base64( "untrusted comment: ...\n" + base64(payload) + "\n" ) -> payload of the given size,
// which starts with the algorithm tag.
std::expected<std::string, std::string> open_envelope(std::string_view text, std::size_t payload_size) {
    auto outer = decode_base64(trim_space(text));
    if (!outer) return std::unexpected("not base64 text");
    std::string_view lines = *outer;
    const auto first_end = lines.find('\n');
    // The comment's wording after the prefix is neither checked nor returned, so nothing may
    // depend on it.
    if (first_end == std::string_view::npos || !lines.starts_with(kCommentPrefix)) {
        return std::unexpected("the first line is not a comment line");
    }
    std::string_view second = lines.substr(first_end + 1);
    // The first line feed must also be the last character, which refuses both a missing line feed
    // and a third line. An empty second line passes here and fails at the size check below.
    if (second.empty() || second.back() != '\n' || second.find('\n') != second.size() - 1) {
        return std::unexpected("expected exactly two lines, each ended by a line feed");
    }
    second.remove_suffix(1);
    auto payload = decode_base64(second);
    // The exact size is what lets bytes_at copy from fixed offsets without checking bounds itself.
    if (!payload || payload->size() != payload_size) {
        return std::unexpected("the second line is not base64 of " + std::to_string(payload_size) + " bytes");
    }
    if (!std::string_view(*payload).starts_with(kAlgorithmTag)) {
        return std::unexpected("the algorithm is not Ed25519");
    }
    return std::move(*payload);
}

template <std::size_t N>
std::array<std::uint8_t, N> bytes_at(std::string_view payload, std::size_t offset) {
    // The payload must hold at least offset + N bytes. The callers ensure this by asking
    // open_envelope for the full size, for example 10 + 64 = 74 for a signature.
    std::array<std::uint8_t, N> out{};
    std::memcpy(out.data(), payload.data() + offset, N);
    return out;
}

struct UpdateSignature {
    // Compared with the public key's id before the download starts.
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
};

std::expected<UpdateSignature, std::string> parse_update_signature(std::string_view text) {
    ASSIGN_OR_RETURN(const std::string payload, open_envelope(text, kAlgorithmTag.size() + kKeyIdBytes + 64));
    return UpdateSignature{bytes_at<kKeyIdBytes>(payload, kKeyIdAt), bytes_at<64>(payload, kKeyIdAt + kKeyIdBytes)};
}

std::string signed_message(std::string_view version, std::string_view installer) {
    // The signing side must produce this text byte for byte: four lines, each ended by a line
    // feed, with the version spelled as in the release description. Naming version and platform
    // keeps a signature from vouching for the same file under another version or platform.
    // Changing the spelling, the order or a line feed makes existing signatures fail.
    std::string message("kevrano-update-v1\n");
    message.append(version).append("\n").append(kUpdatePlatform).append("\n");
    message.append(base::sha256_hex(installer)).append("\n");
    return message;
}

bool ed25519_verifies(const UpdatePublicKey& key, const UpdateSignature& signature, std::string_view message) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()), &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!pkey || !context) return false;
    // Ed25519 does its own hashing, so OpenSSL requires a null digest here and takes the whole
    // message in one EVP_DigestVerify call, without update steps.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    // Only 1 means a match. OpenSSL reports a mismatch as 0 and other errors possibly as negative
    // values, so a plain test for non-zero would accept errors.
    return EVP_DigestVerify(context.get(), signature.signature.data(), signature.signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

// ---- versions ------------------------------------------------------------------------------

bool is_identifier_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view text) {
    // True for empty text as well, so callers must rule that out themselves.
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint64_t> parse_number(std::string_view text) {
    // "0" is accepted, "01" and "" are not.
    if (text.empty() || !all_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A value above 18446744073709551615 sets an out-of-range error and gives none instead of
    // wrapping round.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Dot-separated, non-empty identifiers; numeric ones of a pre-release have no leading zero.
std::optional<std::vector<std::string>> parse_identifiers(std::string_view text, bool numeric_rule) {
    std::vector<std::string> out;
    for (;;) {
        const auto dot = text.find('.');
        // Without a dot the count is npos, which takes the rest of the text. "1..2" and "1." both
        // produce an empty part and are refused.
        const std::string_view part = text.substr(0, dot);
        if (part.empty() || !std::all_of(part.begin(), part.end(), is_identifier_char)) return std::nullopt;
        // parse_number serves as the test for leading zeros, so it also refuses numbers beyond 64
        // bits. "rc.01" fails as a pre-release, while "build.01" passes as build data because
        // numeric_rule is off there.
        if (numeric_rule && all_digits(part) && !parse_number(part)) return std::nullopt;
        out.emplace_back(part);
        if (dot == std::string_view::npos) return out;
        text.remove_prefix(dot + 1);
    }
}

std::weak_ordering compare_identifier(const std::string& a, const std::string& b) {
    const bool a_numeric = all_digits(a);
    const bool b_numeric = all_digits(b);
    if (a_numeric && b_numeric) {
        // With no leading zeros the longer number is the larger one: "9" is below "10", although
        // plain text order would say the opposite. At equal length, text order and numeric order
        // agree.
        if (a.size() != b.size()) return a.size() <=> b.size();  // no leading zeros
        return a <=> b;
    }
    // A numeric identifier ranks below one with letters, so 1.0.0-1 comes before 1.0.0-alpha.
    if (a_numeric != b_numeric) return a_numeric ? std::weak_ordering::less : std::weak_ordering::greater;
    return a <=> b;
}

bool is_newer(const SemanticVersion& offered, const SemanticVersion& current) {
    // Equal versions do not count as newer, nor do versions that differ only in build data, such
    // as 1.2.0+5 against 1.2.0+4.
    return compare_versions(offered, current) == std::weak_ordering::greater;
}

// ---- transfers -----------------------------------------------------------------------------

std::string user_agent(std::string_view current_version) { return "kevrano-desktop/" + std::string(current_version); }

// The page's progress events, when the caller listens.
base::TransferProgress progress_events(const DownloadProgressCallback& progress) {
    if (!progress) return {};
    // Both handlers hold the callback by reference, so it must outlive the transfer. The finished
    // event is not sent from here; download_and_verify sends it after checking the HTTP status.
    return {.started = [&progress](std::optional<std::uint64_t> length) { progress(DownloadStarted{length}); },
            .received = [&progress](std::size_t chunk) { progress(DownloadProgress{chunk}); }};
}

// ---- release description -------------------------------------------------------------------

struct ReleasePlatform {
    std::string url;
    // Carried along as text and decoded only by download_and_verify, so a malformed signature does
    // not make the check fail.
    std::string signature;
    static constexpr auto codec() {
        using namespace base::codec;
        return record<ReleasePlatform>("ReleasePlatform", Strictness::lenient, field("url", &ReleasePlatform::url),
                                       field("signature", &ReleasePlatform::signature));
    }
};

struct ReleaseDescription {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    // Keyed by platform name; only the entry for kUpdatePlatform is looked up, and problems in the
    // values of other entries' addresses go unnoticed.
    std::map<std::string, ReleasePlatform> platforms;
    static constexpr auto codec() {
        using namespace base::codec;
        return record<ReleaseDescription>(
            "ReleaseDescription", Strictness::lenient, field("version", &ReleaseDescription::version),
            field("notes", &ReleaseDescription::notes), field("pub_date", &ReleaseDescription::pub_date),
            field("platforms", &ReleaseDescription::platforms));
    }
};

api::ApiResult<std::optional<AvailableUpdate>> offer_from(const ReleaseDescription& release,
                                                          std::string_view current_version,
                                                          const SemanticVersion& current) {
    auto offered = parse_semantic_version(release.version);
    if (!offered) return std::unexpected(response_invalid("the version is not a semantic version: " + release.version));
    // Tested before the platform entry, so a release that is not newer means "no update" even when
    // it lacks an installer for this platform or carries a bad address.
    if (!is_newer(*offered, current)) return std::nullopt;
    const auto entry = release.platforms.find(std::string(kUpdatePlatform));
    if (entry == release.platforms.end()) {
        return std::unexpected(response_invalid("no installer for " + std::string(kUpdatePlatform)));
    }
    // The checked address is dropped again; this only refuses a bad one before an update is
    // offered. The download repeats the check on the text it is handed.
    if (auto address = base::check_https_address(entry->second.url); !address) {
        return std::unexpected(response_invalid(address.error().message));
    }
    // The running version travels with the offer so that download_and_verify can compare the two
    // once more.
    return AvailableUpdate{release.version,   std::string(current_version), release.pub_date, release.notes,
                           entry->second.url, entry->second.signature};
}

// ---- starting the installer ----------------------------------------------------------------

struct TempFolder {
    std::filesystem::path folder;
    std::filesystem::path file;
};

void remove_quietly(const TempFolder& temp) {
    // Callers already have a failure to report, so one from the cleanup is dropped.
    std::error_code ignored;
    std::filesystem::remove_all(temp.folder, ignored);
}

std::string errno_text(std::string_view what, int error) { return std::string(what) + ": " + std::strerror(error); }

std::expected<TempFolder, std::string> make_private_folder() {
    std::error_code error;
    const auto base = std::filesystem::temp_directory_path(error);
    if (error) return std::unexpected("no temporary folder: " + error.message());
    // mkdtemp replaces the six X in place, which is why this is a modifiable string, and creates
    // the folder with access for its owner only. Because the folder is new, the fixed file name
    // inside it cannot clash.
    std::string pattern = (base / "kevrano-update-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return std::unexpected(errno_text("cannot create " + pattern, errno));
    const std::filesystem::path folder(pattern);
    return TempFolder{folder, folder / "installer"};
}

std::expected<void, std::string> write_executable(const std::filesystem::path& path, std::string_view bytes) {
    // O_EXCL makes an existing name an error instead of reusing the file. O_CLOEXEC keeps this
    // writable descriptor out of programs started meanwhile; while one stays open, executing the
    // file fails with ETXTBSY. Mode 0700 supplies the execute permission that start_detached
    // needs.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700);
    if (fd < 0) return std::unexpected(errno_text("cannot create " + path.string(), errno));
    while (!bytes.empty()) {
        // A write may take only part of the bytes, so the loop continues with the remainder until
        // none is left.
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // Saved first because close may overwrite errno.
            const int error = errno;
            ::close(fd);
            return std::unexpected(errno_text("cannot write " + path.string(), error));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    // Some file systems report a failed write only at close, so its result counts. The descriptor
    // must also be closed before the file can be executed.
    if (::close(fd) != 0) return std::unexpected(errno_text("cannot write " + path.string(), errno));
    return {};
}

// Runs in the forked grandchild: only async-signal-safe calls until exec.
[[noreturn]] void exec_installer(char* const argv[], int error_pipe) {
    // The signal mask survives exec, so without this the installer would start with whatever
    // signals the forking thread had blocked.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Exec resets caught signals to their default but leaves ignored ones ignored, so only those
    // need resetting by hand.
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        struct sigaction current {};
        if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
            struct sigaction fallback {};
            fallback.sa_handler = SIG_DFL;
            sigaction(signal_number, &fallback, nullptr);
        }
    }
    const int null_fd = ::open("/dev/null", O_RDONLY);
    // If standard input was closed, open may return descriptor 0 itself; it is then already in
    // place and must not be closed. Standard output and error stay as inherited.
    if (null_fd >= 0 && null_fd != STDIN_FILENO) {
        ::dup2(null_fd, STDIN_FILENO);
        ::close(null_fd);
    }
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    // Leaves the application's working directory, so the installer does not keep it in use.
    if (::chdir("/") != 0) {
        // the installer still runs; its own folder is absolute
    }
    // A file just written can be briefly busy when another thread forked meanwhile.
    for (int attempt = 0; attempt < 50; ++attempt) {
        ::execv(argv[0], argv);
        // Only a busy file is worth another try. With 50 attempts and 20 ms between them the wait
        // is about one second at most.
        if (errno != ETXTBSY) break;
        const timespec pause{0, 20'000'000};
        nanosleep(&pause, nullptr);
    }
    // Reached only when exec failed. The pipe can still be written because close_range merely
    // marked the descriptors close-on-exec instead of closing them.
    const int error = errno;
    [[maybe_unused]] const auto ignored = ::write(error_pipe, &error, sizeof error);
    ::_exit(127);
}

// Double fork so the installer is re-parented and never left as our zombie. The close-on-exec
// pipe reports the exec's failure, or closes silently when it succeeded.
std::expected<void, std::string> start_detached(const std::filesystem::path& path) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::unexpected(errno_text("pipe", errno));
    // Built before the fork because allocating memory in the child of a multi-threaded process is
    // not async-signal-safe. argv points into this string, so it must stay unchanged until exec.
    std::string program = path.string();
    char* const argv[] = {program.data(), nullptr};
    const pid_t child = ::fork();
    if (child < 0) {
        const int error = errno;
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        return std::unexpected(errno_text("fork", error));
    }
    // The middle process starts a new session, forks once more and exits at once. The installer
    // thereby loses its tie to the application's terminal session and gets a new parent.
    if (child == 0) {
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild == 0) exec_installer(argv, pipe_fds[1]);
        if (grandchild < 0) {
            const int error = errno;
            // A failed second fork travels through the same pipe as a failed exec, so the parent
            // handles both alike.
            [[maybe_unused]] const auto ignored = ::write(pipe_fds[1], &error, sizeof error);
        }
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    // The parent's write end had to be closed first, or the read below would wait forever for an
    // end of file. The wait is short, since the middle process exits right after its fork, and it
    // collects that process.
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got = 0;
    do {
        // Blocks until the grandchild has either executed the installer, which closes the last
        // write end and gives 0 bytes, or sent its errno. A write this small to a pipe is atomic,
        // so no partial number arrives.
        got = ::read(pipe_fds[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(pipe_fds[0]);
    // No error means that the installer was started, not that it has finished or succeeded.
    if (got == static_cast<ssize_t>(sizeof error)) return std::unexpected(errno_text("cannot run " + program, error));
    return {};
}

}  // namespace

// ---- public --------------------------------------------------------------------------------

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
    SemanticVersion version;
    // Build data is cut off first because it may contain a dash: in "1.2.0+a-b" that dash does not
    // begin a pre-release.
    if (const auto plus = text.find('+'); plus != std::string_view::npos) {
        if (!parse_identifiers(text.substr(plus + 1), false)) return std::nullopt;
        version.build = std::string(text.substr(plus + 1));
        text = text.substr(0, plus);
    }
    // The first dash separates the pre-release and later ones belong to it, so "1.2.0-rc-1" has
    // the single identifier "rc-1".
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        auto identifiers = parse_identifiers(text.substr(dash + 1), true);
        if (!identifiers) return std::nullopt;
        version.prerelease = std::move(*identifiers);
        text = text.substr(0, dash);
    }
    std::uint64_t* const parts[] = {&version.major, &version.minor, &version.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto dot = text.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
        auto number = parse_number(text.substr(0, dot));
        if (!number) return std::nullopt;
        *parts[i] = *number;
        text = i < 2 ? text.substr(dot + 1) : std::string_view{};
    }
    return version;
}

std::weak_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b) {
    if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
    if (a.prerelease.empty() || b.prerelease.empty()) {
        // At least one pre-release list is empty here, so equal sizes mean that both are.
        // Otherwise the version without a pre-release is the higher one: 1.2.0 is above
        // 1.2.0-rc.1.
        return b.prerelease.size() == a.prerelease.size() ? std::weak_ordering::equivalent
               : a.prerelease.empty()                     ? std::weak_ordering::greater
                                                          : std::weak_ordering::less;
    }
    const std::size_t common = std::min(a.prerelease.size(), b.prerelease.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (auto c = compare_identifier(a.prerelease[i], b.prerelease[i]); c != 0) return c;
    }
    // When the shared identifiers are equal, the longer list wins, so 1.0.0-alpha is below
    // 1.0.0-alpha.1. Build data takes no part in the order.
    return a.prerelease.size() <=> b.prerelease.size();
}

std::expected<UpdatePublicKey, std::string> parse_update_public_key(std::string_view text) {
    // 2 + 8 + 32 = 42 bytes, so a signature pasted in place of the key already fails on its size.
    auto payload = open_envelope(text, kAlgorithmTag.size() + kKeyIdBytes + 32);
    if (!payload) return std::unexpected("public key: " + payload.error());
    return UpdatePublicKey{bytes_at<kKeyIdBytes>(*payload, kKeyIdAt), bytes_at<32>(*payload, kKeyIdAt + kKeyIdBytes)};
}

std::string download_event_json(const DownloadEvent& event) {
    // The JSON is assembled by hand because only numbers are inserted, so nothing needs escaping.
    // An unknown content length becomes null, and the finished event has no data key.
    struct Writer {
        std::string operator()(const DownloadStarted& e) const {
            const std::string length = e.content_length ? std::to_string(*e.content_length) : "null";
            return R"({"event":"Started","data":{"contentLength":)" + length + "}}";
        }
        std::string operator()(const DownloadProgress& e) const {
            return R"({"event":"Progress","data":{"chunkLength":)" + std::to_string(e.chunk_length) + "}}";
        }
        std::string operator()(const DownloadFinished&) const { return R"({"event":"Finished"})"; }
    };
    return std::visit(Writer{}, event);
}

Updater::Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}

api::ApiResult<std::optional<AvailableUpdate>> Updater::check(std::string_view current_version) const {
    const auto current = parse_semantic_version(current_version);
    if (!current) return std::unexpected(check_failed("the running version is not a semantic version"));
    const auto address = base::check_https_address(settings_.endpoint);
    if (!address) return std::unexpected(address_refused(address.error()));
    const base::TransferOptions options{.timeout = settings_.check_timeout,
                                        .limit = kMaxReleaseDescriptionBytes,
                                        .user_agent = user_agent(current_version)};
    auto response = base::https_get(*address, options);
    if (!response) return std::unexpected(service_unreachable(response.error().message));
    // No content is the service's answer for "nothing to offer" and gives the same result as a
    // release that is not newer.
    if (response->status == 204) return std::nullopt;
    if (response->status != 200)
        return std::unexpected(service_unreachable("unexpected HTTP status " + std::to_string(response->status)));
    auto release = base::codec::read_json_text<ReleaseDescription>(response->body);
    if (!release) return std::unexpected(response_invalid(release.error()));
    return offer_from(*release, current_version, *current);
}

api::ApiResult<VerifiedInstaller> Updater::download_and_verify(const AvailableUpdate& update,
                                                               const DownloadProgressCallback& progress) const {
    const auto offered = parse_semantic_version(update.version);
    const auto current = parse_semantic_version(update.current_version);
    // Compared again because the update is a plain value handed in by the caller and need not come
    // unchanged from check.
    if (!offered || !current || !is_newer(*offered, *current)) {
        return std::unexpected(api::api_error(
            "UPDATE_VERSION_NOT_NEWER",
            "更新版本 " + update.version + " 不高于当前版本 " + update.current_version + "，已拒绝安装。"));
    }
    // Key, signature and address are examined before the transfer, so an unusable one fails
    // without a download.
    const auto key = parse_update_public_key(settings_.public_key);
    if (!key) return std::unexpected(settings_invalid(key.error()));
    const auto signature = parse_update_signature(update.signature);
    if (!signature) return std::unexpected(signature_invalid(signature.error()));
    // The id only gives an early and clearer message; whether the signature counts is decided by
    // the verification after the download.
    if (signature->key_id != key->key_id) return std::unexpected(signature_invalid("signed with a different key"));
    const auto address = base::check_https_address(update.download_url);
    if (!address && address.error().fault == base::TransferFault::library_missing)
        return std::unexpected(component_missing());
    if (!address) return std::unexpected(download_failed(address.error().message));

    // The options keep a pointer to this object, so it must live until https_get returns.
    const base::TransferProgress events = progress_events(progress);
    const base::TransferOptions options{.timeout = settings_.download_timeout,
                                        .limit = kMaxInstallerBytes,
                                        .user_agent = user_agent(update.current_version),
                                        .progress = &events};
    auto response = base::https_get(*address, options);
    if (!response) return std::unexpected(download_failed(response.error().message));
    if (response->status != 200) {
        return std::unexpected(download_failed("unexpected HTTP status " + std::to_string(response->status)));
    }
    // Sent before the signature is verified, so a listener can see the finished event and the call
    // may still fail.
    if (progress) progress(DownloadFinished{});
    // The version comes from the update and the hash from the received bytes, so a change to
    // either makes verification fail.
    if (!ed25519_verifies(*key, *signature, signed_message(update.version, response->body))) {
        return std::unexpected(signature_invalid("the signature does not match the installer and version"));
    }
    // Built only after the signature has verified, which is why install runs the bytes without
    // checking them again.
    return VerifiedInstaller(update.version, std::move(response->body));
}

api::ApiResult<void> Updater::install(const VerifiedInstaller& installer) const {
    auto temp = make_private_folder();
    if (!temp) return std::unexpected(install_failed(temp.error()));
    if (auto written = write_executable(temp->file, installer.bytes_); !written) {
        // From here on a failure removes the whole folder, including a partly written file.
        remove_quietly(*temp);
        return std::unexpected(install_failed(written.error()));
    }
    if (auto started = start_detached(temp->file); !started) {
        remove_quietly(*temp);
        return std::unexpected(install_failed(started.error()));
    }
    // After a successful start the folder stays, because the installer is being executed from it.
    return {};
}

}  // namespace kevrano::lib
