/*
 * Runs the get_settings and save_settings commands against a real database in a temporary
 * directory and compares their JSON answers as text. The fixture opens a new data root before each
 * test, so the seeded row is the common starting point. Saves start from one valid request with a
 * few members changed, and a refused save is followed by a read showing that the row did not move.
 * Some tests write to the tables by SQL to reach states that the commands themselves would not
 * produce.
 */
#include "api/settings.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "api/commands.hpp"
#include "db/pool.hpp"
#include "lib/startup_maintenance.hpp"
#include "support/dispatch.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::api {
namespace {

namespace fs = std::filesystem;
using codec::Json;
using test::call_command;

// The complete get_settings answer for an untouched row, compared character by character, so
// member order counts. It also serves as the proof that a refused save stored nothing and that
// unusable stored values fall back.
constexpr std::string_view kFreshSettings =
    R"({"ok":{"defaultExportDirectory":"","defaultTemplateId":null,"exportFilenamePattern":"{title}_{date}",)"
    R"("optionalConfirmations":true,"recentUnusedDays":90,"recentAddedDays":30,"recentUsedDays":30,)"
    R"("recycleRetentionDays":30,"recyclePolicy":"remind_only","automaticBackupEnabled":true,)"
    R"("automaticBackupIntervalDays":7,"automaticBackupRetentionCount":5}})";

// Its directory, pattern, policy, backup switch and numbers all differ from the fresh answer, for
// example 60 against 90 unused days, so a save that went through by mistake shows up in the next
// read.
const Json kValidRequest = Json::parse(R"({"defaultExportDirectory":"/home/t/out","defaultTemplateId":null,
    "exportFilenamePattern":"{title}","optionalConfirmations":true,"recentUnusedDays":60,"recentAddedDays":14,
    "recentUsedDays":21,"recycleRetentionDays":45,"recyclePolicy":"manual_only","automaticBackupEnabled":false,
    "automaticBackupIntervalDays":3,"automaticBackupRetentionCount":9})");

class Settings : public ::testing::Test {
protected:
    void SetUp() override { env_ = CommandEnv{lib::open_data_root(temp_.path() / "vazo", "9.9.9"), nullptr}; }

    std::string save(const Json& settings) { return call_command(env_, "save_settings", {{"settings", settings}}); }

    // defaultTemplateId of a save's answer; a failed save fails the test.
    Json saved_template(const Json& settings) {
        // EXPECT is used because ASSERT macros cannot return from a function with a result. After
        // a failed save the lookups fall through to the "<not saved>" text, which equals neither
        // an id nor null, so the caller's comparison fails too instead of matching by accident.
        const Json answer = Json::parse(save(settings));
        EXPECT_TRUE(answer.contains("ok")) << answer;
        return answer.value("ok", Json::object()).value("defaultTemplateId", Json("<not saved>"));
    }

    // Throws on failure, since ASSERT macros need a void function; GoogleTest reports the
    // exception as a test failure. Callers use the result as a temporary, so it is gone at the end
    // of their statement and not kept across the next command.
    db::PooledConnection connection() {
        auto pooled = env_.state->database.read()->pool->acquire();
        if (!pooled) throw std::runtime_error(pooled.error().message);
        return std::move(*pooled);
    }
    void run_sql(const std::string& sql) {
        auto done = connection()->execute_script(sql);
        // A failed ASSERT returns from this helper only. The calling test carries on with its next
        // line, though it is already marked as failed.
        ASSERT_TRUE(done) << done.error().message;
    }
    // The column name is pasted into the SQL, so pass only a literal name from the test code. The
    // value must be readable as text.
    std::string stored_text(const std::string& column) {
        return connection()->query_one<std::string>("SELECT " + column + " FROM app_settings").value();
    }

    // Declared before env_, so it exists when SetUp builds the data root under it and is destroyed
    // after env_.
    test::TempDir temp_;
    CommandEnv env_;
};

TEST_F(Settings, FreshDatabaseAnswersTheSeededRowWithItsFallbacks) {
    EXPECT_EQ(call_command(env_, "get_settings"), kFreshSettings);
}

// One save with its expected answer. The name becomes part of the GoogleTest name, so it has to be
// unique and hold only letters, digits and underscores.
struct SaveCase {
    const char* name;
    Json changes;          // merged into the valid request
    std::string expected;  // the whole answer, or only the error object when it starts with {"err"
};

