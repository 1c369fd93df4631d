/*
 * Checks the cloud address from the typed text to the request URL and to the file it is kept in.
 * validate_cloud_api_base_url applies the strict rules to input and returns the cleaned text.
 * parse_cloud_base_url and join_cloud_endpoint turn a stored address into a request URL with
 * looser checks. The last three tests cover the config file: which contents are readable, what a
 * save writes and with which permissions, and that a failed save leaves the old file alone.
 */
#include "api/cloud/address.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "api/cloud/session_store.hpp"
#include "platform/file_replace.hpp"
#include "support/faulty_file_ops.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::api::cloud {
namespace {

constexpr const char* kFormat = "云服务地址格式无效，应类似 https://cloud.example.com。";
constexpr const char* kParts = "云服务地址不能包含账号、查询参数或片段。";
constexpr const char* kScheme = "正式云服务必须使用 HTTPS；仅本机联调允许 HTTP。";
constexpr const char* kPath = "云服务地址只填写域名和端口，不要附加接口路径。";

TEST(CloudAddress, ValidationRulesInTheirOrder) {
    const struct {
        const char* input;
        const char* accepted;  // nullptr: refused with `message`
        const char* message;
        const char* why;
    } cases[] = {
        {"", "", nullptr, "empty is not configured"},
        {" \u3000/// \t", "", nullptr, "white space and slashes only"},
        {"\u3000https://Cloud.Example.com:443//\u3000", "https://Cloud.Example.com:443", nullptr, "kept as typed"},
        {"https://cloud.example.com/", "https://cloud.example.com", nullptr, "a path of / only"},
        {"http://localhost:8080", "http://localhost:8080", nullptr, "http on this computer"},
        {"http://127.0.0.1", "http://127.0.0.1", nullptr, "http on IPv4 loopback"},
        {"http://[::1]:9", "http://[::1]:9", nullptr, "http on IPv6 loopback"},
        {"http://127.1", "http://127.1", nullptr, "loopback as the parser writes it"},
        {"cloud.example.com", nullptr, kFormat, "no scheme"},
        {"https://", nullptr, kFormat, "no host"},
        {"https://host?", nullptr, kParts, "a bare query"},
        {"https://host#", nullptr, kParts, "a bare fragment"},
        {"https://user@host", nullptr, kParts, "a user name"},
        {"https://:secret@host", nullptr, kParts, "a password alone would be stored in the clear"},
        {"localhost:8080", nullptr, kScheme, "a host name read as a scheme"},
        {"http://cloud.example.com", nullptr, kScheme, "http of a remote host"},
        {"ftp://cloud.example.com", nullptr, kScheme, "another scheme"},
        {"http://cloud.example.com/api", nullptr, kScheme, "the scheme rule comes before the path rule"},
        {"https://cloud.example.com/api/", nullptr, kPath, "a path even with a trailing slash"},
    };
    for (const auto& c : cases) {
        auto result = validate_cloud_api_base_url(c.input);
        if (c.accepted) {
            ASSERT_TRUE(result) << c.why << ": " << result.error().message;
            EXPECT_EQ(*result, c.accepted) << c.why;
        } else {
            ASSERT_FALSE(result) << c.why;
            EXPECT_EQ(result.error(), (ApiError{"VALIDATION_ERROR", c.message})) << c.why;
        }
    }
}

TEST(CloudAddress, ParseAndJoin) {
    EXPECT_EQ(parse_cloud_base_url("").error().code, "CLOUD_NOT_CONFIGURED");
    EXPECT_EQ(parse_cloud_base_url("not a url").error(), (ApiError{"CLOUD_CONFIG_INVALID", "云服务地址无效。"}));
    // The parsed form is normalized, so scheme and host come out in lower case, unlike the
    // validated text above, which keeps its case.
    auto base = parse_cloud_base_url("HTTP://LocalHost:8080");
    ASSERT_TRUE(base);
    auto joined = join_cloud_endpoint(*base, "/api/v1/sync/pull?cursor=0&limit=500");
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->serialize(), "http://localhost:8080/api/v1/sync/pull?cursor=0&limit=500");
    // Parsing accepts this although validation refuses it. It has a scheme but no host, so a path
    // starting with a slash cannot be resolved against it, and the failure appears only when
    // joining.
    auto opaque = parse_cloud_base_url("localhost:8080");
    ASSERT_TRUE(opaque);
    EXPECT_EQ(join_cloud_endpoint(*opaque, "/api/v1/auth/me").error(),
              (ApiError{"CLOUD_CONFIG_INVALID", "无法组合云服务接口地址。"}));
}

