/*
 * Tests the checks and file operations around a data move, from its token and plan to its folders.
 * The fixture builds a data root beside an empty folder; the tests then try targets, estimate and
 * copy components, and create, resolve and remove the operation's working folder. Many cases pair
 * a refused input with a close one that must pass, and compare the whole error, so a changed
 * message fails as well.
 */
#include "data_move/target.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <vector>
#include <string>

#include "base/saturating.hpp"
#include "data_move/checks.hpp"
#include "data_move/operation_dirs.hpp"
#include "platform/path_checks.hpp"
#include "move_fixture.hpp"

namespace kevrano::data_move {
namespace {

namespace fs = std::filesystem;

platform::FileOps& ops() { return platform::system_file_ops(); }

TEST(DataMoveChecks, TokensPathsPlansAndTheClock) {
    const std::string token = "0190a0b0-0000-4000-8000-0000000000ff";  // any version
    EXPECT_EQ(check_move_token(token), token);
    // Two messages tell the cases apart: text that parses as a UUID but is not in canonical form,
    // and text that does not parse. A leading space falls in the second group, as nothing is
    // trimmed.
    const std::pair<const char*, const char*> refused[] = {
        {"0190A0B0-0000-4000-8000-0000000000FF", "数据迁移令牌必须使用规范小写 UUID 格式。"},
        {"0190a0b0000040008000000000000ff", "数据迁移令牌不是有效 UUID。"},
        {"0190a0b00000400080000000000000ff", "数据迁移令牌必须使用规范小写 UUID 格式。"},
        {"{0190a0b0-0000-4000-8000-0000000000ff}", "数据迁移令牌必须使用规范小写 UUID 格式。"},
        {" 0190a0b0-0000-4000-8000-0000000000ff", "数据迁移令牌不是有效 UUID。"},
        {"", "数据迁移令牌不是有效 UUID。"},
    };
    for (const auto& [text, message] : refused) {
        EXPECT_EQ(check_move_token(text).error(), (DataMoveError{DataMoveFault::validation, message})) << text;
    }

    // The path comes back as given, trailing slash included.
    EXPECT_EQ(check_recordable_path("/数据/vazo/", "目标数据目录"), "/数据/vazo/");
    // Empty, blank, and not UTF-8: the byte 0xFF does not occur in UTF-8, so such a path could not
    // be stored faithfully in a JSON record.
    for (const char* text : {"", " \n", "/bad\xff"}) {
        EXPECT_EQ(check_recordable_path(text, "目标数据目录").error(),
                  (DataMoveError{DataMoveFault::path_invalid, "目标数据目录包含当前系统无法安全记录的字符。"}));
    }

    DataMovePlanFile plan = test::move_plan(token);
    EXPECT_TRUE(check_data_move_plan(plan, token));
    const DataMoveError invalid{DataMoveFault::plan_invalid, "数据迁移计划身份或版本无效。"};
    // The unary plus turns each lambda into a plain function pointer. Without it the three have
    // different types and the list in the loop cannot be deduced.
    for (auto spoil : {+[](DataMovePlanFile& p) { p.version = 2; }, +[](DataMovePlanFile& p) { p.move_token = "x"; },
                       +[](DataMovePlanFile& p) { p.operation_id = "x"; }}) {
        // A copy per round, so that one defect at a time is tested.
        DataMovePlanFile spoiled = plan;
        spoil(spoiled);
        EXPECT_EQ(check_data_move_plan(spoiled, token).error(), invalid);
    }

    using std::chrono::system_clock;
    EXPECT_EQ(data_move_ms_at(system_clock::time_point(std::chrono::milliseconds(1234))), 1234);
    // Times are milliseconds since the Unix epoch, and a clock set before it is refused rather
    // than recorded as negative.
    EXPECT_EQ(data_move_ms_at(system_clock::time_point(std::chrono::milliseconds(-1))).error().fault,
              DataMoveFault::clock_invalid);
    // Half an hour in milliseconds added to the largest value stays at that value; a plain signed
    // addition would overflow, which is undefined.
    EXPECT_EQ(base::saturating_add(std::numeric_limits<std::int64_t>::max(), std::int64_t{1800000}),
              std::numeric_limits<std::int64_t>::max());
}

class MoveTarget : public ::testing::Test {
protected:
    void SetUp() override {
        test::lay_out_data_root(root_);
        fs::create_directories(base_ / "empty");
    }

