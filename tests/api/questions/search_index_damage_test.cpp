// Damage of the keyword index as a torn write or a bad sector leaves it, each block still well
// formed: saves succeed throughout, the next daily check finds it and the index is rebuilt, and
// every keyword search then answers as the plain scan of the questions does. The check works in
// pieces beside saves, and one cut short by a kill goes on from its last piece at the next start.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <thread>

#include "api/after_paint_checks.hpp"
#include "api/db_calls.hpp"
#include "api/questions/listing.hpp"
#include "api/questions/search_index.hpp"
#include "db/clock.hpp"
#include "db/migrations.hpp"
#include "lib/startup_maintenance.hpp"
#include "search_index_start.hpp"
#include "support/db_files.hpp"
#include "support/generated_bank.hpp"
#include "support/killed_child.hpp"
#include "support/temp_dir.hpp"
#include "sqlite3.h"

namespace kevrano::test {
namespace {

namespace fs = std::filesystem;

fs::path database_file(const fs::path& root) { return root / "database" / "kevrano.sqlite3"; }
fs::path check_record(const fs::path& root) { return api::search_index_check_record(db::data_root_layout(root)); }

void record_check(const fs::path& root, bool due) {
    const std::int64_t now = db::now_unix_ms();
    write_file(check_record(root), std::to_string(now - 1000) + " " + (due ? "0" : std::to_string(now)) + "\n");
}

// Generated questions, each with an explanation of its own, written in transactions of a hundred
// so that the index has segments on several levels, many leaves each; the daily check just ran.
void seed_bank(const fs::path& root, std::int64_t questions, std::int64_t schema = db::kLatestSchemaVersion) {
    if (schema == db::kLatestSchemaVersion) {
        ASSERT_TRUE(Start(root).healthy);
    } else {
        auto old = create_old_bank(database_file(root), schema);
        ASSERT_TRUE(old.close());
    }
    auto c = open_existing(database_file(root));
    ASSERT_EQ(fill_generated_bank(c, {.subjects = 2, .chapters = 4, .tags = 10, .questions = questions}), "");
    for (std::int64_t from = 0; from < questions; from += 100) {
        ASSERT_TRUE(c.execute("UPDATE questions SET explanation_plain = char(19968 + local_id * 37 % 3000, 19968 + "
                              "local_id * 101 % 3000, 19968 + local_id * 13 % 3000, 19968 + local_id * 7 % 3000, "
                              "19968 + local_id * 53 % 3000) || ' 第' || local_id || '段' "
                              "WHERE local_id > ? AND local_id <= ?",
                              from, from + 100));
    }
    ASSERT_TRUE(c.close());
    record_check(root, false);
}

struct DataRow {
    std::int64_t id = 0;
    db::Blob block;
    static constexpr auto columns() {
        return std::tuple{db::column("id", &DataRow::id), db::column("block", &DataRow::block)};
    }
};

// The leaves of the index's largest segment that begin a term, in page order.
std::vector<std::int64_t> term_leaves(db::Connection& c) {
    auto rows = c.query_all<DataRow>(
        "SELECT id, block FROM question_fts_data WHERE id > 10 AND (id >> 31) & 63 = 0 ORDER BY id");
    EXPECT_TRUE(rows);
    std::map<std::int64_t, std::vector<std::int64_t>> by_segment;
    for (const DataRow& row : *rows) {
        const std::size_t data_end = (std::size_t{row.block[2]} << 8) | row.block[3];
        if (data_end < row.block.size()) by_segment[row.id >> 37].push_back(row.id);
    }
    std::vector<std::int64_t> largest;
    for (auto& [segment, leaves] : by_segment)
        if (leaves.size() > largest.size()) largest = leaves;
    EXPECT_GE(largest.size(), 4u);
    return largest;
}

// The term b-tree's entry for a leaf (the table has no rowid).
std::string entry_of(std::int64_t leaf) {
    return "segid = " + std::to_string(leaf >> 37) + " AND pgno >> 1 = " + std::to_string(leaf & 0x7FFFFFFF);
}

// A question's stem changed with the index's triggers out of the way.
void edit_behind_the_index(db::Connection& c, std::int64_t local_id) {
    const auto trigger = c.query_one<std::string>(
        "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = 'question_fts_after_search_update'");
    ASSERT_TRUE(trigger);
    ASSERT_TRUE(c.execute_script(
        "DROP TRIGGER question_fts_after_search_update; "
        "UPDATE questions SET stem_plain = '三角函数 背着索引改过的题干' WHERE local_id = " + std::to_string(local_id) +
        "; " + *trigger + ";"));
}

// A question's stem given a word of the same length in its first two characters, the index's
// triggers out of the way.
void word_swapped_behind_the_index(db::Connection& c, std::int64_t local_id, const std::string& word) {
    const auto trigger = c.query_one<std::string>(
        "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = 'question_fts_after_search_update'");
    ASSERT_TRUE(trigger);
    ASSERT_TRUE(c.execute_script("DROP TRIGGER question_fts_after_search_update; UPDATE questions SET stem_plain = '" +
                                 word + "' || substr(stem_plain, 3) WHERE local_id = " + std::to_string(local_id) +
                                 "; " + *trigger + ";"));
}

// ---- pages of the file ----

constexpr std::size_t kPage = 4096;

std::uint32_t big_endian(const unsigned char* at, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value = (value << 8) | at[i];
    return value;
}

std::string read_page(std::fstream& file, std::uint32_t page) {
    std::string bytes(kPage, '\0');
    file.seekg(static_cast<std::streamoff>((page - 1) * kPage));
    file.read(bytes.data(), static_cast<std::streamsize>(kPage));
    return bytes;
}

// The leaf pages of a table's b-tree, left to right.
std::vector<std::uint32_t> leaf_pages(std::fstream& file, std::uint32_t root) {
    const std::string bytes = read_page(file, root);
    const auto* page = reinterpret_cast<const unsigned char*>(bytes.data()) + (root == 1 ? 100 : 0);
    if (page[0] == 0x0D) return {root};
    std::vector<std::uint32_t> leaves;
    const std::uint32_t cells = big_endian(page + 3, 2);
    const auto* base = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::uint32_t i = 0; i < cells; ++i) {
        const std::uint32_t cell = big_endian(page + 12 + 2 * i, 2);
        for (const auto leaf : leaf_pages(file, big_endian(base + cell, 4))) leaves.push_back(leaf);
    }
    for (const auto leaf : leaf_pages(file, big_endian(page + 8, 4))) leaves.push_back(leaf);
    return leaves;
}

// A leaf page of the index's blocks overwritten in the file with one of the questions, the
// database closed.
void overwrite_a_leaf_with_a_question_page(const fs::path& file) {
    std::uint32_t data_root = 0, questions_root = 0;
    {
        auto c = open_existing(file);
        ASSERT_TRUE(c.execute("PRAGMA wal_checkpoint(TRUNCATE)"));
        data_root = static_cast<std::uint32_t>(
            query<std::int64_t>(c, "SELECT rootpage FROM sqlite_master WHERE name = 'question_fts_data'"));
        questions_root = static_cast<std::uint32_t>(
            query<std::int64_t>(c, "SELECT rootpage FROM sqlite_master WHERE name = 'questions'"));
        ASSERT_EQ(query<std::int64_t>(c, "PRAGMA page_size"), static_cast<std::int64_t>(kPage));
        ASSERT_TRUE(c.close());
    }
    std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
    const auto data = leaf_pages(bytes, data_root);
    const auto questions = leaf_pages(bytes, questions_root);
    ASSERT_GE(data.size(), 4u);
    ASSERT_GE(questions.size(), 2u);
    const std::string copied = read_page(bytes, questions[questions.size() / 2]);
    bytes.seekp(static_cast<std::streamoff>((data[data.size() / 2] - 1) * kPage));
    bytes.write(copied.data(), static_cast<std::streamsize>(kPage));
}

// A leaf page of `table`'s b-tree (its first or its last) zeroed in the file, as a bad sector
// leaves it. A commit elsewhere follows, so that connections the bank holds open read the page
// from the file again rather than from their caches.
void zero_a_leaf(const fs::path& file, const std::string& table, bool last) {
    std::uint32_t root = 0;
    {
        auto c = open_existing(file);
        ASSERT_EQ(query<std::int64_t>(c, "PRAGMA wal_checkpoint(TRUNCATE)"), 0) << "a reader kept pages in the log";
        root = static_cast<std::uint32_t>(
            query<std::int64_t>(c, "SELECT rootpage FROM sqlite_master WHERE name = '" + table + "'"));
        ASSERT_TRUE(c.close());
    }
    {
        std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
        const auto leaves = leaf_pages(bytes, root);
        ASSERT_GE(leaves.size(), 2u) << table;
        const std::string zeros(kPage, '\0');
        bytes.seekp(static_cast<std::streamoff>(((last ? leaves.back() : leaves.front()) - 1) * kPage));
        bytes.write(zeros.data(), static_cast<std::streamsize>(kPage));
    }
    auto c = open_existing(file);
    ASSERT_TRUE(c.execute("UPDATE app_meta SET created_at_ms = created_at_ms"));
    ASSERT_TRUE(c.close());
}

// Bytes changed at random in the index's blocks of terms, with a fixed seed.
void change_bytes_in_blocks(db::Connection& c, int changes) {
    auto rows = c.query_all<DataRow>("SELECT id, block FROM question_fts_data WHERE id > 10 ORDER BY id");
    ASSERT_TRUE(rows);
    ASSERT_FALSE(rows->empty());
    std::mt19937 random(84);
    std::map<std::int64_t, db::Blob> changed;
    for (int i = 0; i < changes; ++i) {
        const DataRow& row = (*rows)[random() % rows->size()];
        db::Blob& block = changed.try_emplace(row.id, row.block).first->second;
        if (block.empty()) continue;
        block[random() % block.size()] ^= static_cast<std::uint8_t>(1 + random() % 255);
    }
    for (const auto& [id, block] : changed)
        ASSERT_TRUE(c.execute("UPDATE question_fts_data SET block = ? WHERE id = ?", block, id));
}

void drop_every(db::Connection& c, const std::string& pattern) {
    auto names = c.query_all<std::string>("SELECT name FROM sqlite_master WHERE type = 'trigger' AND name GLOB ?",
                                          pattern);
    ASSERT_TRUE(names);
    ASSERT_FALSE(names->empty());
    for (const std::string& name : *names) ASSERT_TRUE(c.execute_script("DROP TRIGGER \"" + name + "\""));
}

using Damage = std::function<void(db::Connection&)>;

Damage run(std::string sql) {
    return [sql](db::Connection& c) { ASSERT_TRUE(c.execute_script(sql)) << sql; };
}

Damage on_leaves(std::function<std::string(const std::vector<std::int64_t>&)> sql_for) {
    return [sql_for](db::Connection& c) {
        const auto leaves = term_leaves(c);
        if (leaves.size() < 4) return;
        const std::string sql = sql_for(leaves);
        ASSERT_TRUE(c.execute_script(sql)) << sql;
    };
}

// The keyword's hits by the plain scan, as the list filters: their number and, for a few, the ids.
std::pair<std::int64_t, std::vector<std::string>> scanned(const fs::path& file, const std::string& keyword) {
    auto c = open_existing(file);
    auto ids = c.query_all<std::string>(
        "SELECT id FROM questions WHERE deleted_at_ms IS NULL AND (stem_plain LIKE ?1 OR options_plain LIKE ?1 OR "
        "answer_plain LIKE ?1 OR explanation_plain LIKE ?1 OR tags_plain LIKE ?1) ORDER BY id",
        "%" + keyword + "%");
    EXPECT_TRUE(ids);
    const auto total = static_cast<std::int64_t>(ids->size());
    if (total > 500) ids->clear();
    return {total, std::move(*ids)};
}

std::pair<std::int64_t, std::vector<std::string>> searched(Start& start, const std::string& keyword) {
    const Json page = ok_value(start.call("list_questions", {{"filters", {{"keyword", keyword}, {"pageSize", 500}}}}));
    std::vector<std::string> ids;
    for (const Json& item : page["items"]) ids.push_back(item["id"]);
    std::sort(ids.begin(), ids.end());
    const std::int64_t total = page["total"];
    if (total > 500) ids.clear();
    return {total, std::move(ids)};
}

// Until no repair is under way or asked for: each search looks again.
void wait_until_repaired(Start& start, const fs::path& file) {
    api::AppState& state = *start.env.state;
    for (int looked = 0; looked < 2000; ++looked) {
        const bool marked = query_file<std::int64_t>(file, "SELECT COUNT(*) FROM search_index_rebuild") > 0;
        if (!marked && !state.search_index_damaged && !start.pool->index_repair_asked()) return;
        searched(start, "数列");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the repair did not end";
}

TEST(SearchIndexDamage, EveryShapeIsFoundAndRebuiltWhileSavesSucceed) {
    constexpr std::int64_t kQuestions = 3000;
    const auto on_file = [](std::function<void(const fs::path&)> damage) {
        return [damage](db::Connection& c) {
            const auto file = fs::path(sqlite3_db_filename(c.raw(), "main"));
            ASSERT_TRUE(c.close());
            damage(file);
            c = open_existing(file);
        };
    };
    // The leaf holding the index's structure record, which every write into the index reads.
    const auto structure_leaf_zeroed = [](const fs::path& file) { zero_a_leaf(file, "question_fts_data", false); };
    const struct {
        const char* what;
        Damage damage;
        std::int64_t schema = db::kLatestSchemaVersion;  // older: the start upgrades the bank
        std::function<void(const fs::path&)> after_start = {};  // met first by a save
    } cases[] = {
        {"two leaves exchanged", on_leaves([](const auto& leaves) {
             const auto a = std::to_string(leaves[1]), b = std::to_string(leaves[leaves.size() / 2]);
             return "CREATE TEMP TABLE kept AS SELECT id, block FROM question_fts_data WHERE id IN (" + a + ", " + b +
                    "); UPDATE question_fts_data SET block = (SELECT block FROM kept WHERE kept.id = CASE "
                    "question_fts_data.id WHEN " + a + " THEN " + b + " ELSE " + a + " END) WHERE id IN (" + a +
                    ", " + b + ");";
         })},
        {"a leaf cut short", on_leaves([](const auto& leaves) {
             return "UPDATE question_fts_data SET block = substr(block, 1, length(block) / 2) WHERE id = " +
                    std::to_string(leaves[leaves.size() / 2]);
         })},
        {"the term b-tree emptied", run("DELETE FROM question_fts_idx")},
        {"a term b-tree entry leading to the next leaf", on_leaves([](const auto& leaves) {
             return "UPDATE question_fts_idx SET pgno = pgno + 2 WHERE " + entry_of(leaves[leaves.size() / 2]);
         })},
        {"a term b-tree entry deleted", on_leaves([](const auto& leaves) {
             return "DELETE FROM question_fts_idx WHERE " + entry_of(leaves[leaves.size() / 2]);
         })},
        {"a row of token counts removed", run("DELETE FROM question_fts_docsize WHERE id = 1500")},
        {"the configuration row changed", run("UPDATE question_fts_config SET v = 99 WHERE k = 'version'")},
        {"a question's text edited behind the index", [](db::Connection& c) { edit_behind_the_index(c, 1200); }},
        {"the term b-tree dropped", run("DROP TABLE question_fts_idx")},
        {"the configuration and structure rows deleted",
         run("DELETE FROM question_fts_config; DELETE FROM question_fts_data WHERE id = 10")},
        {"the index's triggers dropped", [](db::Connection& c) { drop_every(c, "question_fts_after_*"); }},
        {"the change-mark triggers dropped", [](db::Connection& c) { drop_every(c, "cloud_sync_question_changes_*"); }},
        {"a leaf page of the blocks overwritten with one of the questions",
         on_file(overwrite_a_leaf_with_a_question_page)},
        {"30 bytes changed in the blocks", [](db::Connection& c) { change_bytes_in_blocks(c, 30); }},
        {"a word of the same length edited behind the index",
         [](db::Connection& c) { word_swapped_behind_the_index(c, 1500, "海棠"); }},
        {"a leaf page of the blocks overwritten in a bank the start upgrades",
         on_file(overwrite_a_leaf_with_a_question_page), db::kLatestSchemaVersion - 1},
        {"the leaf of the structure record zeroed while the bank is open", {}, db::kLatestSchemaVersion,
         structure_leaf_zeroed},
    };
    const std::string keywords[] = {"最小值", "答案7", "x + 1", "三角函数", "第1段", "第1234段", "题干", "海棠"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path root = dir.path() / "root";
        const fs::path file = database_file(root);
        seed_bank(root, kQuestions, c.schema);
        if (c.damage) {
            auto connection = open_existing(file);
            c.damage(connection);
            ASSERT_TRUE(connection.close());
        }
        record_check(root, true);

        Start start(root);
        ASSERT_TRUE(start.healthy) << start.error;
        EXPECT_EQ(query_file<std::int64_t>(file, "SELECT MAX(version) FROM schema_migrations"),
                  db::kLatestSchemaVersion);
        if (c.after_start) c.after_start(file);
        int saved = 0;
        const auto save = [&](int count) {
            for (int i = 0; i < count; ++i, ++saved) {
                const std::string answer = start.call(
                    "save_question", {{"draft", draft_in_bank(file, "三角函数 损坏之后保存的第" + std::to_string(saved) + "题")}});
                EXPECT_TRUE(answer.starts_with(R"({"ok":)")) << answer;
            }
        };
        save(10);
        // The first save met the damage itself and went on with the index made anew: its rebuild is
        // under way, or done and logged, with SQLite's complaint.
        if (c.after_start)
            EXPECT_EQ(query_file<std::int64_t>(
                          file, "SELECT (SELECT COUNT(*) FROM search_index_rebuild WHERE reason = "
                                "'database disk image is malformed') + (SELECT COUNT(*) FROM operation_logs WHERE "
                                "action = 'search_index.rebuild' AND details_json = "
                                "'{\"check\":\"database disk image is malformed\"}')"),
                      1);
        EXPECT_TRUE(start.call("list_questions", {{"filters", {{"pageSize", 20}}}}).starts_with(R"({"ok":)"));
        const std::string backup = start.call(
            "create_backup", {{"outputPath", (root / "backup" / "损坏之后.rmz").string()}});
        EXPECT_TRUE(backup.starts_with(R"({"ok":)")) << backup;
        EXPECT_EQ(searched(start, "三角函数 损坏之后"), scanned(file, "三角函数 损坏之后"));
        api::run_after_paint_checks(*start.env.state, *start.env.state->database.read());
        save(10);
        wait_until_repaired(start, file);
        EXPECT_FALSE(api::search_index_check_due(check_record(root), db::now_unix_ms()));
        const auto checked = api::check_search_index(*start.env.state->database.read());
        ASSERT_TRUE(checked);
        EXPECT_EQ(*checked, std::nullopt);
        for (const auto& keyword : keywords) EXPECT_EQ(searched(start, keyword), scanned(file, keyword)) << keyword;
        // Every object of the index is back as the migrations make it.
        EXPECT_EQ(query_file<std::int64_t>(file, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND "
                                                 "name GLOB 'question_fts_after_*'"),
                  3);
        EXPECT_EQ(query_file<std::int64_t>(file, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND "
                                                 "name GLOB 'cloud_sync_question_changes_*'"),
                  16);
    }
}

// Damage outside the index stops the bank as before, in the teacher's words wherever it is met: at
// the start of a current bank and of one the start would upgrade (which stays as it was), in its
// reload, in a save and in 立即备份. SQLite's own text goes to the fault log.
TEST(SearchIndexDamage, DamageElsewhereIsRefusedInChineseWithSQLitesTextInTheLog) {
    const std::string refusal(db::kDatabaseDamagedText);
    const auto message_of = [](const std::string& answer) -> std::string {
        const Json parsed = Json::parse(answer);
        return parsed.contains("err") ? parsed["err"]["message"].get<std::string>() : answer;
    };
    for (const std::int64_t schema : {db::kLatestSchemaVersion, db::kLatestSchemaVersion - 1}) {
        SCOPED_TRACE(schema);
        TempDir dir;
        const fs::path root = dir.path() / "root";
        const fs::path file = database_file(root);
        seed_bank(root, 300, schema);
        zero_a_leaf(file, "questions", true);
        testing::internal::CaptureStderr();
        const auto state = lib::open_data_root(root, "9.9.9");
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("kevrano: database damaged: "), std::string::npos) << log;
        api::CommandEnv env;
        env.state = state;
        const Json answer = ok_value(call_command(env, "app_initialize"));
        EXPECT_EQ(answer["databaseHealthy"], false);
        EXPECT_EQ(answer["databaseError"], refusal);
        EXPECT_EQ(message_of(call_command(env, "retry_database_initialize")), "本地数据库重新加载失败：" + refusal);
        EXPECT_EQ(query_file<std::int64_t>(file, "SELECT MAX(version) FROM schema_migrations"), schema);
    }

    TempDir dir;
    const fs::path root = dir.path() / "root";
    const fs::path file = database_file(root);
    seed_bank(root, 300);
    Start start(root);
    ASSERT_TRUE(start.healthy) << start.error;
    const Json draft = draft_in_bank(file, "三角函数 损坏之后保存的题");
    zero_a_leaf(file, "questions", true);
    testing::internal::CaptureStderr();
    const std::string saved = start.call("save_question", {{"draft", draft}});
    const std::string backup = start.call("create_backup", {{"outputPath", (root / "backup" / "损坏之后.rmz").string()}});
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(message_of(saved), std::string(api::kDatabaseErrorPrefix) + refusal);
    EXPECT_EQ(message_of(backup), "当前题库未通过完整性检查，已停止备份：" + refusal);
    EXPECT_NE(log.find("kevrano: database damaged: database disk image is malformed"), std::string::npos) << log;
    EXPECT_FALSE(start.pool->index_repair_asked());
}

// The change marks remade mark every question for the upload: those written meanwhile went unmarked.
TEST(SearchIndexDamage, RemadeChangeMarksSendEveryQuestionAgain) {
    TempDir dir;
    const fs::path root = dir.path() / "root";
    const fs::path file = database_file(root);
    seed_bank(root, 20);
    {
        auto c = open_existing(file);
        drop_every(c, "cloud_sync_question_changes_*");
        ASSERT_TRUE(c.execute("DELETE FROM cloud_sync_question_changes"));
    }
    Start start(root);
    ASSERT_TRUE(start.healthy) << start.error;
    EXPECT_EQ(query_file<std::int64_t>(file, "SELECT COUNT(*) FROM cloud_sync_question_changes WHERE question_id = ''"),
              1);
}

// A real constraint of the questions' own tables fails the write as before: no repair is asked.
TEST(SearchIndexDamage, AConstraintOfTheQuestionsStaysTheWritesFailure) {
    QuestionBank bank;
    bank.save(bank.draft("三角函数的周期"));
    const api::OpenDatabase database = *bank.db.env().state->database.read();
    const auto written = api::in_write_transaction(*database.pool, [](db::Connection& c) {
        return api::sql_run(c, "INSERT INTO questions SELECT * FROM questions");
    });
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().message.find("UNIQUE constraint failed: questions"), std::string::npos)
        << written.error().message;
    EXPECT_FALSE(database.pool->index_repair_asked());
    EXPECT_EQ(bank.db.value<std::int64_t>("SELECT COUNT(*) FROM search_index_rebuild"), 0);
    EXPECT_FALSE(db::reports_index_damage({2067, "UNIQUE constraint failed: questions.id"}));
    EXPECT_FALSE(db::reports_index_damage({787, "FOREIGN KEY constraint failed"}));
    EXPECT_TRUE(db::reports_index_damage({19, "constraint failed"}));
}

