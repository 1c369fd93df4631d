#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "shell/single_instance.hpp"

namespace kevrano::shell {
namespace {

namespace fs = std::filesystem;

struct TempFolder {
    fs::path path;
    TempFolder() {
        char pattern[] = "/tmp/kevrano-instance-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempFolder() { fs::remove_all(path); }
};

bool close_on_exec(int fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

TEST(SingleInstance, FirstClaimWinsUntilItsGuardIsGone) {
    TempFolder folder;
    auto first = InstanceGuard::claim(folder.path, "app");
    ASSERT_TRUE(first && *first);
    EXPECT_TRUE(close_on_exec((*first)->lock_fd()));
    EXPECT_TRUE(close_on_exec((*first)->listen_fd()));

    auto second = InstanceGuard::claim(folder.path, "app");
    ASSERT_TRUE(second);
    EXPECT_FALSE(*second);

    first->reset();  // the first instance ends
    auto third = InstanceGuard::claim(folder.path, "app");
    ASSERT_TRUE(third);
    EXPECT_TRUE(*third);
}

TEST(SingleInstance, LaterLaunchHandsItsArgumentsToTheFirst) {
    TempFolder folder;
    auto claimed = InstanceGuard::claim(folder.path, "app");
    ASSERT_TRUE(claimed && *claimed);
    InstanceGuard& guard = **claimed;
    EXPECT_FALSE(guard.receive_launch());  // nobody waiting

    const LaunchMessage sent{"/home/user/文档", {"--flag", "", "two words"}};
    std::expected<void, std::string> notified;
    std::thread later([&] { notified = notify_running_instance(folder.path, "app", sent); });
    std::optional<LaunchMessage> received;
    while (!received) received = guard.receive_launch();  // the listening socket never blocks
    later.join();
    EXPECT_TRUE(notified) << notified.error();
    EXPECT_EQ(*received, sent);
}

TEST(SingleInstance, NotifyingFailsWhenTheSocketPathIsTooLong) {
    TempFolder folder;
    auto address_too_long = notify_running_instance(folder.path / std::string(120, 'x'), "app", {});
    ASSERT_FALSE(address_too_long);
    EXPECT_TRUE(address_too_long.error().starts_with("instance socket path too long")) << address_too_long.error();
}

TEST(SingleInstance, FolderIsTheRuntimeFolderOrAPrivateTemporaryOne) {
    TempFolder temp;
    EXPECT_EQ(instance_folder("/run/user/1000", temp.path), fs::path("/run/user/1000"));

    const fs::path fallback = temp.path / ("kevrano-" + std::to_string(::getuid()));
    for (const char* runtime : {static_cast<const char*>(nullptr), "", "relative/dir"}) {
        auto folder = instance_folder(runtime, temp.path);
        ASSERT_TRUE(folder) << folder.error();
        EXPECT_EQ(*folder, fallback);
    }
    struct stat st{};
    ASSERT_EQ(::stat(fallback.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ::chmod(fallback.c_str(), 0755);  // others may enter: refused
    EXPECT_FALSE(instance_folder(nullptr, temp.path));
    fs::remove(fallback);
    fs::create_directory_symlink(temp.path, fallback);  // a link: refused
    EXPECT_FALSE(instance_folder(nullptr, temp.path));
}

}  // namespace
}  // namespace kevrano::shell
