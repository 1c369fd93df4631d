/*
 * Tests how data-move plans and location records are written to and read from single JSON files.
 * Writes go either to the real file system or through FaultyFileOps, which logs the steps, fails
 * from a chosen one on, or lets a rival file appear just before the rename. Together the tests pin
 * that a write commits under a free name without replacing anything, and that reading is strict
 * about the JSON, its size and the kind of file.
 */
#include "data_move/state_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>

#include "move_fixture.hpp"
#include "support/faulty_file_ops.hpp"

namespace kevrano::data_move {
namespace {

namespace fs = std::filesystem;

platform::FileOps& ops() { return platform::system_file_ops(); }

// Counts hidden entries too, since a directory iterator leaves out just "." and "..". That is how
// a forgotten temporary file would show up.
std::size_t entries_in(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(DataMoveStateFiles, WritesCompactRecordsWithEveryKeyDurablyAndReadsThemBack) {
    test::TempDir temp;
    const std::string token = base::new_uuid_v7();
    const DataMovePlanFile plan = test::move_plan(token);
    ASSERT_TRUE(write_data_move_plan(ops(), temp.path() / "plan.json", plan));
    EXPECT_EQ(read_data_move_state(temp.path() / "plan.json"), plan);

    LocationRecord record = test::location_record("completed", "/数据/新", 7);
    ASSERT_TRUE(write_location_record(ops(), temp.path() / "record.json", record));
    const std::string text = test::read_file(temp.path() / "record.json");
    // Pins the exact text: no spaces, a fixed key order, non-ASCII characters unescaped, and
    // absent optional values written as null.
    EXPECT_TRUE(text.starts_with(R"({"version":1,"recordId":")")) << text;
    EXPECT_NE(text.find(R"("activeDataRoot":"/数据/新","fallbackDataRoot":null,)"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(R"("durationMs":0,"errorMessage":null})")) << text;
    EXPECT_EQ(entries_in(temp.path()), 2u);  // no temporary file left

    // The record counts as written only once its name is flushed with its folder.
    test::FaultyFileOps watched;
    // A fresh name is needed, as writing to record.json again would be refused.
    ASSERT_TRUE(write_location_record(watched, temp.path() / "again.json", record));
    ASSERT_GE(watched.log().size(), 2u);
    // The order matters: the folder is flushed after the rename, because flushing it before would
    // not cover the new name, which a power loss could then undo.
    EXPECT_TRUE(watched.log().end()[-2].starts_with("rename_no_replace ")) << watched.log().end()[-2];
    EXPECT_EQ(watched.log().back(), "sync_directory " + temp.path().string());

    // Written by another program without the optional keys: both read as absent.
    std::string without = text;
    // 24 and 20 are the lengths of the removed pieces, with the trailing comma in the first and
    // the leading comma in the second, so the rest stays valid JSON.
    without.replace(without.find(R"("fallbackDataRoot":null,)"), 24, "");
    without.replace(without.find(R"(,"errorMessage":null)"), 20, "");
    EXPECT_EQ(parse_location_record(without), record);
}

TEST(DataMoveStateFiles, NeverReplacesWhatStandsAtTheName) {
    test::TempDir temp;
    const DataMovePlanFile plan = test::move_plan(base::new_uuid_v7());
    // Even a folder counts as taking the name.
    fs::create_directory(temp.path() / "taken");
    auto refused = write_data_move_plan(ops(), temp.path() / "taken", plan);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), (DataMoveError{DataMoveFault::state_exists,
                                              "数据迁移状态文件已存在：" + (temp.path() / "taken").string()}));

    // A rival takes the name between the check and the commit: it keeps its content.
    test::FaultyFileOps rival;
    // The hook runs after the writer has found the name free, so an existence check alone cannot
    // catch this; the rename itself must refuse to replace.
    rival.before_move = [](const fs::path& to) { test::write_file(to, "rival"); };
    auto raced = write_data_move_plan(rival, temp.path() / "plan.json", plan);
    ASSERT_FALSE(raced);
    EXPECT_EQ(raced.error().fault, DataMoveFault::state_exists);
    EXPECT_EQ(test::read_file(temp.path() / "plan.json"), "rival");
    // The folder "taken" and the rival's plan.json: the loser of the race has removed its
    // temporary file.
    EXPECT_EQ(entries_in(temp.path()), 2u);
}

TEST(DataMoveStateFiles, TheSizeLimitIsTwoMebibytesExactly) {
    test::TempDir temp;
    DataMovePlanFile plan = test::move_plan(base::new_uuid_v7());
    const std::size_t base_size = base::codec::to_json_text(plan).size();
    // An 'x' needs no escaping and adds one byte of JSON, so the text comes out at exactly
    // kDataMoveStateMaxBytes; one more 'x' goes over.
    plan.target_data_root.append(kDataMoveStateMaxBytes - base_size, 'x');
    EXPECT_TRUE(write_data_move_plan(ops(), temp.path() / "exact.json", plan));
    // Writer and reader must agree on the limit, or a plan could be written that no later start
    // can read.
    EXPECT_TRUE(read_data_move_state(temp.path() / "exact.json"));
    plan.target_data_root.push_back('x');
    auto refused = write_data_move_plan(ops(), temp.path() / "over.json", plan);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), (DataMoveError{DataMoveFault::state_too_large, "数据迁移状态超过 2 MB 安全上限。"}));
    // Only exact.json remains: the refused write leaves neither a file nor a temporary one.
    EXPECT_EQ(entries_in(temp.path()), 1u);
}

TEST(DataMoveStateFiles, EveryFailedStepLeavesTheNameAbsentOrWhole) {
    test::TempDir temp;
    const DataMovePlanFile plan = test::move_plan(base::new_uuid_v7());
    // Each round fails one step later than the last, in a folder of its own so that leftovers
    // cannot affect the next. If a write took 6 steps, round 7 would meet no failure and end the
    // loop.
    for (std::size_t step = 1;; ++step) {
        const fs::path folder = temp.path() / std::to_string(step);
        fs::create_directory(folder);
        test::FaultyFileOps faulty;
        faulty.fail_step(step, test::FaultyFileOps::Mode::FailFromOn);
        const bool written = write_data_move_plan(faulty, folder / "plan.json", plan).has_value();
        const auto read = read_data_move_state(folder / "plan.json");
        // The implication runs one way. A failed write may still leave a readable plan, for
        // example when flushing the folder fails after the rename, but a readable plan must equal
        // the one written.
        if (read) {
            EXPECT_EQ(*read, plan) << "step " << step;
        }
        if (written) {
            EXPECT_TRUE(read) << "step " << step;
        }
        // The step chosen to fail was not reached, so this write ran undisturbed and must have
        // succeeded.
        if (step > faulty.steps_taken()) {
            EXPECT_TRUE(written);
            break;
        }
    }
}

TEST(DataMoveStateFiles, ReadsOnlyAStrictRecordFromARegularFile) {
    test::TempDir temp;
    const std::string token = base::new_uuid_v7();
    std::string good = base::codec::to_json_text(test::move_plan(token));
    // Changes the first match in a copy of the good text. The searched piece must occur there, or
    // std::string::replace throws out_of_range.
    const auto replaced = [&](std::string_view from, std::string_view to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    struct Case {
        const char* what;
        std::string text;
    };
    // Each row differs from a valid plan in one place. 4294967296 is 2 to the power 32 and would
    // turn into 0 if it were cut to 32 bits instead of refused.
    const Case cases[] = {
        {"extra key", replaced(R"("version":1,)", R"("version":1,"extra":1,)")},
        {"repeated key", replaced(R"("version":1,)", R"("version":1,"version":1,)")},
        {"missing key", replaced(R"("version":1,)", "")},
        {"string for a number", replaced(R"("version":1,)", R"("version":"1",)")},
        {"fraction for a number", replaced(R"("version":1,)", R"("version":1.0,)")},
        {"version past 32 bits", replaced(R"("version":1,)", R"("version":4294967296,)")},
        {"negative count", replaced(R"("estimatedFileCount":3,)", R"("estimatedFileCount":-3,)")},
        {"text after the object", good + " x"},
    };
    for (const auto& [what, text] : cases) {
        const fs::path path = temp.path() / "plan.json";
        test::write_file(path, text);
        auto read = read_data_move_state(path);
        ASSERT_FALSE(read) << what;
        EXPECT_EQ(read.error().fault, DataMoveFault::state_invalid) << what;
        EXPECT_TRUE(read.error().message.starts_with("数据迁移状态无法解析：")) << what << ": " << read.error().message;
    }
    // JSON whitespace after the object is allowed, unlike the "x" above. This also leaves a valid
    // plan for the link below to point at.
    test::write_file(temp.path() / "plan.json", good + " \t\r\n");
    EXPECT_TRUE(read_data_move_state(temp.path() / "plan.json"));

    fs::create_symlink(temp.path() / "plan.json", temp.path() / "link.json");
    fs::create_directory(temp.path() / "folder.json");
    // The link leads to a readable plan and is still refused: the entry itself has to be a regular
    // file.
    for (const char* name : {"link.json", "folder.json"}) {
        EXPECT_EQ(read_data_move_state(temp.path() / name).error(),
                  (DataMoveError{DataMoveFault::state_invalid, "数据迁移状态不是安全的普通文件或超过大小上限。"}))
            << name;
    }
    // A missing file is an io_error, which lets callers tell it from a damaged one.
    EXPECT_EQ(read_data_move_state(temp.path() / "none.json").error(),
              (DataMoveError{DataMoveFault::io_error, "无法检查数据迁移状态：文件或文件夹不存在，可能已被移动、重命名或删除。请确认它的位置后重新选择。"}));
}

}  // namespace
}  // namespace kevrano::data_move
