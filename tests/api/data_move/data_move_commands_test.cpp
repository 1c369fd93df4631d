// The five data-move commands through the dispatcher: prepare and its target rules, the
// refusals of schedule, cancel, and the whole road to the next start, its result and its
// acknowledgement.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "api/codec.hpp"
#include "data_move/active_data_root.hpp"
#include "data_move/location_records.hpp"
#include "data_move/state_files.hpp"
#include "lib/startup_maintenance.hpp"
#include "support/command_database.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::api {
namespace {

namespace fs = std::filesystem;
using codec::Json;

// What a backup that was interrupted leaves in the backup folder.
const std::string kSnapshot = ".backup-snapshot-01900000-0000-7000-8000-000000000000.sqlite3";

// Gives each test a command database with some files in its root, plus an empty target outside
// that root. Member order matters: target_ is computed from outside_, so outside_ must be declared
// first, and bank_, declared last, is destroyed before the temporary folder.
class DataMoveCommands : public ::testing::Test {
protected:
    DataMoveCommands() {
        // The location records go below this folder, at the path bootstrap() rebuilds. Without the
        // redirect the tests would work on the user's own data folder.
        env_.set("XDG_DATA_HOME", (outside_.path() / "local").string());
        fs::create_directories(target_);
        // The paper and the older archive must travel with a move, while the snapshot must stay
        // behind. Together with the database that makes the three copied files expected further
        // down.
        test::write_file(root() / "export" / "paper.docx", "a paper");
        test::write_file(root() / "backup" / "older.rmz", "an older archive");
        test::write_file(root() / "backup" / kSnapshot, "a working file");
    }
    fs::path root() const { return bank_.env().state->data_root; }
    fs::path bootstrap() const { return outside_.path() / "local" / "com.kevrano.desktop" / "bootstrap"; }
    Json answer(const std::string& text) { return Json::parse(text); }
    // Returns the parsed reply, an object with either "ok" or "err", so a test can look into a
    // refusal as easily as into a preview.
    Json prepare(const std::string& target) {
        return answer(bank_.call("prepare_data_move", Json{{"targetDataRoot", target}}));
    }
    // Source and target are passed as text and not normalised here, so a test can send a path that
    // differs from the preview by one character.
    Json schedule(const std::string& token, const std::string& source, const std::string& target, bool confirmed) {
        return answer(bank_.call("schedule_data_move",
                                 Json{{"request", Json{{"moveToken", token},
                                                       {"expectedSourceDataRoot", source},
                                                       {"expectedTargetDataRoot", target},
                                                       {"confirmedKeepOldData", confirmed}}}}));
    }
    // Every file of the five folders but the working file (the database's side files included).
    // The files a move copies: the live database's "-wal" and "-shm" stay behind, since the
    // database is copied out of a backup as one file.
    std::size_t live_files() const {
        std::size_t count = 0;
        // The iterator throws on a missing folder, so all five must exist in the root.
        for (const char* component : {"database", "resources", "templates", "backup", "export"}) {
            for (const auto& e : fs::recursive_directory_iterator(root() / component)) {
                const std::string name = e.path().filename().string();
                const bool companion = name == "kevrano.sqlite3-wal" || name == "kevrano.sqlite3-shm";
                // Adds 1 for a regular file that is neither the snapshot nor a side file, and 0
                // otherwise.
                count += e.is_regular_file() && name != kSnapshot && !companion;
            }
        }
        return count;
    }
    // Each plan has a folder of its own below .data-move, so counting folders counts plans. Before
    // that parent folder exists the count is zero.
    std::size_t operations() const {
        std::size_t count = 0;
        if (fs::exists(root() / ".data-move"))
            for (const auto& e : fs::directory_iterator(root() / ".data-move")) count += e.is_directory();
        return count;
    }

    test::ScopedEnv env_;
    test::TempDir outside_;
    fs::path target_ = fs::canonical(outside_.path()) / "新目录";
    test::CommandDatabase bank_;
};

TEST_F(DataMoveCommands, PrepareChecksTheTargetAndWritesOnePlan) {
    // The space in front and the line break behind must be trimmed: the preview is expected to
    // name the bare path.
    const Json preview = prepare(" " + target_.string() + "\n");
    ASSERT_TRUE(preview.contains("ok")) << preview.dump();
    const Json& p = preview["ok"];
    const std::string token = p["moveToken"];
    EXPECT_EQ(p["sourceDataRoot"], fs::canonical(root()).string());
    EXPECT_EQ(p["targetDataRoot"], target_.string());
    EXPECT_EQ(p["estimatedFileCount"], live_files());
    EXPECT_EQ(p["warnings"].size(), 3u);
    EXPECT_EQ(p["requiresRestart"], true);
    // The token is also the name of the plan's folder and the operation id inside the plan. Later
    // calls find the plan through it.
    auto plan = data_move::read_data_move_state(root() / ".data-move" / token / "plan.json");
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->operation_id, token);
    EXPECT_EQ(plan->expires_at - plan->created_at, 1'800'000);
    EXPECT_EQ(p["expiresAt"], plan->expires_at);
    // The plan remembers which database it was made for. Schedule refuses when this id no longer
    // matches, as the next test shows.
    EXPECT_EQ(plan->source_database_uuid, bank_.value<std::string>("SELECT database_uuid FROM app_meta"));
    // Preparing must not write to the target, since schedule insists on an empty one.
    EXPECT_TRUE(fs::is_empty(target_));

