// The cloud account through the real kevrano-host, restarts included, against the double.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/codec/json_text.hpp"
#include "cloud/cloud_fixture.hpp"
#include "support/cloud_double.hpp"
#include "support/host_process.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::api::cloud {
namespace {

namespace fs = std::filesystem;
using codec::Json;

// Splits the host's output into one JSON value per line. "a\nb\n" gives two pieces, because the
// loop ends once start reaches the size, and a last line without a newline is still read. A line
// that does not parse is reported and left out, so the callers' size checks notice it too.
std::vector<Json> answers(const test::HostRun& run) {
    std::vector<Json> out;
    std::size_t start = 0;
    while (start < run.output.size()) {
        const std::size_t end = run.output.find('\n', start);
        // With no newline left, end is npos and the count is far too large; substr cuts it off at
        // the end of the text.
        auto parsed = codec::parse_json(run.output.substr(start, end - start));
        EXPECT_TRUE(parsed) << run.output;
        if (parsed) out.push_back(*parsed);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

// dump() without an indent writes a single line and escapes newlines inside strings, so the one
// added here is what ends the command.
std::string line(const std::string& command, const Json& args = Json::object()) {
    return Json{{"cmd", command}, {"args", args}}.dump() + "\n";
}

// Whether any file below `folder` holds `secret` as it stands.
bool held_in_clear(const fs::path& folder, const std::string& secret) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && test::read_bytes(entry.path()).find(secret) != std::string::npos) return true;
    }
    return false;
}

TEST(CloudHost, AccountAcrossRestarts) {
    test::CloudDouble service;
    SKIP_UNLESS_PROJECT_DOUBLE(service, "state file, to look for its tokens in the home");
    // The three runs share this home, so whatever a later run knows of the account was read from
    // files.
    test::TempDir home;
    const fs::path cloud = home.path() / ".local" / "share" / "com.kevrano.desktop" / "cloud";

    auto first = answers(test::run_host(
        home.path(), "",
        line("set_cloud_api_url", {{"apiBaseUrl", service.url() + "/"}}) +
            line("cloud_register", {{"request", {{"username", "teacher"}, {"email", "t@example.com"}, {"password", "secret-1"}}}}) +
            line("get_cloud_account_status")));
    ASSERT_EQ(first.size(), 3u);
    // The address was sent with a trailing slash and comes back without it.
    EXPECT_EQ(first[0]["ok"]["apiBaseUrl"], service.url());
    EXPECT_EQ(first[1]["ok"]["user"]["email"], "t@example.com");
    EXPECT_EQ(first[2]["ok"]["message"], "云同步已开通。只会同步当前登录教师自己的题目数据。");
    const std::string key = test::read_bytes(cloud_key_file(cloud));
    ASSERT_EQ(key.size(), 32u);

    // Clears the first run's requests, so that log[0] below is the first one made after the
    // restart.
    service.clear_log();
    // The login request is given as an array of values in field order, where the registration
    // above used an object; both forms are accepted.
    auto second = answers(test::run_host(
        home.path(), "",
        line("get_cloud_account_status") + line("get_cloud_sync_preflight") + line("list_cloud_sync_conflicts") +
            line("cloud_logout") + line("cloud_login", {{"request", Json::array({"teacher", "secret-1"})}})));
    ASSERT_EQ(second.size(), 5u);
    EXPECT_EQ(second[0]["ok"]["loggedIn"], true);
    const auto log = service.requests();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0]["target"], "/api/v1/auth/refresh") << "the first authorised call after a start refreshes";
    EXPECT_EQ(log[1]["target"], "/api/v1/auth/me");
    EXPECT_EQ(second[1]["ok"]["recommendedMode"], "merge");
    EXPECT_EQ(second[2]["ok"], Json::array());
    EXPECT_EQ(second[3]["ok"]["loggedIn"], false);
    EXPECT_EQ(second[4]["ok"]["loggedIn"], true);

    // No secret of the login lies in the clear under HOME; the key file was never replaced.
    const auto state = codec::parse_json(test::read_bytes(service.state_dir() / "state.json"));
    ASSERT_TRUE(state);
    EXPECT_FALSE(held_in_clear(home.path(), "secret-1"));
    // In the double's state file the tokens are the keys of these objects, so it is the key of
    // each pair that is searched for.
    for (const auto& [token, owner] : (*state)["refresh"].items()) EXPECT_FALSE(held_in_clear(home.path(), token));
    for (const auto& [token, owner] : (*state)["access"].items()) EXPECT_FALSE(held_in_clear(home.path(), token));
    EXPECT_EQ(test::read_bytes(cloud_key_file(cloud)), key);

    // A tampered session file starts the fallback state and stays as it is.
    std::string tampered = test::read_bytes(cloud / kCloudSessionFileName);
    // Flips a single bit in the middle of the file. The length stays the same and the byte is
    // certain to differ.
    tampered[tampered.size() / 2] ^= 0x20;
    { std::ofstream(cloud / kCloudSessionFileName, std::ios::binary | std::ios::trunc) << tampered; }
    // Read before the third run, to show that starting with the fallback does not rewrite the
    // address file either.
    const std::string config = test::read_bytes(cloud / kCloudConfigFileName);
    auto third = answers(test::run_host(home.path(), "", line("get_cloud_account_status")));
    ASSERT_EQ(third.size(), 1u);
    // The address file is still good, yet the host reports no configuration: a bad session file
    // costs the whole state, not just the login.
    EXPECT_EQ(third[0]["ok"]["configured"], false);
    EXPECT_EQ(third[0]["ok"]["loggedIn"], false);
    EXPECT_EQ(test::read_bytes(cloud / kCloudSessionFileName), tampered);
    EXPECT_EQ(test::read_bytes(cloud / kCloudConfigFileName), config);
    EXPECT_EQ(test::read_bytes(cloud_key_file(cloud)), key);
}

}  // namespace
}  // namespace kevrano::api::cloud
