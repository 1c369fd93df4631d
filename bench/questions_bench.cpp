// The question store: list_questions with a keyword on banks of 1M and 100k questions, a tenth of
// each in the recycle bin (the search index against the plain scan the same filters would run),
// and at 100k questions the write commands at their batch limits, get_question and the
// fingerprint of one draft.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "api/commands.hpp"
#include "api/questions/batch_edit.hpp"
#include "api/questions/fingerprint.hpp"
#include "api/questions/listing.hpp"
#include "api/questions/reading.hpp"
#include "api/questions/recycle_bin.hpp"
#include "api/questions/save_commands.hpp"
#include "api/state.hpp"
#include "bank_filler.hpp"
#include "measure.hpp"
#include "base/ids.hpp"
#include "db/initialize.hpp"

namespace {

using namespace kevrano;
using bench::must;

constexpr std::int64_t kLargeBank = 1'000'000;
constexpr std::int64_t kMediumBank = 100'000;

// Markers that 1, 100, 1,000 and 10,000 questions of a 1M bank hold, none of them recycled.
std::string marked_stem(std::int64_t i) {
    char markers[96];
    std::snprintf(markers, sizeof markers, " 编号#%07lld# 组@%04lld@ 类$%03lld$ 批!%02lld!", static_cast<long long>(i),
                  static_cast<long long>(i % 10000), static_cast<long long>(i % 1000), static_cast<long long>(i % 100));
    return bench::default_stem(i) + markers;
}

// A tenth of every bank is in the recycle bin: the questions whose number ends in 9, none of the
// markers' hits among them.
constexpr std::string_view kRecycleEveryTenth =
    "UPDATE questions SET deleted_at_ms = updated_at_ms + 1 WHERE CAST(substr(id, 25) AS INTEGER) % 10 = 9";

// The id of the n-th question outside the recycle bin.
std::string active_id(std::int64_t n) {
    char id[40];
    std::snprintf(id, sizeof id, "00000000-0000-7000-8000-%012lld", static_cast<long long>(100 + n / 9 * 10 + n % 9));
    return id;
}

// A bank of `count` questions opened as the application opens it, built once per size. With
// KEVRANO_BENCH_BANK_DIR set, the 1M bank (only read by the benchmarks) is kept in that folder and
// reused by later runs: building it takes minutes.
std::filesystem::path bank_root(std::int64_t count) {
    const char* kept = std::getenv("KEVRANO_BENCH_BANK_DIR");
    if (kept == nullptr || *kept == '\0' || count != kLargeBank) return bench::fresh_folder() / "vazo";
    return std::filesystem::path(kept) / ("questions-" + std::to_string(count)) / "vazo";
}

const api::CommandEnv& bank(std::int64_t count) {
    static std::map<std::int64_t, api::CommandEnv> banks;
    auto& env = banks[count];
    if (!env.state) {
        const auto root = bank_root(count);
        const auto filled_mark = root.parent_path() / "filled";
        const bool filled = std::filesystem::exists(filled_mark);
        const auto recycled_mark = root.parent_path() / "recycled";
        if (!filled) {
            std::filesystem::remove_all(root);
            std::filesystem::remove(recycled_mark);
        }
        std::filesystem::create_directories(root.parent_path());
        auto opened = db::initialize_database(root, "0.1.77");
        must(opened.has_value(), "initialize");
        if (!filled) {
            auto connection = opened->pool->acquire();
            must(connection.has_value(), "acquire");
            bench::fill_questions(**connection, count, &marked_stem);
            std::ofstream(filled_mark) << count << '\n';
        }
        // A kept bank filled before the bin was part of it is recycled once.
        if (!std::filesystem::exists(recycled_mark)) {
            auto connection = opened->pool->acquire();
            must(connection.has_value(), "acquire");
            must((*connection)->execute(kRecycleEveryTenth).has_value(), "recycle");
            std::ofstream(recycled_mark) << count / 10 << '\n';
        }
        env.state = std::make_shared<api::AppState>(opened->paths.root, "0.1.77",
                                                    api::OpenDatabase{opened->paths, opened->pool});
    }
    return env;
}

db::ConnectionPool& pool_of(const api::CommandEnv& env) {
    auto database = env.state->database.read();
    must(database.has_value(), "open database");
    return *database->pool;
}

const char* const kKeywords[] = {"#0000123#", "@0042@", "$042$", "!42!", "已知函数", "函数", "数", "42"};

api::QuestionFiltersApi filters_for(const char* keyword, bool subject, std::uint32_t page = 1) {
    api::QuestionFiltersApi filters;
    filters.keyword = keyword;
    if (subject) filters.subject_id = std::string(bench::kSubjectId);
    filters.page = page;
    filters.page_size = 20;
    return filters;
}

// Count, page and its children, as the command; labelled with the keyword and its matches.
void list_repeatedly(benchmark::State& state, const api::CommandEnv& env, const api::QuestionFiltersApi& filters) {
    std::int64_t total = 0;
    for (auto _ : state) {
        auto page = api::list_questions(env, filters);
        must(page.has_value(), "list");
        total = page->total;
    }
    state.SetLabel(filters.keyword);
    state.counters["matches"] = static_cast<double>(total);
}

// Args: keyword index, subject filter (0/1). A page of 20.
void BM_ListKeyword(benchmark::State& state) {
    list_repeatedly(state, bank(kLargeBank), filters_for(kKeywords[state.range(0)], state.range(1) != 0));
}
BENCHMARK(BM_ListKeyword)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Args({3, 0})
    ->Args({4, 0})
    ->Args({5, 0})
    ->Args({6, 0})
    ->Args({7, 0})
    ->Unit(benchmark::kMillisecond)
    ->Apply(&bench::spread_of_three_runs);

// The same words on a bank of 100k questions (goal: any word within 30 ms), page 1 and page 50.
void BM_ListKeyword100k(benchmark::State& state) {
    list_repeatedly(state, bank(kMediumBank),
                    filters_for(kKeywords[state.range(0)], false, static_cast<std::uint32_t>(state.range(1))));
}
BENCHMARK(BM_ListKeyword100k)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7}, {1, 50}})
    ->Unit(benchmark::kMillisecond)
    ->Apply(&bench::spread_of_three_runs);

