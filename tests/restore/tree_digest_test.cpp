/*
 * Pins the exact byte stream behind the candidate tree digest, what the tree walk refuses, and how
 * a backup is copied into an operation folder. The digest test assembles the stream from a header
 * and the record helpers, hashes it and compares it with hash_restore_candidate_tree. The copy
 * test makes one good copy, then fails the flush and checks what that leaves behind.
 */
#include "restore/candidate/tree_digest.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/ids.hpp"
#include "restore/candidate/controlled_copy.hpp"
#include "support/faulty_file_ops.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::restore {
namespace {

namespace fs = std::filesystem;

// Eight bytes, lowest first: 258 becomes 02 01 and six zero bytes.
std::string u64le(std::uint64_t v) {
    std::string out(8, '\0');
    for (int i = 0; i < 8; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
    return out;
}
// The explicit length 2 keeps the NUL after the tag; built from the bare literal, the string would
// end at D. The path length counts bytes, not characters.
std::string dir_record(const std::string& path) { return std::string("D\0", 2) + u64le(path.size()) + path; }
// A length comes before both path and content, so bytes cannot shift from one field to the next
// without changing the stream.
std::string file_record(const std::string& path, const std::string& content) {
    return std::string("F\0", 2) + u64le(path.size()) + path + u64le(content.size()) + content;
}
const std::string kHeader = std::string("kevrano-restore-candidate-tree-v1") + std::string(1, '\0');

std::string digest(const fs::path& root) {
    auto hashed = hash_restore_candidate_tree(root);
    EXPECT_TRUE(hashed) << hashed.error().message;
    return hashed ? *hashed : "";
}

// The stream is written out by hand here, so the order and the framing are checked exactly.
TEST(RestoreTreeDigest, StreamFollowsRelativePathsInByteOrder) {
    test::TempDir temp;
    const fs::path root = temp.path() / "incoming";
    fs::create_directories(root);
    // An empty root hashes to the header alone; the root gets no record of its own.
    EXPECT_EQ(digest(root), base::sha256_hex(kHeader));

    fs::create_directories(root / "a");
    test::write_file(root / "a" / "b", "bee");
    test::write_file(root / "a-b", "");
    test::write_file(root / "a0", "zero");
    test::write_file(root / "A", "upper");
    // Whole relative paths are compared as bytes: A is 41 and a is 61, and after a shared a come -
    // (2D), / (2F) and 0 (30). So a-b stands between the folder a and its child a/b, which a walk
    // that finishes each folder before its siblings would get wrong.
    const std::string expected = kHeader + file_record("A", "upper") + dir_record("a") + file_record("a-b", "") +
                                 file_record("a/b", "bee") + file_record("a0", "zero");
    EXPECT_EQ(digest(root), base::sha256_hex(expected));

    const std::string before = digest(root);
    // A folder without files still has a D record, so adding one changes the digest.
    fs::create_directories(root / "empty");
    EXPECT_NE(digest(root), before);
    fs::remove(root / "empty");
    // The length stays at four bytes, so the content alone makes the difference.
    test::write_file(root / "a0", "zerO");
    EXPECT_NE(digest(root), before);
}

TEST(RestoreTreeDigest, LinksAndForeignRootsAreRefusedBeforeReading) {
    test::TempDir temp;
    const fs::path root = temp.path() / "incoming";
    fs::create_directories(root / "deep" / "er");
    test::write_file(temp.path() / "outside", "x");
    fs::create_symlink(temp.path() / "outside", root / "deep" / "er" / "link");
    auto linked = hash_restore_candidate_tree(root);
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error().fault, RestoreFault::candidate_symlink_rejected);

    fs::create_directory_symlink(root, temp.path() / "root-link");
    auto link_root = hash_restore_candidate_tree(temp.path() / "root-link");
    ASSERT_FALSE(link_root);
    EXPECT_EQ(link_root.error().message, "恢复候选根目录不是安全的真实目录。");

    // Left in place, the link could be reported instead of the bad name.
    fs::remove(root / "deep" / "er" / "link");
    // FF occurs in no valid UTF-8 text, so this name cannot be recorded as such.
    test::write_file(root / "bad\xff", "x");
    auto bad_name = hash_restore_candidate_tree(root);
    ASSERT_FALSE(bad_name);
    EXPECT_EQ(bad_name.error().message, "恢复候选路径包含无法安全记录的字符。");
}

TEST(RestoreControlledCopy, CommitsAFlushedCopyOnceAndNeverReplaces) {
    test::TempDir temp;
    test::write_file(temp.path() / "chosen.rmz", "archive bytes");
    const fs::path destination = temp.path() / "op" / "source.rmz";
    fs::create_directories(destination.parent_path());
    ASSERT_TRUE(copy_controlled_backup(platform::system_file_ops(), destination, temp.path() / "chosen.rmz"));
    EXPECT_EQ(test::read_file(destination), "archive bytes");
    EXPECT_FALSE(fs::exists(temp.path() / "op" / "source.partial"));
    auto again = copy_controlled_backup(platform::system_file_ops(), destination, temp.path() / "chosen.rmz");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().fault, RestoreFault::controlled_copy_exists);

    // A failure leaves the partial copy, which then blocks a second try into the same folder.
    fs::remove(destination);
    test::FaultyFileOps ops;
    ops.fail_step(2, test::FaultyFileOps::Mode::FailOne);  // the flush
    auto unsynced = copy_controlled_backup(ops, destination, temp.path() / "chosen.rmz");
    ASSERT_FALSE(unsynced);
    EXPECT_EQ(unsynced.error().fault, RestoreFault::io_error);
    EXPECT_TRUE(unsynced.error().message.starts_with("无法将恢复文件安全写入磁盘："));
    EXPECT_FALSE(fs::exists(destination));
    // The destination is absent, as checked above, so this controlled_copy_exists comes from the
    // partial file. A new try needs a folder without it.
    auto blocked = copy_controlled_backup(platform::system_file_ops(), destination, temp.path() / "chosen.rmz");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().fault, RestoreFault::controlled_copy_exists);
}

}  // namespace
}  // namespace kevrano::restore
