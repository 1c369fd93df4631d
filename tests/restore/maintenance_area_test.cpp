/*
 * Exercises the .restore folder under a data root on the real file system: token and clock checks,
 * creating, resolving and removing operation folders, the stored last result, and the checks on
 * plans and display names. An operation folder is named by its token and sits directly below
 * .restore, and the tests put files and links in those places to see them refused. The result
 * tests follow one record from its first write through repeated and conflicting writes to its
 * acknowledgement, which removes the file.
 */
#include "restore/workflow/maintenance_area.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>

#include "restore/workflow/state_files.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::restore {
namespace {

namespace fs = std::filesystem;

platform::FileOps& ops() { return platform::system_file_ops(); }

constexpr const char* kId = "0190a5b6-0000-7000-8000-000000000001";
constexpr const char* kOtherId = "0190a5b6-0000-7000-8000-000000000002";

// Fills only the fields that the result tests compare or read back; the rest keep their defaults.
RestoreResultApi result(const std::string& id, const std::string& outcome, std::int64_t duration = 5) {
    RestoreResultApi r;
    r.operation_id = id;
    r.outcome = outcome;
    r.duration_ms = duration;
    return r;
}

TEST(RestoreMaintenanceArea, TokensMustBeCanonical) {
    struct Case {
        std::string text;
        const char* message;  // "" when accepted
    };
    // Two messages are told apart. A UUID in another notation (upper case, no hyphens, braces, URN
    // prefix) is called not canonical, while text with a wrong length or a non-hex letter is
    // called no UUID at all.
    const Case cases[] = {
        {kId, ""},
        {"00000000-0000-0000-0000-000000000000", ""},
        {"0190A5B6-0000-7000-8000-000000000001", "恢复令牌必须使用规范小写 UUID 格式。"},
        {"0190a5b6000070008000000000000001", "恢复令牌必须使用规范小写 UUID 格式。"},
        {std::string("{") + kId + "}", "恢复令牌必须使用规范小写 UUID 格式。"},
        {std::string("urn:uuid:") + kId, "恢复令牌必须使用规范小写 UUID 格式。"},
        {"", "恢复令牌不是有效的规范 UUID。"},
        {std::string(kId).substr(1), "恢复令牌不是有效的规范 UUID。"},
        {std::string(kId) + "0", "恢复令牌不是有效的规范 UUID。"},
        {"0190a5b6-0000-7000-8000-00000000000g", "恢复令牌不是有效的规范 UUID。"},
    };
    for (const auto& c : cases) {
        auto token = validate_restore_token(c.text);
        if (std::string(c.message).empty()) {
            ASSERT_TRUE(token) << c.text;
            EXPECT_EQ(*token, c.text);
        } else {
            ASSERT_FALSE(token) << c.text;
            // Both refusals carry the same fault, so only the message separates them.
            EXPECT_EQ(token.error().fault, RestoreFault::validation);
            EXPECT_EQ(token.error().message, c.message) << c.text;
        }
    }
}

TEST(RestoreMaintenanceArea, ClockTruncatesAndRefusesTimesBefore1970) {
    // One second and 999,999 ns is 1000.999999 ms and gives 1000; one nanosecond past the next
    // full millisecond would be needed for rounding to hide, so 1,999,999 ns must give 1001 and
    // not 1002.
    EXPECT_EQ(restore_ms_from_timespec(1, 999'999).value(), 1000);
    EXPECT_EQ(restore_ms_from_timespec(1, 1'999'999).value(), 1001);
    // Seconds times 1000 would overflow here; the result is held at the largest value instead.
    EXPECT_EQ(restore_ms_from_timespec(std::numeric_limits<std::int64_t>::max(), 0).value(),
              std::numeric_limits<std::int64_t>::max());
    auto early = restore_ms_from_timespec(-1, 0);
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error().fault, RestoreFault::clock_invalid);
    EXPECT_TRUE(early.error().message.starts_with("系统时间无法用于恢复流程："));
}

TEST(RestoreMaintenanceArea, RootAndOperationFoldersAreRealDirectories) {
    test::TempDir temp;
    const fs::path root = temp.path() / "root";
    fs::create_directories(root);
    // Without a .restore folder, reading finds nothing and acknowledging succeeds, and none of
    // these calls may create the folder.
    EXPECT_EQ(restore_root_path(root).value(), std::nullopt);
    EXPECT_EQ(read_last_restore_result(root).value(), std::nullopt);
    EXPECT_TRUE(acknowledge_last_restore_result(ops(), root, kId));
    EXPECT_FALSE(fs::exists(root / ".restore"));

    auto operation = create_restore_operation_dir(ops(), root, kId);
    ASSERT_TRUE(operation) << operation.error().message;
    // An existing operation folder is an error and is not reused, so two operations cannot share
    // one.
    auto again = create_restore_operation_dir(ops(), root, kId);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().fault, RestoreFault::operation_create_failed);
    auto resolved = resolve_restore_operation_dir(root / ".restore", kId);
    ASSERT_TRUE(resolved);
    // The resolved path is canonical, so the expected one is too; the temporary directory may
    // itself be reached through a link.
    EXPECT_EQ(*resolved, fs::canonical(*operation));
    auto missing = resolve_restore_operation_dir(root / ".restore", kOtherId);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message.starts_with("无法检查恢复工作目录：")) << missing.error().message;

