/*
 * Builds candidate roots on disk and checks what summarize_restore_candidate counts or refuses. A
 * CandidateRoot supplies the data folder and its uuid; add_resource puts in a record with its
 * file, and later steps change the file, the folder or the database so that they disagree. The
 * last test skips the database and hands a list of checks straight to verify_candidate_file_list,
 * which lets it choose folders and hash lengths freely.
 */
#include "restore/candidate/summary.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "candidate_fixture.hpp"
#include "db/migrations.hpp"

namespace kevrano::restore {
namespace {

namespace fs = std::filesystem;

TEST(RestoreCandidateSummary, CountsWhatATeacherSeesAndChecksOnlyReadyFiles) {
    test::CandidateRoot candidate;
    auto empty = summarize_restore_candidate(candidate.root, candidate.uuid);
    ASSERT_TRUE(empty) << empty.error().message;
    EXPECT_EQ(*empty, (RestoreCandidateSummary{candidate.uuid, db::kLatestSchemaVersion, 0, 0, 0, 0}));

    candidate.add_resource("ab/one.png", "one");
    candidate.add_resource("cd/two.png", "two");
    // The third argument marks the record as missing. Its file is then deleted, so the summary
    // would fail if it looked for it.
    candidate.add_resource("ef/gone.png", "gone", "missing");
    fs::remove(candidate.root / "resources" / "ef" / "gone.png");
    auto counted = summarize_restore_candidate(candidate.root, candidate.uuid);
    ASSERT_TRUE(counted) << counted.error().message;
    // Three records were added and two are counted: the missing one is neither checked nor
    // included.
    EXPECT_EQ(counted->resource_count, 2u);
}

TEST(RestoreCandidateSummary, EachManagedFileFaultHasItsOwnCode) {
    // An empty message marks a case that must succeed, and its fault is then ignored.
    struct Case {
        const char* why;
        std::function<void(test::CandidateRoot&)> prepare;
        RestoreFault fault;
        std::string message;  // the start of it
    };
    const Case cases[] = {
        {"a missing file names its recorded path",
         [](test::CandidateRoot& c) {
             c.add_resource("ab/x.png", "x");
             fs::remove(c.root / "resources" / "ab" / "x.png");
         },
         RestoreFault::file_missing, "资源文件“ab/x.png”缺失："},
        {"one changed byte", [](test::CandidateRoot& c) {
             c.add_resource("ab/x.png", "abc");
             // abd is three bytes long like abc, so the size check passes and the hash must catch
             // the change.
             test::write_file(c.root / "resources" / "ab" / "x.png", "abd");
         },
         RestoreFault::file_hash_mismatch, "资源文件内容与数据库 SHA-256 记录不一致。"},
        {"one byte longer", [](test::CandidateRoot& c) {
             c.add_resource("ab/x.png", "abc");
             // Four bytes where three are recorded. The hash differs too, yet the size fault is
             // the one reported.
             test::write_file(c.root / "resources" / "ab" / "x.png", "abcd");
         },
         RestoreFault::file_size_mismatch, "资源文件大小与数据库记录不一致。"},
        {"a backslash path, even to an existing file",
         [](test::CandidateRoot& c) {
             c.add_resource("ab\\x.png", "x");
         },
         RestoreFault::file_path_invalid, "资源记录了不安全的相对路径。"},
        {"a climbing path", [](test::CandidateRoot& c) { c.add_resource("ab/../x.png", "x"); },
         RestoreFault::file_path_invalid, "资源记录了不安全的相对路径。"},
        {"a leading dot", [](test::CandidateRoot& c) { c.add_resource("./x.png", "x"); },
         RestoreFault::file_path_invalid, "资源记录了不安全的相对路径。"},
        {"a drive prefix", [](test::CandidateRoot& c) { c.add_resource("C:x.png", "x"); },
         RestoreFault::file_path_invalid, "资源记录了不安全的相对路径。"},
        {"a link on the way, even to the right file",
         [](test::CandidateRoot& c) {
             c.add_resource("ab/x.png", "x");
             // The renamed folder still holds the right bytes, so reading through the link would
             // pass both size and hash; the link itself must be refused.
             fs::rename(c.root / "resources" / "ab", c.root / "ab-real");
             fs::create_directory_symlink(c.root / "ab-real", c.root / "resources" / "ab");
         },
         RestoreFault::file_symlink_rejected, "资源文件路径包含符号链接。"},
        {"a linked resources folder",
         [](test::CandidateRoot& c) {
             c.add_resource("ab/x.png", "x");
             // Here the root folder is the link, which gives file_root_invalid instead of the
             // fault for a link further down.
             fs::rename(c.root / "resources", c.root / "resources-real");
             fs::create_directory_symlink(c.root / "resources-real", c.root / "resources");
         },
         RestoreFault::file_root_invalid, "资源目录不是安全的真实目录。"},
        {"a negative recorded size",
         [](test::CandidateRoot& c) {
             c.add_resource("ab/x.png", "x");
             c.change("PRAGMA ignore_check_constraints = ON; UPDATE resources SET byte_size = -1;");
         },
         RestoreFault::file_size_invalid, "资源文件大小记录无效。"},
        {"inner dots and doubled slashes are fine", [](test::CandidateRoot& c) { c.add_resource("ab//./x.png", "x"); },
         RestoreFault::validation, ""},
    };
    for (const auto& c : cases) {
        test::CandidateRoot candidate;
        c.prepare(candidate);
        auto summary = summarize_restore_candidate(candidate.root, candidate.uuid);
        if (c.message.empty()) {
            EXPECT_TRUE(summary) << c.why << ": " << summary.error().message;
            continue;
        }
        ASSERT_FALSE(summary) << c.why;
        EXPECT_EQ(summary.error().fault, c.fault) << c.why << ": " << summary.error().message;
        EXPECT_TRUE(summary.error().message.starts_with(c.message)) << c.why << ": " << summary.error().message;
    }
}

TEST(RestoreCandidateSummary, ResourcesAreCheckedBeforeTemplates) {
    // 32 bytes is the length of a SHA-256 digest, so the template entry is well formed and the
    // absent folder is the fault that shows.
    std::vector<CandidateFileCheck> checks = {
        {"t.docx", db::Blob(32), 1, CandidateFileCheck::Kind::word_template},
    };
    test::TempDir temp;
    auto missing_templates = verify_candidate_file_list(checks, temp.path(), temp.path() / "none");
    ASSERT_FALSE(missing_templates);
    EXPECT_EQ(missing_templates.error().fault, RestoreFault::file_root_invalid);
    EXPECT_TRUE(missing_templates.error().message.starts_with("无法检查Word 模板目录："));
    // Puts a 31-byte hash ahead of the still missing template folder. The resource error wins, and
    // it is about the length although r.png does not exist either.
    checks.insert(checks.begin(), {"r.png", db::Blob(31), 1, CandidateFileCheck::Kind::resource});
    auto first = verify_candidate_file_list(checks, temp.path(), temp.path() / "none");
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().message, "资源记录的 SHA-256 长度无效。");
    // With an empty list neither folder has to exist.
    EXPECT_TRUE(verify_candidate_file_list({}, temp.path() / "a", temp.path() / "b"));
}

}  // namespace
}  // namespace kevrano::restore
