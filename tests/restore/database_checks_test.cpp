/*
 * Checks validate_candidate_database against real banks from the shared fixture, each damaged in
 * one way before the call. The first test is a table: a case prepares its own bank, and the loop
 * compares the fault, the start of the message and the file's bytes before and after. The second
 * test keeps one bank and varies the expected version and the flag, then takes the bank back one
 * schema version to show when an older one is accepted.
 */
#include "restore/candidate/database_checks.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <functional>
#include <string>

#include "candidate_fixture.hpp"
#include "db/migrations.hpp"

namespace kevrano::restore {
namespace {

namespace fs = std::filesystem;

using CandidateDatabase = test::CandidateRoot;

TEST(RestoreDatabaseChecks, RefusesEachFaultWithItsOwnCode) {
    struct Case {
        const char* why;
        std::function<void(CandidateDatabase&)> prepare;
        RestoreFault fault;
        // Empty means the candidate must pass, and fault is then not looked at.
        std::string message_start;
    };
    const Case cases[] = {
        {"a sound database passes", [](CandidateDatabase&) {}, RestoreFault::validation, ""},
        {"a link to a sound database",
         [](CandidateDatabase& c) {
             // The target stays a sound database, so only the link itself can cause the refusal.
             fs::rename(c.file, c.file.string() + ".real");
             fs::create_symlink(c.file.string() + ".real", c.file);
         },
         RestoreFault::database_file_invalid, "备份中的数据库必须是真实且非空的普通文件。"},
        {"an empty file", [](CandidateDatabase& c) { fs::resize_file(c.file, 0); }, RestoreFault::database_file_invalid,
         "备份中的数据库必须是真实且非空的普通文件。"},
        {"no file", [](CandidateDatabase& c) { fs::remove(c.file); }, RestoreFault::database_file_missing,
         "备份中的数据库文件无法读取："},
        {"another application's file", [](CandidateDatabase& c) { c.change("PRAGMA application_id = 0;"); },
         RestoreFault::database_application_id_invalid, "备份中的数据库不是本软件创建的题库文件。"},
        {"three broken references",
         [](CandidateDatabase& c) {
             // Foreign keys are switched off for this connection, or the inserts would be refused.
             // Values 1 to 3 give three chapters with different 36-character ids, all naming the
             // same absent subject, hence the 3 in the expected message.
             c.change(
                 "PRAGMA foreign_keys = OFF;"
                 "INSERT INTO chapters (id, subject_id, name, name_key, sort_order, created_at_ms, updated_at_ms) "
                 "SELECT printf('%036d', value), printf('x%035d', 0), 'n' || value, 'n' || value, value, 0, 0 "
                 "FROM (SELECT 1 AS value UNION ALL SELECT 2 UNION ALL SELECT 3);");
         },
         RestoreFault::database_foreign_key_failed, "备份数据库包含 3 条无效关联。"},
        {"a later failed migration row does not count",
         [](CandidateDatabase& c) {
             // The row is one version above the latest but has success = 0, so the bank must still
             // count as being at the latest version.
             c.change("INSERT INTO schema_migrations (version, description, success, checksum, execution_time) "
                      "VALUES (" + std::to_string(db::kLatestSchemaVersion + 1) + ", 'x', 0, x'00', 0);");
         },
         RestoreFault::validation, ""},
        {"no ledger", [](CandidateDatabase& c) { c.change("DROP TABLE schema_migrations;"); },
         RestoreFault::database_migrations_invalid, "无法读取备份数据库的迁移记录："},
        {"an identity in upper case",
         [](CandidateDatabase& c) { c.change("UPDATE app_meta SET database_uuid = upper(database_uuid);"); },
         RestoreFault::database_identity_mismatch, "备份数据库身份无效或与归档清单不一致。"},
        {"no identity row", [](CandidateDatabase& c) { c.change("DELETE FROM app_meta;"); },
         RestoreFault::database_identity_invalid, "无法读取备份数据库身份："},
        {"one trigger more",
         [](CandidateDatabase& c) {
             c.change("CREATE TRIGGER extra AFTER INSERT ON tags BEGIN SELECT 1; END;");
         },
         RestoreFault::database_trigger_rejected, "备份数据库包含当前软件未定义的触发器，已拒绝恢复。"},
        {"a known trigger with a foreign body",
         [](CandidateDatabase& c) {
             // The name stays known and only the body differs, so a comparison of trigger names
             // alone would let this through.
             c.change("DROP TRIGGER question_fts_after_insert;"
                      "CREATE TRIGGER question_fts_after_insert AFTER INSERT ON questions BEGIN "
                      "DELETE FROM tags; END;");
         },
         RestoreFault::database_trigger_rejected, "备份数据库包含当前软件未定义的触发器，已拒绝恢复。"},
        {"a missing trigger", [](CandidateDatabase& c) { c.change("DROP TRIGGER question_fts_after_search_update;"); },
         RestoreFault::database_trigger_rejected, "备份数据库包含当前软件未定义的触发器，已拒绝恢复。"},
    };
    for (const auto& c : cases) {
        CandidateDatabase candidate;
        // candidate.uuid was read when the fixture was built, so an identity changed here no
        // longer equals the one passed to the check.
        c.prepare(candidate);
        // Taken after prepare, so the comparison below shows what the check did and not what the
        // case did. A missing or empty file yields an empty string and skips that comparison.
        const std::string before = fs::exists(candidate.file) ? candidate.bytes() : "";
        auto checked = validate_candidate_database(candidate.file, candidate.uuid, db::kLatestSchemaVersion, true);
        if (c.message_start.empty()) {
            EXPECT_TRUE(checked) << c.why << ": " << checked.error().message;
        } else {
            // A wrongly accepted candidate ends the whole test here, because the lines below read
            // an error that would not exist.
            ASSERT_FALSE(checked) << c.why;
            EXPECT_EQ(checked.error().fault, c.fault) << c.why << ": " << checked.error().message;
            EXPECT_TRUE(checked.error().message.starts_with(c.message_start)) << c.why << ": " << checked.error().message;
        }
        if (!before.empty()) {
            EXPECT_EQ(candidate.bytes(), before) << c.why;
        }
    }
}

TEST(RestoreDatabaseChecks, SchemaVersionFollowsTheCallersDemand) {
    CandidateDatabase candidate;
    auto other_identity = validate_candidate_database(candidate.file, "0190a5b6-0000-7000-8000-000000000001",
                                                     db::kLatestSchemaVersion, true);
    ASSERT_FALSE(other_identity);
    EXPECT_EQ(other_identity.error().fault, RestoreFault::database_identity_mismatch);
    // The bank is not at version 20, so the wrong expectation is refused with either value of the
    // flag.
    for (auto [expected, demand] : {std::pair{20, false}, std::pair{20, true}}) {
        auto mismatch = validate_candidate_database(candidate.file, candidate.uuid, expected, demand);
        ASSERT_FALSE(mismatch);
        EXPECT_EQ(mismatch.error().fault, RestoreFault::database_schema_mismatch);
    }
    // An older ledger passes when the manifest records the same version.
    constexpr std::int64_t kOlder = db::kLatestSchemaVersion - 1;
    // With the newest row gone, the ledger ends at kOlder, while the tables and triggers are still
    // the latest ones.
    candidate.change("DELETE FROM schema_migrations WHERE version = " + std::to_string(db::kLatestSchemaVersion) + ";");
    // The last migration added tables and triggers: the bank goes back to the older version's.
    auto older = db::Connection::open(":memory:", {.create_if_missing = true});
    // Two databases in memory serve as references, one migrated up to kOlder and one all the way.
    // Their difference tells what has to be removed from the candidate, so no table or trigger is
    // named here.
    auto latest = db::Connection::open(":memory:", {.create_if_missing = true});
    ASSERT_TRUE(older && db::apply_migrations(*older, kOlder));
    ASSERT_TRUE(latest && db::apply_migrations(*latest));
    // A placeholder can bind the type but not a column name, so the column is joined into the
    // text.
    const auto schema = [](db::Connection& connection, const char* type, const char* column) {
        auto found = connection.query_all<std::string>(std::string("SELECT ") + column +
                                                       " FROM sqlite_master WHERE type = ? ORDER BY name", type);
        EXPECT_TRUE(found);
        return found ? *found : std::vector<std::string>{};
    };
    const auto older_tables = schema(*older, "table", "name");
    std::string back;
    // Only tables absent from the older reference are dropped.
    for (const auto& table : schema(*latest, "table", "name")) {
        if (std::ranges::find(older_tables, table) == older_tables.end()) back += "DROP TABLE " + table + ";";
    }
    // Dropping a table also drops its triggers, so some of these names may already be gone; hence
    // IF EXISTS.
    for (const auto& name : schema(*latest, "trigger", "name")) back += "DROP TRIGGER IF EXISTS " + name + ";";
    // Every trigger is rebuilt from the older text, which also restores one whose body changed
    // between the two versions. sqlite_master stores the statement without its closing semicolon,
    // so one is added.
    for (const auto& sql : schema(*older, "trigger", "sql")) back += sql + ";";
    candidate.change(back);
    // The same bank and expected version go in twice. With false, matching kOlder is enough; with
    // true, the bank must also be at the latest schema, so it is refused.
    EXPECT_TRUE(validate_candidate_database(candidate.file, candidate.uuid, kOlder, false));
    auto current = validate_candidate_database(candidate.file, candidate.uuid, kOlder, true);
    ASSERT_FALSE(current);
    EXPECT_EQ(current.error().fault, RestoreFault::database_schema_mismatch);
}

}  // namespace
}  // namespace kevrano::restore
