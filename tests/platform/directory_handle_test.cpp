/*
 * Tries folder handles on a real tree with a link that points out of it. The tests look at, list
 * and remove entries by name through a handle, and swap folders for links in between, to show that
 * neither names nor links lead an operation to the folder outside.
 */
#include "platform/directory_handle.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace kevrano::platform {
namespace {

namespace fs = std::filesystem;

class DirectoryHandles : public ::testing::Test {
protected:
    // b.txt is written before a.txt, so a sorted listing is not just the order of creation. The
    // file "precious" lies behind the link, and would be missing or changed if a removal followed
    // it.
    void SetUp() override {
        fs::create_directories(root() / "managed/sub");
        fs::create_directories(root() / "outside");
        test::write_file(root() / "managed/b.txt", "b");
        test::write_file(root() / "managed/a.txt", "a");
        test::write_file(root() / "outside/precious", "keep");
        fs::create_symlink(root() / "outside", root() / "managed/link");
    }
    const fs::path& root() const { return temp_.path(); }
    // Opens a new handle on each call, and value() throws if that fails, which ends the test.
    DirectoryHandle managed() const { return DirectoryHandle::open(root() / "managed").value(); }

    test::TempDir temp_;
};

TEST_F(DirectoryHandles, OpeningRefusesALinkAsTheFolder) {
    EXPECT_EQ(DirectoryHandle::open(root() / "managed/link").error(), std::errc::not_a_directory);
    EXPECT_EQ(managed().open_directory("link").error(), std::errc::not_a_directory);
    EXPECT_EQ(managed().open_directory("a.txt").error(), std::errc::not_a_directory);
    EXPECT_TRUE(managed().open_directory("sub"));
}

TEST_F(DirectoryHandles, ListsSortedNamesAndSeesLinksAsLinks) {
    EXPECT_EQ(managed().entry_names().value(), (std::vector<std::string>{"a.txt", "b.txt", "link", "sub"}));
    EXPECT_EQ(managed().inspect_entry("link")->kind, EntryKind::symlink);
    EXPECT_EQ(managed().inspect_entry("sub")->kind, EntryKind::directory);
    EXPECT_EQ(managed().inspect()->kind, EntryKind::directory);
    // The temporary folder's own path may contain links, while final_path gives the resolved one,
    // so the expected paths start from the canonical root.
    const fs::path real = fs::canonical(root());
    EXPECT_EQ(managed().final_path().value(), real / "managed");
    EXPECT_EQ(managed().entry_final_path("link").value(), real / "managed/link");
}

TEST_F(DirectoryHandles, NamesThatCouldLeaveTheFolderAreRefused) {
    for (const char* name : {"", ".", "..", "sub/..", "../outside"}) {
        // "sub/.." and "../outside" do exist, so invalid_argument shows that the name itself was
        // refused, not that a lookup failed.
        SCOPED_TRACE(name);
        EXPECT_EQ(managed().inspect_entry(name).error(), std::errc::invalid_argument);
        EXPECT_EQ(managed().open_directory(name).error(), std::errc::invalid_argument);
        EXPECT_EQ(managed().remove_file(name).error(), std::errc::invalid_argument);
    }
    EXPECT_TRUE(fs::exists(root() / "outside/precious"));
}

TEST_F(DirectoryHandles, RemovingALinkLeavesItsTarget) {
    ASSERT_TRUE(managed().remove_file("link"));
    // fs::exists on a path follows links; symlink_status looks at the link itself, which is what
    // must be gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root() / "managed/link")));
    EXPECT_EQ(test::read_file(root() / "outside/precious"), "keep");
    EXPECT_EQ(managed().remove_directory("sub").has_value(), true);
    EXPECT_EQ(managed().remove_file("a.txt").has_value(), true);
    EXPECT_EQ(managed().entry_names().value(), std::vector<std::string>{"b.txt"});
}

TEST_F(DirectoryHandles, AFolderSwappedForALinkAfterItWasCheckedCannotRedirect) {
    // One handle is kept across the swap, so the check and the later calls go through the same
    // open folder.
    const DirectoryHandle handle = managed();
    ASSERT_EQ(handle.inspect_entry("sub")->kind, EntryKind::directory);
    fs::remove(root() / "managed/sub");
    fs::create_symlink(root() / "outside", root() / "managed/sub");
    EXPECT_EQ(handle.open_directory("sub").error(), std::errc::not_a_directory);
    EXPECT_EQ(handle.remove_directory("sub").error(), std::errc::not_a_directory);
    EXPECT_EQ(test::read_file(root() / "outside/precious"), "keep");
}

TEST_F(DirectoryHandles, AnOpenedFolderStaysTheSameFolderWhenItsPathIsSwapped) {
    // The parent handle is a temporary and closes at the end of this statement, so sub has to work
    // without it.
    const DirectoryHandle sub = managed().open_directory("sub").value();
    fs::rename(root() / "managed/sub", root() / "moved-away");
    fs::create_symlink(root() / "outside", root() / "managed/sub");
    EXPECT_EQ(sub.final_path().value(), fs::canonical(root()) / "moved-away");
    // The moved folder is empty, whereas "outside", now under the old path, would list "precious".
    EXPECT_TRUE(sub.entry_names().value().empty());
}

}  // namespace
}  // namespace kevrano::platform
