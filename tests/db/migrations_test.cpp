/*
 * Runs the migration catalogue against SQLite files in temporary folders and compares what is left
 * there, down to exact rows and error texts, with frozen expectations. Most tests apply migrations
 * up to an older version, plant rows or damage the ledger, then run on to the newest version and
 * read the result back. From versions 12 to 14 the preflight has to run before migration 15, since
 * that migration fails on names or aliases it wants for itself. Setup steps go through must, which
 * throws, while migration outcomes go through describe, which turns them into text that a failed
 * comparison prints.
 */
#include "db/migrations.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "support/temp_dir.hpp"

namespace kevrano::db {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::UnorderedElementsAreArray;

// ---- helpers ----

template <class T, class E>
T must(std::expected<T, E> result) {
    // Throwing ends the running test, and it also works in helpers that return a value, where the
    // ASSERT macros cannot be used. The error's own text is dropped here, so a step whose failure
    // text matters is compared through describe instead.
    if (!result) throw std::runtime_error("unexpected failure in test setup");
    // The parameter is the function's own copy, so its value can be moved out; a type that can be
    // moved but not copied works as well.
    return std::move(*result);
}

// A void result holds no value to hand back. For such a result both templates fit, and overload
// resolution picks this one because it is the more specialised.
template <class E>
void must(std::expected<void, E> result) {
    // Without this call a failed setup statement would go unnoticed and the test would go on to
    // compare rows that were never written.
    if (!result) throw std::runtime_error("unexpected failure in test setup");
}

// As the application opens its connections: foreign-key enforcement on.
Connection open_database(const std::filesystem::path& file) {
    // The database file does not exist when a test first opens it, so opening has to be allowed to
    // create it.
    auto connection = must(Connection::open(file, {.create_if_missing = true}));
    // SQLite keeps this setting per connection and not in the file, so it has to be set again
    // after each open. Several tests later read it back to see that a migration run restored it.
    must(connection.execute_script("PRAGMA foreign_keys = ON"));
    return connection;
}

// The three readers here pass the SQL on unchanged and throw through must when the query fails, so
// a mistyped query ends the test instead of yielding a value to compare.
std::int64_t scalar(Connection& db, const std::string& sql) { return must(db.query_one<std::int64_t>(sql)); }
std::string text(Connection& db, const std::string& sql) { return must(db.query_one<std::string>(sql)); }
std::vector<std::string> texts(Connection& db, const std::string& sql) { return must(db.query_all<std::string>(sql)); }
std::int64_t count_rows(Connection& db, const std::string& table) {
    return scalar(db, "SELECT COUNT(*) FROM " + table);
}

// Gives two lowercase digits per byte, the form in which the expected digests are written, so a
// 48-byte checksum becomes 96 characters.
std::string hex(const Blob& bytes) {
    std::string out;
    for (const auto byte : bytes) {
        // Room for two digits and the terminating zero that snprintf writes.
        char pair[3];
        // The zero padding keeps small bytes two digits wide: 0x0a gives "0a". Without it the text
        // would be shorter and all later digits would shift.
        std::snprintf(pair, sizeof pair, "%02x", byte);
        out += pair;
    }
    return out;
}

std::string describe(const MigrationResult& result) {
    // Folding both outcomes into one string lets a test name the exact error it expects, and makes
    // an unexpected error show its text in the failure message.
    return result ? "success" : describe_database_initialization_error(result.error());
}

// 36-character test identifiers: id(7) = "11111111-1111-7111-8111-000000000007".
std::string id(int n) {
    // The fixed part is 24 characters and the number 12 digits, which makes 37 bytes with the
    // terminator.
    char buffer[40];
    // Padding the number with zeros makes identifiers sort as text in numeric order: id(9) comes
    // before id(10). Expected lists read with ORDER BY id depend on that.
    std::snprintf(buffer, sizeof buffer, "11111111-1111-7111-8111-%012d", n);
    return buffer;
}

// GoogleTest builds a new fixture object for each test, so tests share no database and can run in
// any order.
class MigrationsTest : public ::testing::Test {
protected:
    // The order of these three members matters. The path is built from the folder and the
    // connection from the path, and destruction goes backwards, so the connection is gone before
    // the folder object is.
    test::TempDir dir;
    std::filesystem::path file = dir.path() / "kevrano.sqlite3";
    Connection db = open_database(file);
};

// ---- the catalogue ----

TEST(MigrationCatalogue, CarriesEachReleasedFileByteForByteWithItsSha384) {
    // The i-th description, checksum, source file and catalogue entry all belong to version i + 1.
    // A new migration therefore appends one entry to each list and raises the two counts below.
    const std::string descriptions[] = {
        "app meta and taxonomy",
        "questions",
        "resources",
        "drafts and word import",
        "word templates",
        "papers and snapshots",
        "settings logs and backups",
        "search and maintenance",
        "canvas editor layout",
        "document question entry",
        "document entry templates",
        "dynamic question types",
        "automatic backups",
        "question duplicate ignores",
        "builtin question types",
        "builtin question type conflict compatibility",
        "cloud sync",
        "document entry question numbers",
        "cloud entity mappings",
        "question import overwrite operations",
        "cloud sync deferred applies",
        "keyword search index",
        "cloud sync pushes",
        "keyword index rebuilt in pieces",
        "cloud sync question changes",
    };
    // Frozen: a released migration's text, and so its digest, never changes.
    const std::string checksums[] = {
        "d19ee6387f7d5cf108f134d27381100cd51ce772b38d8cfa20e24a88c201c211ddc0a369a3487decf612a8927c8e7b40",
        "ebc2d7c3cc911c905ee25a04f1706777e7fb7207e8e0b9711b164059377cb824f41668ba27d5328ac0439396f7d14047",
        "ea38557a3b16b4e3694b1b8a85715deb30a6d0932973da6dda2c4683f3efea8674d0ef7f05871a15a0329c984fbdd05e",
        "eb403a652b6dbb1f95f96b192ba41efbd2b77e7e91bb8f77a6728cac02dca3139ac866db5d8613fd99cc82bb8dbbf51d",
        "87f52966de7dfa989f4416f26025ab25e6897649f5d81291c82d6566d686716767a30aea8ef54468e6c6ec88762fc789",
        "dc9ad28cead6166233e97502eb0b69ee0e10d57c40f60ad5533e362f30273a0a2d07fa85ac7935100275463be334531d",
        "ea59f8881ef2ce3bc747f8e01e76db2abaa4227b3b6c6e10efb37e611ce8c4d9b99a337cc17eca97844c8b8b68c814df",
        "faae32dccd3a18baca2bc796c43100574f2eecde3b7f9c8b5469b171674164398654e6898288a0749bf452b79d5a33b7",
        "f86156b5161ba61d1b1cb3416272f923560ea5e8d7f67d9c57f1d1fc2aeb4ea219fe99f1fcb7a4687b935aefe565891e",
        "0f23ac7b8879ad3f867451b18559747a830659a09e0ff90ef278d2cdf0e12569329c350366ee72b79999e74fdc8f9ae1",
        "9f91b9b856bb024f13896ee3fd9aea185269e4ca7a271b3342a3bab90a4841dbbb9294e62afc77d9c9d65787eb1a2881",
        "892286600df10cf598ad8e4363fca57fcbc3b6e8de89e14e03002d1377561d66cc7f5bd5c9bed06aefc756c24632374c",
        "0d495c652d89b3ad762dcef3f4cfe2568956d6b35170d9f665f439c3a4dda2e613e1a3962330422b30a1efa713781d90",
        "85c15f6d7aa4ca41758971bccb5862a2fb8753795f6d8ecbfc259649537d3f16e8c5a54ce9e759134f8129afb805743d",
        "4b51f796292218602086def832c6dd5c9a90162f7168d978a5ee262505e140ba5c09fdd5522a6556ab4c42b0ae8803ad",
        "dd6112033b6ff740b1f8cc68bbf746a1c3d850f5bd1cfe1cd84c755008392ce190059f159834c6b414b3bfd2c2e0f8bc",
        "37016e2987c9298b002863d0466cf08ad1bd36e4de2c500aa37e944d8604f3d6feecffd12cebee5b573eb3f578430163",
        "c5cfbd4da48ee81cc09ee6f498f74cdc8a266ada775cdd2bdd6c1867c2bae65c7e87375013a90dcc665c87e13df987ac",
        "1f9a81f62cea9a2a0af966f0d4cc2568808ebb55cc92aa488f47dc0e5bab8593db58ca7f3162f4a83a9fdff5a306634e",
        "69075840f86c637599d6a66c80a47f4ebf284933d8211af7069631a28935c62f4c34796a222db2ef40c67afae6cc66cb",
        "0fd928562887c94370302f00ac53f3d35f9a10fec657461110ca3358036c53ebbf47ad12904562a041457de71e801935",
        "4cdf2f3a06286e1ec305a25b6ee1d113f0f3320524ba3654a23a24f61ad7d11f6e89c4f8a5b1003d3dfe3af19a7061f7",
        "90a92b140bda0526ea6bee9daea3dc3f46497c96bf32cb36bce0d6adb5280cfca9d156341f7a683117e0f4cddbaf77d7",
        "c63314aec75586dead0a32a8d4b2381850b4caa52e5736d64a955f941e4d2bb01991bdf2b82378b8eca4cf7caf508fa1",
        "d6cdc01b13b2de349c1df1f2ddf98be4477e17d9ef1a9e3b9546f45bb89107923565d56f5d5a0e2a53804d7d3fd559a4",
    };
    // The fixtures folder is tests/fixtures of the source tree.
    const auto sources =
        std::filesystem::path(KEVRANO_FIXTURES_DIR).parent_path().parent_path() / "src" / "db" / "migrations";
    // Takes whatever the folder holds without filtering, so a stray file there fails the count
    // below.
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(sources)) files.push_back(entry.path());
    // A directory iterator gives no particular order. Sorting makes files[i] the file of version i
    // + 1, provided the file names sort as text in version order.
    std::ranges::sort(files);