// Each limit is tried on both sides: intervals 0 and 366 fail while 1 and 365 pass, and retention
// 0 and 51 fail while 1 and 50 pass. The first row breaks two rules at once to fix which one is
// reported; U+3000, the wide space, counts as blank. Values that are not a u32, such as -1 or
// 90.0, give a plain string under err instead of a code and message. A zero window is a valid u32,
// so it gets as far as the table's CHECK.
const SaveCase kSaveCases[] = {
    {"blank_pattern_is_reported_before_a_bad_policy",
     {{"exportFilenamePattern", " \t\u3000"}, {"recyclePolicy", "bad"}},
     R"({"err":{"code":"VALIDATION_ERROR","message":"导出文件命名规则不能为空。"}})"},
    {"policy_in_other_case",
     {{"recyclePolicy", "Remind_only"}},
     R"({"err":{"code":"VALIDATION_ERROR","message":"回收站清理策略无效。"}})"},
    {"policy_with_a_space",
     {{"recyclePolicy", "remind_only "}},
     R"({"err":{"code":"VALIDATION_ERROR","message":"回收站清理策略无效。"}})"},
    {"empty_policy",
     {{"recyclePolicy", ""}},
     R"({"err":{"code":"VALIDATION_ERROR","message":"回收站清理策略无效。"}})"},
    {"interval_0",
     {{"automaticBackupIntervalDays", 0}},
     R"({"err":{"code":"VALIDATION_ERROR","message":"自动备份间隔必须在 1 到 365 天之间。"}})"},
    {"interval_366",
     {{"automaticBackupIntervalDays", 366}},
     R"({"err":{"code":"VALIDATION_ERROR","message":"自动备份间隔必须在 1 到 365 天之间。"}})"},
    {"retention_0",
     {{"automaticBackupRetentionCount", 0}},
     R"({"err":{"code":"VALIDATION_ERROR","message":"自动备份保留份数必须在 1 到 50 份之间。"}})"},
    {"retention_51",
     {{"automaticBackupRetentionCount", 51}},
     R"({"err":{"code":"VALIDATION_ERROR","message":"自动备份保留份数必须在 1 到 50 份之间。"}})"},
    {"negative_window_is_an_argument_failure",
     {{"recentUnusedDays", -1}},
     R"({"err":"invalid args `settings` for command `save_settings`: invalid value: integer `-1`, expected u32"})"},
    {"fraction_is_an_argument_failure",
     {{"recentUnusedDays", 90.0}},
     R"({"err":"invalid args `settings` for command `save_settings`: invalid type: floating point `90.0`, expected u32"})"},
    {"zero_window_is_refused_by_the_table",
     {{"recentUnusedDays", 0}},
     R"({"err":{"code":"DATABASE_ERROR","message":"本地数据库操作失败：CHECK constraint failed: recent_unused_days IS NULL OR recent_unused_days > 0"}})"},
    {"bounds_are_accepted_and_texts_trimmed",
     {{"automaticBackupIntervalDays", 365},
      {"automaticBackupRetentionCount", 50},
      {"exportFilenamePattern", "  {date} \u3000"},
      {"defaultExportDirectory", " \t "},
      {"optionalConfirmations", false}},
     R"({"ok":{"defaultExportDirectory":"","defaultTemplateId":null,"exportFilenamePattern":"{date}",)"
     R"("optionalConfirmations":false,"recentUnusedDays":60,"recentAddedDays":14,"recentUsedDays":21,)"
     R"("recycleRetentionDays":45,"recyclePolicy":"manual_only","automaticBackupEnabled":false,)"
     R"("automaticBackupIntervalDays":365,"automaticBackupRetentionCount":50}})"},
    {"lowest_bounds_and_the_other_policy",
     {{"automaticBackupIntervalDays", 1}, {"automaticBackupRetentionCount", 1}, {"recyclePolicy", "remind_only"}},
     R"({"ok":{"defaultExportDirectory":"/home/t/out","defaultTemplateId":null,"exportFilenamePattern":"{title}",)"
     R"("optionalConfirmations":true,"recentUnusedDays":60,"recentAddedDays":14,"recentUsedDays":21,)"
     R"("recycleRetentionDays":45,"recyclePolicy":"remind_only","automaticBackupEnabled":false,)"
     R"("automaticBackupIntervalDays":1,"automaticBackupRetentionCount":1}})"},
};

