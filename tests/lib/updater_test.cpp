/*
 * Runs the updater against an HTTP server on a loopback port, with a signing key made for the
 * test, so that check, download, signature test and install work on real sockets and files. The
 * fixture's publish puts a release description and an installer on the server; check turns the
 * description into an update, download_and_verify turns that into a verified installer, and
 * install starts it. TMPDIR points into a folder of the test's own, where staged files can be
 * seen. The server counts requests, which shows when an installer was not fetched. Tests without
 * the fixture cover version texts, key texts, settings and progress events.
 */
#include "lib/updater.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "support/scoped_env.hpp"

namespace kevrano::lib {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ---- a tiny HTTP server on 127.0.0.1 -------------------------------------------------------

// Serves fixed routes, one connection at a time; stops when destroyed or after 20 s.
class LoopbackServer {
public:
    struct Route {
        int status = 200;
        std::string body;
        // When false, the answer has no Content-Length, and the client learns where the body ends
        // from the closing of the connection.
        bool send_length = true;
    };

    // The address is zeroed, so bind gets port 0 and the kernel picks a free port; getsockname
    // then reads back which one, for url() to use. The thread starts last, once the socket listens
    // and the port is known.
    LoopbackServer() {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listen_fd_, 8) != 0 ||
            ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "loopback server could not listen";
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // The thread must have ended before the socket is closed, since serve() polls it. An idle
    // server notices stop_ within one 20 ms poll; one that is answering finishes that answer
    // first.
    ~LoopbackServer() {
        stop_ = true;
        thread_.join();
        ::close(listen_fd_);
    }

    std::string url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }
    void set_route(const std::string& path, Route route) {
        std::lock_guard lock(mutex_);
        routes_[path] = std::move(route);
    }
    // Looks the path up with find, so asking about a path that was not requested gives 0 and adds
    // no entry.
    int requests(const std::string& path) const {
        std::lock_guard lock(mutex_);
        auto found = hits_.find(path);
        return found == hits_.end() ? 0 : found->second;
    }

private:
    void serve() {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!stop_ && std::chrono::steady_clock::now() < deadline) {
            pollfd waiting{listen_fd_, POLLIN, 0};
            // The short wait is what lets the loop look at stop_ and the deadline again; a
            // blocking accept would leave the destructor stuck in join.
            if (::poll(&waiting, 1, 20) <= 0) continue;
            const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            answer(fd);
            ::close(fd);
        }
    }

    // Reads until the blank line that ends the request head. It also stops when the client closes,
    // sends nothing for 2 s, or has sent 16384 bytes or more, so one silent client cannot hold the
    // server for good. Whatever was read by then is returned.
    static std::string read_head(int fd) {
        timeval limit{2, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        std::string head;
        char buffer[1024];
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            head.append(buffer, static_cast<std::size_t>(got));
        }
        return head;
    }

    // Takes the second word of the request line: "GET /installer HTTP/1.1" gives "/installer". The
    // request is counted before the lookup, so unknown paths, which get a 404, count too. The
    // route is returned as a copy, so a set_route from the test's thread cannot change an answer
    // that is being sent.
    Route route_for(const std::string& head) {
        std::istringstream line(head);
        std::string method, path;
        line >> method >> path;
        std::lock_guard lock(mutex_);
        ++hits_[path];
        auto found = routes_.find(path);
        return found == routes_.end() ? Route{404, "", true} : found->second;
    }

    void answer(int fd) {
        const Route route = route_for(read_head(fd));
        std::string response = "HTTP/1.1 " + std::to_string(route.status) + " X\r\nConnection: close\r\n";
        if (route.send_length) response += "Content-Length: " + std::to_string(route.body.size()) + "\r\n";
        response += "\r\n" + route.body;
        std::string_view rest = response;
        // send may take just part of the bytes, so the loop goes on from where it stopped.
        // MSG_NOSIGNAL turns a client that hung up into an error return instead of a SIGPIPE that
        // would end the whole test program.
        while (!rest.empty()) {
            const ssize_t sent = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
            if (sent <= 0) return;
            rest.remove_prefix(static_cast<std::size_t>(sent));
        }
        ::shutdown(fd, SHUT_WR);
    }

    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_ = false;
    // Guards routes_ and hits_, which the test's thread and the server's thread both use. It is
    // mutable so that the const requests() can lock it.
    mutable std::mutex mutex_;
    std::map<std::string, Route> routes_;
    std::map<std::string, int> hits_;
    // Started in the constructor's body, when the members above already exist, and joined in the
    // destructor's body, before they go.
    std::thread thread_;
};