    const auto& catalogue = migration_catalogue();
    // These two are ASSERTs because the loop uses one index for the catalogue, the files and both
    // literal arrays; with a wrong size it would read past an end.
    ASSERT_EQ(catalogue.size(), 25u);
    ASSERT_EQ(files.size(), 25u);
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        const auto& migration = catalogue[i];
        SCOPED_TRACE(files[i].filename().string());
        // Versions run from 1 without a gap, so index 0 is version 1 and index 24 is version 25.
        EXPECT_EQ(migration.version, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(migration.description, descriptions[i]);
        // Compares the built-in text with the file in the source tree. An edit that reaches just
        // one of them shows here, while an edit to both shows in the digest on the next line.
        EXPECT_EQ(migration.sql, test::read_file(files[i]));
        EXPECT_EQ(hex(migration.checksum), checksums[i]);
        EXPECT_TRUE(migration.sql.starts_with("-- "));
        EXPECT_TRUE(migration.sql.ends_with(";\n"));
        // A carriage return from converted line endings would change the digest, and databases
        // migrated earlier would then be refused as modified.
        EXPECT_EQ(migration.sql.find('\r'), std::string_view::npos);
    }
}

// The name is 原, the display name, a dash and the key. A number above zero adds "-n" at the end,
// and the part before it is cut so that the whole stays within the limit.
TEST(LegacyTypeName, FormsTheReplacementNameWithinFortyCharacters) {
    const std::string code = "custom_0190a1b2c3d47e5f8a9b0c1d2e3f4a5b";
    // Twenty-six letters and then twenty-four more: longer than the limit by itself, so the cut
    // reaches into the display name.
    const std::string fifty_letters = "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwx";
    struct Case {
        std::string display;
        std::string key;
        std::uint64_t n;
        std::string expected;
    };
    // Length is counted in characters, not bytes. The fourth row keeps 36 of its 50 letters and
    // loses the dash and the key, but the number survives. The sixth comes to 5 + 32 = 37
    // characters and is not cut. The last keeps 原 and 39 of its 45 characters, so its key
    // disappears as well.
    const Case cases[] = {
        {"判断题", "custom_a", 0, "原判断题-custom_a"},
        {"判断题", "custom_a", 3, "原判断题-custom_a-3"},
        {"判断题", code, 0, "原判断题-custom_0190a1b2c3d47e5f8a9b0c1d2e3f"},    // 40 characters
        {"判断题", code, 1, "原判断题-custom_0190a1b2c3d47e5f8a9b0c1d2e-1"},    // 38 + "-1"
        {fifty_letters, "k", 12, "原abcdefghijklmnopqrstuvwxyzabcdefghij-12"},  // 37 + "-12"
        {"是非题", "0190a1b2c3d47e5f8a9b0c1d2e3f4a5b", 0, "原是非题-0190a1b2c3d47e5f8a9b0c1d2e3f4a5b"},
        // Cut between characters, never inside one.
        {"一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五", "x", 0,
         "原一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九"},
    };
    // The message carries the inputs because several rows share a display name and differ just in
    // key or number.
    for (const auto& c : cases) {
        EXPECT_EQ(format_legacy_type_name(c.display, c.key, c.n), c.expected) << c.display << " " << c.n;
    }
}

// ---- a new database ----

TEST_F(MigrationsTest, NewDatabaseRecordsEveryMigrationInTheLedger) {
    // A file without a ledger counts as version 0 and is not an error here, whereas the preflight
    // does fail on a missing ledger.
    EXPECT_EQ(must(schema_version(db)), 0);  // no ledger yet
    ASSERT_EQ(describe(apply_migrations(db)), "success");

    // columns() pairs each ledger column with the member that receives it, which is how query_all
    // can fill this struct.
    struct LedgerRow {
        std::int64_t version;
        std::string description;
        std::string installed_on;
        std::int64_t success;
        Blob checksum;
        std::int64_t execution_time;
        static constexpr auto columns() {
            return std::tuple{
                column("version", &LedgerRow::version),           column("description", &LedgerRow::description),
                column("installed_on", &LedgerRow::installed_on), column("success", &LedgerRow::success),
                column("checksum", &LedgerRow::checksum),         column("execution_time", &LedgerRow::execution_time)};
        }
    };
    // Row i is compared with catalogue entry i, so the rows have to come in version order.
    const auto rows = must(db.query_all<LedgerRow>("SELECT * FROM schema_migrations ORDER BY version"));
    const auto& catalogue = migration_catalogue();
    // The loop below indexes the catalogue by row number, so the test stops here if the ledger is
    // longer or shorter than expected.
    ASSERT_EQ(rows.size(), 25u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].version);
        EXPECT_EQ(rows[i].version, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(rows[i].description, catalogue[i].description);
        EXPECT_EQ(rows[i].success, 1);
        // The stored digest is what a later run compares with the catalogue. Had a different value
        // been written, the next run would refuse the database as modified.
        EXPECT_EQ(rows[i].checksum, catalogue[i].checksum);
        // SHA-384 yields 384 bits, which is 48 bytes.
        EXPECT_EQ(rows[i].checksum.size(), 48u);
        EXPECT_GE(rows[i].execution_time, 0);  // -1 replaced by the measured time
        EXPECT_THAT(rows[i].installed_on,
                    ::testing::MatchesRegex("20[0-9][0-9]-[01][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9]"));
    }
    EXPECT_EQ(must(schema_version(db)), kLatestSchemaVersion);
    // The runner switches enforcement off while it works, so reading 1 here shows that it was
    // switched back on for the connection.
    EXPECT_EQ(scalar(db, "PRAGMA foreign_keys"), 1);

    // Running again applies and writes nothing.
    const auto before =
        texts(db, "SELECT version || '/' || installed_on || '/' || execution_time FROM schema_migrations");
    // A second run over a complete ledger must succeed. Comparing the install and execution times
    // afterwards shows whether any row was written anew.
    ASSERT_EQ(describe(apply_migrations(db)), "success");
    EXPECT_EQ(texts(db, "SELECT version || '/' || installed_on || '/' || execution_time FROM schema_migrations"),
              before);
}