    test::TempDir temp_;
    // Resolved first because the temporary folder may be reached through a link, while the
    // accepted target is compared in its canonical form. Declared before root_, which is built
    // from it.
    fs::path base_ = fs::canonical(temp_.path());
    fs::path root_ = base_ / "vazo";
};

TEST_F(MoveTarget, OnlyAnEmptyWritableRealFolderApartFromTheRootIsAccepted) {
    // Its path begins with the root's own path, yet it is a sibling. Comparing plain strings
    // instead of path components would wrongly call it nested.
    fs::create_directories(base_ / "vazo2");
    test::write_file(base_ / "file", "x");
    // Points at an empty folder, so the refusal comes from the link and not from what it leads to.
    fs::create_directory_symlink(base_ / "empty", base_ / "link");
    fs::create_directories(base_ / "hidden");
    // A hidden file is enough to make a folder non-empty.
    test::write_file(base_ / "hidden" / ".dot", "");
    const std::string nested = "目标目录不能与当前数据目录相同，也不能互为父子目录。";
    struct Case {
        std::string target;
        DataMoveFault fault;
        std::string message;  // empty: accepted
    };
    // The nested message covers three positions: the root itself, a folder inside it, and the
    // parent that contains it. The fault in the accepted row is not looked at.
    const Case cases[] = {
        {"vazo2", DataMoveFault::validation, "目标数据目录必须是绝对路径。"},
        {"", DataMoveFault::validation, "目标数据目录必须是绝对路径。"},
        {root_.string(), DataMoveFault::validation, nested},
        {(root_ / "export").string(), DataMoveFault::validation, nested},
        {base_.string(), DataMoveFault::validation, nested},
        {(base_ / "none").string(), DataMoveFault::directory_invalid,
         "无法检查目标数据目录：文件或文件夹不存在，可能已被移动、重命名或删除。请确认它的位置后重新选择。"},
        {(base_ / "file").string(), DataMoveFault::directory_invalid, "目标数据目录不是安全的真实目录。"},
        {(base_ / "link").string(), DataMoveFault::directory_invalid, "目标数据目录不是安全的真实目录。"},
        {(base_ / "hidden").string(), DataMoveFault::validation, "目标目录必须为空，请新建一个空文件夹后再选择。"},
        {(base_ / "vazo2").string(), DataMoveFault::validation, ""},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // A folder in memory is gone at the next boot, and the bank with it.
    std::optional<test::TempDir> in_memory;
    // Where /dev/shm is missing or not held in memory, the case is left out instead of failing.
    if (platform::is_volatile_file_system("/dev/shm").value_or(false)) in_memory.emplace("/dev/shm");
    if (in_memory)
        all.push_back({in_memory->path().string(), DataMoveFault::target_volatile,
                       "目标目录位于内存文件系统（如 /dev/shm、tmpfs），电脑重启后其中的题库会全部丢失。请选择磁盘上的文件夹。"});
    for (const auto& [target, fault, message] : all) {
        auto checked = check_move_target(ops(), root_, target);
        if (message.empty()) {
            ASSERT_TRUE(checked) << target << ": " << checked.error().message;
            EXPECT_EQ(*checked, fs::canonical(target));
            // Testing whether the target is writable must leave it empty, or the later emptiness
            // checks would refuse it.
            EXPECT_TRUE(fs::is_empty(*checked)) << "the probe is gone";
        } else {
            ASSERT_FALSE(checked) << target;
            EXPECT_EQ(checked.error(), (DataMoveError{fault, message})) << target;
        }
    }
}

TEST_F(MoveTarget, TheEstimateCountsWhatTheMoveCopies) {
    EXPECT_EQ(estimate_data_root(root_)->file_count, 0u);
    test::write_file(root_ / "database" / "kevrano.sqlite3", "12345");
    // The move copies the database from a backup, as one file: its companions and the folder's
    // markers stay behind.
    for (const char* companion :
         {"kevrano.sqlite3-wal", "kevrano.sqlite3-shm", "kevrano.sqlite3-journal", "search-index-check"}) {
        test::write_file(root_ / "database" / companion, "left out");
    }
    // The same name outside the database folder is ordinary content and is counted.
    test::write_file(root_ / "resources" / "kevrano.sqlite3-wal", "1");
    fs::create_directories(root_ / "resources" / "ab" / ".staging");
    test::write_file(root_ / "resources" / "ab" / "img.png", "123");
    test::write_file(root_ / "resources" / "ab" / ".staging" / "x", "left out");
    // A leading dot and an id mark an unfinished backup, which is left out; a.partial.rmz on the
    // next line has neither and counts.
    test::write_file(root_ / "backup" / ".a.01900000-0000-7000-8000-000000000000.partial.rmz", "left out");
    test::write_file(root_ / "backup" / "a.partial.rmz", "1");
    test::write_file(root_ / "export" / ".restore-state-01900000-0000-7000-8000-000000000000.tmp", "left out");
    fs::create_directories(root_ / "templates" / "empty");
    auto estimate = estimate_data_root(root_);
    ASSERT_TRUE(estimate);
    // The four are the database with 5 bytes, the resources file with 1, img.png with 3 and
    // a.partial.rmz with 1: 10 bytes in total. Empty folders add nothing.
    EXPECT_EQ(estimate->file_count, 4u);
    EXPECT_EQ(estimate->byte_size, 10u);

    // One link deep inside a component stops the whole estimate; it is neither followed nor
    // skipped.
    fs::create_directory_symlink(base_ / "empty", root_ / "resources" / "ab" / "j");
    EXPECT_EQ(estimate_data_root(root_).error(),
              (DataMoveError{DataMoveFault::symlink_rejected, "数据目录包含符号链接或重解析路径，已停止迁移。"}));
}

TEST_F(MoveTarget, ComponentsGoOnlyIntoEmptyPlacesAndTheTargetMustStayAsBuilt) {
    test::write_file(root_ / "export" / "a.docx", "paper");
    const fs::path target = base_ / "empty";
    // The copy may go into an existing empty folder, as here, or into a place that does not exist
    // yet, as with "fresh" below.
    fs::create_directory(target / "export");
    auto copied = copy_data_component(ops(), root_ / "export", target / "export", std::nullopt);
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->file_count, 1u);
    ASSERT_TRUE(copy_data_component(ops(), root_ / "export", target / "fresh", std::nullopt));
    fs::create_directory(target / "hidden");
    test::write_file(target / "hidden" / ".x", "");
    EXPECT_EQ(copy_data_component(ops(), root_ / "export", target / "hidden", std::nullopt).error(),
              (DataMoveError{DataMoveFault::target_not_empty, "目标候选子目录不是空目录，已停止复制。"}));

    constexpr std::string_view allowed[] = {"export", "fresh", "hidden"};
    EXPECT_TRUE(check_move_target_unchanged(target, allowed));
    // The names are permitted, not required: an empty folder without one of them passes too.
    EXPECT_TRUE(check_move_target_unchanged(base_ / "vazo" / "database", allowed));
    // Differs from an allowed name in case alone and still counts as unexpected. This needs a
    // case-sensitive file system; elsewhere no second folder would appear.
    fs::create_directory(target / "Export");
    EXPECT_EQ(check_move_target_unchanged(target, allowed).error(),
              (DataMoveError{DataMoveFault::target_changed, "目标目录在复制期间出现未预期条目“Export”。"}));

    // No error code gives an empty optional, so a caller can pass on the outcome of a rename or
    // cleanup without testing it first.
    EXPECT_FALSE(data_move_target_commit_failed({}, "database"));
    EXPECT_EQ(data_move_target_commit_failed(std::make_error_code(std::errc::io_error), "templates")->message,
              "无法提交目标目录组件“templates”：Input/output error");
    EXPECT_EQ(data_move_staging_cleanup_failed(std::make_error_code(std::errc::directory_not_empty))->message,
              "无法清理已完成的目标暂存目录：Directory not empty");
}

TEST_F(MoveTarget, OperationFoldersStayInsideTheMaintenanceFolder) {
    // Before the first operation there is no maintenance folder: that is an empty value, not an
    // error.
    EXPECT_FALSE(data_move_root_path(root_).value());
    const std::string token = base::new_uuid_v7();
    auto operation = create_data_move_operation_dir(ops(), root_, token);
    ASSERT_TRUE(operation);
    // A token gets its folder once. Reusing an existing one would mix two operations' files.
    auto again = create_data_move_operation_dir(ops(), root_, token);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, "无法创建数据迁移工作目录：File exists");
    const fs::path maintenance = data_move_root_path(root_).value().value();
    EXPECT_EQ(resolve_data_move_operation_dir(maintenance, token), *operation);