// ---- a test signing key, made here with OpenSSL --------------------------------------------

std::string base64(std::string_view bytes) {
    // EVP_EncodeBlock writes four characters for each started group of three bytes, and then a
    // NUL. For 10 bytes that is 4 * 4 + 1 = 17; the call returns 16, and the resize below drops
    // the NUL.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

// Gives 64 lower-case hex digits, the high half of each byte first: 0xBD becomes "bd". The signed
// message holds the digest in this form.
std::string sha256_of(std::string_view bytes) {
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : digest) {
        hex.push_back(kHex[byte >> 4]);
        hex.push_back(kHex[byte & 15]);
    }
    return hex;
}

// Wraps a payload the way keys and signatures are carried: a comment line, then the payload in
// base64 on a line of its own, and the whole text in base64 again. A 42-byte key payload gives 56
// characters inside, 24 + 56 + 1 = 81 bytes of text, and 108 characters outside.
std::string envelope(std::string_view payload) { return base64("untrusted comment: test\n" + base64(payload) + "\n"); }

// An Ed25519 key pair with the id it goes by. It owns the OpenSSL key and frees it once, which is
// why copying is deleted. The id goes into the payload as it is and has to be 8 bytes long, as
// "testkey1" is, or the key bytes after it would shift.
class TestKey {
public:
    explicit TestKey(std::string key_id)
        : key_id_(std::move(key_id)), key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {}
    ~TestKey() { EVP_PKEY_free(key_); }
    TestKey(const TestKey&) = delete;
    TestKey& operator=(const TestKey&) = delete;

    // The payload is "Ed", the 8-byte id and the 32 raw key bytes, 42 bytes in all.
    std::string public_key_text() const {
        std::string raw(32, '\0');
        std::size_t length = raw.size();
        EVP_PKEY_get_raw_public_key(key_, reinterpret_cast<unsigned char*>(raw.data()), &length);
        return envelope("Ed" + key_id_ + raw);
    }
    // The signature text over the release message, claiming `claimed_id` as the signer.
    std::string sign(std::string_view version, std::string_view installer, std::string_view claimed_id = {}) const {
        // Version, platform and installer digest are signed together, each on its own line, so a
        // signature fits one installer under one version. The updater has to arrive at these exact
        // bytes, final line feed included, or verification fails.
        const std::string message =
            "kevrano-update-v1\n" + std::string(version) + "\nlinux-x86_64\n" + sha256_of(installer) + "\n";
        std::string signature(64, '\0');
        std::size_t length = signature.size();
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        // Ed25519 does its own hashing, so no digest is named here, and OpenSSL signs the message
        // in one EVP_DigestSign call rather than piece by piece. `length` goes in as the room
        // available, 64 bytes, which is the size of an Ed25519 signature.
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_);
        EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size());
        EVP_MD_CTX_free(context);
        return envelope("Ed" + std::string(claimed_id.empty() ? key_id_ : claimed_id) + signature);
    }
    const std::string& key_id() const { return key_id_; }

private:
    std::string key_id_;
    EVP_PKEY* key_;
};

// Puts the texts into the JSON unescaped, so they must not hold quotes or backslashes; base64,
// versions and the URLs used here don't. In the raw string the \n in the notes stays a backslash
// and an n, which the JSON parser turns into a line feed. The Windows entry stands first, so
// taking the first platform would be noticed.
std::string release_json(std::string_view version, std::string_view url, std::string_view signature) {
    return R"({"version":")" + std::string(version) +
           R"(","notes":"修复若干问题\n","pub_date":"2026-12-01T08:00:00Z",)" +
           R"("platforms":{"windows-x86_64":{"url":"https://example.invalid/setup.exe","signature":"x"},)" +
           R"("linux-x86_64":{"url":")" + std::string(url) + R"(","signature":")" + std::string(signature) + R"("}}})";
}

