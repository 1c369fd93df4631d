#include "platform/file_replace.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/faulty_file_ops.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::platform {
namespace {

namespace fs = std::filesystem;
using test::FaultyFileOps;
using test::read_file;
using test::write_file;

// A live file in one folder and its backup in another, as the database switch has them.
struct SwitchFiles {
    test::TempDir dir;
    fs::path live = dir.path() / "database" / "live.db";
    fs::path candidate = dir.path() / "database" / ".candidate.db";
    fs::path backup = dir.path() / "backup" / "previous.db";

    SwitchFiles() {
        fs::create_directories(live.parent_path());
        fs::create_directories(backup.parent_path());
        write_file(live, "old");
        write_file(candidate, "new");
    }
};

TEST(ReplaceFileKeepingBackup, NewContentTakesTheNameAndTheOldOneKeepsTheBackupName) {
    for (const bool links : {true, false}) {
        SCOPED_TRACE(links ? "with hard links" : "without hard links");
        SwitchFiles files;
        FaultyFileOps ops;
        if (!links) ops.refuse_hard_links();
        ASSERT_TRUE(replace_file_keeping_backup(ops, files.live, files.candidate, files.backup));
        EXPECT_EQ(read_file(files.live), "new");
        EXPECT_EQ(read_file(files.backup), "old");
        EXPECT_FALSE(fs::exists(files.candidate));
    }
}

TEST(ReplaceFileKeepingBackup, AnExistingBackupIsReplaced) {
    SwitchFiles files;
    write_file(files.backup, "stale");
    ASSERT_TRUE(replace_file_keeping_backup(system_file_ops(), files.live, files.candidate, files.backup));
    EXPECT_EQ(read_file(files.live), "new");
    EXPECT_EQ(read_file(files.backup), "old");
}

TEST(ReplaceFileKeepingBackup, AMissingFileFailsAsNotFoundAndChangesNothing) {
    for (const bool live_missing : {true, false}) {
        SwitchFiles files;
        const fs::path gone = live_missing ? files.live : files.candidate;
        fs::remove(gone);
        FaultyFileOps ops;
        auto result = replace_file_keeping_backup(ops, files.live, files.candidate, files.backup);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, std::errc::no_such_file_or_directory);
        EXPECT_EQ(result.error().message, (live_missing ? "the file to replace " : "the replacement ") + gone.string() +
                                              " does not exist: No such file or directory");
        EXPECT_EQ(ops.steps_taken(), 0u);
        EXPECT_FALSE(fs::exists(files.backup));
        EXPECT_EQ(read_file(live_missing ? files.candidate : files.live), live_missing ? "new" : "old");
    }
}

// After a half-done switch the backup can be a second link to the live file; putting it
// back must still leave its name free, as a replacement always does.
TEST(ReplaceFileKeepingBackup, AReplacementThatIsALinkToTheReplacedFileLosesItsName) {
    SwitchFiles files;
    fs::create_hard_link(files.live, files.backup);
    const fs::path kept = files.dir.path() / "backup" / "kept.db";
    ASSERT_TRUE(replace_file_keeping_backup(system_file_ops(), files.live, files.backup, kept));
    EXPECT_EQ(read_file(files.live), "old");
    EXPECT_EQ(read_file(kept), "old");
    EXPECT_FALSE(fs::exists(files.backup));
}

// The previous file must be reachable under its backup name on disk before it loses the
// live name, or a power failure right after the rename could lose it.
TEST(ReplaceFileKeepingBackup, FlushesTheBackupFolderBeforeTheRenameOverTheLiveName) {
    SwitchFiles files;
    FaultyFileOps ops;
    ASSERT_TRUE(replace_file_keeping_backup(ops, files.live, files.candidate, files.backup));
    const auto& log = ops.log();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], "link " + files.live.string());
    EXPECT_EQ(log[1], "sync_directory " + files.backup.parent_path().string());
    EXPECT_EQ(log[2], "rename " + files.candidate.string());
}

