// app_initialize and the opening of the data root on generated banks of 100k and 1M questions
// (100 chapters, 500 tags, 10 % recycled), each split by SQL statement: a profile hook on every
// connection the process opens adds each statement's run time to its label, reported as
// milliseconds per iteration.
// One check pass (each table's quick_check, then foreign_key_check, on one connection) is the
// open's floor; the whole-file quick_check, with the search index's recomputation, beside it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "api/commands.hpp"
#include "api/state.hpp"
#include "check_pass.hpp"
#include "db/data_root.hpp"
#include "db/initialize.hpp"
#include "db/pool.hpp"
#include "sqlite3.h"
#include "support/dispatch.hpp"
#include "support/generated_bank.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kevrano;

constexpr std::string_view kVersion = "0.1.77";

void must(bool ok, const std::string& what) {
    if (ok) return;
    std::fprintf(stderr, "benchmark setup failed: %s\n", what.c_str());
    std::abort();
}

// ---- statement profile -------------------------------------------------------------------------

// Short labels for the statements worth telling apart; the rest are "other".
constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
    {"PRAGMA quick_check", "quick_check"},
    {"PRAGMA foreign_key_check", "foreign_key_check"},
    {"FROM question_types qt", "question_types"},  // before chapters: it names chapters too
    {"FROM subjects s", "subjects"},
    {"FROM chapters c", "chapters"},
    {"FROM tags t", "tags"},
    {"FROM question_type_aliases", "aliases"},
    {"FROM drafts", "drafts"},
};

struct Profile {
    std::mutex mutex;
    std::map<std::string, double> ms;
    bool on = false;
};

Profile& profile() {
    static Profile p;
    return p;
}

int on_statement_profile(unsigned, void*, void* stmt, void* nanoseconds) {
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
    std::string_view text = sql != nullptr ? sql : "";
    std::string label = "other";
    for (const auto& [needle, name] : kLabels) {
        if (text.find(needle) != std::string_view::npos) {
            label = name;
            break;
        }
    }
    auto& p = profile();
    std::lock_guard lock(p.mutex);
    if (p.on) p.ms[label] += static_cast<double>(*static_cast<sqlite3_int64*>(nanoseconds)) / 1e6;
    return 0;
}

int hook_connection(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_PROFILE, &on_statement_profile, nullptr);
    return SQLITE_OK;
}

// Profiles every connection opened from now on; the labels' times become counters.
class StatementProfile {
public:
    StatementProfile() {
        static const bool hooked = [] {
            sqlite3_auto_extension(reinterpret_cast<void (*)()>(&hook_connection));
            return true;
        }();
        (void)hooked;
    }
    // Counts from here on, for connections opened after construction.
    void start() {
        std::lock_guard lock(profile().mutex);
        profile().ms.clear();
        profile().on = true;
    }
    void report(benchmark::State& state) {
        std::lock_guard lock(profile().mutex);
        profile().on = false;
        const auto iterations = static_cast<double>(state.iterations());
        for (const auto& [label, ms] : profile().ms) state.counters[label + "_ms"] = ms / iterations;
    }
};

// ---- banks -------------------------------------------------------------------------------------

fs::path fresh_folder() {
    std::string pattern = (fs::temp_directory_path() / "kevrano-bench-XXXXXX").string();
    must(::mkdtemp(pattern.data()) != nullptr, "temporary folder");
    return pattern;
}

// The banks of this run, removed when the process ends (each is some hundred MB).
struct Banks {
    std::map<std::int64_t, fs::path> roots;
    ~Banks() {
        std::error_code ignored;
        for (const auto& [size, root] : roots) fs::remove_all(root.parent_path(), ignored);
    }
};

// A data root holding a generated bank of `questions`, made once per size and kept.
const fs::path& bank_root(std::int64_t questions) {
    static Banks banks;
    auto& root = banks.roots[questions];
    if (root.empty()) {
        root = fresh_folder() / "vazo";
        auto opened = db::initialize_database(root, kVersion);
        must(opened.has_value(), "initialize");
        {
            auto connection = opened->pool->acquire();
            must(connection.has_value(), "acquire");
            const std::string failure = test::fill_generated_bank(**connection, {.questions = questions});
            must(failure.empty(), failure);
        }
        opened->pool->close();
    }
    return root;
}

// ---- benchmarks --------------------------------------------------------------------------------

void BM_AppInitialize(benchmark::State& state, std::int64_t questions) {
    const fs::path& root = bank_root(questions);
    StatementProfile statements;
    auto opened = db::initialize_database(root, kVersion);
    must(opened.has_value(), "open");
    api::CommandEnv env;
    env.state = std::make_shared<api::AppState>(opened->paths.root, std::string(kVersion),
                                                api::OpenDatabase{opened->paths, opened->pool});
    must(test::call_command(env, "app_initialize").starts_with("{\"ok\":"), "app_initialize");
    statements.start();
    for (auto _ : state) {
        benchmark::DoNotOptimize(test::call_command(env, "app_initialize"));
    }
    statements.report(state);
    env.state.reset();
    opened->pool->close();
}

void BM_OpenDataRoot(benchmark::State& state, std::int64_t questions) {
    const fs::path& root = bank_root(questions);
    StatementProfile statements;
    statements.start();
    for (auto _ : state) {
        auto opened = db::initialize_database(root, kVersion);
        must(opened.has_value(), "open");
        opened->pool->close();
    }
    statements.report(state);
}

// The floor of an open: one integrity pass over the same file.
void BM_OneCheckPass(benchmark::State& state, std::int64_t questions) {
    const fs::path file = db::data_root_layout(bank_root(questions)).database_file;
    for (auto _ : state) must(bench::one_sequential_check_pass(file), "check");
}

void BM_WholeFileQuickCheck(benchmark::State& state, std::int64_t questions) {
    const fs::path file = db::data_root_layout(bank_root(questions)).database_file;
    for (auto _ : state) must(bench::one_whole_file_quick_check(file), "quick_check");
}

// Named by the bank's size in words ("BM_AppInitialize/100k", "…/1M"): with the counts as numbers,
// a filter for the 100k bank ("/100000") is also a prefix of the million's name and builds that bank.
const bool registered = [] {
    using Bench = void (*)(benchmark::State&, std::int64_t);
    const std::pair<const char*, std::int64_t> banks[] = {{"100k", 100000}, {"1M", 1000000}};
    const std::pair<const char*, Bench> benches[] = {{"BM_AppInitialize", &BM_AppInitialize},
                                                     {"BM_OpenDataRoot", &BM_OpenDataRoot},
                                                     {"BM_OneCheckPass", &BM_OneCheckPass},
                                                     {"BM_WholeFileQuickCheck", &BM_WholeFileQuickCheck}};
    for (const auto& [name, bench] : benches) {
        for (const auto& [size, questions] : banks) {
            // The whole-file check is the floor of the smaller bank only.
            if (bench == &BM_WholeFileQuickCheck && questions != 100000) continue;
            benchmark::RegisterBenchmark((std::string(name) + "/" + size).c_str(), bench, questions)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(3);
        }
    }
    return true;
}();

}  // namespace