// Puts a pipe on this process's standard input for a while, so that an inherited input shows.
class PipeAsStandardInput {
public:
    PipeAsStandardInput() : saved_(::dup(STDIN_FILENO)) {
        // The pipe's own descriptors close on exec, but the copy that dup2 makes as descriptor 0
        // does not. A child started without an input of its own would therefore show this pipe.
        if (::pipe2(pipe_, O_CLOEXEC) == 0) ::dup2(pipe_[0], STDIN_FILENO);
    }
    ~PipeAsStandardInput() {
        ::dup2(saved_, STDIN_FILENO);
        ::close(saved_);
        ::close(pipe_[0]);
        ::close(pipe_[1]);
    }

private:
    int saved_;
    int pipe_[2] = {-1, -1};
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---- fixture: a server, a key, and a private temporary folder ------------------------------

constexpr std::string_view kCurrent = "0.1.77";

// Each test gets a new fixture, so routes and request counts start empty. The server and the key
// are members and exist before SetUp runs, which lets SetUp and the tests use them freely.
class UpdaterTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "updater-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // mkdtemp replaces the XXXXXX in the string itself, so the folder's name can be taken from
        // it only after the call.
        root_ = pattern;
        fs::create_directory(root_ / "tmp");
        // Remembers whether TMPDIR was set at all, because TearDown must tell an unset variable
        // from one with a value to put back. It is set to root_/tmp, apart from the marker files,
        // so that staged() lists nothing but what was put into the temporary folder.
        if (const char* old = std::getenv("TMPDIR")) old_tmpdir_ = old;
        ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
        // The script records its argument count, its working folder and what its standard input
        // is. It writes to marker.tmp and renames that to marker within the same folder, so a test
        // that waits for marker to appear cannot read a half-written file.
        installer_ = "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$#\" \"$(pwd)\" \"$(readlink /proc/$$/fd/0)\" > '" +
                     (root_ / "marker.tmp").string() + "' && mv '" + (root_ / "marker.tmp").string() + "' '" +
                     marker().string() + "'\n";
    }
    void TearDown() override {
        if (old_tmpdir_)
            ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    fs::path marker() const { return root_ / "marker"; }
    std::vector<fs::path> staged() const {
        std::vector<fs::path> out;
        for (const auto& entry : fs::directory_iterator(root_ / "tmp")) out.push_back(entry.path());
        return out;
    }
    // Builds a new updater on each call, set to trust this fixture's key and ask this fixture's
    // server. Nothing passes from check to download except the AvailableUpdate the test hands
    // over.
    Updater updater() const {
        UpdaterSettings settings;
        settings.endpoint = server_.url("/updates/latest.json");
        settings.public_key = key_.public_key_text();
        return Updater(settings);
    }
    // Serves a release of `version` whose installer bytes and signature are given.
    void publish(std::string_view version, const std::string& installer, const std::string& signature) {
        // Both routes are set anew on each call, so a test that wants a different installer route
        // has to set it after publish.
        server_.set_route("/updates/latest.json", {200, release_json(version, server_.url("/installer"), signature)});
        server_.set_route("/installer", {200, installer});
    }
    // Two layers are unwrapped: the outer one is empty when the check failed, the inner one when
    // there is no newer version. ASSERT macros need a function that returns void, so this one uses
    // EXPECT and falls back to an empty update, which lets the test go on to report its own
    // failures.
    AvailableUpdate checked_update() const {
        auto found = updater().check(kCurrent);
        EXPECT_TRUE(found.has_value()) << found.error().message;
        EXPECT_TRUE(found.value_or(std::nullopt).has_value());
        return found.value_or(std::nullopt).value_or(AvailableUpdate{});
    }

    LoopbackServer server_;
    TestKey key_{"testkey1"};
    fs::path root_;
    std::optional<std::string> old_tmpdir_;
    std::string installer_;
};

// ---- versions ------------------------------------------------------------------------------

