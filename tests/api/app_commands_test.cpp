/*
 * Drives app_initialize, retry_database_initialize and get_settings through the command
 * dispatcher, against data roots prepared on disk. A test lays out files or rows, opens the root
 * with one of the start-up functions, then compares the JSON answers, often as whole text so that
 * key order and wording count too. The failure tests also compare the reason stored in the state,
 * because a retry may replace it, and several look at the disk to show that a refused root was not
 * filled in.
 */
#include "api/app_commands.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "api/commands.hpp"
#include "db/pool.hpp"
#include "lib/startup_maintenance.hpp"
#include "support/dispatch.hpp"
#include "support/restore_journal.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::api {
namespace {

namespace fs = std::filesystem;
using test::call_command;

// "{R}" stands for the test's data root.
std::string with_root(std::string text, const fs::path& root) {
    // The search starts from the beginning after each replacement, which ends as long as the
    // root's own path does not contain the placeholder.
    for (auto at = text.find("{R}"); at != std::string::npos; at = text.find("{R}")) text.replace(at, 3, root.string());
    return text;
}

// ASSERT macros return from the function they stand in, so this helper has to return void. A
// failure here is recorded, but the calling test goes on.
void run_sql(const AppState& state, const std::string& sql) {
    auto database = state.database.read();
    ASSERT_TRUE(database);
    auto connection = database->pool->acquire();
    ASSERT_TRUE(connection);
    auto done = (*connection)->execute_script(sql);
    ASSERT_TRUE(done) << done.error().message;
}

// A file that SQLite opens but that another application stamped as its own.
void write_foreign_database(const fs::path& root) {
    // SQLite creates a missing file but not its folder, so the folder comes first.
    fs::create_directories(root / "database");
    auto connection = db::Connection::open(root / "database" / "kevrano.sqlite3", {.create_if_missing = true});
    ASSERT_TRUE(connection);
    // The 42 stamped here is the "found 42" in the reasons the tests expect.
    ASSERT_TRUE(connection->execute_script("PRAGMA application_id = 42; CREATE TABLE other (x INTEGER);"));
}

class AppCommands : public ::testing::Test {
protected:
    CommandEnv env_of(std::shared_ptr<AppState> state) { return CommandEnv{std::move(state), nullptr}; }

