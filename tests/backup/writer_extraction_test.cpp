// The writer and its source walk, then extraction into a staging folder, with the file steps
// failed or hooked through the FileOps seam.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "backup/archive/extraction.hpp"
#include "backup/archive/open.hpp"
#include "backup/archive/staging.hpp"
#include "backup/archive/writer.hpp"
#include "base/ids.hpp"
#include "support/faulty_file_ops.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_bytes.hpp"

namespace kevrano::backup {
namespace {

namespace fs = std::filesystem;

// The system's steps, with a hook run before one kind of step.
class HookedFileOps final : public test::ForwardingFileOps {
public:
    // The hooks default to empty functions, so a test sets just the one it needs and the other
    // step runs unchanged.
    std::function<void()> before_sync_descriptor = [] {};
    std::function<void(const fs::path&)> before_create = [](const fs::path&) {};

    // The hook runs before the real creation, so a change it makes to the tree is already on disk
    // when the system call looks at the path.
    std::expected<platform::Descriptor, std::error_code> create_new_file(const fs::path& p) override {
        before_create(p);
        return real().create_new_file(p);
    }
    // At this point the file has been created but its flush has not happened, which lets a test
    // change the folder between the early checks and the final steps.
    std::error_code sync_descriptor(int fd) override {
        before_sync_descriptor();
        return real().sync_descriptor(fd);
    }
};

// Lists files and folders at every depth as sorted relative paths. Sorting is needed because
// directory iteration has no fixed order. The iterator does not descend into linked directories,
// so a link shows up as one name. A missing folder throws, so an empty result also shows that the
// folder itself still exists.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder)) names.push_back(fs::relative(e.path(), folder).string());
    std::ranges::sort(names);
    return names;
}

// Folds a result into one string, so a single comparison checks both that a call failed and which
// message it gave. On a mismatch the test output then shows the real error.
template <class T>
std::string text(const ArchiveResult<T>& r) {
    return r ? "ok" : format_backup_archive_error(r.error());
}

// Builds a fresh source tree for each test. The file contents double as labels: "skipped" marks
// what must stay out of the archive, "kept" marks look-alike names that must go in. A change to
// this tree also changes the expected lists, indexes and byte totals in the tests below.
class BackupWriter : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root() / "resources" / "images" / "ab");
        // The upper-case folder name shows that the staging folder is skipped whatever its case,
        // while .staging-notes.txt, which merely starts the same way, is kept.
        fs::create_directories(root() / "resources" / ".STAGING" / "x");
        fs::create_directories(root() / "templates" / "sub");
        fs::create_directories(root() / "out");
        test::write_file(root() / "snapshot.sqlite3", std::string(70000, 's'));
        test::write_file(root() / "resources" / "images" / "ab" / "c.png", "image");
        test::write_file(root() / "resources" / "a.png", "a");
        test::write_file(root() / "resources" / ".staging-notes.txt", "kept");
        test::write_file(root() / "resources" / ".STAGING" / "x" / "work", "skipped");
        test::write_file(root() / "templates" / "t.docx", "docx");
        test::write_file(root() / "templates" / ".kx-import-123.partial", "skipped");
        test::write_file(root() / "templates" / ".KX-DELETE-abc.TOMBSTONE", "skipped");
        // The same naming pattern one folder down is kept: import leftovers are skipped directly
        // under templates, not in its subfolders.
        test::write_file(root() / "templates" / "sub" / ".kx-import-1.partial", "kept");
        // What a killed import, configuration or picture download leaves.
        test::write_file(root() / "templates" / ".t.docx.01900000-0000-7000-8000-000000000000.importing", "skipped");
        test::write_file(root() / "templates" / ".t.docx.01900000-0000-7000-8000-000000000000.configuring", "skipped");
        test::write_file(
            root() / "resources" / "images" / "ab" / ".cloud-resource-01900000-0000-7000-8000-000000000000.tmp",
            "skipped");
    }
    fs::path root() const { return dir_.path(); }
    // The fields are filled by position, so their order here must follow the struct. The spaces
    // around the version and the capitals in the UUID are deliberate: the manifest test expects
    // the version trimmed and the UUID with its case unchanged.
    BackupWriteRequest request(const fs::path& output) const {
        return {output,
                root() / "snapshot.sqlite3",
                " 2.0.1 ",
                "0190A1B2-C3D4-7E5F-8A9B-0C1D2E3F4A5B",
                21,
                root() / "resources",
                root() / "templates",
                {}};
    }
    test::TempDir dir_;
};