    fs::create_directory_symlink(base_ / "empty", maintenance / "elsewhere");
    // The first three do not name an entry within the folder: one climbs out, one is absolute and
    // would replace the base when joined, and "." is the folder itself. The last lies inside but
    // is a link, hence the other fault.
    const std::pair<std::string, DataMoveError> refused[] = {
        {"../../empty", {DataMoveFault::operation_path_invalid, "数据迁移工作目录超出受控维护目录。"}},
        {base_.string(), {DataMoveFault::operation_path_invalid, "数据迁移工作目录超出受控维护目录。"}},
        {".", {DataMoveFault::operation_path_invalid, "数据迁移工作目录超出受控维护目录。"}},
        {"elsewhere", {DataMoveFault::directory_invalid, "数据迁移工作目录不是安全的真实目录。"}},
    };
    for (const auto& [name, error] : refused) {
        EXPECT_EQ(resolve_data_move_operation_dir(maintenance, name).error(), error) << name;
    }
    // Deletion repeats the containment check, so a wrong path is refused before anything is
    // removed.
    EXPECT_EQ(remove_data_move_plan(maintenance, base_ / "empty").error().message,
              "拒绝删除受控数据迁移目录之外的路径。");
    EXPECT_TRUE(fs::exists(base_ / "empty"));

    test::write_file(*operation / "plan.json", "{}");
    // Removal must delete the link and leave the folder it points to, here part of the live data
    // root.
    fs::create_symlink(base_ / "vazo" / "export", *operation / "link");
    ASSERT_TRUE(remove_data_move_plan(maintenance, *operation));
    EXPECT_FALSE(fs::exists(*operation));
    EXPECT_TRUE(fs::exists(base_ / "vazo" / "export"));

    fs::remove_all(maintenance);
    // A file in the folder's place is an error, unlike a missing folder, which gives the empty
    // value seen at the start.
    test::write_file(maintenance, "");
    EXPECT_EQ(data_move_root_path(root_).error(),
              (DataMoveError{DataMoveFault::root_invalid, "数据迁移维护路径不是安全的真实目录。"}));
}

}  // namespace
}  // namespace kevrano::data_move