// Report only: 1,000 matches with another keyword each call ($040$ … $049$), so the rows of the
// hits are not in the connection's page cache from the call before (arg: subject filter 0/1).
void BM_ListKeywordRotating(benchmark::State& state) {
    const auto& env = bank(kLargeBank);
    std::vector<api::QuestionFiltersApi> rounds;
    for (int i = 0; i < 10; ++i) {
        const std::string keyword = "$04" + std::to_string(i) + "$";
        rounds.push_back(filters_for(keyword.c_str(), state.range(0) != 0));
    }
    std::size_t next = 0;
    for (auto _ : state) {
        auto page = api::list_questions(env, rounds[next++ % rounds.size()]);
        must(page.has_value() && page->total == 1000, "list");
    }
}
BENCHMARK(BM_ListKeywordRotating)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The plain scan of the same filters (no index), count and page, as the anchor of the speed-up.
void BM_ListKeywordPlainScan(benchmark::State& state) {
    const auto& env = bank(kLargeBank);
    const auto filters = filters_for(kKeywords[state.range(0)], false);
    db::StatementBuilder count("SELECT COUNT(*) FROM questions q WHERE 1 = 1");
    api::build_question_list_filter(count, filters, std::nullopt);
    db::StatementBuilder page("SELECT q.id FROM questions q WHERE 1 = 1");
    api::build_question_list_filter(page, filters, std::nullopt);
    page.text(" ORDER BY q.updated_at_ms DESC, q.id LIMIT 20");
    for (auto _ : state) {
        auto connection = pool_of(env).acquire();
        must(connection.has_value(), "acquire");
        must((*connection)->query_one<std::int64_t>(count).has_value(), "count");
        must((*connection)->query_all<std::string>(page).has_value(), "page");
    }
    state.SetLabel(kKeywords[state.range(0)]);
}
BENCHMARK(BM_ListKeywordPlainScan)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);