// Whatever step fails, once or from then on (a crash), both contents survive under some
// name, and the live name is never empty: without hard links the previous file is copied
// to its backup name, never moved away from the live one.
TEST(ReplaceFileKeepingBackup, NoFailingStepLosesEitherContent) {
    for (const bool links : {true, false}) {
        for (const auto mode : {FaultyFileOps::Mode::FailOne, FaultyFileOps::Mode::FailFromOn}) {
            for (std::size_t step = 1;; ++step) {
                SCOPED_TRACE(testing::Message() << (links ? "links" : "no links") << " mode " << static_cast<int>(mode)
                                                << " step " << step);
                SwitchFiles files;
                FaultyFileOps ops;
                if (!links) ops.refuse_hard_links();
                ops.fail_step(step, mode);
                const bool ok = replace_file_keeping_backup(ops, files.live, files.candidate, files.backup).has_value();
                const std::string live = read_file(files.live);
                const std::string backup = read_file(files.backup);
                const std::string candidate = read_file(files.candidate);
                EXPECT_TRUE(live == "old" || backup == "old");
                EXPECT_TRUE(live == "new" || candidate == "new");
                EXPECT_TRUE(live == "old" || live == "new") << live;
                if (ok) {
                    EXPECT_EQ(live, "new");
                    EXPECT_EQ(backup, "old");
                }
                if (step > ops.steps_taken()) {
                    EXPECT_TRUE(ok);
                    break;
                }
                EXPECT_FALSE(ok);
            }
        }
    }
}

TEST(MoveFileWriteThrough, ReplacesTheTargetAndFailsOnAMissingSource) {
    test::TempDir dir;
    const fs::path from = dir.path() / "a";
    const fs::path to = dir.path() / "b";
    write_file(from, "moved");
    write_file(to, "replaced");
    ASSERT_TRUE(move_file_write_through(system_file_ops(), from, to));
    EXPECT_EQ(read_file(to), "moved");
    EXPECT_FALSE(fs::exists(from));

    auto again = move_file_write_through(system_file_ops(), from, to);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message,
              "could not move " + from.string() + " to " + to.string() + ": No such file or directory");
    EXPECT_EQ(read_file(to), "moved");
}

TEST(FileHelpers, RemoveIfPresentAcceptsAMissingFileAndSyncRefusesOne) {
    test::TempDir dir;
    const fs::path file = dir.path() / "f";
    EXPECT_TRUE(remove_file_if_present(system_file_ops(), file));
    auto synced = sync_file_to_disk(system_file_ops(), file);
    ASSERT_FALSE(synced);
    EXPECT_EQ(synced.error().message, "could not flush " + file.string() + ": No such file or directory");

    write_file(file, "x");
    EXPECT_TRUE(sync_file_to_disk(system_file_ops(), file));
    EXPECT_TRUE(remove_file_if_present(system_file_ops(), file));
    EXPECT_FALSE(fs::exists(file));
}

// The only file a copy may remove is the one it has just created: a name already taken (a file or
// a link) is refused untouched, and names beside it are never read as its own.
TEST(CopyToNewFile, RemovesOnlyThePartialFileItCreated) {
    test::TempDir dir;
    const fs::path copy = dir.path() / ".candidate.db";
    const fs::path source = dir.path() / "live.db";
    write_file(source, "pages");
    const std::vector<fs::path> teachers = {dir.path() / ".candidate.db.bak", dir.path() / ".candidate.db-mine",
                                            dir.path() / ".Candidate.db", dir.path() / "mine.db"};
    for (const auto& file : teachers) write_file(file, "teacher");
    const auto still_there = [&] {
        for (const auto& file : teachers) EXPECT_EQ(read_file(file), "teacher") << file;
    };

    const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    EXPECT_FALSE(copy_to_new_file(system_file_ops(), folder, copy));  // reading a folder fails midway
    ::close(folder);
    EXPECT_FALSE(fs::exists(fs::symlink_status(copy)));
    still_there();

    const int from = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(from, 0);
    fs::create_symlink(teachers[3], copy);
    EXPECT_FALSE(copy_to_new_file(system_file_ops(), from, copy));
    EXPECT_TRUE(fs::is_symlink(copy));
    fs::remove(copy);
    write_file(copy, "teacher's own");
    EXPECT_FALSE(copy_to_new_file(system_file_ops(), from, copy));
    EXPECT_EQ(read_file(copy), "teacher's own");
    fs::remove(copy);
    EXPECT_TRUE(copy_to_new_file(system_file_ops(), from, copy));
    ::close(from);
    EXPECT_EQ(read_file(copy), "pages");
    still_there();
}

}  // namespace
}  // namespace kevrano::platform