    test::TempDir temp_;
    // canonical needs an existing path, so it resolves the temporary folder, and the root, which
    // does not exist yet, is appended afterwards. The initialiser uses temp_, which must therefore
    // stay declared above it.
    fs::path root_ = fs::canonical(temp_.path()) / "vazo";
};

TEST_F(AppCommands, FreshRootAnswersEveryKeyInOrder) {
    const auto env = env_of(lib::open_data_root(root_, "9.9.9"));
    // ordered_json keeps keys in the order of the text; plain nlohmann::json would sort them and
    // hide a change of order.
    auto answer = nlohmann::ordered_json::parse(call_command(env, "app_initialize"));

    std::vector<std::string> type_codes;
    for (const auto& type : answer["ok"]["questionTypes"]) type_codes.push_back(type["code"]);
    EXPECT_EQ(type_codes, (std::vector<std::string>{"single_choice", "multiple_choice", "fill_blank", "true_false",
                                                    "short_answer"}));
    // Only the codes of the question types are checked, so the list is taken out before the
    // remaining keys are compared as text.
    answer["ok"].erase("questionTypes");
    EXPECT_EQ(answer.dump(), with_root(R"({"ok":{"initialized":false,"dataRoot":"{R}","subjects":[],"tags":[],)"
                                       R"("pendingDraftCount":0,"databaseHealthy":true,"databaseError":null,)"
                                       R"("appVersion":"9.9.9"}})",
                                       root_));
}

TEST_F(AppCommands, WorkspaceGroupsChaptersAndLeavesTheRecycleBinUncounted) {
    auto state = lib::open_data_root(root_, "9.9.9");
    // The rows are chosen so that wrong results show. Math is inserted first but has sort order 2,
    // Art second with 1. Both questions share a subject, a chapter and a tag, but the second has a
    // deletion time of 9, so each count should be 1 and not 2. Drafts are spread over two tables.
    run_sql(*state, R"(
        INSERT INTO subjects VALUES ('aaaaaaaa-0000-7000-8000-000000000001', 'Math', 'math', 2, NULL, 1, 1);
        INSERT INTO subjects VALUES ('aaaaaaaa-0000-7000-8000-000000000002', 'Art', 'art', 1, 77, 1, 1);
        INSERT INTO chapters VALUES ('cccccccc-0000-7000-8000-000000000001', 'aaaaaaaa-0000-7000-8000-000000000001',
                                     'Algebra', 'algebra', 5, 88, 1, 1);
        INSERT INTO tags VALUES ('tttttttt-0000-7000-8000-000000000001', 'core', 'core', 3, 4);
        INSERT INTO questions (id, question_type, subject_id, chapter_id, stem_json, answer_json, explanation_json,
                               stem_plain, answer_plain, exact_fingerprint, deleted_at_ms, created_at_ms, updated_at_ms)
        VALUES ('qqqqqqqq-0000-7000-8000-000000000001', 'single_choice', 'aaaaaaaa-0000-7000-8000-000000000001',
                'cccccccc-0000-7000-8000-000000000001', '{}', '{}', '{}', 'a', 'a', zeroblob(32), NULL, 1, 1),
               ('qqqqqqqq-0000-7000-8000-000000000002', 'single_choice', 'aaaaaaaa-0000-7000-8000-000000000001',
                'cccccccc-0000-7000-8000-000000000001', '{}', '{}', '{}', 'b', 'b', zeroblob(32), 9, 1, 1);
        INSERT INTO question_tags VALUES ('qqqqqqqq-0000-7000-8000-000000000001', 'tttttttt-0000-7000-8000-000000000001', 1),
                                         ('qqqqqqqq-0000-7000-8000-000000000002', 'tttttttt-0000-7000-8000-000000000001', 1);
        INSERT INTO drafts (id, draft_key, draft_kind, payload_json, autosaved_at_ms, created_at_ms, updated_at_ms)
        VALUES ('dddddddd-0000-7000-8000-000000000001', 'k1', 'question_create', '{}', 1, 1, 1),
               ('dddddddd-0000-7000-8000-000000000002', 'k2', 'question_create', '{}', 1, 1, 1);
        INSERT INTO document_question_drafts (id, draft_key, payload_json, autosaved_at_ms, created_at_ms, updated_at_ms)
        VALUES ('dddddddd-0000-7000-8000-000000000003', 'question_document:active', '{}', 1, 1, 1);
    )");
    auto answer = nlohmann::ordered_json::parse(call_command(env_of(state), "app_initialize"))["ok"];
    // The fresh root answered false here; with subjects stored the answer is true.
    EXPECT_EQ(answer["initialized"], true);
    // Art comes first through its sort order, and keeps an empty chapter list and a count of 0
    // instead of being left out. The access times 77 and 88 appear where they were stored, and
    // Math's NULL becomes null.
    EXPECT_EQ(answer["subjects"].dump(),
              R"([{"id":"aaaaaaaa-0000-7000-8000-000000000002","name":"Art","sortOrder":1,"questionCount":0,)"
              R"("lastAccessedAt":77,"chapters":[]},)"
              R"({"id":"aaaaaaaa-0000-7000-8000-000000000001","name":"Math","sortOrder":2,"questionCount":1,)"
              R"("lastAccessedAt":null,"chapters":[{"id":"cccccccc-0000-7000-8000-000000000001",)"
              R"("subjectId":"aaaaaaaa-0000-7000-8000-000000000001","name":"Algebra","sortOrder":5,)"
              R"("questionCount":1,"lastAccessedAt":88}]}])");
    // The tag is linked to both questions, and the deleted one is not counted.
    EXPECT_EQ(
        answer["tags"].dump(),
        R"([{"id":"tttttttt-0000-7000-8000-000000000001","name":"core","questionCount":1,"createdAt":3,"updatedAt":4}])");
    // Two rows from drafts and one from document_question_drafts make 3.
    EXPECT_EQ(answer["pendingDraftCount"], 3);
}

TEST_F(AppCommands, ForeignDatabaseKeepsTheStateClosedWithTheEnglishReason) {
    // The foreign file has to be in place before the root is opened, because opening is what
    // detects it.
    write_foreign_database(root_);
    const auto env = env_of(lib::open_data_root(root_, "9.9.9"));
    // app_initialize still succeeds on a closed database and carries the reason as data; even the
    // question types are empty. The last piece uses the delimiter x because its text contains a
    // parenthesis followed by a quote, which would end a plain raw string.
    EXPECT_EQ(call_command(env, "app_initialize"),
              with_root(R"({"ok":{"initialized":false,"dataRoot":"{R}","subjects":[],"tags":[],"questionTypes":[],)"
                        R"("pendingDraftCount":0,"databaseHealthy":false,"databaseError":"the selected SQLite file )"
                        R"x(belongs to another application (expected 1247170884, found 42)","appVersion":"9.9.9"}})x",
                        root_));
    // A command that needs the database gets a general error code and message, without the reason.
    EXPECT_EQ(call_command(env, "get_settings"),
              R"({"err":{"code":"DATABASE_UNAVAILABLE","message":"本地数据库当前不可用，写入操作已停止。"}})");
}

