/*
 * Opens client states on temporary cloud folders and checks what comes back from the address file
 * and the sealed session file, then drives the session store's save, read and clear directly. Most
 * cases put a file in place, open a state on the folder and compare the result or the error code.
 * Where input is refused or a write fails, the file's bytes are taken beforehand and compared
 * afterwards, because a user's stored login must outlast an error. The last test needs no files:
 * it works on plain session values and checks which differences count as a change of session.
 */
#include "api/cloud/client_state.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "cloud/cloud_fixture.hpp"
#include "support/faulty_file_ops.hpp"

namespace kevrano::api::cloud {
namespace {

namespace fs = std::filesystem;

// The expiry lies in the past, so any check of it while loading would make the tests that read
// this session back fail.
const StoredSession kSession{"refresh-1", "2000-01-01T00:00:00Z", {"user-1", "teacher", std::nullopt, "then"}};

// For tests that expect a refusal: they call open_cloud_client_state themselves, since
// CloudFolder::open reports a failed open as a test failure.
CloudClientSetup with_keys(std::shared_ptr<platform::ProtectionKeySource> keys) {
    CloudClientSetup setup;
    setup.keys = std::move(keys);
    return setup;
}

// Hands back the state it saved through, so a test can go on with it or drop it and open a second
// one. It uses EXPECT because gtest's ASSERT macros need a function that returns void.
std::shared_ptr<CloudClientState> saved_session(test::CloudFolder& cloud) {
    auto state = cloud.open();
    EXPECT_TRUE(save_cloud_session(*state, kSession));
    return state;
}

TEST(CloudClientState, StartsFromTheTwoFilesAndWritesNothing) {
    test::CloudFolder cloud;
    auto empty = cloud.open();
    EXPECT_EQ(empty->session.service_address, "") << "no file: the built-in default, which is none";
    EXPECT_FALSE(empty->session.session);
    EXPECT_EQ(empty->session.generation, 1u);
    EXPECT_FALSE(fs::exists(cloud.config_file()));

    cloud.write_config("https://cloud.example.com");
    // The returned state is dropped at once, so the session found by the next open must have come
    // from the disk.
    saved_session(cloud);
    const std::string bytes = test::read_bytes(cloud.session_file());
    auto state = cloud.open();
    EXPECT_EQ(state->session.service_address, "https://cloud.example.com");
    ASSERT_TRUE(state->session.session);
    EXPECT_EQ(*state->session.session, kSession) << "an expired refresh is loaded without complaint";
    // A StoredSession carries no access token, so a freshly opened state starts without one even
    // when logged in.
    EXPECT_FALSE(state->session.access_token);
    // 9.9.9 is the version that CloudFolder::open passes in.
    EXPECT_EQ(state->device_name, "RAdadu Linux 9.9.9");
    EXPECT_EQ(test::read_bytes(cloud.session_file()), bytes);
}

TEST(CloudClientState, RefusedFilesLeaveThemUntouched) {
    // The first two rows are well-formed JSON whose address is refused, which gives
    // VALIDATION_ERROR. The other three fail as files: text that is not JSON, a byte order mark
    // ahead of the object, and an object without apiBaseUrl.
    const struct {
        const char* config;   // nullptr: no file
        const char* code;
    } configs[] = {
        {"{\"apiBaseUrl\":\"http://cloud.example.com\"}", "VALIDATION_ERROR"},
        {"{\"apiBaseUrl\":\"https://a.example/api\"}", "VALIDATION_ERROR"},
        {"not json", "CLOUD_CONFIG_INVALID"},
        {"\xEF\xBB\xBF{\"apiBaseUrl\":\"\"}", "CLOUD_CONFIG_INVALID"},
        {"{\"other\":1}", "CLOUD_CONFIG_INVALID"},
    };
    for (const auto& c : configs) {
        test::CloudFolder cloud;
        // Nothing has been opened on this folder yet and an ofstream makes no directories, so the
        // folder has to be made first.
        fs::create_directories(cloud.folder());
        { std::ofstream(cloud.config_file(), std::ios::binary) << c.config; }
        // The stream above sits in a block of its own so that it is flushed and closed before the
        // file is read here.
        auto state = open_cloud_client_state(cloud.folder(), "1", with_keys(cloud.keys()));
        ASSERT_FALSE(state) << c.config;
        EXPECT_EQ(state.error().code, c.code) << c.config;
        EXPECT_EQ(test::read_bytes(cloud.config_file()), c.config);
    }
}

TEST(CloudClientState, SessionFileEdges) {
    // Saves a good session first and lets prepare alter it before the second open, so the
    // alteration alone decides the outcome.
    auto open_with = [](test::CloudFolder& cloud, auto prepare) {
        saved_session(cloud);
        prepare(cloud);
        return open_cloud_client_state(cloud.folder(), "1", with_keys(cloud.keys()));
    };
    {
        test::CloudFolder cloud;
        auto state = open_with(cloud, [](auto& c) { std::ofstream(c.session_file(), std::ios::trunc); });
        EXPECT_EQ(state.error(), (ApiError{"CLOUD_SESSION_INVALID", "云账号登录信息文件无效。"})) << "empty";
    }
    {
        test::CloudFolder cloud;
        // 131073 is 128 * 1024 + 1, so the longest length that passes the size check is 131072
        // bytes.
        auto state = open_with(cloud, [](auto& c) { fs::resize_file(c.session_file(), 131073); });
        EXPECT_EQ(state.error().code, "CLOUD_SESSION_INVALID") << "one byte too long";
    }
    {
        test::CloudFolder cloud;
        // The good file is moved aside and stays reachable through the link, so it is the link
        // itself that is refused and not the content.
        auto state = open_with(cloud, [](auto& c) {
            fs::rename(c.session_file(), c.folder() / "real");
            fs::create_symlink(c.folder() / "real", c.session_file());
        });
        EXPECT_EQ(state.error().code, "CLOUD_SESSION_INVALID") << "a link";
    }
    {
        test::CloudFolder cloud;
        auto state = open_with(cloud, [](auto& c) {
            // Unlike the link above, this one leads nowhere. It counts as an absent file, so the
            // open succeeds logged out instead of failing.
            fs::remove(c.session_file());
            fs::create_symlink(c.folder() / "missing", c.session_file());
        });
        ASSERT_TRUE(state) << "a dangling link is no session";
        EXPECT_FALSE((*state)->session.session);
    }
    {
        test::CloudFolder cloud;
        saved_session(cloud);
        const std::string bytes = test::read_bytes(cloud.session_file());
        // The key file is the same and only the binding differs from the default of keys(), which
        // is enough to make the session unreadable.
        auto state = open_cloud_client_state(cloud.folder(), "1", with_keys(cloud.keys("uid=4242;machine=test")));
        ASSERT_FALSE(state) << "protected for another user";
        EXPECT_EQ(state.error().code, "CLOUD_STORAGE_ERROR");
        EXPECT_TRUE(state.error().message.starts_with("云账号登录信息无法解密：")) << state.error().message;
        EXPECT_TRUE(state.error().message.ends_with("(os error 74)")) << state.error().message;
        EXPECT_EQ(test::read_bytes(cloud.session_file()), bytes);
    }
    {
        test::CloudFolder cloud;
        auto state = cloud.open();
        // Sealed with the state's own keys, so unsealing succeeds and the failure comes from
        // decoding the JSON inside.
        auto sealed = platform::dpapi_protect(*state->keys, "{\"refreshToken\":\"r\",\"user\":{}}");
        { std::ofstream(cloud.session_file(), std::ios::binary) << *sealed; }
        auto reopened = open_cloud_client_state(cloud.folder(), "1", with_keys(cloud.keys()));
        EXPECT_EQ(reopened.error(), cloud_session_decode_error()) << "no refreshExpiresAt";
    }
}

TEST(CloudClientState, TheFallbackIsNotConfiguredAndLoggedOut) {
    test::CloudFolder cloud;
    auto state = failed_cloud_client_state(cloud.folder(), "1");
    // A normally opened state starts at generation 1, as the first test shows, while the fallback
    // stands at 0.
    EXPECT_EQ(state->session.generation, 0u);
    EXPECT_EQ(state->session.service_address, "");
    EXPECT_FALSE(fs::exists(cloud.folder())) << "reads and creates nothing";
    EXPECT_TRUE(state->http->options().user_agent.empty());
}

TEST(CloudSessionStore, SavesReadsAndClears) {
    test::CloudFolder cloud;
    auto state = cloud.open();
    StoredSession extra = kSession;
    extra.user.email = "t@example.com";
    ASSERT_TRUE(save_cloud_session(*state, extra));
    // The mask drops the set-id and sticky bits, so the nine access bits must be exactly 0600.
    EXPECT_EQ(fs::status(cloud.session_file()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(test::read_bytes(cloud.session_file()).find("refresh-1"), std::string::npos) << "never in the clear";
    EXPECT_EQ(*read_cloud_session_file(*state), extra);
    ASSERT_TRUE(clear_cloud_session(*state));
    EXPECT_FALSE(fs::exists(cloud.session_file()));
    EXPECT_TRUE(clear_cloud_session(*state)) << "clearing nothing succeeds";
    // The state was opened before the folder went away, so the save itself has to make the
    // directory again.
    fs::remove_all(cloud.folder());
    EXPECT_TRUE(save_cloud_session(*state, kSession)) << "a deleted folder is made again";
}

TEST(CloudSessionStore, AFailedWriteOrDeleteKeepsTheFile) {
    test::CloudFolder cloud;
    auto state = saved_session(cloud);
    const std::string bytes = test::read_bytes(cloud.session_file());
    test::FaultyFileOps ops;
    // The state holds a plain pointer here, so ops must live for as long as calls are made through
    // the state.
    state->file_ops = &ops;
    // One setting serves both calls below: the save fails, and so does the later delete.
    ops.fail_step(1, test::FaultyFileOps::Mode::FailFromOn);
    auto saved = save_cloud_session(*state, StoredSession{"other", "x", kSession.user});
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().message.starts_with("云服务配置无法安全保存：")) << saved.error().message;
    auto cleared = clear_cloud_session(*state);
    ASSERT_FALSE(cleared);
    EXPECT_TRUE(cleared.error().message.starts_with("无法清除本机云账号登录信息：")) << cleared.error().message;
    EXPECT_EQ(test::read_bytes(cloud.session_file()), bytes);
}

TEST(CloudSessionStore, ChangeTestAndGeneration) {
    CloudSessionState live{"https://a", kSession, "token", 7};
    const auto before = snapshot_of(live);
    live.access_token = "renewed";
    live.session->refresh_token = "rotated";
    // The result is true when nothing changed. Both tokens differ from the snapshot by now, so
    // neither may take part in the comparison, or a routine refresh would look like another login.
    EXPECT_TRUE(cloud_session_changed_error(live, before)) << "a refresh is no change";
    // This case and the next two start from a copy of live and alter one thing, so each failure
    // has a single cause.
    auto logged_in_again = live;
    raise_session_generation(logged_in_again);
    EXPECT_EQ(cloud_session_changed_error(logged_in_again, before).error().code, "CLOUD_SESSION_CHANGED");
    auto other_address = live;
    // Differs from the snapshot in letter case alone, which is enough: addresses are compared
    // exactly.
    other_address.service_address = "https://A";
    EXPECT_FALSE(cloud_session_changed_error(other_address, before));
    auto logged_out = live;
    logged_out.session.reset();
    EXPECT_FALSE(cloud_session_changed_error(logged_out, before));
    CloudSessionState top{"", std::nullopt, std::nullopt, std::numeric_limits<std::uint64_t>::max()};
    // The counter stays at its maximum. Wrapping would bring it to 0, the generation of the
    // fallback state.
    raise_session_generation(top);
    EXPECT_EQ(top.generation, std::numeric_limits<std::uint64_t>::max());
}

}  // namespace
}  // namespace kevrano::api::cloud