TEST(UpdateVersions, CompareFollowsSemanticVersionPrecedence) {
    struct Case {
        const char* a;
        const char* b;
        std::weak_ordering expected;
    };
    // The last pair holds the two largest 64-bit numbers, which a signed or floating-point
    // comparison would get wrong. The pairs with + differ in build text alone and must compare as
    // equivalent.
    const Case cases[] = {
        {"0.1.78", "0.1.77", std::weak_ordering::greater},
        {"0.1.77", "0.1.77", std::weak_ordering::equivalent},
        {"0.1.10", "0.1.9", std::weak_ordering::greater},  // numeric, not textual
        {"0.2.0", "0.1.99", std::weak_ordering::greater},
        {"1.0.0", "0.99.99", std::weak_ordering::greater},
        {"1.0.0-alpha", "1.0.0", std::weak_ordering::less},
        {"1.0.0-alpha", "1.0.0-alpha.1", std::weak_ordering::less},
        {"1.0.0-alpha.1", "1.0.0-alpha.beta", std::weak_ordering::less},  // numeric before text
        {"1.0.0-beta.2", "1.0.0-beta.11", std::weak_ordering::less},
        {"1.0.0-rc.1", "1.0.0-beta.11", std::weak_ordering::greater},
        {"1.0.0+build.7", "1.0.0", std::weak_ordering::equivalent},
        {"1.0.0-rc.1+a", "1.0.0-rc.1+b", std::weak_ordering::equivalent},
        {"18446744073709551615.0.0", "18446744073709551614.0.0", std::weak_ordering::greater},
    };
    for (const auto& c : cases) {
        auto a = parse_semantic_version(c.a);
        auto b = parse_semantic_version(c.b);
        ASSERT_TRUE(a && b) << c.a << " / " << c.b;
        EXPECT_EQ(compare_versions(*a, *b), c.expected) << c.a << " vs " << c.b;
        // Each pair is also compared the other way round: less must become greater, greater less,
        // and equivalent stays as it is.
        const auto reverse =
            c.expected == 0 ? c.expected : (c.expected < 0 ? std::weak_ordering::greater : std::weak_ordering::less);
        EXPECT_EQ(compare_versions(*b, *a), reverse) << c.b << " vs " << c.a;
    }
}

TEST(UpdateVersions, ParsesPartsAndRejectsMalformedTexts) {
    auto parsed = parse_semantic_version("10.2.33-rc.1+linux.5");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->major, 10u);
    EXPECT_EQ(parsed->minor, 2u);
    EXPECT_EQ(parsed->patch, 33u);
    EXPECT_EQ(parsed->prerelease, (std::vector<std::string>{"rc", "1"}));
    EXPECT_EQ(parsed->build, "linux.5");

    // Leading zeros, empty parts and surrounding spaces are refused rather than tidied up.
    // 18446744073709551616 is one more than 64 bits can hold, and must fail instead of wrapping
    // round to 0.
    for (const char* bad :
         {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.00.0", "v1.0.0", "1..0", "1.0.0-", "1.0.0-01", "1.0.0-a..b", "1.0.0+",
          "1.0.0+a_b", " 1.0.0", "1.0.0 ", "1.0.x", "18446744073709551616.0.0"}) {
        EXPECT_FALSE(parse_semantic_version(bad)) << '"' << bad << '"';
    }
}

// ---- keys and settings ---------------------------------------------------------------------

TEST(UpdatePublicKeyText, BuiltInKeyHasTheTwoLineForm) {
    ASSERT_EQ(kDefaultUpdatePublicKey.size(), 152u);
    unsigned char decoded[120] = {};
    // 152 characters decode to 152 / 4 * 3 = 114 bytes. EVP_DecodeBlock counts padding as bytes
    // too, so this length also shows that the decoded text really fills the last group.
    ASSERT_EQ(EVP_DecodeBlock(decoded, reinterpret_cast<const unsigned char*>(kDefaultUpdatePublicKey.data()), 152),
              114);
    const std::string text(reinterpret_cast<char*>(decoded), 114);
    EXPECT_EQ(text.substr(0, 57), "untrusted comment: RAdadu update key ID 29BDAC800D2BD375\n");
    EXPECT_EQ(text.find('\n', 57), 113u);

    auto key = parse_update_public_key(kDefaultUpdatePublicKey);
    ASSERT_TRUE(key) << key.error();
    EXPECT_EQ(key->key_id, (std::array<std::uint8_t, 8>{0x29, 0xBD, 0xAC, 0x80, 0x0D, 0x2B, 0xD3, 0x75}));
}

TEST(UpdatePublicKeyText, RejectsMalformedKeys) {
    const std::string raw(32, 'k');
    struct Case {
        const char* what;
        std::string text;
    };
    // The payload needs "Ed", 8 id bytes and 32 key bytes. Most cases break one thing in that
    // form: "other algorithm" changes just the case of one letter, and "short key" leaves 31
    // bytes.
    const Case cases[] = {
        {"not base64", "@@@@"},
        {"one line", base64("untrusted comment: x\n")},
        {"no comment line", base64(base64("Edabcdefgh" + raw) + "\n")},
        {"third line", base64("untrusted comment: x\n" + base64("Edabcdefgh" + raw) + "\nmore\n")},
        {"no final line feed", base64("untrusted comment: x\n" + base64("Edabcdefgh" + raw))},
        {"other algorithm", envelope("EDabcdefgh" + raw)},
        {"short key", envelope("Edabcdefgh" + raw.substr(1))},
    };
    for (const auto& c : cases) EXPECT_FALSE(parse_update_public_key(c.text)) << c.what;
    EXPECT_TRUE(parse_update_public_key("  " + envelope("Edabcdefgh" + raw) + "\n")) << "surrounding white space";
}

