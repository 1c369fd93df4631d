/*
 * Checks that a lock file has one holder at a time, that waiting for it ends, and that a link in
 * its place is refused.
 */
#include "platform/file_lock.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "support/temp_dir.hpp"

namespace kevrano::platform {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

TEST(FileLock, OneHolderAtATimeAndTheWaitIsBounded) {
    test::TempDir dir;
    const fs::path file = dir.path() / "root.lock";
    std::optional<FileLock> first;
    // Held in an optional so that reset() can release the lock in mid-test.
    first.emplace(FileLock::acquire(file, milliseconds(0)).value());

    auto second = FileLock::acquire(file, milliseconds(20));
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), std::errc::timed_out);

    first.reset();
    EXPECT_TRUE(FileLock::acquire(file, milliseconds(0)));
}

TEST(FileLock, ALinkInPlaceOfTheFileIsRefused) {
    test::TempDir dir;
    fs::create_symlink(dir.path() / "elsewhere", dir.path() / "root.lock");
    auto lock = FileLock::acquire(dir.path() / "root.lock", milliseconds(0));
    ASSERT_FALSE(lock);
    // This is ELOOP, which open gives for a link under O_NOFOLLOW. The link's target must not be
    // created either.
    EXPECT_EQ(lock.error(), std::errc::too_many_symbolic_link_levels);
    EXPECT_FALSE(fs::exists(dir.path() / "elsewhere"));
}

}  // namespace
}  // namespace kevrano::platform