// Entry order is part of what is checked: the database first, then resources and templates each
// sorted by path, and the manifest last.
TEST_F(BackupWriter, LayoutManifestAndSkips) {
    // The upper-case extension shows that the .rmz check ignores case.
    const fs::path output = root() / "out" / "weekly.RMZ";
    auto written = write_backup_archive(request(output), kBackupLimits, platform::system_file_ops());
    ASSERT_TRUE(written) << text(written);
    // The archive must be alone in the folder, so the temporary file it was built in is gone.
    EXPECT_EQ(names_in(root() / "out"), std::vector<std::string>{"weekly.RMZ"});
    auto opened = open_backup_archive_file(output, kBackupLimits);
    ASSERT_TRUE(opened) << text(opened);
    std::vector<std::string> names;
    for (const auto& e : opened->reader.entries()) {
        names.push_back(e.name);
        // Method 8 is deflate. The date 0x21 is day 1 plus month 1 shifted left by 5, with year
        // offset 0, so 1 January 1980, and time 0 is midnight. With fixed stamps the source files'
        // own times do not reach the archive.
        EXPECT_EQ(e.method, 8);
        EXPECT_EQ(e.dos_date, 0x21);
        EXPECT_EQ(e.dos_time, 0);
        // Octal 0100600 is the regular-file type bit plus read and write for the owner alone,
        // whatever mode the source had.
        EXPECT_EQ(e.unix_mode(), 0100600u);
        // Bit 0x0800 marks UTF-8 names and may be set or clear. Any other flag, such as encryption
        // or a trailing data descriptor, fails the test.
        EXPECT_EQ(e.flags & ~0x0800, 0);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"database/kevrano.sqlite3", "resources/.staging-notes.txt",
                                               "resources/a.png", "resources/images/ab/c.png",
                                               "templates/sub/.kx-import-1.partial", "templates/t.docx",
                                               "manifest.json"}));
    const BackupManifest& m = written->inspection.manifest;
    EXPECT_EQ(m.application_version, "2.0.1");
    EXPECT_EQ(m.database_uuid, "0190A1B2-C3D4-7E5F-8A9B-0C1D2E3F4A5B");
    // The manifest lists files in archive order without itself, so index 0 is the database and
    // index 5 is templates/t.docx, the sixth entry.
    EXPECT_EQ(m.files[0].sha256_hex, base::sha256_hex(std::string(70000, 's')));
    EXPECT_EQ(m.files[0].role, BackupFileRole::database);
    EXPECT_EQ(m.files[5].role, BackupFileRole::template_file);
    // The terms follow archive order: database 70000, "kept" 4, "a" 1, "image" 5, "kept" 4, "docx"
    // 4, together 70018. The manifest's own bytes are not counted.
    EXPECT_EQ(written->inspection.payload_byte_size, 70000u + 4 + 1 + 5 + 4 + 4);
}