TEST_F(MigrationsTest, NewDatabaseHoldsExactlyTheSchemaInventory) {
    ASSERT_EQ(describe(apply_migrations(db)), "success");

    // Keep this list in SQLite's byte order, since it is compared element by element with a query
    // sorted by name. An underscore sorts before lowercase letters, so paper_items comes before
    // papers.
    const std::vector<std::string> strict_tables = {
        "app_meta",
        "app_settings",
        "backup_records",
        "chapters",
        "cloud_database_binding",
        "cloud_entity_mappings",
        "cloud_sync_conflicts",
        "cloud_sync_meta",
        "cloud_sync_pushes",
        "cloud_sync_question_changes",
        "cloud_sync_question_digest_basis",
        "cloud_sync_question_digests",
        "cloud_sync_state",
        "document_entry_templates",
        "document_question_drafts",
        "draft_resource_refs",
        "drafts",
        "operation_logs",
        "paper_export_runs",
        "paper_item_resource_refs",
        "paper_items",
        "papers",
        "question_duplicate_ignores",
        "question_import_overwrite_operations",
        "question_options",
        "question_resource_refs",
        "question_tags",
        "question_type_aliases",
        "question_types",
        "questions",
        "resources",
        "search_index_rebuild",
        "subjects",
        "tags",
        "template_regions",
        "word_import_item_resource_refs",
        "word_import_items",
        "word_import_sessions",
        "word_templates",
    };
    // Guards the list itself: if a name is lost while editing, this count points at the test data
    // before the longer comparison does.
    ASSERT_EQ(strict_tables.size(), 39u);
    EXPECT_THAT(texts(db, "SELECT name FROM pragma_table_list WHERE schema = 'main' AND strict = 1 ORDER BY name"),
                ElementsAreArray(strict_tables));

    // Beside them: the ledger, the full-text table and its four shadow tables, the sequence table.
    auto all_tables = strict_tables;
    // Seven more names make 46 tables. An FTS5 table that stored its own text would also have a
    // question_fts_content table; its absence shows that the indexed text is kept elsewhere.
    all_tables.insert(all_tables.end(),
                      {"question_fts", "question_fts_config", "question_fts_data", "question_fts_docsize",
                       "question_fts_idx", "schema_migrations", "sqlite_sequence"});
    // The added names sit at the end of the list, outside the sorted order, so this comparison
    // ignores order.
    EXPECT_THAT(texts(db, "SELECT name FROM sqlite_schema WHERE type = 'table'"),
                UnorderedElementsAreArray(all_tables));
    // The tokenizer is stored in the schema by name, and like_ngram is not one that FTS5 brings
    // along. A connection has to have it registered before it can use this table.
    EXPECT_THAT(text(db, "SELECT sql FROM sqlite_schema WHERE name = 'question_fts'"),
                ::testing::HasSubstr("tokenize = 'like_ngram'"));

    // Dropping a table in SQLite also drops its triggers, so a migration that rebuilds a table has
    // to create them again. The exact list catches one left out: five sources with insert, update
    // and delete make 15, and the mark trigger and three for the search index bring it to 19.
    EXPECT_THAT(
        texts(db, "SELECT name FROM sqlite_schema WHERE type = 'trigger' ORDER BY name"),
        ElementsAre("cloud_sync_question_changes_after_option_delete", "cloud_sync_question_changes_after_option_insert",
                    "cloud_sync_question_changes_after_option_update", "cloud_sync_question_changes_after_pairing_delete",
                    "cloud_sync_question_changes_after_pairing_insert", "cloud_sync_question_changes_after_pairing_update",
                    "cloud_sync_question_changes_after_question_delete",
                    "cloud_sync_question_changes_after_question_insert",
                    "cloud_sync_question_changes_after_question_update",
                    "cloud_sync_question_changes_after_resource_ref_delete",
                    "cloud_sync_question_changes_after_resource_ref_insert",
                    "cloud_sync_question_changes_after_resource_ref_update",
                    "cloud_sync_question_changes_after_tag_link_delete",
                    "cloud_sync_question_changes_after_tag_link_insert",
                    "cloud_sync_question_changes_after_tag_link_update",
                    "cloud_sync_question_changes_instead_of_mark", "question_fts_after_delete",
                    "question_fts_after_insert", "question_fts_after_search_update"));
    // Views do not go away with the tables they read; they just fail when used. Their presence
    // therefore says nothing about whether their queries still work, which this test does not
    // check.
    EXPECT_THAT(texts(db, "SELECT name FROM sqlite_schema WHERE type = 'view' ORDER BY name"),
                ElementsAre("cloud_sync_question_marks", "cloud_sync_question_referrers", "resource_all_refs",
                            "resource_reference_counts"));

    // Sorted by name like the table list. Indexes vanish with a dropped table too, so a rebuild
    // that forgets one shows up here rather than as a slow query.
    const std::vector<std::string> named_indexes = {
        "cloud_entity_mappings_cloud_idx",
        "cloud_sync_conflicts_kind_open_idx",
        "cloud_sync_conflicts_open_idx",
        "cloud_sync_state_account_kind_idx",
        "idx_backup_records_automatic_ready",
        "idx_backup_records_created",
        "idx_backup_records_status",
        "idx_chapters_subject_sort",
        "idx_document_entry_templates_single_default",
        "idx_document_question_drafts_autosaved",
        "idx_draft_resource_refs_resource",
        "idx_drafts_autosaved",
        "idx_operation_logs_action_time",
        "idx_operation_logs_correlation",
        "idx_operation_logs_time",
        "idx_paper_export_runs_paper_time",
        "idx_paper_item_resources_resource",
        "idx_papers_history",
        "idx_question_import_overwrite_operations_created",
        "idx_question_resource_refs_resource",
        "idx_question_tags_reverse",
        "idx_question_type_aliases_type",
        "idx_question_types_order",
        "idx_questions_active_created",
        "idx_questions_active_filter",
        "idx_questions_active_last_used",
        "idx_questions_active_updated",
        "idx_questions_exact_fingerprint",
        "idx_questions_recycle_bin",
        "idx_resources_availability",
        "idx_subjects_sort",
        "idx_word_import_item_resources_resource",
        "idx_word_import_items_session_status",
        "idx_word_import_sessions_status",
        "idx_word_templates_hash",
        "idx_word_templates_updated",
        "uq_paper_items_source_question",
        "uq_template_active_region",
    };
    ASSERT_EQ(named_indexes.size(), 38u);
    // SQLite makes the sqlite_autoindex entries itself for keys and unique constraints, so they
    // are left out. The escape makes each underscore literal; unescaped, LIKE would let it match
    // any character.
    EXPECT_THAT(texts(db,
                      "SELECT name FROM sqlite_schema WHERE type = 'index' "
                      "AND name NOT LIKE 'sqlite\\_autoindex\\_%' ESCAPE '\\' ORDER BY name"),
                ElementsAreArray(named_indexes));

    // The rebuilt tables carry their foreign key on the type catalogue.
    EXPECT_EQ(
        scalar(db, "SELECT COUNT(*) FROM pragma_foreign_key_list('questions') WHERE \"table\" = 'question_types'"), 1);
    EXPECT_EQ(
        scalar(db, "SELECT COUNT(*) FROM pragma_foreign_key_list('paper_items') WHERE \"table\" = 'question_types'"),
        1);
}