// The check beside a save every 100 ms: each piece goes on from where the one before it ended,
// never from the beginning, and the check finishes; every save succeeds.
TEST(SearchIndexDamage, TheDailyCheckFinishesBesideSaves) {
    constexpr std::int64_t kQuestions = 20'000;
    TempDir dir;
    const fs::path root = dir.path() / "root";
    const fs::path file = database_file(root);
    seed_bank(root, kQuestions);
    Start start(root);
    ASSERT_TRUE(start.healthy) << start.error;
    const api::OpenDatabase database = *start.env.state->database.read();

    std::atomic<bool> checking = true;
    std::atomic<int> saves_beside = 0;
    std::thread saver([&] {
        for (int i = 0; checking; ++i) {
            const std::string answer =
                start.call("save_question", {{"draft", draft_in_bank(file, "三角函数 检查时保存的第" + std::to_string(i) + "题")}});
            EXPECT_TRUE(answer.starts_with(R"({"ok":)")) << answer;
            if (checking) ++saves_beside;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    std::vector<api::SearchIndexCheckPlace> places;
    const auto checked = api::check_search_index(database, {}, [&](api::SearchIndexCheckPlace place) {
        places.push_back(place);
    });
    checking = false;
    saver.join();
    ASSERT_TRUE(checked) << checked.error().message;
    EXPECT_EQ(*checked, std::nullopt);
    EXPECT_GE(saves_beside.load(), 1);
    ASSERT_GE(places.size(), static_cast<std::size_t>(kQuestions / api::kSearchIndexCheckPiece));
    for (std::size_t i = 1; i < places.size(); ++i) {
        const auto& [was, now] = std::pair(places[i - 1], places[i]);
        EXPECT_TRUE(now.stage > was.stage || (now.stage == was.stage && now.position > was.position))
            << "piece " << i << " went back";
    }
    EXPECT_EQ(start.rebuilds(file), 0);
}

// The daily rebuild killed midway goes on at the next start from its last piece: damage put
// before that piece meanwhile is not met again (the next day's rebuild from the beginning mends
// it), and the run keeps the time it began.
TEST(SearchIndexDamage, ADailyRebuildKilledMidwayGoesOnAtTheNextStart) {
    constexpr std::int64_t kQuestions = 20'000;
    TempDir dir;
    const fs::path root = dir.path() / "root";
    const fs::path file = database_file(root);
    const fs::path record = check_record(root);
    seed_bank(root, kQuestions);
    record_check(root, true);
    const std::string began = read_file(record).substr(0, read_file(record).find(' '));
    constexpr std::string_view kIndexedThrough = "SELECT COALESCE(MAX(indexed_through), 0) FROM search_index_rebuild";

    // The child that runs a start's checks until it is killed (search_index_check_test.cpp).
    const pid_t child = spawn_test_child("SearchIndexRebuildChild.DISABLED_RebuildsUntilKilled",
                                         {"KEVRANO_TEST_SEARCH_INDEX_ROOT=" + root.string(),
                                          "KEVRANO_TEST_SEARCH_INDEX_READY=" + (dir.path() / "ready").string()});
    ASSERT_GT(child, 0);
    // Killed once it is among the questions, well before the last of them.
    for (int looked = 0;
         query_file<std::int64_t>(file, kIndexedThrough) < 3 * api::kSearchIndexRebuildPiece && looked < 60'000;
         ++looked)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    long long started = 0, ended = 0;
    std::sscanf(read_file(record).c_str(), "%lld %lld", &started, &ended);
    ASSERT_EQ(ended, 0);
    const auto through = query_file<std::int64_t>(file, kIndexedThrough);
    ASSERT_LT(through, kQuestions - api::kSearchIndexRebuildPiece);
    {
        auto c = open_existing(file);
        edit_behind_the_index(c, 1);
    }

    Start next(root);
    ASSERT_TRUE(next.healthy) << next.error;
    EXPECT_EQ(query_file<std::int64_t>(file, kIndexedThrough), through) << "the start began the rebuild again";
    api::run_after_paint_checks(*next.env.state, *next.env.state->database.read());
    EXPECT_FALSE(api::search_index_check_due(record, db::now_unix_ms()));
    EXPECT_EQ(read_file(record).substr(0, read_file(record).find(' ')), began);
    EXPECT_EQ(query_file<std::int64_t>(file, "SELECT COUNT(*) FROM search_index_rebuild"), 0);
    const auto whole = api::check_search_index(*next.env.state->database.read());
    ASSERT_TRUE(whole);
    EXPECT_NE(*whole, std::nullopt) << "the rebuild began again from the first question";
    for (const auto& name : file_names(file.parent_path()))
        EXPECT_TRUE(name.starts_with("kevrano.sqlite3") || name == "search-index-check") << name;
}

}  // namespace
}  // namespace kevrano::test