    struct Case {
        std::string target;
        const char* code;
        const char* message;
    };
    test::write_file(outside_.path() / "file", "");
    const Case cases[] = {
        {"relative/folder", "VALIDATION_ERROR", "目标数据目录必须是绝对路径。"},
        {root().string(), "VALIDATION_ERROR", "目标目录不能与当前数据目录相同，也不能互为父子目录。"},
        {(outside_.path() / "file").string(), "DATA_MOVE_DIRECTORY_INVALID", "目标数据目录不是安全的真实目录。"},
    };
    for (const auto& [target, code, message] : cases) {
        const Json refused = prepare(target);
        EXPECT_EQ(refused["err"]["code"], code) << target;
        EXPECT_EQ(refused["err"]["message"], message) << target;
    }
    // Still the one plan from the successful call: a refused prepare leaves no folder behind.
    EXPECT_EQ(operations(), 1u);
}

TEST_F(DataMoveCommands, ScheduleRefusesAndLeavesNoRecord) {
    // Has to be a copy. The reply is a temporary, and a reference to its "ok" member would dangle
    // after this statement.
    const Json p = prepare(target_.string())["ok"];
    const std::string token = p["moveToken"], source = p["sourceDataRoot"], target = p["targetDataRoot"];
    struct Case {
        const char* why;
        Json answer;
        const char* code;
        const char* message;
    };
    // The schedule calls run while this array is being built, from top to bottom, and the loop
    // below merely compares their answers. The first entry also fixes the order of checks: with a
    // bad token and no confirmation, the missing confirmation is reported. The last one shows that
    // paths are compared as text, so one added slash is a mismatch.
    const Case cases[] = {
        {"not confirmed, even with a bad token", schedule("x", source, target, false), "VALIDATION_ERROR",
         "必须明确确认迁移完成后保留旧数据目录。"},
        {"an upper-case token", schedule(p["moveToken"].get<std::string>().replace(0, 1, "F"), source, target, true),
         "VALIDATION_ERROR", "数据迁移令牌必须使用规范小写 UUID 格式。"},
        {"an unknown token", schedule(base::new_uuid_v7(), source, target, true), "DATA_MOVE_DIRECTORY_INVALID", ""},
        {"a trailing separator", schedule(token, source, target + "/", true), "DATA_MOVE_CONFIRMATION_MISMATCH",
         "数据迁移确认的源目录或目标目录与预检结果不一致。"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.answer.contains("err")) << c.why << ": " << c.answer.dump();
        EXPECT_EQ(c.answer["err"]["code"], c.code) << c.why;
        // An empty message in the table means that just the code is compared.
        if (*c.message) {
            EXPECT_EQ(c.answer["err"]["message"], c.message) << c.why;
        }
    }

    // The target was empty at the preview, so schedule has to look again. The refusal does not use
    // up the plan: the same token is sent again once the file is gone.
    test::write_file(target_ / "new.txt", "put there after the preview");
    EXPECT_EQ(schedule(token, source, target, true)["err"]["message"], "目标目录必须为空，请新建一个空文件夹后再选择。");
    fs::remove(target_ / "new.txt");
    // Gives the live database another identity than the one stored in the plan. Reaching this
    // refusal also shows that the emptied target is accepted again.
    bank_.exec("UPDATE app_meta SET database_uuid = ?", base::new_uuid_v7());
    EXPECT_EQ(schedule(token, source, target, true)["err"]["code"], "DATA_MOVE_SOURCE_CHANGED");

    // A refusal must leave nothing for a later start to act on: no copied files, no location
    // record, no scheduled.json and no archive in the backup folder.
    EXPECT_TRUE(fs::is_empty(target_));
    EXPECT_FALSE(fs::exists(bootstrap()));
    EXPECT_FALSE(fs::exists(root() / ".data-move" / token / "scheduled.json"));
    EXPECT_FALSE(fs::exists(root() / "backup" / (".data-move-" + token + ".rmz")));
}

