#include "platform/protected_data.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "cloud/cloud_fixture.hpp"

namespace kevrano::platform {
namespace {

namespace fs = std::filesystem;

TEST(ProtectedData, RoundTripWithAFreshNonceEachTime) {
    test::CloudFolder cloud;
    auto keys = cloud.keys();
    auto first = dpapi_protect(*keys, "refresh token");
    auto second = dpapi_protect(*keys, "refresh token");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_TRUE(first->starts_with("KVP1"));
    EXPECT_EQ(first->find("refresh token"), std::string::npos);
    EXPECT_EQ(*dpapi_unprotect(*cloud.keys(), *first), "refresh token");
    EXPECT_EQ(*dpapi_unprotect(*keys, *dpapi_protect(*keys, "")), "");
}

TEST(ProtectedData, TheKeyFileIsPrivateAndNeverReplaced) {
    test::CloudFolder cloud;
    ASSERT_TRUE(dpapi_protect(*cloud.keys(), "x"));
    EXPECT_EQ(fs::status(cloud.key_file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(cloud.key_file().parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::file_size(cloud.key_file()), 32u);
    const std::string key = test::read_bytes(cloud.key_file());
    ASSERT_TRUE(dpapi_protect(*cloud.keys(), "y"));
    EXPECT_EQ(test::read_bytes(cloud.key_file()), key);
}

TEST(ProtectedData, RefusalsCarryTheirNumber) {
    test::CloudFolder cloud;
    auto blob = *dpapi_protect(*cloud.keys(), "secret");
    std::string tampered = blob;
    tampered[20] ^= 1;
    std::string wrong_magic = blob;
    wrong_magic[0] = 'X';
    const struct {
        std::string bytes;
        std::shared_ptr<ProtectionKeySource> keys;
        int number;
        const char* why;
    } cases[] = {
        {blob, cloud.keys("uid=1001;machine=test"), EBADMSG, "another user"},
        {blob, cloud.keys("uid=1000;machine=other"), EBADMSG, "another computer"},
        {tampered, cloud.keys(), EBADMSG, "a changed byte"},
        {blob.substr(0, blob.size() - 1), cloud.keys(), EBADMSG, "cut short"},
        {blob.substr(0, 31), cloud.keys(), EBADMSG, "shorter than header and tag"},
        {wrong_magic, cloud.keys(), EBADMSG, "wrong magic"},
    };
    for (const auto& c : cases) {
        auto opened = dpapi_unprotect(*c.keys, c.bytes);
        ASSERT_FALSE(opened) << c.why;
        EXPECT_EQ(opened.error().number, c.number) << c.why;
    }
}

TEST(ProtectedData, UnprotectNeverMakesAKey) {
    test::CloudFolder cloud;
    auto blob = *dpapi_protect(*cloud.keys(), "secret");
    fs::remove(cloud.key_file());
    auto opened = dpapi_unprotect(*cloud.keys(), blob);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().number, ENOENT);
    EXPECT_FALSE(fs::exists(cloud.key_file()));
}

}  // namespace
}  // namespace kevrano::platform