class SaveSettings : public Settings, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveSettings, AnswersAndStoresOnlyWhatPasses) {
    Json request = kValidRequest;
    // Replaces the named top-level members and keeps the rest of the valid request, so a refusal
    // can only come from the changes in the row.
    request.update(GetParam().changes);
    const std::string answer = save(request);
    EXPECT_EQ(answer, GetParam().expected);
    // Both forms of refusal, the error object and the plain string, begin this way. The seeded row
    // must still read back whole, which rules out a partly stored save.
    if (answer.starts_with("{\"err\"")) {
        EXPECT_EQ(call_command(env_, "get_settings"), kFreshSettings);
    }
}

// The generator puts the row's name in the test name, giving endings such as /interval_366 instead
// of a bare index.
INSTANTIATE_TEST_SUITE_P(Cases, SaveSettings, ::testing::ValuesIn(kSaveCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Settings, SavedConfirmationsAndWindowsAreStoredAsTheRowExpects) {
    Json request = kValidRequest;
    request["optionalConfirmations"] = false;
    // Leaves the key out altogether, where the other requests send null, to show that an absent
    // template is accepted too.
    request.erase("defaultTemplateId");
    ASSERT_TRUE(save(request).starts_with("{\"ok\""));
    // The column holds an object with an enabled member, not a bare false. The read side depends
    // on this shape, as the fallback test below shows.
    EXPECT_EQ(stored_text("optional_confirmations_json"), R"({"enabled":false})");
    EXPECT_EQ(stored_text("default_export_directory"), "/home/t/out");
}

TEST_F(Settings, StoredValuesOutsideTheRecordReadAsTheirFallbacks) {
    // Each value is allowed by the table but does not fit the record: an array where an object
    // belongs, NULL, and 4294967296, which passes the check for being above zero yet is one more
    // than a u32 can hold. Reading has to answer 90, 30, true and an empty directory instead of
    // failing.
    run_sql(
        "UPDATE app_settings SET optional_confirmations_json = '[1]', recent_unused_days = 4294967296, "
        "recycle_retention_days = 4294967296, default_export_directory = NULL");
    EXPECT_EQ(call_command(env_, "get_settings"), kFreshSettings);
    // Here the object has the right key but text instead of a boolean. The other columns keep
    // their bad values from the first update, so they are read through their fallbacks again.
    run_sql(R"(UPDATE app_settings SET optional_confirmations_json = '{"enabled":"no"}')");
    EXPECT_EQ(call_command(env_, "get_settings"), kFreshSettings);
}

// The page may still hold a default template that was deleted meanwhile; saving must keep
// working and clear it.
TEST_F(Settings, DefaultTemplateThatNoLongerExistsIsCleared) {
    const std::string id = "0190a0b0-0000-7000-8000-0000000000e1";
    run_sql(
        "INSERT INTO word_templates (id, name, name_key, file_rel_path, file_sha256, file_byte_size, "
        "analysis_status, analysis_json, parser_version, created_at_ms, updated_at_ms) VALUES ('" +
        id + "', 'T', 't', 'templates/t.docx', zeroblob(32), 1, 'ready', '{}', '1', 1, 1)");
    // The first save must return the id. Without that step, the nulls further down would also come
    // from code that dropped every template id.
    Json request = kValidRequest;
    request["defaultTemplateId"] = id;
    EXPECT_EQ(saved_template(request), id);

    run_sql("DELETE FROM word_templates");
    EXPECT_EQ(saved_template(request), nullptr);
    // Text that is not even shaped like an id gets the same treatment as a deleted template: the
    // save succeeds and the answer holds null.
    request["defaultTemplateId"] = "not-a-template";
    EXPECT_EQ(saved_template(request), nullptr);
}

TEST_F(Settings, ClosedDatabaseIsReportedBeforeAnyCheck) {
    const CommandEnv closed{std::make_shared<AppState>(temp_.path(), "9.9.9", std::string("closed")), nullptr};
    Json request = kValidRequest;
    // The bad policy makes the order visible: if validation ran before the database check, the
    // answer would be VALIDATION_ERROR instead of DATABASE_UNAVAILABLE.
    request["recyclePolicy"] = "bad";
    const std::string unavailable =
        R"({"err":{"code":"DATABASE_UNAVAILABLE","message":"本地数据库当前不可用，写入操作已停止。"}})";
    EXPECT_EQ(call_command(closed, "save_settings", {{"settings", request}}), unavailable);
    EXPECT_EQ(call_command(closed, "get_settings"), unavailable);
}

}  // namespace
}  // namespace kevrano::api
