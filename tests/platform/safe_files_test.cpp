/*
 * Checks the file primitives against real entries on disk: inspection, final paths, mount
 * comparison, new files, replacement, bounded reads and folder removal. One fixture lays out a
 * regular file, a folder, links to both, a dangling link and a FIFO, and the tests run the
 * functions over them. The recurring questions are whether a link is followed, whether a FIFO
 * blocks the call, and whether a failed write leaves existing content alone. Expected failures are
 * compared by error code, and for some reads and writes also by the stage that failed.
 */
#include "platform/safe_files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/directory_handle.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::platform {
namespace {

namespace fs = std::filesystem;

// Sorted because a directory iterator gives no particular order, and callers compare the result
// with a fixed list.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class SafeFiles : public ::testing::Test {
protected:
    // "file" holds three bytes, which the size and prefix checks rely on. The target of "dangling"
    // must not be created here, since one test proves that a write through the link does not bring
    // it into being.
    void SetUp() override {
        fs::create_directories(root() / "dir");
        test::write_file(root() / "file", "abc");
        fs::create_symlink(root() / "file", root() / "link-to-file");
        fs::create_symlink(root() / "dir", root() / "link-to-dir");
        fs::create_symlink(root() / "nowhere", root() / "dangling");
        // Opening a FIFO for reading normally blocks until a writer appears, and none ever does
        // here, so a function that opens it carelessly would hang the test.
        ASSERT_EQ(::mkfifo((root() / "fifo").c_str(), 0600), 0);
    }
    const fs::path& root() const { return temp_.path(); }

    test::TempDir temp_;
};

struct KindCase {
    const char* entry;
    EntryKind itself;
    std::optional<EntryKind> target;  // none: following the link fails
};

TEST_F(SafeFiles, InspectionSeesLinksOnlyWhenAskedNotToFollow) {
    // The second column is what the entry itself is, the third what is found after following it.
    // They differ only for links: "link-to-dir" is a symlink in itself and a directory as a
    // target.
    const KindCase cases[] = {
        {"file", EntryKind::regular, EntryKind::regular},
        {"dir", EntryKind::directory, EntryKind::directory},
        {"link-to-file", EntryKind::symlink, EntryKind::regular},
        {"link-to-dir", EntryKind::symlink, EntryKind::directory},
        {"dangling", EntryKind::symlink, std::nullopt},
        {"fifo", EntryKind::other, EntryKind::other},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.entry);
        const fs::path path = root() / c.entry;
        ASSERT_TRUE(inspect_entry(path));
        EXPECT_EQ(inspect_entry(path)->kind, c.itself);
        // The three predicates must agree with the kind. For a link to a folder only the first is
        // true, and for the FIFO none is.
        EXPECT_EQ(*is_symbolic_link(path), c.itself == EntryKind::symlink);
        EXPECT_EQ(*is_real_directory(path), c.itself == EntryKind::directory);
        EXPECT_EQ(*is_real_regular_file(path), c.itself == EntryKind::regular);
        // Following "dangling" has to fail rather than fall back to describing the link.
        const auto target = inspect_target(path);
        ASSERT_EQ(target.has_value(), c.target.has_value());
        if (target) {
            EXPECT_EQ(target->kind, *c.target);
        }
    }
    EXPECT_EQ(inspect_entry(root() / "file")->size, 3u);
    EXPECT_EQ(inspect_entry(root() / "missing").error(), std::errc::no_such_file_or_directory);
}

TEST_F(SafeFiles, FinalPathsResolveLinkedFolders) {
    test::write_file(root() / "dir/a.docx", "x");
    // The temporary folder may itself be reached through a link, so the expected paths are built
    // from its resolved form.
    const fs::path real = *canonical_path(root());
    EXPECT_EQ(final_path_of_file(root() / "link-to-dir/a.docx").value(), real / "dir/a.docx");
    EXPECT_EQ(canonical_path(root() / "link-to-dir/../file").value(), real / "file");
    EXPECT_EQ(final_path_of_file(root() / "missing").error(), std::errc::no_such_file_or_directory);
    // Opening a FIFO to learn its path must not wait for a writer.
    EXPECT_EQ(final_path_of_file(root() / "fifo").value(), real / "fifo");
}