// Keys have always been read with the spare low bits of a padded text's last character ignored.
TEST(UpdatePublicKeyText, SpareBitsOfTheLastCharacterAreIgnored) {
    const std::string raw(32, 'k');
    // The text is 22 + 56 + 1 = 79 bytes, one more than a multiple of three, so its base64 ends in
    // "==" and has spare bits to test. With "xyz" in the comment there would be a single "=".
    std::string text = base64("untrusted comment: xy\n" + base64("Edabcdefgh" + raw) + "\n");
    ASSERT_TRUE(text.ends_with("=="));
    // Skips the two padding characters. The last byte is the line feed, 0x0A, encoded as "Cg==": C
    // carries its upper six bits, and g its lower two followed by four zeros. Changing g to h sets
    // one of those four, so the decoded byte stays the same.
    char& last = text[text.size() - 3];
    ASSERT_EQ(last, 'g');  // its four spare bits are zero
    last = 'h';
    auto key = parse_update_public_key(text);
    ASSERT_TRUE(key) << key.error();
    std::array<std::uint8_t, 32> expected;
    expected.fill('k');
    EXPECT_EQ(key->key, expected);
}

// The variables the window's test build reads change nothing in the program itself: whoever
// sets its environment does not choose which installers it trusts.
TEST(UpdaterSettingsTest, TheProgramKeepsItsBuiltInEndpointAndKey) {
    test::ScopedEnv env;
    env.set("KEVRANO_UPDATE_ENDPOINT", "http://127.0.0.1:9/latest.json");
    env.set("KEVRANO_UPDATE_PUBKEY", "a-key");
    const UpdaterSettings settings = updater_settings();
    EXPECT_EQ(settings.endpoint, "https://updates.kevrano.com/updates/latest.json");
    EXPECT_EQ(settings.public_key, kDefaultUpdatePublicKey);
    EXPECT_EQ(settings.check_timeout, 15000ms);
    EXPECT_EQ(settings.download_timeout, 600000ms);
    // An Updater made without settings must end up with the same endpoint and key as
    // updater_settings().
    EXPECT_EQ(Updater().settings().endpoint, settings.endpoint);
    EXPECT_EQ(Updater().settings().public_key, settings.public_key);
}

TEST(DownloadEventPayload, MatchesThePageProgressEvents) {
    EXPECT_EQ(download_event_json(DownloadStarted{1234}), R"({"event":"Started","data":{"contentLength":1234}})");
    // An unknown size is sent as null, not as 0, so the page can tell it from an empty download.
    EXPECT_EQ(download_event_json(DownloadStarted{}), R"({"event":"Started","data":{"contentLength":null}})");
    EXPECT_EQ(download_event_json(DownloadProgress{512}), R"({"event":"Progress","data":{"chunkLength":512}})");
    EXPECT_EQ(download_event_json(DownloadFinished{}), R"({"event":"Finished"})");
}

// ---- check ---------------------------------------------------------------------------------