    fs::create_directories(temp.path() / "elsewhere");
    // The link has a valid token as its name and leads to an existing directory, so it can be
    // refused only for being a link.
    fs::create_directory_symlink(temp.path() / "elsewhere", root / ".restore" / kOtherId);
    auto linked = resolve_restore_operation_dir(root / ".restore", kOtherId);
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error().message, "恢复工作目录不是安全的真实目录。");

    // A maintenance folder that is a file or a link.
    const fs::path file_root = temp.path() / "file-root";
    const fs::path link_root = temp.path() / "link-root";
    fs::create_directories(file_root);
    fs::create_directories(link_root);
    test::write_file(file_root / ".restore", "x");
    fs::create_directory_symlink(temp.path() / "elsewhere", link_root / ".restore");
    for (const auto& r : {file_root, link_root}) {
        auto found = restore_root_path(r);
        ASSERT_FALSE(found);
        EXPECT_EQ(found.error().message, "恢复维护路径不是安全的真实目录。");
    }
    // The two obstacles give different faults: a plain file makes creation fail, a link to a
    // directory is reported as an invalid directory.
    auto over_file = create_restore_root(ops(), file_root);
    ASSERT_FALSE(over_file);
    EXPECT_EQ(over_file.error().fault, RestoreFault::root_create_failed);
    auto over_link = create_restore_root(ops(), link_root);
    ASSERT_FALSE(over_link);
    EXPECT_EQ(over_link.error().fault, RestoreFault::directory_invalid);
    EXPECT_EQ(over_link.error().message, "恢复维护目录不是安全的真实目录。");
}

TEST(RestoreMaintenanceArea, RemovesOnlyADirectChildAndNeverFollowsLinks) {
    test::TempDir temp;
    const fs::path root = temp.path() / "root";
    // root does not exist yet, so this one call has to create it along with .restore and the
    // operation folder.
    auto operation = create_restore_operation_dir(ops(), root, kId);
    ASSERT_TRUE(operation);
    fs::create_directories(*operation / "incoming" / "deep");
    fs::create_directories(temp.path() / "kept");
    test::write_file(temp.path() / "kept" / "file", "x");
    // The link lies deep inside the tree to be removed and leads outside it. Removal must delete
    // the link and leave its target's content, which the last check confirms.
    fs::create_directory_symlink(temp.path() / "kept", *operation / "incoming" / "deep" / "link");
    const fs::path maintenance = root / ".restore";

    // One path is the maintenance folder itself, the other lies two levels below it. Both are
    // refused, since only a direct child may be removed.
    for (const fs::path& wrong : {maintenance, fs::path(*operation / "incoming")}) {
        auto refused = remove_restore_operation(maintenance, wrong);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, "拒绝删除受控恢复目录之外的路径。");
    }
    EXPECT_TRUE(fs::exists(*operation / "incoming" / "deep"));
    ASSERT_TRUE(remove_restore_operation(maintenance, *operation));
    EXPECT_FALSE(fs::exists(*operation));
    EXPECT_TRUE(fs::exists(temp.path() / "kept" / "file"));
}

