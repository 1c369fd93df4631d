// The first start after an upgrade whose migrations rebuild the search index, against a later
// start of the same bank, on generated banks of 100k and 1M questions (tags, 10 % recycled): the
// data root opened (the safe upgrade on the first), app_initialize and the first page of the
// list, what the window waits for. Three rounds (KEVRANO_BENCH_ROUNDS) interleave the two starts;
// the counters are the ratio's min/median/max (goal: at most 2), each start's median, and each
// start's median processor time (all threads), which tells a round that waited on the disk or
// on other processes from one that did more work. With KEVRANO_BENCH_BANK_DIR set, the old 1M
// bank and its upgraded copy are kept there for later runs. The upgrade reports its progress to
// a listener, as it does to the window.
//
// BM_SaveDuringIndexRebuild: the same first start, then the index rebuilt after the first list
// while a question is saved every 20 ms: each save's wait (longest and median), the rebuild's
// time, and the write-ahead log's peak size meanwhile.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <thread>
#include <string>
#include <vector>

#include "api/after_paint_checks.hpp"
#include "api/commands.hpp"
#include "api/questions/listing.hpp"
#include "api/questions/save_commands.hpp"
#include "api/state.hpp"
#include "bank_filler.hpp"
#include "base/ids.hpp"
#include "db/checks.hpp"
#include "db/initialize.hpp"
#include "db/migrations.hpp"
#include "db/pool.hpp"
#include "measure.hpp"
#include "support/dispatch.hpp"
#include "support/generated_bank.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kevrano;
using bench::must;

constexpr std::string_view kVersion = "0.1.77";

fs::path kept_folder(std::int64_t questions) {
    const char* kept = std::getenv("KEVRANO_BENCH_BANK_DIR");
    if (kept == nullptr || *kept == '\0' || questions < 1'000'000) return bench::fresh_folder();
    return fs::path(kept) / ("upgrade-" + std::to_string(questions));
}

// A database file at schema 21, before the current search index, with a generated bank.
fs::path old_bank(const fs::path& folder, std::int64_t questions) {
    const fs::path file = folder / "old.sqlite3";
    const fs::path mark = folder / "old-filled";
    if (fs::exists(mark)) return file;
    fs::create_directories(folder);
    fs::remove(file);
    auto connection = db::open_database_connection(file, true);
    must(connection.has_value(), "open old");
    must(db::ensure_application_id(*connection, true).has_value(), "stamp");
    must(db::set_journal_mode_wal(*connection).has_value(), "wal");
    must(db::apply_migrations(*connection, 21).has_value(), "migrate to 21");
    must(test::fill_generated_bank(*connection, {.questions = questions}).empty(), "fill");
    must(connection->close().has_value(), "close");
    std::FILE* written = std::fopen(mark.c_str(), "w");
    must(written != nullptr && std::fclose(written) == 0, "mark");
    return file;
}

fs::path root_with(const fs::path& folder, const fs::path& database) {
    const fs::path root = folder / "vazo";
    fs::remove_all(root);
    fs::create_directories(root / "database");
    fs::copy_file(database, root / "database" / "kevrano.sqlite3");
    return root;
}

double process_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct Start {
    double ms = 0;
    double cpu_ms = 0;
    int progress_reports = 0;
};

// A bank opened as the window opens it: the database, the core's state, the start's command and
// the first list.
struct OpenedBank {
    db::InitializedDatabase database;
    api::CommandEnv env;

    void close() {
        env.state.reset();
        database.pool->close();
    }
};

OpenedBank open_bank(const fs::path& root, const db::UpgradeProgressSink& progress) {
    auto opened = db::initialize_database(root, kVersion, platform::system_file_ops(), progress);
    must(opened.has_value(), "open");
    OpenedBank bank{std::move(*opened), {}};
    bank.env.state = std::make_shared<api::AppState>(bank.database.paths.root, std::string(kVersion),
                                                     api::OpenDatabase{bank.database.paths, bank.database.pool});
    must(test::call_command(bank.env, "app_initialize").starts_with("{\"ok\":"), "app_initialize");
    must(api::list_questions(bank.env, {}).has_value(), "first list");
    return bank;
}

// The start the window waits for; the checks after the first list run after the clock stops
// when `settle` is set.
Start timed_start(const fs::path& root, bool settle) {
    const double cpu_before = process_cpu_ms();
    const auto started = std::chrono::steady_clock::now();
    int reports = 0;
    OpenedBank bank = open_bank(root, [&reports](db::UpgradeProgress) { ++reports; });
    const Start start{std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count(),
                      process_cpu_ms() - cpu_before, reports};
    if (settle) api::run_after_paint_checks(*bank.env.state, *bank.env.state->database.read());
    bank.close();
    return start;
}

int rounds() {
    const char* asked = std::getenv("KEVRANO_BENCH_ROUNDS");
    const int count = asked == nullptr ? 0 : std::atoi(asked);
    return count > 0 ? count : 3;
}