// Both folders are optional, and the database alone makes a valid archive. The count of 1 again
// leaves out the manifest.
TEST_F(BackupWriter, MinimalArchiveAndRefusals) {
    BackupWriteRequest bare = request(root() / "out" / "bare.rmz");
    bare.resources_directory.reset();
    bare.templates_directory.reset();
    auto written = write_backup_archive(bare, kBackupLimits, platform::system_file_ops());
    ASSERT_TRUE(written) << text(written);
    EXPECT_EQ(written->inspection.payload_file_count, 1u);

    fs::create_directory(root() / "out" / "taken.rmz");
    // This link stays in place for the whole table, so a case that reports something else shows
    // that its check comes before the link is reached.
    fs::create_symlink(root() / "resources" / "a.png", root() / "resources" / "images" / "link.png");
    const std::string r = root().string();
    // Each case changes one field of an otherwise good request and names the exact message
    // expected. The taken.rmz case reports the link, which shows that the sources are examined
    // before the destination is found to exist.
    const struct {
        std::function<void(BackupWriteRequest&)> change;
        std::string error;
    } cases[] = {
        {[](BackupWriteRequest& q) { q.output_path = "x.rmz"; }, "invalid backup input: backup output path must be absolute: x.rmz"},
        {[&](BackupWriteRequest& q) { q.output_path = root() / "out" / "x.zip"; },
         "invalid backup input: backup filename must use the .rmz extension: " + r + "/out/x.zip"},
        {[](BackupWriteRequest& q) { q.application_version = "  "; }, "invalid backup input: application version cannot be empty"},
        {[](BackupWriteRequest& q) { q.database_uuid = "nope"; }, "invalid backup input: database UUID is invalid"},
        {[&](BackupWriteRequest& q) { q.output_path = root() / "out" / "taken.rmz"; },
         "invalid backup input: backup sources cannot contain symbolic links: " + r + "/resources/images/link.png"},
        {[&](BackupWriteRequest& q) { q.resources_directory = "resources"; },
         "invalid backup input: resources path must be absolute: resources"},
    };
    for (const auto& c : cases) {
        // A new request per case keeps one case's change from leaking into the next.
        BackupWriteRequest q = request(root() / "out" / "new.rmz");
        c.change(q);
        EXPECT_EQ(text(write_backup_archive(q, kBackupLimits, platform::system_file_ops())), c.error);
    }
    // With the link gone the sources pass, and the same destination now fails for its own reason.
    // A folder under that name counts as existing just as a file would.
    fs::remove(root() / "resources" / "images" / "link.png");
    BackupWriteRequest onto_folder = request(root() / "out" / "taken.rmz");
    EXPECT_EQ(text(write_backup_archive(onto_folder, kBackupLimits, platform::system_file_ops())),
              "invalid backup input: backup destination already exists; choose a new filename: " + r + "/out/taken.rmz");
    // After all the refusals the folder holds just the earlier archive and the planted folder, so
    // no refused call left a partial file.
    EXPECT_EQ(names_in(root() / "out"), (std::vector<std::string>{"bare.rmz", "taken.rmz"}));
}

