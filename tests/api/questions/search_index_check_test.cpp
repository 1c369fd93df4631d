// A damaged search index is derived data: the start stays healthy, the checks after the first
// list rebuild the index with its log row, and keyword search answers as before throughout. The
// probe runs at every start, the full check when its last run did not end or is a day old. An
// upgrade leaves the index to that rebuild, which runs in pieces that saves can come between and
// which a kill only interrupts.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <cstdlib>
#include <thread>

#include "api/after_paint_checks.hpp"
#include "api/questions/listing.hpp"
#include "api/questions/search_index.hpp"
#include "db/checks.hpp"
#include "db/clock.hpp"
#include "db/initialize.hpp"
#include "db/migrations.hpp"
#include "db/pool.hpp"
#include "question_bank.hpp"
#include "search_index_start.hpp"
#include "support/db_files.hpp"
#include "support/generated_bank.hpp"
#include "support/killed_child.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::test {
namespace {

namespace fs = std::filesystem;

// A bank of 120 questions saved through the commands, with its checks run once; the ids that
// "三角函数" finds.
std::vector<std::string> seed_saved_bank(const fs::path& root) {
    const fs::path file = root / "database" / "kevrano.sqlite3";
    const fs::path record = api::search_index_check_record(db::data_root_layout(root));
    Start start(root);
    EXPECT_TRUE(start.healthy) << start.error;
    EXPECT_EQ(start.call("create_initial_subject", {{"name", "数学"}}), R"({"ok":null})");
    QuestionBank shape;  // only its draft's form; its own root is not used
    const std::string subject = query_file<std::string>(file, "SELECT id FROM subjects");
    const std::string chapter = query_file<std::string>(file, "SELECT id FROM chapters");
    for (int i = 0; i < 120; ++i) {
        Json draft = shape.draft("第 " + std::to_string(i) + (i % 3 ? " 题 三角函数的周期" : " 题 数列求和"));
        draft["subjectId"] = subject;
        draft["chapterId"] = chapter;
        ok_value(start.call("save_question", {{"draft", draft}}));
    }
    auto before = start.search("三角函数");
    EXPECT_EQ(before.size(), 80u);
    // The first list started the check; it ends with its record.
    for (int waited = 0; api::search_index_check_due(record, db::now_unix_ms()) && waited < 600; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(api::search_index_check_due(record, db::now_unix_ms()));
    EXPECT_EQ(start.rebuilds(file), 0);
    return before;
}

void wait_for_rebuilds(Start& start, const fs::path& file, std::int64_t count) {
    for (int waited = 0; start.rebuilds(file) < count && waited < 600; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST(SearchIndexCheck, ADamagedIndexIsRebuiltAfterTheFirstPaint) {
    TempDir dir;
    const fs::path root = dir.path() / "root";
    const fs::path file = root / "database" / "kevrano.sqlite3";
    const fs::path record = api::search_index_check_record(db::data_root_layout(root));
    const std::vector<std::string> before = seed_saved_bank(root);
    ASSERT_FALSE(before.empty());
    // With the application stopped, garbage over the index's blocks (its structure record aside).
    ASSERT_TRUE(open_existing(file).execute(
        "UPDATE question_fts_data SET block = randomblob(length(block)) WHERE id > 10 AND length(block) > 0"));

    Start start(root);
    ASSERT_TRUE(start.healthy) << start.error;
    const Json initialized = ok_value(start.call("app_initialize"));
    EXPECT_EQ(initialized["databaseHealthy"], true);
    // The full check ran within the day; this start's probe finds the damage all the same.
    const std::string checked = read_file(record);
    EXPECT_EQ(start.search("三角函数"), before) << "the plain scan answers while the index is damaged";
    wait_for_rebuilds(start, file, 1);
    ASSERT_EQ(start.rebuilds(file), 1);
    EXPECT_EQ(read_file(record), checked) << "the full check ran again within the day";
    EXPECT_EQ(query_file<std::string>(file, "PRAGMA quick_check"), "ok");
    EXPECT_EQ(start.search("三角函数"), before);
    EXPECT_EQ(query_file<std::string>(file,
                                 "SELECT level || '|' || entity_type || '|' || summary FROM operation_logs "
                                 "WHERE action = 'search_index.rebuild'"),
              "warning|database|搜索索引检查未通过，已根据题目重新建立");
    // Once per start: a second list checks nothing again.
    start.search("数列");
    EXPECT_EQ(start.rebuilds(file), 1);
    // A check that began and never ended is due: it runs, and passes on the rebuilt index.
    write_file(record, std::to_string(db::now_unix_ms() - 1000) + " 0\n");
    api::run_after_paint_checks(*start.env.state, *start.env.state->database.read());
    EXPECT_FALSE(api::search_index_check_due(record, db::now_unix_ms()));
    EXPECT_EQ(start.rebuilds(file), 1);
}

// Damage that silently answers fewer hits, on a day the full check is not due: the probe of the
// next start finds it, and the first keyword search finds every row.
TEST(SearchIndexCheck, ADamagedIndexIsFoundAtTheNextStartWhateverTheDay) {
    const struct {
        const char* what;
        const char* damage;
    } cases[] = {
        {"emptied", "INSERT INTO question_fts (question_fts) VALUES ('delete-all')"},
        {"one question's rows gone",
         "INSERT INTO question_fts (question_fts, rowid, stem_plain, options_plain, answer_plain, explanation_plain, "
         "tags_plain) SELECT 'delete', local_id, stem_plain, options_plain, answer_plain, explanation_plain, "
         "tags_plain FROM questions WHERE stem_plain LIKE '%三角函数%' ORDER BY local_id LIMIT 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path root = dir.path() / "root";
        const fs::path file = root / "database" / "kevrano.sqlite3";
        const std::vector<std::string> before = seed_saved_bank(root);
        ASSERT_FALSE(before.empty());
        ASSERT_TRUE(open_existing(file).execute(c.damage));

        Start start(root);
        ASSERT_TRUE(start.healthy) << start.error;
        EXPECT_EQ(start.search("三角函数"), before);
        wait_for_rebuilds(start, file, 1);
        ASSERT_EQ(start.rebuilds(file), 1);
        EXPECT_FALSE(*api::check_search_index(*start.env.state->database.read()));
        EXPECT_EQ(start.search("三角函数"), before);
    }
}

// A bank as a release before the current search index left it: schema 21, with its questions
// (a tenth of them recycled).
void build_old_bank(const fs::path& root, std::int64_t questions) {
    auto connection = create_old_bank(root / "database" / "kevrano.sqlite3", 21);
    ASSERT_EQ(fill_generated_bank(connection, {.subjects = 2, .chapters = 4, .tags = 10, .questions = questions}), "");
    ASSERT_TRUE(connection.close());
}

std::int64_t indexed_rows(const fs::path& file) {
    return query_file<std::int64_t>(file, "SELECT COUNT(*) FROM question_fts_docsize");
}

api::QuestionPageApi keyword_page(Start& start, std::string keyword) {
    api::QuestionFiltersApi filters;
    filters.keyword = std::move(keyword);
    filters.page_size = 100;
    auto page = api::list_questions(start.env, filters);
    EXPECT_TRUE(page) << (page ? "" : page.error().message);
    return page ? std::move(*page) : api::QuestionPageApi{};
}

std::vector<std::string> ids_of(const api::QuestionPageApi& page) {
    std::vector<std::string> ids;
    for (const auto& item : page.items) ids.push_back(item.id);
    return ids;
}

TEST(SearchIndexCheck, TheFirstStartAfterAnUpgradeListsBeforeTheIndexIsRebuilt) {
    TempDir dir;
    const fs::path root = dir.path() / "root";
    const fs::path file = root / "database" / "kevrano.sqlite3";
    build_old_bank(root, 300);
    Start start(root);
    ASSERT_TRUE(start.healthy) << start.error;
    EXPECT_EQ(ok_value(start.call("app_initialize"))["databaseHealthy"], true);
    // The window's first list, before the checks that follow it have run.
    const auto first = api::list_questions(start.env, {});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->total, 270);
    EXPECT_FALSE(first->search_index_rebuilding);
    EXPECT_EQ(indexed_rows(file), 0);

    // Meanwhile keyword search scans the questions, says so, and finds what the index finds later.
    const std::string keywords[] = {"最小值", "答案7", "x^2 + 15x", "不存在的词"};
    std::vector<api::QuestionPageApi> scanned;
    for (const auto& keyword : keywords) {
        scanned.push_back(keyword_page(start, keyword));
        EXPECT_TRUE(scanned.back().search_index_rebuilding) << keyword;
    }
    EXPECT_EQ(scanned[0].total, 270);
    EXPECT_EQ(scanned[1].total, 10);  // 7 and 71 to 79; 70 is recycled
    api::run_after_paint_checks(*start.env.state, *start.env.state->database.read());
    EXPECT_EQ(indexed_rows(file), 300);
    EXPECT_EQ(start.rebuilds(file), 1);
    for (std::size_t i = 0; i < std::size(keywords); ++i) {
        const auto indexed = keyword_page(start, keywords[i]);
        EXPECT_FALSE(indexed.search_index_rebuilding) << keywords[i];
        EXPECT_EQ(indexed.total, scanned[i].total) << keywords[i];
        EXPECT_EQ(ids_of(indexed), ids_of(scanned[i])) << keywords[i];
    }
}

// Saves between the pieces of a rebuild: edits of a question already indexed and of one still to
// come, the deletion of one still to come, and a new question. Afterwards the index is exactly what
// a rebuild in one go makes: its full check passes, each keyword finds what the scan found
// meanwhile, and its totals are the same.
TEST(SearchIndexCheck, SavesBetweenThePiecesOfARebuildReachTheIndex) {
    QuestionBank bank;
    std::vector<Json> saved;
    for (int i = 0; i < 9; ++i) saved.push_back(bank.save(bank.draft("第" + std::to_string(i) + "题 数列求和")));
    auto state = bank.db.env().state;
    const api::OpenDatabase database = *state->database.read();
    ASSERT_TRUE(api::start_search_index_rebuild(database, "test"));
    ASSERT_EQ(api::index_search_index_piece(database, 3), true);

    const auto edit = [&](const Json& question, std::string_view stem) {
        bank.save(QuestionBank::edit_of(question, bank.draft(stem)));
    };
    edit(saved[1], "三角函数 已经建好索引的题");
    edit(saved[5], "三角函数 还没建索引的题");
    ASSERT_EQ(bank.db.call("move_questions_to_recycle", {{"ids", {saved[7]["id"]}}}), R"({"ok":null})");
    ASSERT_EQ(bank.db.call("permanently_delete_questions", {{"ids", {saved[7]["id"]}}}), R"({"ok":null})");
    const Json added = bank.save(bank.draft("三角函数 重建时新增的题"));

    const auto search = [&](std::string_view keyword) {
        api::QuestionFiltersApi filters;
        filters.keyword = std::string(keyword);
        auto page = api::list_questions(bank.db.env(), filters);
        EXPECT_TRUE(page);
        std::vector<std::string> ids;
        if (page) {
            EXPECT_EQ(page->search_index_rebuilding,
                      bool(bank.db.value<std::int64_t>("SELECT COUNT(*) FROM search_index_rebuild")));
            for (const auto& item : page->items) ids.push_back(item.id);
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    const std::string keywords[] = {"三角函数", "数列", "建好索引", "新增"};
    std::vector<std::vector<std::string>> scanned;
    for (const auto& keyword : keywords) scanned.push_back(search(keyword));
    EXPECT_EQ(scanned[0].size(), 3u);
    EXPECT_EQ(scanned[1].size(), 6u);

    ASSERT_TRUE(api::rebuild_search_index(*state, database, 3));
    EXPECT_EQ(bank.db.value<std::int64_t>("SELECT COUNT(*) FROM search_index_rebuild"), 0);
    EXPECT_EQ(bank.db.value<std::int64_t>("SELECT COUNT(*) FROM question_fts_docsize"), 9);
    EXPECT_FALSE(*api::check_search_index(database));
    EXPECT_FALSE(*api::probe_search_index(database));
    for (std::size_t i = 0; i < std::size(keywords); ++i) EXPECT_EQ(search(keywords[i]), scanned[i]) << keywords[i];
    EXPECT_EQ(search("新增"), std::vector<std::string>{added["id"].get<std::string>()});
    // Its totals too, which its own check does not compare: no question counted twice or taken
    // away without ever being counted.
    const auto totals = [&] {
        return bank.db.value<std::string>("SELECT hex(block) FROM question_fts_data WHERE id = 1") + " " +
               bank.db.value<std::string>(
                   "SELECT group_concat(id || ':' || hex(sz), ',') FROM "
                   "(SELECT * FROM question_fts_docsize ORDER BY id)");
    };
    const std::string pieced = totals();
    bank.db.exec("INSERT INTO question_fts (question_fts) VALUES ('rebuild')");
    EXPECT_EQ(pieced, totals());
}

// Many questions written at once (a large pull) are left to the rebuild's pieces: the index gets
// none of them row by row, keyword search scans and finds them meanwhile, and the rebuild's end
// (after the pull, or at the next start when the program ended first) indexes them without the
// warning of a failed check. Questions there were before still reach the index at once.
TEST(SearchIndexCheck, QuestionsAddedWhileTheIndexIsDeferredAreFoundBeforeAndAfterItIsCompleted) {
    for (const bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "completed at the next start" : "completed by the same run");
        TempDir dir;
        const fs::path root = dir.path() / "root";
        const fs::path file = root / "database" / "kevrano.sqlite3";
        std::optional<Start> start(std::in_place, root);
        ASSERT_TRUE(start->healthy) << start->error;
        ASSERT_EQ(start->call("create_initial_subject", {{"name", "数学"}}), R"({"ok":null})");
        const QuestionBank shape;  // only its draft's form
        const auto draft_of = [&](const std::string& stem) {
            Json draft = shape.draft(stem);
            draft["subjectId"] = query_file<std::string>(file, "SELECT id FROM subjects");
            draft["chapterId"] = query_file<std::string>(file, "SELECT id FROM chapters");
            return draft;
        };
        const auto save = [&](const Json& draft) { return ok_value(start->call("save_question", {{"draft", draft}})); };
        std::vector<Json> before;
        for (int i = 0; i < 4; ++i) before.push_back(save(draft_of("三角函数 之前的题 " + std::to_string(i))));
        api::AppState& state = *start->env.state;
        const api::OpenDatabase database = *state.database.read();
        ASSERT_EQ(api::settle_search_index(state, database, false), false);
        ASSERT_FALSE(keyword_page(*start, "三角函数").search_index_rebuilding);

        const auto deferred = api::defer_search_index_of_new_questions(state, database);
        ASSERT_TRUE(deferred && *deferred);
        EXPECT_TRUE((*deferred)->was_usable);
        const auto again = api::defer_search_index_of_new_questions(state, database);
        EXPECT_TRUE(again && !*again) << "one mark at a time";
        for (int i = 0; i < 6; ++i) save(draft_of("三角函数 一起写入的题 " + std::to_string(i)));
        save(QuestionBank::edit_of(before[0], draft_of("数列 改过")));
        EXPECT_EQ(indexed_rows(file), 4);
        const auto scanned = keyword_page(*start, "三角函数");
        EXPECT_TRUE(scanned.search_index_rebuilding);
        EXPECT_EQ(scanned.total, 9);

        if (restarted) {
            start.emplace(root);
            ASSERT_TRUE(start->healthy) << start->error;
            api::run_after_paint_checks(*start->env.state, *start->env.state->database.read());
        } else {
            ASSERT_TRUE(api::complete_deferred_search_index(state, database, **deferred));
        }
        EXPECT_EQ(indexed_rows(file), 10);
        EXPECT_EQ(query_file<std::int64_t>(file, "SELECT COUNT(*) FROM search_index_rebuild"), 0);
        EXPECT_EQ(start->rebuilds(file), 0);
        EXPECT_FALSE(*api::check_search_index(*start->env.state->database.read()));
        const auto indexed = keyword_page(*start, "三角函数");
        EXPECT_FALSE(indexed.search_index_rebuilding);
        EXPECT_EQ(ids_of(indexed), ids_of(scanned));
        EXPECT_EQ(keyword_page(*start, "数列").total, 1);
    }
}

constexpr const char* kRootVariable = "KEVRANO_TEST_SEARCH_INDEX_ROOT";
constexpr const char* kReadyVariable = "KEVRANO_TEST_SEARCH_INDEX_READY";

TEST(SearchIndexRebuildChild, DISABLED_RebuildsUntilKilled) {
    const char* root = std::getenv(kRootVariable);
    const char* ready = std::getenv(kReadyVariable);
    ASSERT_TRUE(root && ready);
    Start start(root);
    ASSERT_TRUE(start.healthy) << start.error;
    write_file(ready, "");
    api::run_after_paint_checks(*start.env.state, *start.env.state->database.read());
    std::_Exit(3);  // the rebuild ended before the kill
}

TEST(SearchIndexCheck, ARebuildKilledMidwayIsCompletedAtTheNextStart) {
    constexpr std::int64_t kQuestions = 20'000;
    TempDir dir;
    const fs::path root = dir.path() / "root";
    const fs::path file = root / "database" / "kevrano.sqlite3";
    const fs::path ready = dir.path() / "ready";
    build_old_bank(root, kQuestions);
    { ASSERT_TRUE(Start(root).healthy); }
    ASSERT_EQ(indexed_rows(file), 0);
    constexpr std::string_view kContent =
        "SELECT COUNT(*) || '/' || total(length(stem_json) + length(stem_plain) + local_id) FROM questions";
    const auto before = query_file<std::string>(file, kContent);
    constexpr std::string_view kIndexedThrough = "SELECT COALESCE(MAX(indexed_through), 0) FROM search_index_rebuild";

    const pid_t child = spawn_test_child(
        "SearchIndexRebuildChild.DISABLED_RebuildsUntilKilled",
        {std::string(kRootVariable) + "=" + root.string(), std::string(kReadyVariable) + "=" + ready.string()});
    ASSERT_GT(child, 0);
    for (int waited = 0; !fs::exists(ready) && waited < 60'000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The kill comes after a piece chosen at random, well before the last.
    const std::int64_t kill_after = std::random_device()() % 6 + 1;
    SCOPED_TRACE("killed after piece " + std::to_string(kill_after));
    for (int waited = 0;
         query_file<std::int64_t>(file, kIndexedThrough) < kill_after * api::kSearchIndexRebuildPiece && waited < 60'000;
         ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

    // Nothing lost: the questions as they were; the index part-built and still marked, no log row
    // yet, so keyword search scans. The next start's checks go on where the kill stopped them.
    Start next(root);
    ASSERT_TRUE(next.healthy) << next.error;
    EXPECT_EQ(query_file<std::string>(file, kContent), before);
    EXPECT_EQ(next.rebuilds(file), 0);
    const auto through = query_file<std::int64_t>(file, kIndexedThrough);
    EXPECT_GE(through, kill_after * api::kSearchIndexRebuildPiece);
    EXPECT_LT(through, kQuestions);
    EXPECT_EQ(indexed_rows(file), through);
    EXPECT_TRUE(keyword_page(next, "最小值").search_index_rebuilding);
    api::run_after_paint_checks(*next.env.state, *next.env.state->database.read());
    EXPECT_EQ(next.rebuilds(file), 1);
    EXPECT_EQ(indexed_rows(file), kQuestions);
    EXPECT_EQ(query_file<std::int64_t>(file, "SELECT COUNT(*) FROM search_index_rebuild"), 0);
    EXPECT_FALSE(*api::check_search_index(*next.env.state->database.read()));
    EXPECT_FALSE(keyword_page(next, "最小值").search_index_rebuilding);
    for (const auto& name : file_names(file.parent_path()))
        EXPECT_TRUE(name.starts_with("kevrano.sqlite3") || name == "search-index-check") << name;
}

// A save and a recycle while a bank's index is rebuilt: each is answered once the piece under
// way has committed, before the one after it (counted by the rebuild's own mark, which moves by
// one piece per commit); the rebuild goes on and completes, and finds the saved question.
TEST(SearchIndexCheck, ASaveDuringTheRebuildWaitsForThePieceUnderWayAtMost) {
    constexpr std::int64_t kQuestions = 20'000;
    constexpr std::int64_t kPiece = api::kSearchIndexRebuildPiece;
    TempDir dir;
    const fs::path root = dir.path() / "root";
    const fs::path file = root / "database" / "kevrano.sqlite3";
    build_old_bank(root, kQuestions);
    Start start(root);
    ASSERT_TRUE(start.healthy) << start.error;
    ASSERT_EQ(ok_value(start.call("app_initialize"))["databaseHealthy"], true);
    const Json draft = draft_in_bank(file, "三角函数 重建索引时保存的题");
    const std::string recycled =
        query_file<std::string>(file, "SELECT id FROM questions WHERE deleted_at_ms IS NULL ORDER BY local_id DESC LIMIT 1");
    // -1 once the rebuild has ended.
    const auto through = [&] {
        return query_file<std::int64_t>(file, "SELECT COALESCE(MAX(indexed_through), -1) FROM search_index_rebuild");
    };

    std::thread rebuild([&] { api::run_after_paint_checks(*start.env.state, *start.env.state->database.read()); });
    for (int waited = 0; through() < kPiece && waited < 60'000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::function<std::string()> commands[] = {
        [&] { return start.call("save_question", {{"draft", draft}}); },
        [&] { return start.call("move_questions_to_recycle", {{"ids", {recycled}}}); },
    };
    std::string saved;
    for (const auto& command : commands) {
        const std::int64_t before = through();
        ASSERT_GE(before, kPiece);
        const std::string answer = command();
        const std::int64_t after = through();
        EXPECT_TRUE(answer.starts_with(R"({"ok":)")) << answer;
        if (saved.empty()) saved = answer;
        ASSERT_GE(after, 0) << "the rebuild ended before the command was answered";
        // The piece under way when it was asked, and one that may have begun before it came.
        EXPECT_LE((after - before) / kPiece, 2) << answer;
    }
    rebuild.join();
    EXPECT_EQ(through(), -1);
    EXPECT_EQ(start.rebuilds(file), 1);
    EXPECT_EQ(indexed_rows(file), kQuestions + 1);
    EXPECT_FALSE(*api::check_search_index(*start.env.state->database.read()));
    const auto found = keyword_page(start, "重建索引时保存");
    EXPECT_FALSE(found.search_index_rebuilding);
    ASSERT_EQ(found.total, 1);
    EXPECT_EQ(found.items[0].id, ok_value(saved)["id"]);
}

// Damage the probe of a start does not see, and damage that fails every use of the index: the
// daily rebuild mends the first, and the save or search that meets the second marks the index for
// its rebuild. Saves succeed throughout, the first search after the check is right, and
// the index is whole again afterwards.
TEST(SearchIndexCheck, EveryDamageOfTheIndexIsFoundAndSavesGoOn) {
    constexpr std::string_view kStaleRow =
        "SELECT local_id FROM questions WHERE stem_plain LIKE '%三角函数%' ORDER BY local_id LIMIT 1 OFFSET 7";
    const struct {
        const char* what;
        std::string damage;
    } cases[] = {
        {"segment table emptied", "DELETE FROM question_fts_data WHERE id > 10"},
        {"a change the index missed",
         "INSERT INTO question_fts (question_fts, rowid, stem_plain, options_plain, answer_plain, explanation_plain, "
         "tags_plain) SELECT 'delete', local_id, stem_plain, options_plain, answer_plain, explanation_plain, "
         "tags_plain FROM questions WHERE local_id = (" + std::string(kStaleRow) + "); "
         "INSERT INTO question_fts (rowid, stem_plain, options_plain, answer_plain, explanation_plain, tags_plain) "
         "SELECT local_id, '数列求和 改之前的题干', options_plain, answer_plain, explanation_plain, tags_plain "
         "FROM questions WHERE local_id = (" + std::string(kStaleRow) + ");"},
        {"configuration row damaged", "UPDATE question_fts_config SET v = 99 WHERE k = 'version'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path root = dir.path() / "root";
        const fs::path file = root / "database" / "kevrano.sqlite3";
        const fs::path record = api::search_index_check_record(db::data_root_layout(root));
        std::vector<std::string> before = seed_saved_bank(root);
        ASSERT_EQ(before.size(), 80u);
        ASSERT_TRUE(open_existing(file).execute_script(c.damage));
        write_file(record, std::to_string(db::now_unix_ms() - 1000) + " 0\n");  // the daily check is due

        Start start(root);
        ASSERT_TRUE(start.healthy) << start.error;
        const auto save = [&](const std::string& stem) {
            const std::string answer = start.call("save_question", {{"draft", draft_in_bank(file, stem)}});
            EXPECT_TRUE(answer.starts_with(R"({"ok":)")) << answer;
            return answer.starts_with(R"({"ok":)") ? ok_value(answer)["id"].get<std::string>() : std::string();
        };
        before.push_back(save("三角函数 检查之前保存的题"));
        api::run_after_paint_checks(*start.env.state, *start.env.state->database.read());
        before.push_back(save("三角函数 检查之后保存的题"));
        std::sort(before.begin(), before.end());
        EXPECT_EQ(start.search("三角函数"), before);
        EXPECT_FALSE(api::search_index_check_due(record, db::now_unix_ms()));
        // Whatever repair a save started has ended too: the index is whole and used.
        for (int waited = 0; start.env.state->search_index_damaged && waited < 600; ++waited) {
            start.search("数列");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_FALSE(*api::check_search_index(*start.env.state->database.read()));
        EXPECT_FALSE(keyword_page(start, "三角函数").search_index_rebuilding);
        EXPECT_EQ(start.search("三角函数"), before);
    }
}

// The index damaged while the program runs: the first keyword search that meets it answers by the
// plain scan and says search is being repaired, the rebuild starts after it, and saves meanwhile
// succeed.
TEST(SearchIndexCheck, AnIndexFailingUnderASearchIsRepairedWhileSavesGoOn) {
    TempDir dir;
    const fs::path root = dir.path() / "root";
    const fs::path file = root / "database" / "kevrano.sqlite3";
    std::vector<std::string> before = seed_saved_bank(root);
    Start start(root);
    ASSERT_TRUE(start.healthy) << start.error;
    EXPECT_EQ(start.search("三角函数"), before);
    api::run_after_paint_checks(*start.env.state, *start.env.state->database.read());
    ASSERT_FALSE(start.env.state->search_index_damaged);
    // Segments gone under the running program: reading them fails.
    ASSERT_TRUE(open_existing(file).execute("DELETE FROM question_fts_data WHERE id > 10"));

    const Json page = ok_value(start.call("list_questions", {{"filters", {{"keyword", "三角函数"}, {"pageSize", 500}}}}));
    EXPECT_EQ(page["total"], 80);
    EXPECT_EQ(page["searchIndexRebuilding"], true);
    const std::string answer = start.call("save_question", {{"draft", draft_in_bank(file, "三角函数 修复时保存的题")}});
    ASSERT_TRUE(answer.starts_with(R"({"ok":)")) << answer;
    before.push_back(ok_value(answer)["id"]);
    std::sort(before.begin(), before.end());
    wait_for_rebuilds(start, file, 1);
    ASSERT_EQ(start.rebuilds(file), 1);
    for (int waited = 0; start.env.state->search_index_damaged && waited < 600; ++waited) {
        start.search("数列");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(keyword_page(start, "三角函数").search_index_rebuilding);
    EXPECT_EQ(start.search("三角函数"), before);
    EXPECT_FALSE(*api::check_search_index(*start.env.state->database.read()));
}

TEST(SearchIndexCheck, DueWhenTheLastRunDidNotEndOrIsADayOld) {
    TempDir dir;
    const fs::path record = dir.path() / "record";
    constexpr std::int64_t now = 100 * api::kSearchIndexCheckIntervalMs;
    constexpr std::int64_t day = api::kSearchIndexCheckIntervalMs;
    const auto at = [](std::int64_t started, std::int64_t ended) {
        return std::to_string(started) + " " + std::to_string(ended) + "\n";
    };
    const struct {
        const char* what;
        std::optional<std::string> content;
        bool due;
    } cases[] = {
        {"never run", std::nullopt, true},
        {"unreadable", "yesterday", true},
        {"began and never ended", at(now - 1000, 0), true},
        {"ended an hour ago", at(now - 3'600'000, now - 3'500'000), false},
        {"ended a day ago", at(now - day - 100, now - day), true},
        {"ended in the future", at(now + 10, now + 20), true},
    };
    for (const auto& c : cases) {
        std::error_code ignored;
        fs::remove(record, ignored);
        if (c.content) write_file(record, *c.content);
        EXPECT_EQ(api::search_index_check_due(record, now), c.due) << c.what;
    }
}

TEST(SearchIndexCheck, AConsistentIndexIsLeftAlone) {
    QuestionBank bank;
    bank.save(bank.draft("三角函数的周期"));
    auto state = bank.db.env().state;
    const auto settled = api::settle_search_index(*state, *state->database.read());
    ASSERT_TRUE(settled);
    EXPECT_FALSE(*settled);
    EXPECT_EQ(bank.db.value<std::int64_t>("SELECT COUNT(*) FROM operation_logs WHERE action = 'search_index.rebuild'"),
              0);
}

}  // namespace
}  // namespace kevrano::test