double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

void BM_FirstStartAfterUpgrade(benchmark::State& state, std::int64_t questions) {
    const fs::path folder = kept_folder(questions);
    const fs::path old_file = old_bank(folder, questions);
    // The later starts open one bank upgraded and settled once.
    const fs::path later_root = root_with(folder / "later", old_file);
    timed_start(later_root, true);
    std::vector<double> first, later, ratios, first_cpu, later_cpu;
    int reports = 0;
    for (auto _ : state) {
        for (int round = 0, count = rounds(); round < count; ++round) {
            const fs::path root = root_with(folder / "first", old_file);
            const Start upgraded = timed_start(root, false);
            const Start normal = timed_start(later_root, false);
            first.push_back(upgraded.ms);
            later.push_back(normal.ms);
            first_cpu.push_back(upgraded.cpu_ms);
            later_cpu.push_back(normal.cpu_ms);
            ratios.push_back(upgraded.ms / normal.ms);
            reports = upgraded.progress_reports;
            fs::remove_all(root);
        }
    }
    std::ranges::sort(ratios);
    state.counters["ratio_min"] = ratios.front();
    state.counters["ratio_median"] = median(ratios);
    state.counters["ratio_max"] = ratios.back();
    state.counters["first_ms"] = median(first);
    state.counters["later_ms"] = median(later);
    state.counters["first_cpu_ms"] = median(first_cpu);
    state.counters["later_cpu_ms"] = median(later_cpu);
    state.counters["progress_reports"] = reports;
    fs::remove_all(folder / "later");
}

// A new question in the bank's first chapter.
api::QuestionDraftApi bank_draft(const fs::path& file, int n) {
    auto connection = db::open_database_connection(file, false);
    must(connection.has_value(), "open for ids");
    auto chapter = connection->query_one<std::string>("SELECT id FROM chapters ORDER BY id LIMIT 1");
    auto subject = connection->query_one<std::string>("SELECT subject_id FROM chapters ORDER BY id LIMIT 1");
    must(chapter.has_value() && subject.has_value(), "ids");
    return bench::choice_draft("重建索引时保存的题 " + std::to_string(n), std::move(*subject), std::move(*chapter));
}

void BM_SaveDuringIndexRebuild(benchmark::State& state, std::int64_t questions) {
    const fs::path folder = kept_folder(questions);
    const fs::path old_file = old_bank(folder, questions);
    std::vector<double> waits;
    double rebuild_s = 0, log_peak = 0, log_after = 0;
    for (auto _ : state) {
        const fs::path root = root_with(folder / "saving", old_file);
        OpenedBank bank = open_bank(root, {});
        api::CommandEnv& env = bank.env;
        const fs::path file = bank.database.paths.database_file;
        bench::FilePeak log(fs::path(file.string() + "-wal"));
        std::atomic<bool> rebuilt = false;
        const auto started = std::chrono::steady_clock::now();
        std::thread rebuild([&] {
            api::run_after_paint_checks(*env.state, *env.state->database.read());
            rebuilt = true;
        });
        for (int n = 0; !rebuilt; ++n) {
            auto draft = bank_draft(file, n);
            const auto asked = std::chrono::steady_clock::now();
            const bool saved = api::save_question(env, std::move(draft)).has_value();
            waits.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count());
            must(saved, "save during the rebuild");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        rebuild.join();
        rebuild_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // The thread empties the log once it finds it copied, after the next commit.
        must(api::save_question(env, bank_draft(file, -1)).has_value(), "last save");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        log_after = log.now_mib();
        log_peak = log.stop_mib();
        bank.close();
        fs::remove_all(root);
    }
    state.counters["saves"] = static_cast<double>(waits.size());
    state.counters["save_wait_max_ms"] = *std::ranges::max_element(waits);
    state.counters["save_wait_median_ms"] = median(waits);
    state.counters["saves_over_1s"] = static_cast<double>(std::ranges::count_if(waits, [](double ms) { return ms > 1000; }));
    state.counters["saves_over_500ms"] =
        static_cast<double>(std::ranges::count_if(waits, [](double ms) { return ms > 500; }));
    state.counters["rebuild_s"] = rebuild_s;
    state.counters["log_peak_mib"] = log_peak;
    state.counters["log_after_mib"] = log_after;
}

const bool registered = [] {
    for (const auto& [size, questions] :
         {std::pair{"100k", std::int64_t{100'000}}, std::pair{"1M", std::int64_t{1'000'000}}}) {
        benchmark::RegisterBenchmark((std::string("BM_FirstStartAfterUpgrade/") + size).c_str(),
                                     &BM_FirstStartAfterUpgrade, questions)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1);
        benchmark::RegisterBenchmark((std::string("BM_SaveDuringIndexRebuild/") + size).c_str(),
                                     &BM_SaveDuringIndexRebuild, questions)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1);
    }
    return true;
}();

}  // namespace