TEST(RestoreMaintenanceArea, OneUnacknowledgedResultAtATime) {
    test::TempDir temp;
    const fs::path root = temp.path();
    auto maintenance = create_restore_root(ops(), root);
    ASSERT_TRUE(maintenance);
    ASSERT_TRUE(write_last_restore_result(ops(), *maintenance, result(kId, "success", 5)));
    const std::string first = test::read_file(*maintenance / "last-result.json");

    // The same operation and outcome count as the same result even though the duration is 99 and
    // not 5. The write succeeds, but the first record stays byte for byte.
    EXPECT_TRUE(write_last_restore_result(ops(), *maintenance, result(kId, "success", 99)));
    EXPECT_EQ(test::read_file(*maintenance / "last-result.json"), first);
    // The first differs only in its outcome, the second only in its operation; either is enough
    // for a conflict.
    for (const auto& other : {result(kId, "rolled_back"), result(kOtherId, "success")}) {
        auto conflict = write_last_restore_result(ops(), *maintenance, other);
        ASSERT_FALSE(conflict);
        EXPECT_EQ(conflict.error().fault, RestoreFault::result_conflict);
    }
    EXPECT_EQ(read_last_restore_result(root).value()->duration_ms, 5);

    auto wrong = acknowledge_last_restore_result(ops(), root, kOtherId);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message, "恢复结果身份与确认请求不一致。");
    EXPECT_TRUE(fs::exists(*maintenance / "last-result.json"));
    EXPECT_TRUE(acknowledge_last_restore_result(ops(), root, kId));
    EXPECT_FALSE(fs::exists(*maintenance / "last-result.json"));
    // The file is already gone, so a repeated acknowledgement has to succeed as well.
    EXPECT_TRUE(acknowledge_last_restore_result(ops(), root, kId));

    // A record that cannot be parsed is not treated as absent: the write fails and the broken
    // bytes stay in place.
    test::write_file(*maintenance / "last-result.json", "{");
    auto unreadable = write_last_restore_result(ops(), *maintenance, result(kId, "success"));
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().fault, RestoreFault::state_invalid);
    EXPECT_EQ(test::read_file(*maintenance / "last-result.json"), "{");

    // No journal was written in this test, so clearing an absent one counts as success.
    EXPECT_TRUE(clear_restore_journal(ops(), *maintenance / "active.json", "无法清除恢复日志"));
}

TEST(RestoreMaintenanceArea, PlanIdentityAndDisplayNames) {
    RestorePlanFile plan;
    plan.operation_id = kId;
    plan.restore_token = kId;
    EXPECT_TRUE(check_plan_identity(plan, kId));
    // The plus sign turns each lambda into a plain function pointer; without it the list would
    // hold three different types and not compile.
    for (auto change : {+[](RestorePlanFile& p) { p.version = 2; }, +[](RestorePlanFile& p) { p.restore_token = kOtherId; },
                        +[](RestorePlanFile& p) { p.operation_id = kOtherId; }}) {
        // A fresh copy each time, so each refusal rests on one changed field.
        RestorePlanFile changed = plan;
        change(changed);
        auto refused = check_plan_identity(changed, kId);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, "恢复计划身份或版本无效。");
    }
    // The leading space is part of the name and is kept.
    EXPECT_EQ(backup_display_filename("/a/ 备份.rmz").value(), " 备份.rmz");
    // In turn: only spaces, a parent reference, two paths with no last component, and a byte that
    // is never valid in UTF-8.
    for (const char* bad : {"/a/   ", "/a/..", "/", "/a/", "/a/\xff.rmz"}) {
        auto refused = backup_display_filename(bad);
        ASSERT_FALSE(refused) << bad;
        EXPECT_EQ(refused.error().message, "恢复备份文件名无效。");
    }
}

}  // namespace
}  // namespace kevrano::restore