TEST_F(MigrationsTest, NewDatabaseHoldsOnlyTheSeededRows) {
    // Whole seconds, because the seeded time is itself a whole second. If the run starts at 1000.7
    // s, the row may say 1000000 ms, which a bound in milliseconds, 1000700, would wrongly reject.
    const auto seconds_now = [] {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    const auto before_s = seconds_now();
    ASSERT_EQ(describe(apply_migrations(db)), "success");
    const auto after_s = seconds_now();

    // The built-in types carry 0 in both time columns, so their rows can be compared in full and
    // do not depend on when the test runs.
    EXPECT_THAT(
        texts(db,
              "SELECT code || '|' || name || '|' || name_key || '|' || behavior || '|' || is_builtin || '|' || "
              "is_enabled || '|' || sort_order || '|' || default_options_json || '|' || created_at_ms || '|' || "
              "updated_at_ms FROM question_types ORDER BY sort_order"),
        ElementsAre("single_choice|单选题|单选题|single_choice|1|1|10|[]|0|0",
                    "multiple_choice|多选题|多选题|multiple_choice|1|1|20|[]|0|0",
                    "fill_blank|填空题|填空题|fill_blank|1|1|30|[]|0|0",
                    "true_false|判断题|判断题|single_choice|1|1|40|[\"正确\",\"错误\"]|0|0",
                    "short_answer|简答题|简答题|open_response|1|1|50|[]|0|0"));
    // The identifiers jump from 06 to 09, so 15 rows end at 17. The same number 15 is expected
    // again after an upgrade, where no alias added by a user may remain beside these.
    EXPECT_THAT(
        texts(db,
              "SELECT id || '|' || question_type_code || '|' || alias || '|' || alias_key || '|' || created_at_ms "
              "FROM question_type_aliases ORDER BY id"),
        ElementsAre("00000000-0000-7000-8000-000000000001|single_choice|单项选择题|单项选择题|0",
                    "00000000-0000-7000-8000-000000000002|single_choice|选择题|选择题|0",
                    "00000000-0000-7000-8000-000000000003|multiple_choice|多项选择题|多项选择题|0",
                    "00000000-0000-7000-8000-000000000004|fill_blank|填空|填空|0",
                    "00000000-0000-7000-8000-000000000005|short_answer|问答题|问答题|0",
                    "00000000-0000-7000-8000-000000000006|short_answer|解答题|解答题|0",
                    "00000000-0000-7000-8000-000000000009|true_false|判断|判断|0",
                    "00000000-0000-7000-8000-000000000010|true_false|正误题|正误题|0",
                    "00000000-0000-7000-8000-000000000011|true_false|是非题|是非题|0",
                    "00000000-0000-7000-8000-000000000012|short_answer|综合应用题|综合应用题|0",
                    "00000000-0000-7000-8000-000000000013|short_answer|综合题|综合题|0",
                    "00000000-0000-7000-8000-000000000014|short_answer|应用题|应用题|0",
                    "00000000-0000-7000-8000-000000000015|short_answer|案例分析题|案例分析题|0",
                    "00000000-0000-7000-8000-000000000016|short_answer|案例题|案例题|0",
                    "00000000-0000-7000-8000-000000000017|short_answer|案例分析|案例分析|0"));
    // The configuration is compared as text, so the order of its keys and the lack of spaces count
    // as well as the values.
    EXPECT_THAT(
        texts(db,
              "SELECT id || '|' || name || '|' || config_json || '|' || is_builtin || '|' || is_default || '|' || "
              "created_at_ms || '|' || updated_at_ms FROM document_entry_templates"),
        ElementsAre(
            "labeled_fields_v1|默认字段模板|{\"schemaVersion\":1,\"typeMarker\":\"题型：\",\"stemMarker\":\"题目：\","
            "\"answerMarker\":\"答案：\",\"explanationMarker\":\"解析：\",\"optionStyle\":\"letter_dot\","
            "\"questionSeparator\":\"---\",\"compatibleDefaultMarkers\":true,\"stemPrompt\":\"这里输入题目的题干\","
            "\"optionPrompt\":\"这里输入选项\",\"answerPrompt\":\"这里输入参考答案\","
            "\"explanationPrompt\":\"这里输入解析，可以不填\",\"recognizeQuestionNumbers\":true,"
            "\"stripRecognizedQuestionNumbers\":true}|1|1|0|0"));

    // quote() turns a NULL into the four letters NULL. Joined directly with ||, one NULL column
    // would make the entire result NULL.
    EXPECT_EQ(
        text(db,
             "SELECT quote(default_export_directory) || '|' || quote(default_template_id) || '|' || "
             "export_filename_pattern || '|' || optional_confirmations_json || '|' || quote(recent_unused_days) || '|' "
             "|| "
             "quote(recent_added_days) || '|' || quote(recent_used_days) || '|' || recycle_retention_days || '|' || "
             "recycle_policy || '|' || automatic_backup_enabled || '|' || automatic_backup_interval_days || '|' || "
             "automatic_backup_retention_count FROM app_settings WHERE singleton_id = 1"),
        "NULL|NULL|{title}_{date}|{}|NULL|NULL|NULL|30|remind_only|1|7|5");
    // Unlike the other seeded rows, the settings row takes the time of the run, so it is checked
    // against a range instead of a fixed value.
    const auto created = scalar(db, "SELECT created_at_ms FROM app_settings");
    EXPECT_EQ(scalar(db, "SELECT updated_at_ms FROM app_settings"), created);
    // The stamp is in milliseconds but has no fraction of a second, which is why the bounds may be
    // rounded down too.
    EXPECT_EQ(created % 1000, 0);
    EXPECT_GE(created, before_s * 1000);
    EXPECT_LE(created, after_s * 1000);

    const std::vector<std::string> seeded = {"app_settings", "document_entry_templates", "question_type_aliases",
                                             "question_types"};
    // Asks the database for its tables instead of reusing a fixed list, so a table added by a
    // later migration is checked for stray rows without a change here.
    for (const auto& table : texts(db, "SELECT name FROM pragma_table_list WHERE schema = 'main' AND strict = 1")) {
        if (std::ranges::find(seeded, table) == seeded.end()) {
            EXPECT_EQ(count_rows(db, table), 0) << table;
        }
    }
    // The contents of the other three seeded tables are listed in full above, but the settings
    // query picks one singleton_id, so a second row would have gone unseen.
    EXPECT_EQ(count_rows(db, "app_settings"), 1);
}

// ---- upgrading a database that holds data ----

// A small bank valid from version 11 on: every kind of row that points at questions or
// paper items, so a lost cascade or link shows up as a missing row.
void insert_bank(Connection& db) {
    // q1 is a live question of a type that stays, with two options, two tags and two resources. q2
    // is live and q3 is in the recycle bin, and both have types that the upgrade retires.
    const std::string q1 = id(1), q2 = id(2), q3 = id(3);
    // Foreign keys are enforced, so parents are inserted before the rows that refer to them.
    // Inserts without a column list depend on the exact number of columns, which has to be the
    // same at each version this bank is built on. The payloads mention the old type names on
    // purpose, some with spaces after the colon, so that a rewritten text can be told from an
    // untouched one.
    must(db.execute_script(
        "INSERT INTO subjects VALUES ('" + id(10) +
        "', '物理', '物理', 0, NULL, 1, 1);"
        "INSERT INTO chapters VALUES ('" +
        id(11) + "', '" + id(10) +
        "', '力学', '力学', 0, NULL, 1, 1);"
        "INSERT INTO tags VALUES ('" +
        id(12) + "', '重点', '重点', 1, 1), ('" + id(13) +
        "', '难点', '难点', 1, 1);"
        "INSERT INTO questions (id, question_type, subject_id, chapter_id, stem_json, answer_json, explanation_json, "
        "  stem_plain, answer_plain, exact_fingerprint, content_version, deleted_at_ms, created_at_ms, updated_at_ms) "
        "VALUES "
        "('" +
        q1 + "', 'single_choice', '" + id(10) + "', '" + id(11) +
        "', '{}', '{}', '{}', '光合作用的原理', 'A', zeroblob(32), 1, NULL, 1, 1),"
        "('" +
        q2 + "', 'application', '" + id(10) + "', '" + id(11) +
        "', '{}', '{}', '{}', '牛顿第二定律应用', 'F=ma', zeroblob(32), 3, NULL, 1, 1000),"
        "('" +
        q3 + "', 'case_analysis', '" + id(10) + "', '" + id(11) +
        "', '{}', '{}', '{}', '案例分析材料', '略', zeroblob(32), 1, 5, 1, 1);"
        "INSERT INTO question_options VALUES ('" +
        id(20) + "', '" + q1 +
        "', 0, '{}', 'A', 1, 1),"
        "  ('" +
        id(21) + "', '" + q1 + "', 1, '{}', 'B', 1, 1), ('" + id(22) + "', '" + q2 +
        "', 0, '{}', 'C', 1, 1);"
        "INSERT INTO question_tags VALUES ('" +
        q1 + "', '" + id(12) + "', 1), ('" + q1 + "', '" + id(13) +
        "', 1),"
        "  ('" +
        q2 + "', '" + id(12) +
        "', 1);"
        "INSERT INTO resources (id, sha256, resource_kind, mime_type, storage_rel_path, byte_size, created_at_ms) "
        "VALUES "
        "  ('" +
        id(30) +
        "', randomblob(32), 'image', 'image/png', 'images/aa/1.png', 10, 1),"
        "  ('" +
        id(31) +
        "', randomblob(32), 'image', 'image/png', 'images/bb/2.png', 10, 1);"
        "INSERT INTO question_resource_refs VALUES ('" +
        id(40) + "', '" + q1 + "', NULL, '" + id(30) +
        "', 'stem', 'n1', 1),"
        "  ('" +
        id(41) + "', '" + q1 + "', '" + id(20) + "', '" + id(31) +
        "', 'option', 'n2', 1),"
        "  ('" +
        id(42) + "', '" + q2 + "', NULL, '" + id(30) +
        "', 'answer', 'n3', 1);"
        "INSERT INTO drafts (id, draft_key, draft_kind, target_question_id, base_content_version, payload_json, "
        "source_title, "
        "  autosaved_at_ms, created_at_ms, updated_at_ms) VALUES "
        "  ('" +
        id(50) + "', 'question:" + q2 + "', 'question_edit', '" + q2 +
        "', 3, '{\"type\":\"application\",\"stem\":\"x\"}', NULL, 1, 1, 1),"
        "  ('" +
        id(51) +
        "', 'question:create', 'question_create', NULL, NULL, '{\"type\": \"application\"}', NULL, 1, 1, 1),"
        "  ('" +
        id(52) +
        "', 'word_import:active', 'word_import_preview', NULL, NULL, '{}', '导入', 1, 1, 1);"
        "INSERT INTO draft_resource_refs VALUES ('" +
        id(53) + "', '" + id(50) + "', '" + id(30) +
        "', 'n1', 1);"
        "INSERT INTO word_import_sessions VALUES ('" +
        id(54) + "', '" + id(52) +
        "', 'a.docx', zeroblob(32), 1, 'w1', "
        "  'reviewing', '{}', 1, 1, NULL);"
        "INSERT INTO word_import_items (id, session_id, source_ordinal, payload_json, subject_id, chapter_id, "
        "validation_json, "
        "  duplicate_kind, duplicate_question_id, item_status, imported_question_id, created_at_ms, updated_at_ms) "
        "VALUES "
        "  ('" +
        id(55) + "', '" + id(54) + "', 0, '{\"type\":\"case_analysis\"}', '" + id(10) + "', '" + id(11) +
        "', '{}', "
        "   'exact', '" +
        q1 + "', 'review', '" + q2 +
        "', 1, 1);"
        "INSERT INTO word_import_item_resource_refs VALUES ('" +
        id(56) + "', '" + id(55) + "', '" + id(31) +
        "', 'n1', 1);"
        "INSERT INTO document_question_drafts VALUES ('" +
        id(57) +
        "', 'question_document:active', 1, "
        "  '{\"questions\":[{\"type\":\"case_analysis\"},{\"type\":\"application\"}]}', 1, 1, 1);"
        "INSERT INTO papers (id, composition_mode, paper_status, generation_config_json, created_at_ms, updated_at_ms, "
        "saved_at_ms) VALUES "
        "  ('" +
        id(60) +
        "', 'manual', 'saved', NULL, 1, 1, 1),"
        "  ('" +
        id(61) +
        "', 'automatic', 'draft', "
        "   '{\"questionTypeCounts\":{\"short_answer\":2,\"application\":3,\"case_analysis\":1},\"total\":6}', 1, 1, "
        "NULL),"
        "  ('" +
        id(62) +
        "', 'automatic', 'draft', '{\"questionTypeCounts\":{\"single_choice\":4}}', 1, 1, NULL);"
        "INSERT INTO paper_items (id, paper_id, source_question_id, position, question_type, subject_id_snapshot, "
        "  chapter_id_snapshot, tag_ids_snapshot_json, snapshot_json, created_at_ms, updated_at_ms) VALUES "
        "  ('" +
        id(63) + "', '" + id(60) + "', '" + q1 + "', 0, 'single_choice', '" + id(10) + "', '" + id(11) +
        "', '[]', "
        "   '{\"type\":\"single_choice\"}', 1, 1),"
        "  ('" +
        id(64) + "', '" + id(60) + "', '" + q2 + "', 1, 'application', '" + id(10) + "', '" + id(11) +
        "', '[]', "
        "   '{\"type\": \"application\", \"stem\": \"s\"}', 1, 1);"
        "INSERT INTO paper_item_resource_refs VALUES ('" +
        id(65) + "', '" + id(64) + "', '" + id(30) +
        "', 'n1', 1);"
        "INSERT INTO paper_export_runs (id, paper_id, content_mode, status, started_at_ms) VALUES "
        "  ('" +
        id(66) + "', '" + id(60) +
        "', 'paper_only', 'running', 1);"
        "INSERT INTO backup_records (id, backup_kind, status, display_filename, format_version, "
        "database_schema_version, "
        "  source_database_uuid, source_app_version, contents_summary_json, created_at_ms) VALUES "
        "  ('" +
        id(67) + "', 'manual', 'ready', 'b.zip', 1, 11, '" + id(68) + "', '0.1.0', '{}', 1);"));
}

// The parameter is the schema version at which the bank is filled before it is upgraded to the
// newest one.
class UpgradeWithData : public MigrationsTest, public ::testing::WithParamInterface<std::int64_t> {};

TEST_P(UpgradeWithData, KeepsEveryChildRowAndRetiresTheOldTypes) {
    // Stops at the older version, so the bank is written under that schema and later goes through
    // the remaining migrations as existing data.
    ASSERT_EQ(describe(apply_migrations(db, GetParam())), "success");
    ASSERT_EQ(must(schema_version(db)), GetParam());
    insert_bank(db);
    // The alias table arrives with version 12, so at 11 this insert would fail. The alias belongs
    // to a retired type and has to disappear with it, which lets both parameters expect the same
    // 15 aliases at the end.
    if (GetParam() >= 12) {
        must(db.execute("INSERT INTO question_type_aliases VALUES (?, 'application', '应用大题', '应用大题', 1)",
                        id(70)));
    }
    // The search index refers to questions by local_id. It is recorded before the upgrade because
    // a rebuild that let SQLite hand out new numbers would leave index entries pointing at the
    // wrong questions.
    const auto local_ids = texts(db, "SELECT id || '=' || local_id FROM questions ORDER BY id");

    // The preflight comes first because migration 15 cannot get past a name or alias that a user
    // has already taken.
    ASSERT_EQ(describe(prepare_legacy_question_types(db)), "success");
    ASSERT_EQ(describe(apply_migrations(db)), "success");
    EXPECT_EQ(must(schema_version(db)), kLatestSchemaVersion);

    // Nothing that pointed at a rebuilt table went missing.
    const std::pair<const char*, std::int64_t> counts[] = {
        {"questions", 3},
        {"question_options", 3},
        {"question_tags", 3},
        {"question_resource_refs", 3},
        {"drafts", 3},
        {"draft_resource_refs", 1},
        {"word_import_sessions", 1},
        {"word_import_items", 1},
        {"word_import_item_resource_refs", 1},
        {"document_question_drafts", 1},
        {"papers", 3},
        {"paper_items", 2},
        {"paper_item_resource_refs", 1},
        {"paper_export_runs", 1},
        {"backup_records", 1},
        {"resources", 2},
    };
    // Dropping a parent table while enforcement is on makes SQLite delete its rows first, which
    // sets off cascades in the child tables. A count below the expected one names the child that
    // lost rows.
    for (const auto& [table, expected] : counts) EXPECT_EQ(count_rows(db, table), expected) << table;
    EXPECT_EQ(texts(db, "SELECT id || '=' || local_id FROM questions ORDER BY id"), local_ids);
    // Counts alone would miss a link that was set to NULL while its row stayed, so the links
    // themselves are read back here and in the next two checks.
    EXPECT_EQ(text(db, "SELECT target_question_id FROM drafts WHERE id = '" + id(50) + "'"), id(2));
    EXPECT_EQ(text(db, "SELECT duplicate_question_id || imported_question_id FROM word_import_items"), id(1) + id(2));
    EXPECT_THAT(texts(db, "SELECT source_question_id FROM paper_items ORDER BY position"), ElementsAre(id(1), id(2)));
    EXPECT_EQ(count_rows(db, "pragma_foreign_key_check"), 0);
    EXPECT_EQ(text(db, "PRAGMA integrity_check"), "ok");

    // The retired types became short answers, with nothing else of the question changed.
    EXPECT_THAT(
        texts(db, "SELECT question_type || '/' || content_version || '/' || updated_at_ms FROM questions ORDER BY id"),
        ElementsAre("single_choice/1/1", "short_answer/3/1000", "short_answer/1/1"));
    // In the second snapshot the spaces after the colons are gone, a sign that it was parsed and
    // written again with the new type. The first one had no retired type and keeps its text.
    EXPECT_THAT(texts(db, "SELECT question_type || ' ' || snapshot_json FROM paper_items ORDER BY position"),
                ElementsAre("single_choice {\"type\":\"single_choice\"}",
                            "short_answer {\"type\":\"short_answer\",\"stem\":\"s\"}"));
    // The edit draft of q2 takes the new type. The draft for creating a question keeps both its
    // old type and the space after the colon, so the upgrade leaves that kind of draft as it was.
    EXPECT_THAT(texts(db, "SELECT payload_json FROM drafts ORDER BY id"),
                ElementsAre("{\"type\":\"short_answer\",\"stem\":\"x\"}", "{\"type\": \"application\"}", "{}"));
    EXPECT_EQ(text(db, "SELECT payload_json FROM word_import_items"), "{\"type\":\"short_answer\"}");
    // Each entry of the questions array is rewritten, not just the first.
    EXPECT_EQ(text(db, "SELECT payload_json FROM document_question_drafts"),
              "{\"questions\":[{\"type\":\"short_answer\"},{\"type\":\"short_answer\"}]}");
    // The counts of the retired types are added to short_answer: 2 + 3 + 1 = 6, which still agrees
    // with the stored total. A paper without a configuration keeps NULL, and one without retired
    // types keeps its text.
    EXPECT_THAT(texts(db, "SELECT coalesce(generation_config_json, '-') FROM papers ORDER BY id"),
                ElementsAre("-", "{\"questionTypeCounts\":{\"short_answer\":6},\"total\":6}",
                            "{\"questionTypeCounts\":{\"single_choice\":4}}"));
    // The retired codes have left the catalogue, so a question still using one would have broken
    // its foreign key.
    EXPECT_THAT(texts(db, "SELECT code FROM question_types ORDER BY sort_order"),
                ElementsAre("single_choice", "multiple_choice", "fill_blank", "true_false", "short_answer"));
    EXPECT_EQ(count_rows(db, "question_type_aliases"), 15);  // the user's alias of a retired type is gone

    // The search index still points at the same questions and follows later changes.
    EXPECT_EQ(scalar(db, "SELECT rowid FROM question_fts WHERE question_fts MATCH '光合作'"),
              scalar(db, "SELECT local_id FROM questions WHERE id = '" + id(1) + "'"));
    // This is an FTS5 command in the form of an insert: it adds no row and fails if the index is
    // inconsistent, in which case must throws.
    must(db.execute_script("INSERT INTO question_fts (question_fts) VALUES ('integrity-check')"));

    // The renamed tables are the ones the foreign keys now name.
    must(db.execute("DELETE FROM questions WHERE id = ?", id(1)));
    // Of the three options two belonged to q1, so the cascade leaves the one of q2. The resource
    // links on the next line go from three to one in the same way.
    EXPECT_EQ(count_rows(db, "question_options"), 1);
    EXPECT_EQ(count_rows(db, "question_resource_refs"), 1);
    // The paper item outlives its question: just the link becomes NULL, because the item holds its
    // own snapshot.
    EXPECT_EQ(scalar(db, "SELECT source_question_id IS NULL FROM paper_items WHERE position = 0"), 1);
}

// Version 11 has no type tables yet, so the later migrations create them. Version 14 has them,
// with the retired types still in place, and is the last version before migration 15 removes
// those.
INSTANTIATE_TEST_SUITE_P(FromVersion, UpgradeWithData, ::testing::Values(11, 14));

TEST_F(MigrationsTest, SearchIndexIsBuiltForQuestionsThatPredateIt) {
    // Stops before the eighth migration, search and maintenance, so the question is stored without
    // any index entry being made for it.
    ASSERT_EQ(describe(apply_migrations(db, 7)), "success");
    must(db.execute_script(
        "INSERT INTO subjects VALUES ('" + id(10) +
        "', 's', 's', 0, NULL, 1, 1);"
        "INSERT INTO chapters VALUES ('" +
        id(11) + "', '" + id(10) +
        "', 'c', 'c', 0, NULL, 1, 1);"
        "INSERT INTO questions (id, question_type, subject_id, chapter_id, stem_json, answer_json, "
        "explanation_json, stem_plain, answer_plain, exact_fingerprint, created_at_ms, updated_at_ms) "
        "VALUES ('" +
        id(1) + "', 'fill_blank', '" + id(10) + "', '" + id(11) +
        "', '{}', '{}', '{}', "
        "'电磁感应现象', '法拉第', zeroblob(32), 1, 1)"));
    ASSERT_EQ(describe(apply_migrations(db)), "success");
    // The term lies in the middle of the stem, and the index row must have the question's local_id
    // as its rowid.
    EXPECT_EQ(scalar(db, "SELECT rowid FROM question_fts WHERE question_fts MATCH '感应现'"),
              scalar(db, "SELECT local_id FROM questions"));
    // The answer text has to be searchable as well as the stem.
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM question_fts WHERE question_fts MATCH '法拉第'"), 1);
    // Words shorter than a trigram, at the start, inside and at the very end of a text.
    for (const char* word : {"'\"电磁\" *'", "'\"感应\" *'", "'\"拉第\" *'", "'\"第\" *'", "'\"象\" *'"})
        EXPECT_EQ(scalar(db, std::string("SELECT COUNT(*) FROM question_fts WHERE question_fts MATCH ") + word), 1)
            << word;
    // Both characters occur in 法拉第, but not next to each other in this order. A hit would mean
    // that the index matches loose characters instead of runs of text.
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM question_fts WHERE question_fts MATCH '\"第法\" *'"), 0);
}

TEST_F(MigrationsTest, LaterDataStepsRewriteOnlyTheRowsTheyName) {
    // Version 17 already has the templates and the conflict table, but not yet the later steps
    // that rewrite their rows.
    ASSERT_EQ(describe(apply_migrations(db, 17)), "success");
    // The rows vary one condition at a time. Among the templates, the second key is missing, false
    // or null. Among the conflicts, 1 and 2 fit the rule; 3 differs in its fifth column, 4 has its
    // eighth column set, and 5 spells the message in lowercase.
    must(db.execute_script(
        "INSERT INTO document_entry_templates VALUES "
        "('t1', 'A', '{\"recognizeQuestionNumbers\":false}', 0, 0, 5, 6),"
        "('t2', 'B', '{\"recognizeQuestionNumbers\":false,\"stripRecognizedQuestionNumbers\":false}', 0, 0, 5, 6),"
        "('t3', 'C', '{\"stripRecognizedQuestionNumbers\":null}', 0, 0, 5, 6);"
        "INSERT INTO cloud_sync_conflicts VALUES "
        "('" +
        id(1) + "', '" + id(9) +
        "', 'chapter', 'x', NULL, '{}', 1, NULL, 'insert failed (code: 787)'),"
        "('" +
        id(2) + "', '" + id(9) +
        "', 'chapter', 'x', NULL, '{}', 1, NULL, 'FOREIGN KEY constraint failed'),"
        "('" +
        id(3) + "', '" + id(9) +
        "', 'chapter', 'x', '{}', '{}', 1, NULL, 'FOREIGN KEY constraint failed'),"
        "('" +
        id(4) + "', '" + id(9) +
        "', 'chapter', 'x', NULL, '{}', 1, 2, 'insert failed (code: 787)'),"
        "('" +
        id(5) + "', '" + id(9) + "', 'chapter', 'x', NULL, '{}', 1, NULL, 'foreign key constraint failed')"));
    ASSERT_EQ(describe(apply_migrations(db)), "success");

    // A template is switched on when its second key is missing or null, and then both keys become
    // true, even over an earlier false as in t1. An explicit false, as in t2, is kept. A key
    // already present stays where it was, a new one goes to the end, and updated_at_ms remains 6.
    EXPECT_THAT(texts(db,
                      "SELECT id || ' ' || config_json || ' ' || updated_at_ms FROM document_entry_templates "
                      "WHERE id <> 'labeled_fields_v1' ORDER BY id"),
                ElementsAre("t1 {\"recognizeQuestionNumbers\":true,\"stripRecognizedQuestionNumbers\":true} 6",
                            "t2 {\"recognizeQuestionNumbers\":false,\"stripRecognizedQuestionNumbers\":false} 6",
                            "t3 {\"stripRecognizedQuestionNumbers\":true,\"recognizeQuestionNumbers\":true} 6"));
    // A conflict becomes deferred_apply if its text names code 787 or holds the exact foreign-key
    // message, and its fifth and eighth columns are NULL. Row 5 shows that letter case matters, so
    // a plain LIKE, which ignores it for these letters, would choose too many rows.
    EXPECT_THAT(texts(db, "SELECT conflict_kind FROM cloud_sync_conflicts ORDER BY id"),
                ElementsAre("deferred_apply", "deferred_apply", "content", "content", "content"));
}

TEST_F(MigrationsTest, ABoundBankKeepsItsSyncStatesAndStartsWithNothingPushed) {
    // At version 22 the sync state can already hold rows, while the table of pushes is still to
    // come.
    ASSERT_EQ(describe(apply_migrations(db, 22)), "success");
    const std::string hash(64, 'a');
    // One state has a payload and is not deleted; the other is deleted and has none. A migration
    // that mishandles NULL or the deleted flag would change one of the two.
    must(db.execute_script("INSERT INTO cloud_sync_state VALUES "
                           "('" + id(9) + "', 'tag', '" + id(1) + "', 3, 0, '" + hash + "', '{\"id\":1}', 5),"
                           "('" + id(9) + "', 'question', '" + id(2) + "', 7, 1, '" + hash + "', NULL, 6)"));
    ASSERT_EQ(describe(apply_migrations(db)), "success");

    // ifnull keeps the row without a payload from turning into NULL as a whole. Both rows must
    // come through with their revisions and times unchanged.
    EXPECT_THAT(texts(db, "SELECT entity_kind || ' ' || entity_id || ' ' || server_revision || ' ' || deleted || ' ' || "
                          "ifnull(synced_payload_json, '-') || ' ' || updated_at_ms FROM cloud_sync_state ORDER BY entity_id"),
                ElementsAre("tag " + id(1) + " 3 0 {\"id\":1} 5", "question " + id(2) + " 7 1 - 6"));
    // The upgrade must not invent pushes from the sync states it finds; the insert that follows
    // shows that the empty table does accept one for the migrated tag.
    EXPECT_EQ(count_rows(db, "cloud_sync_pushes"), 0);
    must(db.execute("INSERT INTO cloud_sync_pushes VALUES (?, 'tag', ?, ?, 8)", id(9), id(1), hash));
}

// ---- the legacy question-type preflight ----

void add_type(Connection& db, const std::string& code, const std::string& name, const std::string& key) {
    // Name and key are passed separately so that a test can plant a key that does not follow from
    // the name. The time 7 lets later checks see whether a rename touched the row's times.
    must(
        db.execute("INSERT INTO question_types (code, name, name_key, behavior, created_at_ms, updated_at_ms) "
                   "VALUES (?, ?, ?, 'single_choice', 7, 7)",
                   code, name, key));
}

void add_alias(Connection& db, const std::string& alias_id, const std::string& code, const std::string& alias) {
    // The same text serves as alias and as alias_key, so it should be one that a key leaves
    // unchanged, such as Chinese text without Latin capitals.
    must(db.execute("INSERT INTO question_type_aliases VALUES (?, ?, ?, ?, 7)", alias_id, code, alias, alias));
}

TEST_F(MigrationsTest, PreflightRenamesUserTypesAndAliasesWithJudgmentNames) {
    // Version 14 is the last one before migration 15 claims the judgment names, so user rows may
    // still hold them here.
    ASSERT_EQ(describe(apply_migrations(db, 14)), "success");
    // The first type clashes by name and key. The second has a harmless name and clashes just by
    // its key, so a preflight that looked at names alone would miss it.
    add_type(db, "custom_a", "判断题", "判断题");
    add_type(db, "custom_b", "Judge", "判断");
    // This text is among the built-in aliases that the newest schema brings for true_false, and it
    // does not exist yet at version 14.
    add_alias(db, "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b", "single_choice", "是非题");
    must(db.execute_script(
        "INSERT INTO subjects VALUES ('" + id(10) +
        "', 's', 's', 0, NULL, 1, 1);"
        "INSERT INTO chapters VALUES ('" +
        id(11) + "', '" + id(10) +
        "', 'c', 'c', 0, NULL, 1, 1);"
        "INSERT INTO questions (id, question_type, subject_id, chapter_id, stem_json, answer_json, "
        "explanation_json, stem_plain, answer_plain, exact_fingerprint, created_at_ms, updated_at_ms) "
        "VALUES ('" +
        id(1) + "', 'custom_a', '" + id(10) + "', '" + id(11) +
        "', '{}', '{}', '{}', "
        "'s', 'a', zeroblob(32), 1, 1)"));

    // The user rows have to be renamed before the next line runs migration 15, which inserts its
    // own rows under these names.
    ASSERT_EQ(describe(prepare_legacy_question_types(db)), "success");
    ASSERT_EQ(describe(apply_migrations(db)), "success");

    // The key is made anew from the new name and lowercased, so 原Judge becomes 原judge. The time
    // stays 7, and the built-in type gets 判断题 for itself.
    EXPECT_THAT(texts(db,
                      "SELECT code || '|' || name || '|' || name_key || '|' || updated_at_ms FROM question_types "
                      "WHERE code IN ('custom_a', 'custom_b', 'true_false') ORDER BY code"),
                ElementsAre("custom_a|原判断题-custom_a|原判断题-custom_a|7",
                            "custom_b|原Judge-custom_b|原judge-custom_b|7", "true_false|判断题|判断题|0"));
    // An alias takes its own identifier without dashes as the suffix: 5 + 32 = 37 characters, so
    // nothing is cut.
    EXPECT_EQ(text(db,
                   "SELECT alias || '|' || alias_key FROM question_type_aliases "
                   "WHERE id = '0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b'"),
              "原是非题-0190a1b2c3d47e5f8a9b0c1d2e3f4a5b|原是非题-0190a1b2c3d47e5f8a9b0c1d2e3f4a5b");
    // A rename changes the name and key but not the code, so questions that use the type need no
    // change.
    EXPECT_EQ(text(db, "SELECT question_type FROM questions"), "custom_a");
}

TEST_F(MigrationsTest, PreflightNumbersANameThatIsAlreadyTaken) {
    ASSERT_EQ(describe(apply_migrations(db, 14)), "success");
    add_type(db, "custom_a", "判断题", "判断题");
    // Occupies the name that custom_a would get first, so the unnumbered form is not available.
    add_type(db, "custom_z", "原判断题-custom_a", "原判断题-custom_a");

    ASSERT_EQ(describe(prepare_legacy_question_types(db)), "success");
    // The first try has number 0 and no suffix. As that name is taken, number 1 follows and gives
    // "-1"; the row that held the name keeps it.
    EXPECT_EQ(text(db, "SELECT name FROM question_types WHERE code = 'custom_a'"), "原判断题-custom_a-1");
    EXPECT_EQ(text(db, "SELECT name FROM question_types WHERE code = 'custom_z'"), "原判断题-custom_a");
}

TEST_F(MigrationsTest, UserAliasesEqualToNewShortAnswerAliasesNoLongerBlockMigration15) {
    ASSERT_EQ(describe(apply_migrations(db, 14)), "success");
    add_type(db, "custom_q", "问题", "问题");
    // These three inserts pass the unique key because version 14 does not have the matching
    // built-in aliases yet.
    add_alias(db, "0190a1b2-0000-7000-8000-00000000000a", "short_answer", "应用题");
    add_alias(db, "0190a1b2-0000-7000-8000-00000000000b", "custom_q", "案例分析");
    add_alias(db, "0190a1b2-0000-7000-8000-00000000000c", "application", "综合应用题");  // deleted with its type

    // Without the preparation, migration 15 meets an existing key and rolls back.
    EXPECT_EQ(describe(apply_migrations(db)),
              "database migration failed: while executing migration 15: "
              "UNIQUE constraint failed: question_type_aliases.alias_key");
    // The failed migration was rolled back as a whole, so the same connection can go on with the
    // preparation and try again.
    EXPECT_EQ(must(schema_version(db)), 14);

    ASSERT_EQ(describe(prepare_legacy_question_types(db)), "success");
    ASSERT_EQ(describe(apply_migrations(db)), "success");
    // Two of the three user aliases remain, each under a new text and still tied to its type. The
    // third belonged to the retired type application and is absent, while the built-in rows hold
    // the original words.
    EXPECT_THAT(
        texts(db,
              "SELECT id || '|' || question_type_code || '|' || alias FROM question_type_aliases "
              "WHERE id LIKE '0190a1b2-%' OR alias IN ('应用题', '案例分析') ORDER BY id"),
        ElementsAre("00000000-0000-7000-8000-000000000014|short_answer|应用题",
                    "00000000-0000-7000-8000-000000000017|short_answer|案例分析",
                    "0190a1b2-0000-7000-8000-00000000000a|short_answer|原应用题-0190a1b200007000800000000000000a",
                    "0190a1b2-0000-7000-8000-00000000000b|custom_q|原案例分析-0190a1b200007000800000000000000b"));
}

TEST_F(MigrationsTest, PreflightLeavesDatabasesAloneWhereMigration15CannotConflict) {
    // Already at 21: a user type may now hold a judgment key and keeps it.
    ASSERT_EQ(describe(apply_migrations(db)), "success");
    // At version 14 the preflight renames a type with this key; at the newest version the same key
    // has to be left alone.
    add_type(db, "custom_a", "判断", "判断");
    ASSERT_EQ(describe(prepare_legacy_question_types(db)), "success");
    EXPECT_EQ(text(db, "SELECT name FROM question_types WHERE code = 'custom_a'"), "判断");

    // Below 12 there are no type tables yet; the runner then creates them with the built-in rows.
    test::TempDir other;
    // Declared after its folder so that this connection is closed before the folder object goes
    // away.
    auto old = open_database(other.path() / "old.sqlite3");
    ASSERT_EQ(describe(apply_migrations(old, 11)), "success");
    // Success without type tables shows that the preflight looks at the version first; a query on
    // question_types would fail here.
    ASSERT_EQ(describe(prepare_legacy_question_types(old)), "success");
    ASSERT_EQ(describe(apply_migrations(old)), "success");
    EXPECT_EQ(count_rows(old, "question_types"), 5);
}

TEST_F(MigrationsTest, PreflightWithoutLedgerFailsAsDatabaseError) {
    // Gives the file a schema, so the failure comes from the missing ledger and not from an empty
    // database.
    must(db.execute_script("CREATE TABLE something (x INTEGER)"));
    EXPECT_EQ(describe(prepare_legacy_question_types(db)), "SQLite error: no such table: schema_migrations");
}

TEST_F(MigrationsTest, PreflightRollsBackEveryRenameWhenOneFails) {
    ASSERT_EQ(describe(apply_migrations(db, 14)), "success");
    add_type(db, "custom_a", "判断题", "判断题");
    add_alias(db, "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b", "single_choice", "正误题");
    // The temporary trigger belongs to this connection and is not stored in the file. ABORT undoes
    // just the failing statement and leaves the transaction open, so a type rename made earlier
    // disappears only if the preflight itself rolls back.
    must(
        db.execute_script("CREATE TEMP TRIGGER refuse BEFORE UPDATE ON question_type_aliases "
                          "BEGIN SELECT RAISE(ABORT, 'refused'); END"));

    // A preflight failure is reported as a plain SQLite error, without the migration prefix that
    // the runner adds.
    EXPECT_EQ(describe(prepare_legacy_question_types(db)), "SQLite error: refused");
    EXPECT_EQ(text(db, "SELECT name FROM question_types WHERE code = 'custom_a'"), "判断题");  // type rename undone
    EXPECT_EQ(text(db, "SELECT alias FROM question_type_aliases WHERE id = '0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b'"),
              "正误题");
}

// ---- the runner's refusals and failures ----

TEST_F(MigrationsTest, RefusesALedgerThatDoesNotFitTheCatalogue) {
    struct Case {
        const char* damage;
        const char* expected;
    };
    // Version 26 has to stay above the newest catalogue entry. Once a migration 26 exists, this
    // row would no longer be unknown, and the case needs a higher number.
    const Case cases[] = {
        {"UPDATE schema_migrations SET success = 0 WHERE version = 3",
         "database migration failed: migration 3 is partially applied; fix and remove row from `schema_migrations` "
         "table"},
        {"INSERT INTO schema_migrations (version, description, success, checksum, execution_time) "
         "VALUES (26, 'newer', 1, zeroblob(48), 1)",
         "database migration failed: migration 26 was previously applied but is missing in the resolved migrations"},
        {"UPDATE schema_migrations SET checksum = zeroblob(48) WHERE version = 2",
         "database migration failed: migration 2 was previously applied but has been modified"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        // Each case damages its own database, so one case's broken ledger cannot decide the answer
        // of the next.
        test::TempDir case_dir;
        auto case_db = open_database(case_dir.path() / "db.sqlite3");
        // Stopping at 5 leaves migrations waiting, so a runner that checked the ledger too late
        // would have something to apply, starting with the papers table.
        ASSERT_EQ(describe(apply_migrations(case_db, 5)), "success");
        must(case_db.execute_script(c.damage));
        // Counted after the damage, because the second case adds a row: 6 there and 5 in the other
        // two.
        const auto rows = count_rows(case_db, "schema_migrations");

        EXPECT_EQ(describe(apply_migrations(case_db)), c.expected);
        EXPECT_EQ(count_rows(case_db, "schema_migrations"), rows);  // nothing applied
        EXPECT_EQ(scalar(case_db, "SELECT COUNT(*) FROM sqlite_schema WHERE name = 'papers'"), 0);
        // A refusal has to leave enforcement as it found it, just like a successful run.
        EXPECT_EQ(scalar(case_db, "PRAGMA foreign_keys"), 1);
    }
}

TEST_F(MigrationsTest, SchemaVersionCountsOnlySuccessfulRows) {
    ASSERT_EQ(describe(apply_migrations(db, 5)), "success");
    must(db.execute_script("UPDATE schema_migrations SET success = 0 WHERE version = 5"));
    // The failed row for 5 does not count, so the answer is the highest version that succeeded.
    EXPECT_EQ(must(schema_version(db)), 4);
    must(db.execute_script("DELETE FROM schema_migrations"));
    // An empty ledger gives the same answer as a missing one.
    EXPECT_EQ(must(schema_version(db)), 0);
}

TEST_F(MigrationsTest, AFailingMigrationLeavesNoRowAndKeepsTheOnesBefore) {
    ASSERT_EQ(describe(apply_migrations(db, 14)), "success");
    // Migration 15 appends "原自定义" to this key, which another type already holds.
    add_type(db, "custom_a", "判断题", "判断题");
    // Appending 原自定义 to the key of custom_a gives exactly this key, so the unique constraint stops
    // the migration partway. The preflight is left out on purpose, since it would rename custom_a
    // and remove the clash.
    add_type(db, "custom_b", "旧", "判断题原自定义");

    EXPECT_EQ(describe(apply_migrations(db)),
              "database migration failed: while executing migration 15: "
              "UNIQUE constraint failed: question_types.name_key");
    // The ledger row of the failing migration is rolled back with its changes, so no half-finished
    // row remains to block the next run.
    EXPECT_EQ(count_rows(db, "schema_migrations"), 14);
    // The new built-in type is missing too, so none of the migration's own inserts stayed behind.
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM question_types WHERE code = 'true_false'"), 0);
    EXPECT_EQ(scalar(db, "PRAGMA foreign_keys"), 1);
}

TEST_F(MigrationsTest, AForeignKeyViolationFailsTheMigrationBeforeItCommits) {
    ASSERT_EQ(describe(apply_migrations(db, 14)), "success");
    // Enforcement has to be off to store an option whose question does not exist. Switching it on
    // again does not check rows already there, so the broken row stays unnoticed until the
    // migration looks for it.
    must(
        db.execute_script("PRAGMA foreign_keys = OFF;"
                          "INSERT INTO question_options VALUES ('" +
                          id(2) + "', '" + id(1) +
                          "', 0, '{}', 'A', 1, 1);"
                          "PRAGMA foreign_keys = ON"));

    // Enforcement is off while migrations run, so SQLite would let the broken reference pass; the
    // runner's own check finds it and names the child table, the row and the parent.
    EXPECT_EQ(
        describe(apply_migrations(db)),
        "database migration failed: while executing migration 15: "
        "FOREIGN KEY constraint violated: a row of question_options (rowid 1) refers to a missing row of questions");
    // The version stays at 14, so the check ran early enough for migration 15 to be undone.
    EXPECT_EQ(must(schema_version(db)), 14);
}

TEST_F(MigrationsTest, RefusesToRunInsideATransaction) {
    must(db.execute_script("BEGIN"));
    // SQLite ignores a change of foreign_keys inside a transaction. The runner notices that
    // enforcement is still on and refuses, because rebuilding tables in that state could delete
    // child rows.
    EXPECT_EQ(describe(apply_migrations(db)),
              "database migration failed: while executing migrations: foreign-key enforcement could not be "
              "switched off; the connection is inside a transaction");
    // ROLLBACK fails when no transaction is open, so its success shows that the refused run left
    // the caller's transaction as it was.
    must(db.execute_script("ROLLBACK"));
    // Nothing was applied or recorded, so the file still counts as version 0.
    EXPECT_EQ(must(schema_version(db)), 0);
}

}  // namespace
}  // namespace kevrano::db