TEST_F(UpdaterTest, NewerVersionVerifiesAndTheInstallerRuns) {
    publish("0.1.78", installer_, key_.sign("0.1.78", installer_));
    const AvailableUpdate update = checked_update();
    EXPECT_EQ(update.version, "0.1.78");
    EXPECT_EQ(update.current_version, "0.1.77");
    EXPECT_EQ(update.date, "2026-12-01T08:00:00Z");
    EXPECT_EQ(update.body, "修复若干问题\n");
    EXPECT_EQ(update.download_url, server_.url("/installer"));

    std::vector<std::string> events;
    std::uint64_t received = 0;
    auto verified = updater().download_and_verify(update, [&](const DownloadEvent& event) {
        events.push_back(download_event_json(event));
        if (auto* chunk = std::get_if<DownloadProgress>(&event)) received += chunk->chunk_length;
    });
    ASSERT_TRUE(verified) << verified.error().message;
    // At least Started, one Progress and Finished. The number of chunks depends on how the bytes
    // arrive, so the test adds up their lengths instead of counting them.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(),
              R"({"event":"Started","data":{"contentLength":)" + std::to_string(installer_.size()) + "}}");
    EXPECT_EQ(events.back(), R"({"event":"Finished"})");
    EXPECT_EQ(received, installer_.size());
    EXPECT_FALSE(fs::exists(marker())) << "nothing runs before install";

    {
        // The pipe is in place just around install, so that the script's report of /dev/null
        // proves the installer was given its own input and did not inherit the test's.
        PipeAsStandardInput input;
        ASSERT_TRUE(updater().install(*verified));
    }
    const auto staged_files = staged();
    ASSERT_EQ(staged_files.size(), 1u);
    // The folder and the installer in it both have mode 0700: no other user may look in or replace
    // the file, and the owner can run it.
    EXPECT_EQ(fs::status(staged_files[0]).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(staged_files[0] / "installer").permissions(), fs::perms::owner_all);
    // The script may still be running when install returns, so this waits for its marker, at most
    // 1000 * 10 ms = 10 s. If the marker doesn't come, the comparison below fails.
    for (int i = 0; i < 1000 && !fs::exists(marker()); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(read_file(marker()), "0|/|/dev/null\n");  // no arguments, run from "/", no input
}

TEST_F(UpdaterTest, DownloadWithoutAnnouncedSizeStartsWithUnknownLength) {
    publish("0.1.78", installer_, key_.sign("0.1.78", installer_));
    // Replaces the installer route that publish has just set, with the same bytes but no
    // Content-Length.
    server_.set_route("/installer", {200, installer_, false});
    std::vector<std::string> events;
    auto verified = updater().download_and_verify(
        checked_update(), [&](const DownloadEvent& event) { events.push_back(download_event_json(event)); });
    ASSERT_TRUE(verified) << verified.error().message;
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), R"({"event":"Started","data":{"contentLength":null}})");
}

TEST_F(UpdaterTest, SameOrOlderVersionIsNoUpdate) {
    // Every offer is properly signed, so the version alone decides. Build text does not make
    // 0.1.77+rebuild.2 newer, and 0.1.77-rc.9 comes before 0.1.77. Finding nothing newer is a
    // success with an empty value, not an error.
    for (const char* offered : {"0.1.77", "0.1.77+rebuild.2", "0.1.76", "0.1.77-rc.9", "0.0.100"}) {
        publish(offered, installer_, key_.sign(offered, installer_));
        auto found = updater().check(kCurrent);
        ASSERT_TRUE(found) << offered << ": " << found.error().message;
        EXPECT_FALSE(*found) << offered;
    }
    server_.set_route("/updates/latest.json", {204, ""});
    auto nothing = updater().check(kCurrent);
    ASSERT_TRUE(nothing) << nothing.error().message;
    EXPECT_FALSE(*nothing) << "204";
    // check reads the description alone; fetching the installer is left to download_and_verify.
    EXPECT_EQ(server_.requests("/installer"), 0);
}