TEST_F(BackupWriter, ReservedSourceNameAndFifo) {
    // Windows reserves the name aux even with an extension. The file is legal on this system but
    // is refused, because the archive could not be unpacked there.
    test::write_file(root() / "resources" / "aux.png", "x");
    EXPECT_EQ(text(write_backup_archive(request(root() / "out" / "n.rmz"), kBackupLimits, platform::system_file_ops())),
              "backup archive rejected: archive entry uses a reserved Windows device name: \"resources/aux.png\"");
    // The reserved name must go before the next call, or its error could hide the one for the
    // pipe.
    fs::remove(root() / "resources" / "aux.png");
    // A plain blocking open of a FIFO for reading waits until some process opens it for writing.
    // None does here, so the test would hang if the writer opened its sources that way.
    ASSERT_EQ(::mkfifo((root() / "templates" / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(text(write_backup_archive(request(root() / "out" / "n.rmz"), kBackupLimits, platform::system_file_ops())),
              "invalid backup input: opened backup source is not a regular file: " + root().string() + "/templates/pipe");
    EXPECT_EQ(names_in(root() / "out"), std::vector<std::string>{});
}

// Only the timestamps change during the run, never the bytes, so the writer has to notice the
// change from the file's metadata. A digest of the content would come out the same.
TEST_F(BackupWriter, SourceChangedWhileRead) {
    const fs::path big = root() / "resources" / "images" / "ab" / "c.png";
    // At 8 MiB of varied bytes, reading and compressing take long enough for the other thread to
    // touch the file in between.
    std::string noise(8 << 20, '\0');
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    test::write_file(big, noise);
    std::atomic<bool> stop = false;
    std::thread toucher([&] {
        // The time goes up by one second per round, so each call really changes the modification
        // time. Setting the same value again could go unnoticed.
        for (long t = 1; !stop; ++t) {
            const struct utimbuf times{t, t};
            ::utime(big.c_str(), &times);
        }
    });
    auto written = write_backup_archive(request(root() / "out" / "n.rmz"), kBackupLimits, platform::system_file_ops());
    // The flag must be set before the join, or the loop would never end. The join comes before the
    // checks so the thread is done with the file and with the local variables it refers to.
    stop = true;
    toucher.join();
    EXPECT_EQ(text(written), "backup integrity check failed for resources/images/ab/c.png: source file changed while "
                             "the backup was being created");
    EXPECT_EQ(names_in(root() / "out"), std::vector<std::string>{});
}

// The name is free when the writer starts and taken by the time it wants to move the archive
// there. The move must refuse to replace the file, and the temporary file must still be removed.
TEST_F(BackupWriter, DestinationAppearingMeanwhileIsLeftAlone) {
    HookedFileOps ops;
    const fs::path output = root() / "out" / "n.rmz";
    ops.before_sync_descriptor = [&] { test::write_file(output, "someone else"); };
    EXPECT_EQ(text(write_backup_archive(request(output), kBackupLimits, ops)),
              "invalid backup input: backup destination appeared while the archive was being created: " + output.string());
    EXPECT_EQ(test::read_file(output), "someone else");
    EXPECT_EQ(names_in(root() / "out"), std::vector<std::string>{"n.rmz"});
}

TEST_F(BackupWriter, EveryFailedStepLeavesNothingButASoundArchive) {
    // Steps: create the temporary file, flush it, move it, flush the folder.
    const fs::path output = root() / "out" / "n.rmz";
    // There are four steps, so round 5 fails nothing and is the one round that must succeed.
    for (std::size_t step = 1; step <= 5; ++step) {
        test::FaultyFileOps ops;
        ops.fail_step(step, test::FaultyFileOps::Mode::FailOne);
        auto written = write_backup_archive(request(output), kBackupLimits, ops);
        EXPECT_EQ(written.has_value(), step == 5) << step;
        // Failing steps 1 to 3 must leave the folder empty. At step 4 the archive is already in
        // place, so the call reports an error yet the file must stay and be valid.
        if (step <= 3) {
            EXPECT_EQ(names_in(root() / "out"), std::vector<std::string>{}) << step;
        } else {
            EXPECT_TRUE(validate_backup_archive(output, kBackupLimits)) << step;
        }
        // Frees the name for the next round, which would otherwise be refused as an existing
        // destination. Removing a path that is not there is no error.
        fs::remove(output);
    }
}

// ---- extraction -----------------------------------------------------------------------------

class Extraction : public BackupWriter {
protected:
    // The base setup must run first, because the archive is made from its source tree. The staging
    // folder starts empty, as extraction requires, and "outside" is where the planted links point,
    // so any file appearing there means a link was followed.
    void SetUp() override {
        BackupWriter::SetUp();
        archive_ = root() / "out" / "x.rmz";
        auto written = write_backup_archive(request(archive_), kBackupLimits, platform::system_file_ops());
        ASSERT_TRUE(written) << text(written);
        fs::create_directory(staging());
        fs::create_directory(root() / "outside");
    }
    fs::path staging() const { return root() / "staging"; }
    fs::path archive_;
};

TEST_F(Extraction, WritesManifestAndDeclaredFiles) {
    auto extracted = backup_extraction_job(archive_, staging());
    ASSERT_TRUE(extracted) << text(extracted);
    EXPECT_EQ(extracted->database_path, staging() / "database" / "kevrano.sqlite3");
    EXPECT_EQ(test::read_file(extracted->database_path), std::string(70000, 's'));
    // The list is exact and includes the folders, so an undeclared file, a missing one or a
    // leftover temporary name would all fail it.
    EXPECT_EQ(names_in(staging()),
              (std::vector<std::string>{"database", "database/kevrano.sqlite3", "manifest.json", "resources",
                                        "resources/.staging-notes.txt", "resources/a.png", "resources/images",
                                        "resources/images/ab", "resources/images/ab/c.png", "templates",
                                        "templates/sub", "templates/sub/.kx-import-1.partial", "templates/t.docx"}));
}

// Three refusals that come before anything is written. The first must also leave the existing file
// alone: cleaning up after a failure applies to what extraction wrote, not to what was there
// before.
TEST_F(Extraction, DirtyOrRelativeStagingIsRefusedUntouched) {
    test::write_file(staging() / "keep", "");
    EXPECT_EQ(text(backup_extraction_job(archive_, staging())),
              "invalid backup input: restore staging directory must be empty: " + staging().string());
    EXPECT_EQ(test::read_file(staging() / "keep"), "");
    EXPECT_EQ(text(backup_extraction_job(archive_, "staging")),
              "invalid backup input: restore staging directory path must be absolute: staging");
    // The link leads to a real and empty folder, so it is refused for being a link and not for
    // what it leads to.
    fs::create_symlink(root() / "outside", root() / "linked");
    EXPECT_EQ(text(backup_extraction_job(archive_, root() / "linked")),
              "invalid backup input: restore staging path must be an existing real directory, not a link: " +
                  (root() / "linked").string());
}

TEST_F(Extraction, LinkPlantedMidRunIsNotFollowed) {
    HookedFileOps ops;
    int created = 0;
    ops.before_create = [&](const fs::path&) {
        // The link is planted at the third file creation, before extraction has made the templates
        // folder; otherwise creating the link would throw. Extraction then finds the name taken
        // and must check what it is instead of writing through it.
        if (++created == 3) fs::create_directory_symlink(root() / "outside", staging() / "templates");
    };
    auto extracted = backup_extraction_job(archive_, staging(), ops);
    EXPECT_EQ(text(extracted), "backup archive rejected: restore parent is not a real directory: " +
                                   (staging() / "templates").string());
    // Cleaning removes the planted link itself as well as the files already written, and the
    // link's target stays empty.
    EXPECT_EQ(names_in(staging()), std::vector<std::string>{});
    EXPECT_EQ(names_in(root() / "outside"), std::vector<std::string>{});
}

TEST_F(Extraction, FailedCleaningIsReported) {
    HookedFileOps ops;
    int synced = 0;
    ops.before_sync_descriptor = [&] {
        // At the second flush the whole staging folder is moved away and a link takes its place.
        // Extraction must notice this, and cleaning must then refuse too, since deleting through
        // the link would empty someone else's folder.
        if (++synced == 2) {
            fs::rename(staging(), root() / "moved");
            fs::create_directory_symlink(root() / "outside", staging());
        }
    };
    auto extracted = backup_extraction_job(archive_, staging(), ops);
    const std::string s = staging().string();
    // The original cause comes first and the cleaning failure after it, both in one message, so
    // the caller learns that the folder is not clean.
    EXPECT_EQ(text(extracted),
              "backup archive rejected: backup archive rejected: restore staging root changed into a link or "
              "non-directory: " + s + "; restore staging cleanup also failed and the directory must be treated as "
              "dirty: backup archive rejected: refusing to clean a staging path that became a link or non-directory: " + s);
    EXPECT_EQ(names_in(root() / "outside"), std::vector<std::string>{});
}

TEST_F(Extraction, EachFailedStepEmptiesTheStaging) {
    // All rounds share one staging folder, so each depends on the round before having emptied it.
    // The check after each call confirms that.
    for (std::size_t step : {1u, 2u, 6u}) {
        test::FaultyFileOps ops;
        ops.fail_step(step, test::FaultyFileOps::Mode::FailOne);
        EXPECT_FALSE(backup_extraction_job(archive_, staging(), ops)) << step;
        EXPECT_EQ(names_in(staging()), std::vector<std::string>{}) << step;
    }
}

// Cleaning is called directly here, with one link at the top level and one two folders down. The
// stage folder itself must survive, since listing a missing folder would throw.
TEST(StagingCleaning, RemovesALinkButNotItsTarget) {
    test::TempDir dir;
    fs::create_directories(dir.path() / "stage" / "a" / "b");
    fs::create_directories(dir.path() / "outside");
    test::write_file(dir.path() / "outside" / "precious", "p");
    fs::create_directory_symlink(dir.path() / "outside", dir.path() / "stage" / "a" / "link");
    fs::create_directory_symlink(dir.path() / "outside", dir.path() / "stage" / "top");
    ASSERT_TRUE(clean_restore_staging_directory(dir.path() / "stage"));
    EXPECT_EQ(names_in(dir.path() / "stage"), std::vector<std::string>{});
    EXPECT_EQ(test::read_file(dir.path() / "outside" / "precious"), "p");
}

}  // namespace
}  // namespace kevrano::backup
