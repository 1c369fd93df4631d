/*
 * Checks that the data root digest, the tree copy and the single-file hash agree on what belongs
 * to a data root and what must stop a walk. Each fixture test builds a small tree under a
 * temporary folder, runs hash_data_root_tree or copy_data_tree over it and compares digests,
 * counters or faults. The digest format is rebuilt by hand from its parts, so a change of record
 * layout, order or separator shows up as a different hash. Both walks leave working files out and
 * refuse links and pipes.
 */
#include "data_move/tree.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "move_fixture.hpp"

namespace kevrano::data_move {
namespace {

namespace fs = std::filesystem;

platform::FileOps& ops() { return platform::system_file_ops(); }

// On failure this records a test failure and yields an empty string, so two failed digests compare
// equal but the test still fails. The error text is read only when there is an error.
std::string digest_of(const fs::path& root) {
    auto digest = hash_data_root_tree(root);
    EXPECT_TRUE(digest) << digest.error().message;
    return digest ? digest->digest_hex : "";
}

// Least significant byte first, independent of the host's byte order: 12 becomes 0c followed by
// seven zero bytes.
std::string le64(std::uint64_t value) {
    std::string bytes(8, '\0');
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
    return bytes;
}

class DataTree : public ::testing::Test {
protected:
    void SetUp() override { test::lay_out_data_root(root_); }