// Report only: the two statements of one listing apart (arg: keyword index), to see where time goes.
void BM_ListStatementsApart(benchmark::State& state) {
    const auto& env = bank(kLargeBank);
    const auto statements =
        api::build_question_list_statements(filters_for(kKeywords[state.range(0)], false), 1, 20, std::nullopt);
    const bool count_only = state.range(1) == 0;
    for (auto _ : state) {
        auto connection = pool_of(env).acquire();
        must(connection.has_value(), "acquire");
        if (count_only)
            must((*connection)->query_one<std::int64_t>(statements.count).has_value(), "count");
        else
            must((*connection)->query_all<api::QuestionDetailRow>(statements.page).has_value(), "page");
    }
    state.SetLabel(std::string(kKeywords[state.range(0)]) + (count_only ? " count" : " page"));
}
BENCHMARK(BM_ListStatementsApart)->ArgsProduct({{2, 3}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_ListWithoutKeyword(benchmark::State& state) {
    const auto& env = bank(kLargeBank);
    const auto filters = filters_for("", false, static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) must(api::list_questions(env, filters).has_value(), "list");
}
BENCHMARK(BM_ListWithoutKeyword)->Arg(1)->Arg(1000)->Unit(benchmark::kMillisecond);

// ---- at 100k ----

api::QuestionDraftApi draft(std::int64_t n) {
    return bench::choice_draft("基准题 " + std::to_string(n) + "：下列哪个选项正确？", std::string(bench::kSubjectId),
                               std::string(bench::kChapterId), {"甲", "乙", "丙", "丁"});
}

void BM_SaveQuestions100(benchmark::State& state) {
    const auto& env = bank(kMediumBank);
    std::int64_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<api::QuestionDraftApi> drafts;
        for (int i = 0; i < 100; ++i) drafts.push_back(draft(n++));
        state.ResumeTiming();
        must(api::save_questions(env, std::move(drafts)).has_value(), "save_questions");
    }
}
BENCHMARK(BM_SaveQuestions100)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SaveImportedQuestions100(benchmark::State& state) {
    const auto& env = bank(kMediumBank);
    std::int64_t n = 1'000'000;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<api::QuestionDraftApi> drafts;
        for (int i = 0; i < 100; ++i) {
            drafts.push_back(draft(n++));
            drafts.back().id = base::new_uuid_v7();
        }
        state.ResumeTiming();
        must(api::save_imported_questions(env, std::move(drafts)).has_value(), "save_imported_questions");
    }
}
BENCHMARK(BM_SaveImportedQuestions100)->Unit(benchmark::kMillisecond)->Iterations(5);

// 500 questions of the filler, each at the version the last round left.
void BM_BatchEdit500(benchmark::State& state) {
    const auto& env = bank(kMediumBank);
    std::int64_t version = 1;
    for (auto _ : state) {
        api::QuestionBatchEditRequestApi request;
        for (int i = 0; i < 500; ++i) request.questions.push_back({active_id(900 + i), version});
        request.usage_operation = "reset_never";
        request.tag_operation.mode = "keep";
        must(api::batch_edit_questions(env, std::move(request)).has_value(), "batch edit");
        ++version;
    }
}
BENCHMARK(BM_BatchEdit500)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RecycleAndRestore500(benchmark::State& state) {
    const auto& env = bank(kMediumBank);
    std::vector<std::string> ids;
    for (int i = 0; i < 500; ++i) ids.push_back(active_id(4900 + i));
    for (auto _ : state) {
        must(api::move_questions_to_recycle(env, ids).has_value(), "recycle");
        must(api::restore_questions(env, ids).has_value(), "restore");
    }
}
BENCHMARK(BM_RecycleAndRestore500)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_GetQuestion(benchmark::State& state) {
    const auto& env = bank(kMediumBank);
    for (auto _ : state) {
        auto question = api::get_question(env, "00000000-0000-7000-8000-000000050000");
        must(question.has_value() && question->has_value(), "get");
    }
}
BENCHMARK(BM_GetQuestion)->Unit(benchmark::kMicrosecond);

void BM_FingerprintPerDraft(benchmark::State& state) {
    const auto d = draft(7);
    for (auto _ : state) benchmark::DoNotOptimize(api::exact_fingerprint(d));
}
BENCHMARK(BM_FingerprintPerDraft)->Unit(benchmark::kMicrosecond);

}  // namespace