TEST_F(AppCommands, RetryStoresTheNewReasonThenOpensOnceTheCauseIsGone) {
    write_foreign_database(root_);
    const auto env = env_of(lib::open_data_root(root_, "9.9.9"));
    const std::string reason =
        "the selected SQLite file belongs to another application (expected 1247170884, found 42)";

    // The cause is still there, so the retry fails, and its message puts a prefix before the
    // reason.
    EXPECT_EQ(
        call_command(env, "retry_database_initialize"),
        R"({"err":{"code":"DATABASE_INITIALIZATION_FAILED","message":"本地数据库重新加载失败：)" + reason + "\"}}");
    EXPECT_EQ(read_database_error(*env.state), reason);  // without the command's prefix

    // With the foreign file gone, the retry finds no database and creates a new one in the same
    // root.
    fs::remove(root_ / "database" / "kevrano.sqlite3");
    EXPECT_EQ(call_command(env, "retry_database_initialize"), R"({"ok":null})");
    EXPECT_EQ(read_database_error(*env.state), std::nullopt);
    auto answer = nlohmann::ordered_json::parse(call_command(env, "app_initialize"))["ok"];
    EXPECT_EQ(answer["databaseHealthy"], true);
    EXPECT_EQ(answer["databaseError"], nullptr);
    // The same environment now serves a command that needs the database, and the value read is the
    // default of a new one.
    EXPECT_EQ(nlohmann::json::parse(call_command(env, "get_settings"))["ok"]["recyclePolicy"], "remind_only");

    // Open now: a further retry changes nothing.
    const auto pool = env.state->database.read()->pool;
    EXPECT_EQ(call_command(env, "retry_database_initialize"), R"({"ok":null})");
    // The same pool as before shows that the retry did not open the database a second time.
    EXPECT_EQ(env.state->database.read()->pool, pool);
}