    test::TempDir temp_;
    // Built from temp_, so it must stay declared after it: members are initialized in declaration
    // order.
    fs::path root_ = temp_.path() / "root";
};

TEST_F(DataTree, TheDigestStreamIsTheDocumentedFormat) {
    // The explicit length keeps the trailing NUL: 20 visible characters plus one. Without it the
    // string would end at the NUL.
    const std::string prefix("kevrano-data-root-v1\0", 21);
    auto empty = hash_data_root_tree(root_);
    ASSERT_TRUE(empty);
    // The component folders already exist here, yet the stream is the bare prefix: they add no
    // record of their own.
    EXPECT_EQ(empty->digest_hex, base::sha256_hex(prefix));
    EXPECT_EQ(empty->file_count, 0u);

    test::write_file(root_ / "database" / "kevrano.sqlite3", "db");
    fs::create_directories(root_ / "resources" / "ab");
    test::write_file(root_ / "resources" / "ab" / "b", "");
    test::write_file(root_ / "resources" / "B", "up");
    // A file record is the tag F and a NUL, the path length, the path, the content length and the
    // raw 32-byte SHA-256 of the content, not its hex form.
    const auto file = [](std::string_view path, std::string_view content) {
        const auto sha = base::sha256_of_bytes(content);
        return std::string("F\0", 2) + le64(path.size()) + std::string(path) + le64(content.size()) +
               std::string(reinterpret_cast<const char*>(sha.data()), sha.size());
    };
    const std::string folder = std::string("D\0", 2) + le64(12) + "resources\\ab";
    // Records follow byte order, so B (0x42) comes before ab (0x61), and a folder's record comes
    // before those of its contents. Paths start at the component and use backslashes, even on this
    // platform.
    const std::string stream = prefix + file("database\\kevrano.sqlite3", "db") + file("resources\\B", "up") + folder +
                               file("resources\\ab\\b", "");
    auto digest = hash_data_root_tree(root_);
    ASSERT_TRUE(digest);
    EXPECT_EQ(digest->digest_hex, base::sha256_hex(stream));
    EXPECT_EQ(digest->file_count, 3u);
    // Two bytes from db, two from up and none from the empty file.
    EXPECT_EQ(digest->byte_size, 4u);

    // Only the tree counts, not where it lies.
    fs::copy(root_, temp_.path() / "elsewhere", fs::copy_options::recursive);
    EXPECT_EQ(digest_of(temp_.path() / "elsewhere"), digest->digest_hex);
}

TEST_F(DataTree, WorkingFilesAreLeftOutAtAnyDepthAndEverythingElseCounts) {
    test::write_file(root_ / "export" / "a.docx", "paper");
    // The parent folders count towards the digest, so they have to exist before the base digest is
    // taken.
    fs::create_directories(root_ / "backup" / "deep");
    const std::string base_digest = digest_of(root_);
    const std::string u = "01900000-0000-7000-8000-000000000000";
    for (const std::string& left_out : std::vector<std::string>{
             ".staging", ".backup-snapshot-" + u + ".sqlite3", ".restore-state-" + u + ".tmp",
             ".周测." + u + ".partial.rmz", ".t.docx." + u + ".importing", ".t.docx." + u + ".configuring",
             ".kx-delete-" + u + ".tombstone", ".cloud-resource-" + u + ".tmp", ".卷.docx.kevrano-" + u + ".tmp",
             ".卷.xlsx." + u + ".tmp", ".settings.json.tmp-0123456789abcdef", ".kevrano-write-probe-" + u,
             ".data-move-state-01900000000070008000000000000000.tmp"}) {
        // Each name is tried as a file one level down and as a folder two levels down, where
        // everything inside must be skipped as well. The entries pile up, and one digest at the
        // end covers them all.
        test::write_file(root_ / "export" / left_out, "work");
        fs::create_directories(root_ / "backup" / "deep" / left_out / "inner");
        test::write_file(root_ / "backup" / "deep" / left_out / "inner" / "f", "work");
    }
    EXPECT_EQ(digest_of(root_), base_digest);

    // A teacher's names, however close to ours.
    for (const char* counted :
         {"x.partial.bak", ".Staging", "a.PARTIAL", "my.backup-snapshot-1", "empty-folder", "notes.tmp",
          "a.partial.rmz", ".tmp", "t.docx.importing", "期末.partial", ".partial", ".backup-snapshot-1", ".资料.tmp",
          ".t.docx.u.importing", ".settings.json.tmp-ab12", ".卷.xlsx.01900000-0000-4000-8000-000000000000.tmp"}) {
        // The files are empty, so it is the name alone that changes the digest. Several names miss
        // the pattern by one detail, such as a version 4 UUID where the skipped names carry
        // version 7, or four hex digits instead of sixteen.
        const fs::path path = root_ / "export" / counted;
        if (std::string_view(counted) == "empty-folder") {
            fs::create_directory(path);
        } else {
            test::write_file(path, "");
        }
        EXPECT_NE(digest_of(root_), base_digest) << counted;
        // Each entry is removed again, so the next one is compared with the base digest on its
        // own.
        fs::remove(path);
    }
    // An entry directly in the root, outside the component folders, does not count.
    test::write_file(root_ / "beside-the-components", "ignored");
    EXPECT_EQ(digest_of(root_), base_digest);
}

TEST_F(DataTree, LinksAndStrangeEntriesStopEveryWalk) {
    fs::create_directories(temp_.path() / "copy");
    // The two walks may report different faults for the same entry, as they do for the pipe, so
    // each has its own expectation.
    struct Case {
        const char* what;
        void (*make)(const fs::path&);
        DataMoveFault digest_fault;
        DataMoveFault copy_fault;
    };
    const Case cases[] = {
        {"file link", [](const fs::path& at) { fs::create_symlink("/etc/hostname", at); },
         DataMoveFault::symlink_rejected, DataMoveFault::symlink_rejected},
        {"folder link", [](const fs::path& at) { fs::create_directory_symlink("/tmp", at); },
         DataMoveFault::symlink_rejected, DataMoveFault::symlink_rejected},
        {"named pipe", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
         DataMoveFault::file_type_rejected, DataMoveFault::file_invalid},
    };
    for (const auto& [what, make, digest_fault, copy_fault] : cases) {
        const fs::path at = root_ / "resources" / "deep" / "entry";
        fs::create_directories(at.parent_path());
        make(at);
        EXPECT_EQ(hash_data_root_tree(root_).error().fault, digest_fault) << what;
        CopyCounters counters;
        // The previous case may have created this folder before it stopped at the entry; left
        // there, it could be reported as a collision instead of the fault under test.
        fs::remove_all(temp_.path() / "copy" / "deep");
        EXPECT_EQ(copy_data_tree(ops(), root_ / "resources", temp_.path() / "copy", std::nullopt, counters).error().fault,
                  copy_fault)
            << what;
        fs::remove_all(root_ / "resources" / "deep");
    }
    fs::create_symlink("/etc/hostname", root_ / "resources" / "l");
    EXPECT_EQ(hash_data_root_tree(root_).error().message, "数据目录包含符号链接或重解析路径。");
    CopyCounters counters;
    EXPECT_EQ(copy_data_tree(ops(), root_ / "resources", temp_.path() / "copy", std::nullopt, counters).error().message,
              "数据目录包含符号链接或重解析路径，已停止迁移。");

    fs::remove(root_ / "resources" / "l");
    // A missing component folder is an error for the digest, not an empty component.
    fs::remove(root_ / "export");
    EXPECT_EQ(hash_data_root_tree(root_).error(),
              (DataMoveError{DataMoveFault::directory_invalid, "无法检查待校验数据目录：文件或文件夹不存在，可能已被移动、重命名或删除。请确认它的位置后重新选择。"}));
}

TEST_F(DataTree, CopiesEveryFileVerifiedAndNeverOverwrites) {
    // The excluded name appears as a file at the top and as a folder further down, because the
    // exclusion applies at both depths and takes a folder's contents with it.
    fs::create_directories(root_ / "backup" / "sub" / "keep.rmz");
    test::write_file(root_ / "backup" / "keep.rmz" , "skipped at the top");
    test::write_file(root_ / "backup" / "sub" / "keep.rmz" / "inside", "skipped with its folder");
    test::write_file(root_ / "backup" / "sub" / "a.rmz", "archive");
    test::write_file(root_ / "backup" / "empty", "");
    test::write_file(root_ / "backup" / ".backup-snapshot-01900000-0000-7000-8000-000000000000.sqlite3",
                     "working file");
    fs::create_directory(root_ / "backup" / "hollow");
    const fs::path target = temp_.path() / "target";
    fs::create_directory(target);
    CopyCounters counters;
    ASSERT_TRUE(copy_data_tree(ops(), root_ / "backup", target, "keep.rmz", counters));
    // Only sub/a.rmz with 7 bytes and the empty file are copied; folders do not count as files.
    EXPECT_EQ(counters.file_count, 2u);
    EXPECT_EQ(counters.byte_size, 7u);
    EXPECT_EQ(test::read_file(target / "sub" / "a.rmz"), "archive");
    EXPECT_TRUE(fs::is_directory(target / "hollow"));
    EXPECT_FALSE(fs::exists(target / "keep.rmz"));
    EXPECT_FALSE(fs::exists(target / "sub" / "keep.rmz"));
    EXPECT_FALSE(fs::exists(target / ".backup-snapshot-01900000-0000-7000-8000-000000000000.sqlite3"));

    // With sub and hollow gone, the file named empty is the one entry that can collide. Its new
    // content would be lost if the copy overwrote it.
    fs::remove_all(target / "sub");
    test::write_file(target / "empty", "mine");
    fs::remove(target / "hollow");
    auto collided = copy_data_tree(ops(), root_ / "backup", target, "keep.rmz", counters);
    ASSERT_FALSE(collided);
    EXPECT_EQ(collided.error(),
              (DataMoveError{DataMoveFault::target_collision, "目标目录在复制期间出现同名条目，已停止迁移。"}));
    EXPECT_EQ(test::read_file(target / "empty"), "mine");
}

TEST(DataTreeCounters, SaturateInsteadOfWrapping) {
    const auto most = std::numeric_limits<std::uint64_t>::max();
    // Wrapping would turn the count into 0 and the byte total, most - 1 + 5, into 3.
    CopyCounters counters{most, most - 1};
    counters.add_file(5);
    EXPECT_EQ(counters.file_count, most);
    EXPECT_EQ(counters.byte_size, most);
}

TEST(DataTreeFiles, OnlyARegularFileIsHashed) {
    test::TempDir temp;
    test::write_file(temp.path() / "f", "abc");
    EXPECT_EQ(hash_data_file(temp.path() / "f"), base::sha256_of_bytes("abc"));
    fs::create_symlink(temp.path() / "f", temp.path() / "l");
    // The link leads to a file that hashes fine by itself, so it must be refused for being a link.
    // The empty name yields the temporary folder itself.
    for (const char* name : {"l", ""}) {
        EXPECT_EQ(hash_data_file(temp.path() / name).error(),
                  (DataMoveError{DataMoveFault::file_invalid, "待校验条目不是安全的普通文件。"}))
            << name;
    }
}

}  // namespace
}  // namespace kevrano::data_move
