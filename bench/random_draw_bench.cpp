// Random draw on a 100,000-question bank with 1,000 exclusions and 100 tags: the analysis against
// its SQL run bare, and a 1,000-question "total" draw against the pick query plus one
// load_question_children of 1,000.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "api/questions/reading.hpp"
#include "api/random_draw.hpp"
#include "api/state.hpp"
#include "bank_filler.hpp"
#include "base/ids.hpp"
#include "db/initialize.hpp"

namespace {

using namespace kevrano;
using bench::must;

constexpr std::int64_t kBank = 100'000;

// The prefix is 24 characters long and %012lld pads the number to 12 digits, so each id has the 36
// characters of a UUID, fits the buffer, and carries its number from character 25 on. The number
// is shifted by 100: question_id(0) ends in 000000000100.
std::string question_id(std::int64_t i) {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-7000-8000-%012lld", static_cast<long long>(i + 100));
    return text;
}

// Must print the same text as the printf in bank()'s tag insert. If the two drift apart, the
// scope's tag ids match no stored tag and the draw filters on nothing real.
std::string tag_id(std::int64_t i) {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-7000-a000-%012lld", static_cast<long long>(i));
    return text;
}

// The bank, with 100 tags each on every 7th question (offset by the tag), opened as the app does.
const api::CommandEnv& bank() {
    // Filled on the first call and shared by both benchmarks. The test on env.state is the only
    // guard, so first calls must not run in parallel.
    static api::CommandEnv env;
    if (!env.state) {
        const auto root = bench::fresh_folder() / "vazo";
        auto opened = db::initialize_database(root, "0.1.77");
        must(opened.has_value(), "initialize");
        {
            auto connection = opened->pool->acquire();
            must(connection.has_value(), "acquire");
            bench::fill_questions(**connection, kBank);
            // n yields 0 to 99, one tag each. Character 25 starts the number in both ids, and a
            // link is made where the two numbers add up to a multiple of 7: question 102 gets tag
            // 3 (105) and tag 10 (112), not tag 4. A question so carries 14 or 15 of the 100 tags,
            // and none carries them all.
            must((*connection)
                     ->execute_script(
                         "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99) "
                         "INSERT INTO tags (id, name, name_key, created_at_ms, updated_at_ms) SELECT "
                         "printf('00000000-0000-7000-a000-%012d', i), 't' || i, 't' || i, 1, 1 FROM n;"
                         "INSERT INTO question_tags (question_id, tag_id, created_at_ms) SELECT q.id, t.id, 1 "
                         "FROM questions q JOIN tags t ON (CAST(substr(q.id, 25) AS INTEGER) + "
                         "CAST(substr(t.id, 25) AS INTEGER)) % 7 = 0;")
                     .has_value(),
                 "tags");
        }
        env.state = std::make_shared<api::AppState>(opened->paths.root, "0.1.77",
                                                    api::OpenDatabase{opened->paths, opened->pool});
    }
    return env;
}

// The handle from read() is gone once this returns, so the reference relies on the state keeping
// the same pool. That holds here because no benchmark replaces the database.
db::ConnectionPool& pool_of(const api::CommandEnv& env) { return *env.state->database.read()->pool; }

// Multiplying by 3 spreads the 1,000 distinct exclusions over indexes 0 to 2997, so the excluded
// ids are not neighbours.
api::RandomDrawScopeApi scope(bool any) {
    api::RandomDrawScopeApi scope;
    scope.tag_match_mode = any ? "any" : "all";
    for (int i = 0; i < 100; ++i) scope.tag_ids.push_back(tag_id(i));
    for (int i = 0; i < 1000; ++i) scope.excluded_question_ids.push_back(question_id(i * 3));
    return scope;
}

// Args: any (0/1), bare SQL (0/1).
void BM_AnalyzeRandomDraw(benchmark::State& state) {
    // Filling the bank and building the scope both happen before the loop, so neither is timed.
    const auto& env = bank();
    const auto pool_scope = scope(state.range(0) != 0);
    const bool bare = state.range(1) != 0;
    for (auto _ : state) {
        if (!bare) {
            auto availability = api::analyze_random_draw(env, pool_scope);
            must(availability.has_value(), "analyze");
            benchmark::DoNotOptimize(availability->available_total);
        } else {
            // WHERE 1 = 1 gives the filters a clause to extend, however many conditions the scope
            // adds. The statement is built anew in each run, so building it and acquiring a
            // connection count in the bare figure too.
            db::StatementBuilder query(
                "SELECT q.question_type AS question_type, COUNT(*) AS question_count FROM "
                "questions q WHERE 1 = 1");
            api::push_random_draw_filters(query, pool_scope);
            query.text(" GROUP BY q.question_type ORDER BY q.question_type");
            auto connection = pool_of(env).acquire();
            auto rows = (*connection)->query_all<std::int64_t>(query);
            benchmark::DoNotOptimize(rows->size());
        }
    }
}
// Names come out as any:0/bare:1 and so on; compare the two bare values at the same any.
BENCHMARK(BM_AnalyzeRandomDraw)
    ->ArgNames({"any", "bare"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

// A 1,000 "total" draw over the bank without tags; bare: the pick query and one
// load_question_children of 1,000.
void BM_DrawTotal(benchmark::State& state) {
    const auto& env = bank();
    api::RandomDrawScopeApi pool_scope;
    // At least 99,000 of the 100,000 questions stay eligible after these exclusions, so a draw of
    // 1,000 can always be filled.
    for (int i = 0; i < 1000; ++i) pool_scope.excluded_question_ids.push_back(question_id(i * 3));
    const bool bare = state.range(0) != 0;
    for (auto _ : state) {
        if (!bare) {
            api::RandomDrawRequestApi request;
            request.scope = pool_scope;
            request.count_mode = "total";
            request.total_count = 1000;
            auto drawn = api::draw_random_questions(env, request);
            // The size is checked as well, so that a draw that came up short cannot pass for a
            // fast one.
            must(drawn.has_value() && drawn->size() == 1000, "draw");
        } else {
            auto ids = api::draw_question_ids(pool_of(env), pool_scope, std::nullopt, 1000);
            // There is no ORDER BY, so the rows come back in the database's order and not in the
            // order of the drawn ids.
            db::StatementBuilder query("SELECT ");
            query.text(api::kQuestionDetailColumns)
                .text(
                    " FROM questions q JOIN subjects s ON s.id = q.subject_id JOIN chapters c ON c.id = "
                    "q.chapter_id WHERE q.id IN (")
                .values(*ids)
                .text(")");
            std::vector<api::QuestionDetailRow> rows;
            {
                // The block ends the connection's life before load_question_children is handed the
                // pool, so this thread does not hold one connection while the next step may ask
                // for another.
                auto connection = pool_of(env).acquire();
                rows = *(*connection)->query_all<api::QuestionDetailRow>(query);
            }
            auto questions = api::load_question_children(pool_of(env), std::move(rows));
            must(questions.has_value() && questions->size() == 1000, "children");
        }
    }
}
BENCHMARK(BM_DrawTotal)->ArgName("bare")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