TEST(CloudAddress, ConfigFileReader) {
    // An object may carry unknown members, and an array must hold exactly the one address. A
    // repeated member, a null, a name in other case, a byte order mark or text after the value is
    // refused.
    const struct {
        const char* bytes;
        const char* address;  // nullptr: refused
    } cases[] = {
        {R"({"apiBaseUrl":"https://a.example"})", "https://a.example"},
        {" \r\n{\"x\":[1,{}],\"apiBaseUrl\":\"\"}\t", ""},
        {R"(["https://a.example"])", "https://a.example"},
        {R"([])", nullptr},
        {R"(["a","b"])", nullptr},
        {R"({"apiBaseUrl":null})", nullptr},
        {R"({"apibaseurl":"x"})", nullptr},
        {R"({"apiBaseUrl":"a","apiBaseUrl":"b"})", nullptr},
        {"\xEF\xBB\xBF{\"apiBaseUrl\":\"a\"}", nullptr},
        {R"({"apiBaseUrl":"a"} x)", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        auto read = read_cloud_config_file(c.bytes);
        // An empty address is a valid file; only a null pointer in the table stands for a refusal.
        if (c.address) {
            ASSERT_TRUE(read) << c.bytes << ": " << read.error();
            EXPECT_EQ(read->apiBaseUrl, c.address);
        } else {
            EXPECT_FALSE(read) << c.bytes;
        }
    }
}

// Gives an empty string for a file that cannot be opened, so a missing file shows up as a
// mismatch.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(CloudAddress, SavesTheCompactOneMemberObject) {
    test::TempDir dir;
    // The "cloud" directory does not exist yet, so the save has to create it.
    const auto target = dir.path() / "cloud" / "cloud-api.json";
    ASSERT_TRUE(save_cloud_config(platform::system_file_ops(), target, {"https://a.example/\"q\"\u00e9"}));
    // Quotes are escaped, while the accented letter stays as UTF-8 and is not turned into an
    // escape sequence.
    EXPECT_EQ(file_text(target), "{\"apiBaseUrl\":\"https://a.example/\\\"q\\\"\u00e9\"}");
    // The file is open to its owner only, and so is the new directory. The mask leaves out special
    // bits such as setgid, which a directory can inherit.
    EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(std::filesystem::status(target.parent_path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}

// Create, flush and rename: a failure of any leaves the old file and no temporary file.
TEST(CloudAddress, AFailedSaveKeepsTheOldFile) {
    test::TempDir dir;
    const auto target = dir.path() / "cloud-api.json";
    ASSERT_TRUE(save_cloud_config(platform::system_file_ops(), target, {"https://old.example"}));
    for (std::size_t step = 1; step <= 3; ++step) {
        // Fresh operations for each round start the step count at 1 again. FailOne breaks a single
        // step, so removing the temporary file afterwards can still work.
        test::FaultyFileOps ops;
        ops.fail_step(step, test::FaultyFileOps::Mode::FailOne);
        auto saved = save_cloud_config(ops, target, {"https://new.example"});
        ASSERT_FALSE(saved) << "step " << step;
        EXPECT_EQ(saved.error().code, "CLOUD_STORAGE_ERROR");
        EXPECT_TRUE(saved.error().message.starts_with("云服务配置无法安全保存：")) << saved.error().message;
        EXPECT_EQ(file_text(target), "{\"apiBaseUrl\":\"https://old.example\"}") << "step " << step;
        std::size_t entries = 0;
        for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
        // The one entry left is the target itself.
        EXPECT_EQ(entries, 1u) << "step " << step << " left a temporary file";
    }
    // A bare file name has no parent directory to write into and is refused with its own message.
    EXPECT_EQ(write_cloud_file_atomically(platform::system_file_ops(), "cloud-api.json", "x").error(),
              (ApiError{"CLOUD_STORAGE_ERROR", "云服务存储路径无效。"}));
}

}  // namespace
}  // namespace kevrano::api::cloud