TEST_F(AppCommands, RetryThatFailsInRestoreMaintenanceDoesNotOpenTheDatabase) {
    fs::create_directories(root_ / ".restore");
    // The journal is written before the root is opened, so start-up meets a pending restore whose
    // version it does not support.
    test::write_file(root_ / ".restore" / "active.json", test::restore_journal_of_version(2));
    const auto env = env_of(lib::open_data_root(root_, "9.9.9"));
    EXPECT_EQ(read_database_error(*env.state),
              "恢复维护未完成，数据库保持关闭：待执行恢复使用了当前软件不支持的状态版本。");

    EXPECT_EQ(
        call_command(env, "retry_database_initialize"),
        R"({"err":{"code":"RESTORE_MAINTENANCE_UNRESOLVED","message":"恢复维护仍未完成：待执行恢复使用了当前软件不支持的状态版本。"}})");
    // Start-up and retry word the failure differently, and the stored reason is now the retry's.
    // Unlike the foreign database case, it is stored with its prefix.
    EXPECT_EQ(read_database_error(*env.state), "恢复维护仍未完成：待执行恢复使用了当前软件不支持的状态版本。");
    // No database folder exists, so neither start-up nor the retry got as far as laying out the
    // root.
    EXPECT_FALSE(fs::exists(root_ / "database"));
}

// A move of the data root that start-up could not settle: the target must stay untouched.
TEST_F(AppCommands, RetryNeverOpensAMoveTargetThatStartUpDidNotAccept) {
    data_move::LocationRecord pending;
    pending.state = "pending";
    pending.active_data_root = root_.string();
    const data_move::DataLocationState location{root_, pending};  // target missing, no old root recorded
    const auto env = env_of(lib::run_startup_maintenance(location, "9.9.9", temp_.path() / "bootstrap"));
    const std::string reason = "数据目录切换状态无法安全提交：数据迁移失败，但引导记录缺少原数据目录。";
    EXPECT_EQ(read_database_error(*env.state), reason);

    EXPECT_EQ(
        call_command(env, "retry_database_initialize"),
        R"({"err":{"code":"DATABASE_INITIALIZATION_FAILED","message":"本地数据库重新加载失败：)" + reason + "\"}}");
    // The retry leaves the start-up reason as it was, without adding its own prefix, so repeated
    // retries do not lengthen it.
    EXPECT_EQ(read_database_error(*env.state), reason);
    // The root was missing from the beginning, and a retry that opened it in the usual way would
    // have created it.
    EXPECT_FALSE(fs::exists(root_));
}

TEST_F(AppCommands, RetryNeverLaysOutAnEmptyBankInARolledBackRootWithoutItsDatabase) {
    // All the folders of a data root are there, so the missing database file is the only thing
    // wrong with it.
    for (const char* folder : {"database", "resources", "templates", "backup", "export"}) {
        fs::create_directories(root_ / folder);
    }
    const auto env = env_of(lib::open_rolled_back_root(root_, "9.9.9"));
    const std::string reason =
        "迁移目标未启用，但原数据目录也无法安全打开：已配置的数据目录缺少数据库文件：文件或文件夹不存在，可能已被移动、重命名或删除。请确认它的位置后重新选择。";
    EXPECT_EQ(read_database_error(*env.state), reason);

    EXPECT_EQ(
        call_command(env, "retry_database_initialize"),
        R"({"err":{"code":"DATABASE_INITIALIZATION_FAILED","message":"本地数据库重新加载失败：)" + reason + "\"}}");
    // The database folder was made by the test itself, so the check has to look for the file.
    EXPECT_FALSE(fs::exists(root_ / "database" / "kevrano.sqlite3"));
}

// The counterpart of the test above: the same function accepts the root once the database file
// exists.
TEST_F(AppCommands, RolledBackRootWithItsDatabaseIsOpened) {
    lib::open_data_root(root_, "9.9.9");  // lays out the root and creates its database
    const auto state = lib::open_rolled_back_root(root_, "9.9.9");
    EXPECT_TRUE(state->database.read());
    EXPECT_EQ(read_database_error(*state), std::nullopt);
}

}  // namespace
}  // namespace kevrano::api