TEST_F(SafeFiles, AnOpenFileWhoseNameIsGoneHasNoFinalPath) {
    const int fd = ::open((root() / "file").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The descriptor stays tied to the file, not to its name. After the rename the path must
    // become "renamed", although another file now sits under the old name.
    EXPECT_EQ(final_path_of_descriptor(fd).value(), *canonical_path(root()) / "file");
    fs::rename(root() / "file", root() / "renamed");
    test::write_file(root() / "file", "impostor");
    EXPECT_EQ(final_path_of_descriptor(fd).value(), *canonical_path(root()) / "renamed");
    fs::remove(root() / "renamed");
    // With the last name removed there is no path left to report, and the call must fail instead
    // of returning a stale one.
    EXPECT_EQ(final_path_of_descriptor(fd).error(), std::errc::no_such_file_or_directory);
    ::close(fd);
}

TEST_F(SafeFiles, FileSystemRootIsTheSlashAlone) {
    EXPECT_TRUE(is_file_system_root("/").value());
    EXPECT_FALSE(is_file_system_root(root() / "dir").value());
}

// The crossing check of every walk that must stay inside one tree.
TEST(OnSameMount, ADifferentDeviceOrAKnownDifferentMountIdIsACrossing) {
    struct Case {
        const char* why;
        EntryInfo entry;
        EntryInfo root;
        bool same;
    };
    // A differing device settles the matter at once. On equal devices the mount ids decide only if
    // both are known: 31 against 30 is a crossing, which catches bind mounts, while 31 against an
    // id left out is not.
    const Case cases[] = {
        {"same device and mount", {.device = 8, .mount_id = 30}, {.device = 8, .mount_id = 30}, true},
        {"another file system", {.device = 9, .mount_id = 30}, {.device = 8, .mount_id = 30}, false},
        {"bind mount of the same file system", {.device = 8, .mount_id = 31}, {.device = 8, .mount_id = 30}, false},
        {"mount ids unknown: the device decides", {.device = 8}, {.device = 8}, true},
        {"one mount id unknown", {.device = 8, .mount_id = 31}, {.device = 8}, true},
        {"mount ids unknown, another device", {.device = 9}, {.device = 8}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(on_same_mount(c.entry, c.root), c.same) << c.why;
}

TEST_F(SafeFiles, OpenedFoldersReportTheirMountId) {
    auto folder = DirectoryHandle::open(root());
    ASSERT_TRUE(folder);
    EXPECT_NE(folder->inspect().value().mount_id, 0u);
    // A folder reached through the handle must carry the same id as its parent on the same mount.
    // Otherwise a walk comparing the two would take an ordinary subfolder for a crossing.
    EXPECT_EQ(folder->inspect_entry("dir").value().mount_id, folder->inspect().value().mount_id);
}

TEST_F(SafeFiles, NewFileIsWrittenWholeAndNeverOverAnything) {
    ASSERT_TRUE(write_new_file(root() / "new", "hello"));
    EXPECT_EQ(test::read_file(root() / "new"), "hello");

    auto existing = write_new_file(root() / "file", "overwritten");
    ASSERT_FALSE(existing);
    // The create stage means that the attempt ended before any content was written, which the
    // unchanged "abc" confirms.
    EXPECT_EQ(existing.error().stage, WriteFailure::Stage::create);
    EXPECT_EQ(existing.error().code, std::errc::file_exists);
    EXPECT_EQ(test::read_file(root() / "file"), "abc");

    // A dangling link must not lead the write to its target.
    auto through_link = write_new_file(root() / "dangling", "x");
    ASSERT_FALSE(through_link);
    EXPECT_EQ(through_link.error().code, std::errc::file_exists);
    EXPECT_FALSE(fs::exists(root() / "nowhere"));
}

TEST_F(SafeFiles, CheckedNewFileConfirmsWhatWasWritten) {
    ASSERT_TRUE(write_new_file_checked(root() / "checked", std::string(5000, 'q')));
    EXPECT_EQ(test::read_file(root() / "checked"), std::string(5000, 'q'));
    // The checked variant must refuse an existing name in the same way, before it has anything to
    // confirm.
    auto existing = write_new_file_checked(root() / "file", "x");
    ASSERT_FALSE(existing);
    EXPECT_EQ(existing.error().stage, WriteFailure::Stage::create);
}

TEST_F(SafeFiles, PrefixReadsAtMostTheLimitAndNamesTheFailingStage) {
    // The limit is an upper bound, not a demanded length: with "abc" on disk, 2 gives "ab", 4
    // gives all three characters without an error, and 0 gives an empty text.
    EXPECT_EQ(read_file_prefix(root() / "file", 2), "ab");
    EXPECT_EQ(read_file_prefix(root() / "file", 4), "abc");
    EXPECT_EQ(read_file_prefix(root() / "file", 0), "");
    EXPECT_EQ(read_file_prefix(root() / "fifo", 4), "");  // does not block
    struct Case {
        const char* entry;
        ReadFailure::Stage stage;
        std::errc error;
    };
    // The stage separates entries that cannot be opened from those that cannot be read. A link is
    // refused at the open, while a folder opens normally and fails only when its bytes are asked
    // for.
    const Case cases[] = {
        {"missing", ReadFailure::Stage::open, std::errc::no_such_file_or_directory},
        {"link-to-file", ReadFailure::Stage::open, std::errc::too_many_symbolic_link_levels},
        {"dir", ReadFailure::Stage::read, std::errc::is_a_directory},
    };
    for (const Case& c : cases) {
        const auto read = read_file_prefix(root() / c.entry, 4);
        ASSERT_FALSE(read) << c.entry;
        EXPECT_EQ(read.error().stage, c.stage) << c.entry;
        EXPECT_EQ(read.error().code, std::make_error_code(c.error)) << c.entry;
    }
}

TEST_F(SafeFiles, ReplaceSwapsTheWholeContentAndLeavesNoTemporary) {
    ASSERT_TRUE(replace_file_contents(root() / "dir/settings.json", "first"));
    ASSERT_TRUE(replace_file_contents(root() / "dir/settings.json", "second, longer content"));
    EXPECT_EQ(test::read_file(root() / "dir/settings.json"), "second, longer content");
    // A leftover temporary from either of the two replacements would show up here as a second
    // name.
    EXPECT_EQ(names_in(root() / "dir"), std::vector<std::string>{"settings.json"});
}

TEST_F(SafeFiles, ReplaceOfALinkReplacesTheLinkNotItsTarget) {
    // The entry itself is swapped: the link turns into a regular file holding "new", and the file
    // it pointed to keeps "abc".
    ASSERT_TRUE(replace_file_contents(root() / "link-to-file", "new"));
    EXPECT_EQ(test::read_file(root() / "file"), "abc");
    EXPECT_EQ(inspect_entry(root() / "link-to-file")->kind, EntryKind::regular);
    EXPECT_EQ(test::read_file(root() / "link-to-file"), "new");
}

TEST_F(SafeFiles, FailedReplaceKeepsTheOldEntryAndRemovesTheTemporary) {
    // A folder with something in it cannot be replaced by a file, which makes the replacement fail
    // on any file system and without special permissions.
    fs::create_directories(root() / "dir/taken/inside");
    auto replaced = replace_file_contents(root() / "dir/taken", "x");
    ASSERT_FALSE(replaced);
    EXPECT_TRUE(fs::is_directory(root() / "dir/taken/inside"));
    // The replaced name and its temporary share this folder, so a single remaining name proves the
    // clean-up.
    EXPECT_EQ(names_in(root() / "dir"), std::vector<std::string>{"taken"});
}

TEST_F(SafeFiles, ReadingTakesOnlySmallRegularFilesThatAreNoLinks) {
    // The limit is inclusive: 16 bytes pass with a limit of 16, and 17 are refused outright rather
    // than cut short, unlike the prefix read.
    test::write_file(root() / "limit", std::string(16, 'a'));
    test::write_file(root() / "over", std::string(17, 'a'));
    EXPECT_EQ(read_regular_file(root() / "limit", 16).value(), std::string(16, 'a'));
    EXPECT_EQ(read_regular_file(root() / "over", 16).error(), make_error_code(FileFault::too_large));
    EXPECT_EQ(read_regular_file(root() / "link-to-file", 16).error(), std::errc::too_many_symbolic_link_levels);
    // The FIFO and the folder are turned down by type with the module's own error, while the link
    // above already fails with the system's error.
    EXPECT_EQ(read_regular_file(root() / "fifo", 16).error(), make_error_code(FileFault::not_regular_file));
    EXPECT_EQ(read_regular_file(root() / "dir", 16).error(), make_error_code(FileFault::not_regular_file));
    EXPECT_EQ(make_error_code(FileFault::too_large).message(), "file is larger than allowed");
}

TEST_F(SafeFiles, RemovingAFolderTakesOnlyAnEmptyOne) {
    fs::create_directories(root() / "empty");
    test::write_file(root() / "dir/kept", "k");
    EXPECT_TRUE(remove_empty_directory(root() / "empty"));
    EXPECT_FALSE(fs::exists(root() / "empty"));
    EXPECT_EQ(remove_empty_directory(root() / "dir").error(), std::errc::directory_not_empty);
    // The link leads to a folder, but removal looks at the link itself and refuses it, so neither
    // the link's target nor its content is touched.
    EXPECT_EQ(remove_empty_directory(root() / "link-to-dir").error(), std::errc::not_a_directory);
    EXPECT_TRUE(fs::exists(root() / "dir/kept"));
}

}  // namespace
}  // namespace kevrano::platform