TEST_F(UpdaterTest, UnusableReleaseDescriptionsAreFailures) {
    struct Case {
        const char* what;
        LoopbackServer::Route route;
        const char* code;
    };
    // A description that arrives but can't be used gives UPDATE_RESPONSE_INVALID, while an HTTP
    // error status gives UPDATE_CHECK_FAILED. The cases that concern the installer entry offer
    // 0.2.0, newer than 0.1.77, so they are not passed over as old versions.
    const Case cases[] = {
        {"not JSON", {200, "{\"version\":"}, "UPDATE_RESPONSE_INVALID"},
        {"no version", {200, R"({"platforms":{}})"}, "UPDATE_RESPONSE_INVALID"},
        {"version not semantic", {200, R"({"version":"v0.2","platforms":{}})"}, "UPDATE_RESPONSE_INVALID"},
        {"no Linux installer",
         {200, R"({"version":"0.2.0","platforms":{"windows-x86_64":{"url":"https://a.invalid/x","signature":"s"}}})"},
         "UPDATE_RESPONSE_INVALID"},
        {"installer over plain http elsewhere",
         {200, release_json("0.2.0", "http://192.0.2.1/installer", "s")},
         "UPDATE_RESPONSE_INVALID"},
        {"missing description", {404, "gone"}, "UPDATE_CHECK_FAILED"},
        {"server error", {500, "oops"}, "UPDATE_CHECK_FAILED"},
    };
    for (const auto& c : cases) {
        server_.set_route("/updates/latest.json", c.route);
        auto found = updater().check(kCurrent);
        ASSERT_FALSE(found) << c.what;
        EXPECT_EQ(found.error().code, c.code) << c.what << ": " << found.error().message;
        // What a proxy in the way answers too: the teacher reads that the service was not reached.
        if (std::string_view(c.code) == "UPDATE_CHECK_FAILED") {
            EXPECT_EQ(found.error().message,
                      "检查更新失败：无法连接更新服务（网络未连接、代理服务器拒绝了连接，或更新服务暂时不可用）。"
                      "请检查网络和代理设置，稍后再试。")
                << c.what;
        }
    }
}

TEST(UpdaterAddresses, OnlyHttpsOrLoopbackHttpIsContacted) {
    // The ftp address is on loopback, which shows that the scheme counts and not just the host.
    // These are errors in the settings, with a code of their own, and not failed checks.
    for (const char* endpoint : {"http://192.0.2.1/updates/latest.json", "ftp://127.0.0.1/latest.json",
                                 "file:///etc/passwd", "not an address"}) {
        UpdaterSettings settings;
        settings.endpoint = endpoint;
        auto found = Updater(settings).check(kCurrent);
        ASSERT_FALSE(found) << endpoint;
        EXPECT_EQ(found.error().code, "UPDATE_SETTINGS_INVALID") << endpoint;
    }
}

// ---- refusals ------------------------------------------------------------------------------

TEST_F(UpdaterTest, BadSignatureIsRefusedAndNothingIsStaged) {
    TestKey stranger("testkey1");  // claims the trusted key id with another key
    TestKey other_id("testkey2");
    const std::string tampered = installer_ + "rm -rf \"$HOME\"\n";
    struct Case {
        const char* what;
        std::string served;
        std::string signature;
    };
    // The description always offers 0.1.78, so a signature made for 0.1.70 does not match even
    // though key and installer are right. The envelope case has the 74 bytes of a real signature
    // payload (2 + 8 + 64) but no comment line around them.
    const Case cases[] = {
        {"installer changed after signing", tampered, key_.sign("0.1.78", installer_)},
        {"signed by another key", installer_, stranger.sign("0.1.78", installer_)},
        {"signed for an older version", installer_, key_.sign("0.1.70", installer_)},
        {"signed by an unknown key id", installer_, other_id.sign("0.1.78", installer_)},
        {"signature not in the envelope", installer_, base64(std::string(74, 'E'))},
        {"empty signature", installer_, ""},
    };
    for (const auto& c : cases) {
        publish("0.1.78", c.served, c.signature);
        auto verified = updater().download_and_verify(checked_update(), {});
        ASSERT_FALSE(verified) << c.what;
        EXPECT_EQ(verified.error().code, "UPDATE_SIGNATURE_INVALID") << c.what << ": " << verified.error().message;
    }
    // Looked at once after the loop, which covers every case, since nothing in between clears the
    // folder.
    EXPECT_TRUE(staged().empty());
    EXPECT_FALSE(fs::exists(marker()));
}

TEST_F(UpdaterTest, ValidlySignedOlderReleaseIsRefusedBeforeDownloading) {
    // Built by hand to get past check, which would not offer this version. download_and_verify has
    // to compare the versions itself.
    AvailableUpdate downgrade{
        "0.1.70", "0.1.77", std::nullopt, std::nullopt, server_.url("/installer"), key_.sign("0.1.70", installer_)};
    server_.set_route("/installer", {200, installer_});
    for (const char* version : {"0.1.70", "0.1.77"}) {
        // Version and signature change together, so the signature is valid each time and the
        // version is the one reason left to refuse. 0.1.77 equals the current version and counts
        // as not newer.
        downgrade.version = version;
        downgrade.signature = key_.sign(version, installer_);
        auto verified = updater().download_and_verify(downgrade, {});
        ASSERT_FALSE(verified) << version;
        EXPECT_EQ(verified.error().code, "UPDATE_VERSION_NOT_NEWER") << version;
    }
    EXPECT_EQ(server_.requests("/installer"), 0);
}

}  // namespace
}  // namespace kevrano::lib