TEST_F(DataMoveCommands, CancelRemovesOnlyAnUnscheduledPlan) {
    // Asked before the first prepare, and answered with another code than the repeated cancel
    // below.
    EXPECT_EQ(answer(bank_.call("cancel_data_move", Json{{"moveToken", base::new_uuid_v7()}}))["err"]["code"],
              "DATA_MOVE_PLAN_NOT_FOUND");
    const std::string first = prepare(target_.string())["ok"]["moveToken"];
    // Two plans for the same target may exist side by side, and cancelling one must leave the
    // other alone.
    const std::string second = prepare(target_.string())["ok"]["moveToken"];
    EXPECT_EQ(bank_.call("cancel_data_move", Json{{"moveToken", first}}), R"({"ok":null})");
    EXPECT_EQ(operations(), 1u);
    // A second cancel is an error, not a silent success, because the plan's folder went with the
    // first.
    const Json again = answer(bank_.call("cancel_data_move", Json{{"moveToken", first}}));
    EXPECT_EQ(again["err"]["code"], "DATA_MOVE_DIRECTORY_INVALID");
    EXPECT_TRUE(again["err"]["message"].get<std::string>().starts_with("无法检查数据迁移工作目录：")) << again.dump();

    // A record names the operation, whatever its state: the plan stays.
    data_move::LocationRecord record;
    record.record_id = base::new_uuid_v7();
    // This is the link that blocks the cancel: the record carries the token of the second plan. It
    // is appended directly, so no schedule has to run.
    record.operation_id = second;
    record.state = "rolled_back";
    record.active_data_root = root().string();
    record.target_tree_sha256_hex = std::string(64, '0');
    ASSERT_TRUE(data_move::append_location_record(platform::system_file_ops(), bootstrap(), record));
    const Json scheduled = answer(bank_.call("cancel_data_move", Json{{"moveToken", second}}));
    EXPECT_EQ(scheduled["err"]["code"], "DATA_MOVE_ALREADY_SCHEDULED");
    EXPECT_EQ(scheduled["err"]["message"], "数据迁移已经进入重启切换阶段，不能再取消。");
    // The plan's folder has survived the refused cancel.
    EXPECT_EQ(operations(), 1u);
}

TEST_F(DataMoveCommands, AScheduledMoveSwitchesAtTheNextStartAndIsAcknowledged) {
    const Json p = prepare(target_.string())["ok"];
    const std::string token = p["moveToken"];
    const Json scheduled = schedule(token, p["sourceDataRoot"], p["targetDataRoot"], true);
    ASSERT_TRUE(scheduled.contains("ok")) << scheduled.dump();
    const Json& s = scheduled["ok"];
    EXPECT_EQ(s["operationId"], token);
    EXPECT_EQ(s["requiresRestart"], true);
    EXPECT_EQ(s["copiedFileCount"], 3);  // the database, the paper and the older archive
    // The lease is still parked in the state after the command has returned, while the move waits
    // for the restart.
    EXPECT_TRUE(maintenance_lease_parked(*bank_.env().state));

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(target_)) names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    // The list is exact: the target's top level holds the five data folders and nothing else, so
    // the .data-move folder is not carried over.
    EXPECT_EQ(names, (std::vector<std::string>{"backup", "database", "export", "resources", "templates"}));
    EXPECT_EQ(test::read_file(target_ / "export" / "paper.docx"), "a paper");
    // The archive made for the move stays in the old root's backup folder and must not turn up in
    // the new one.
    EXPECT_FALSE(fs::exists(target_ / "backup" / (".data-move-" + token + ".rmz")));
    EXPECT_FALSE(fs::exists(target_ / "backup" / kSnapshot));
    EXPECT_TRUE(fs::exists(root() / "backup" / (".data-move-" + token + ".rmz")));
    EXPECT_TRUE(fs::exists(root() / ".data-move" / token / "scheduled.json"));
    // Scheduling alone gives no result. There is one only after a start has settled the move.
    EXPECT_EQ(answer(bank_.call("get_last_data_move_result"))["ok"], nullptr);

    // The first start adds the settled record to the pending one, which makes two. The second
    // start must find the move settled and still count two, not three. Both resolve to the target,
    // so the fallback "/nowhere" is never taken.
    for (int start = 0; start < 2; ++start) {
        auto location = data_move::resolve_active_data_root(bootstrap(), "/nowhere");
        ASSERT_TRUE(location) << location.error().message;
        EXPECT_EQ(location->data_root, target_);
        auto state = lib::run_startup_maintenance(*location, "9.9.9", bootstrap());
        EXPECT_TRUE(state->database.read()) << read_database_error(*state).value_or("");
        EXPECT_EQ(data_move::read_data_location(bootstrap())->size(), 2u) << "start " << start;
        // Takes the database out of the state and closes its pool, so that the next round opens
        // the same files afresh.
        if (auto database = replace_database(*state, std::nullopt)) database->pool->close();
    }
    // bank_ still runs on the old root, yet it sees the result, because results are looked up
    // through the bootstrap folder and not through a data root.
    const Json last = answer(bank_.call("get_last_data_move_result"))["ok"];
    EXPECT_EQ(last["operationId"], token);
    EXPECT_EQ(last["outcome"], "success");
    EXPECT_EQ(last["activeDataRoot"], target_.string());
    // The old root is reported as retained: a move copies and does not delete its source.
    EXPECT_EQ(last["retainedDataRoot"], p["sourceDataRoot"]);
    EXPECT_EQ(last["copiedFileCount"], 3);
    EXPECT_EQ(last["errorMessage"], nullptr);
    // Acknowledging clears the result, so the following query returns null again.
    EXPECT_EQ(bank_.call("acknowledge_data_move_result", Json{{"operationId", token}}), R"({"ok":null})");
    EXPECT_EQ(bank_.call("get_last_data_move_result"), R"({"ok":null})");
}

}  // namespace
}  // namespace kevrano::api
