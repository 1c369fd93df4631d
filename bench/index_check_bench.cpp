// Saves beside the long work on a bank of 100,000 questions:
// - the longest wait of a save sent every 20 ms while 立即备份 runs (create_backup), with the
//   backup's own length (goal: at most 1 s);
// - the keyword index's old daily check (the comparison with the questions) quiet and beside a
//   save every 20 ms: its length and the longest wait of those saves;
// - the daily rebuild that replaced it, the same way, with its processor time, the database
//   file's growth and the write-ahead log's peak (goal: no save waits 0.5 s).
// Note: wall figures on a shared machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "api/backups/full_backup.hpp"
#include "api/questions/search_index.hpp"
#include "maintenance_bank.hpp"
#include "measure.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kevrano;
using namespace kevrano::bench::maintenance;

Json draft_for(MaintenanceBank& bank, int number) {
    auto connection = bank.pool->acquire();
    const auto chapter = (*connection)->query_one<std::string>("SELECT id FROM chapters ORDER BY id LIMIT 1");
    const auto subject = (*connection)->query_one<std::string>("SELECT subject_id FROM chapters ORDER BY id LIMIT 1");
    bench::must(chapter && subject, "chapter");
    const std::string stem = "三角函数 备份时保存的第" + std::to_string(number) + "题";
    const auto slot = [](const std::string& text) {
        return Json{{"html", "<p>" + text + "</p>"}, {"plainText", text}, {"schemaVersion", 1}};
    };
    return Json{{"type", "short_answer"}, {"stem", slot(stem)},          {"options", Json::array()},
                {"answer", slot("答案")},  {"explanation", slot("解析")}, {"subjectId", *subject},
                {"chapterId", *chapter},   {"tagIds", Json::array()}};
}

// Saves every 20 ms until `work` returns; the longest of them in ms.
template <class Work>
double longest_save_beside(MaintenanceBank& bank, Work work, double& work_s) {
    std::atomic<bool> running = true;
    std::vector<double> waits;
    std::thread saver([&] {
        for (int i = 0; running; ++i) {
            const Json draft = draft_for(bank, i);
            const auto start = Clock::now();
            bank.call("save_question", {{"draft", draft}});
            waits.push_back(seconds_since(start) * 1000);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const auto start = Clock::now();
    work();
    work_s = seconds_since(start);
    running = false;
    saver.join();
    return waits.empty() ? 0 : *std::max_element(waits.begin(), waits.end());
}

// Arg 1: 立即备份 as it is; arg 0: the whole backup under the exclusive gate, as it was before.
void BM_SaveDuringManualBackup(benchmark::State& state) {
    MaintenanceBank bank(100'000, 20 * kMiB, 17);
    const bool beside_commands = state.range(0) == 1;
    std::vector<double> longest, backups;
    int n = 0;
    for (auto _ : state) {
        const fs::path output = bank.root / "backup" / ("手动备份" + std::to_string(n++) + ".rmz");
        double took = 0;
        const auto backup = [&] {
            if (beside_commands) {
                bank.call("create_backup", {{"outputPath", output.string()}});
                return;
            }
            auto access = api::acquire_database_exclusive(*bank.env.state);
            bench::must(access.has_value(), "gate");
            bench::must(api::create_full_backup(output, access->database, "0.0.0", "manual").has_value(), "backup");
        };
        longest.push_back(longest_save_beside(bank, backup, took));
        backups.push_back(took);
    }
    bench::put_spread(state, "longest_save_ms", longest);
    bench::put_spread(state, "backup_s", backups);
    state.counters["over_goal"] = state.counters["longest_save_ms"] / 1000;
    std::error_code ignored;
    fs::remove_all(bank.home, ignored);
}
BENCHMARK(BM_SaveDuringManualBackup)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

void BM_DailyIndexCheck(benchmark::State& state) {
    MaintenanceBank bank(100'000, 0, 19);
    const api::OpenDatabase database = *bank.env.state->database.read();
    const auto check = [&] {
        auto checked = api::check_search_index(database);
        bench::must(checked && !*checked, "the check passes");
    };
    std::vector<double> quiet, beside, longest;
    for (auto _ : state) {
        const auto start = Clock::now();
        check();
        quiet.push_back(seconds_since(start));
        double took = 0;
        longest.push_back(longest_save_beside(bank, check, took));
        beside.push_back(took);
    }
    bench::put_spread(state, "quiet_s", quiet);
    bench::put_spread(state, "beside_saves_s", beside);
    bench::put_spread(state, "longest_save_ms", longest);
    std::error_code ignored;
    fs::remove_all(bank.home, ignored);
}
BENCHMARK(BM_DailyIndexCheck)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

// The daily run as it is: the index dropped and made anew from the questions, in pieces.
void BM_DailyIndexRebuild(benchmark::State& state) {
    MaintenanceBank bank(100'000, 0, 19);
    const api::OpenDatabase database = *bank.env.state->database.read();
    const fs::path file = database.paths.database_file;
    const auto rebuild = [&] {
        auto rebuilt = api::settle_search_index(*bank.env.state, database, true);
        bench::must(rebuilt && *rebuilt, "the rebuild ends");
    };
    // Each run from an emptied log: the bank's making leaves one at its size limit.
    const auto empty_log = [&] {
        auto connection = bank.pool->acquire();
        bench::must(connection && (*connection)->execute("PRAGMA wal_checkpoint(TRUNCATE)").has_value(), "checkpoint");
    };
    std::vector<double> quiet, quiet_cpu, beside, beside_cpu, longest, quiet_log, beside_log, growth;
    for (auto _ : state) {
        const auto size_before = static_cast<double>(fs::file_size(file));
        empty_log();
        auto cpu = bench::own_cpu_seconds();
        {
            bench::FilePeak log(fs::path(file.string() + "-wal"));
            const auto start = Clock::now();
            rebuild();
            quiet.push_back(seconds_since(start));
            quiet_cpu.push_back(bench::own_cpu_seconds() - cpu);
            quiet_log.push_back(log.stop_mib());
        }
        empty_log();
        cpu = bench::own_cpu_seconds();
        bench::FilePeak log(fs::path(file.string() + "-wal"));
        double took = 0;
        longest.push_back(longest_save_beside(bank, rebuild, took));
        beside.push_back(took);
        beside_cpu.push_back(bench::own_cpu_seconds() - cpu);
        beside_log.push_back(log.stop_mib());
        growth.push_back((static_cast<double>(fs::file_size(file)) - size_before) / (1 << 20));
    }
    bench::put_spread(state, "quiet_s", quiet);
    bench::put_spread(state, "quiet_cpu_s", quiet_cpu);
    bench::put_spread(state, "beside_saves_s", beside);
    bench::put_spread(state, "beside_saves_cpu_s", beside_cpu);
    bench::put_spread(state, "longest_save_ms", longest);
    bench::put_spread(state, "quiet_wal_peak_mib", quiet_log);
    bench::put_spread(state, "beside_saves_wal_peak_mib", beside_log);
    bench::put_spread(state, "file_growth_mib", growth);
    std::error_code ignored;
    fs::remove_all(bank.home, ignored);
}
BENCHMARK(BM_DailyIndexRebuild)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

// The floor the check was before: SQLite's structure check and the index's own comparison with its
// content in one statement under the write lock, quiet (beside saves it began again at each one).
void BM_DailyIndexCheckInOneStatement(benchmark::State& state) {
    MaintenanceBank bank(100'000, 0, 19);
    std::vector<double> quiet;
    for (auto _ : state) {
        auto connection = bank.pool->acquire();
        bench::must(connection.has_value(), "connection");
        const auto start = Clock::now();
        bench::must((*connection)->query_one<std::string>("PRAGMA quick_check(question_fts)") == "ok", "check");
        bench::must((*connection)->execute_script("BEGIN IMMEDIATE").has_value(), "begin");
        bench::must((*connection)
                        ->execute("INSERT INTO question_fts (question_fts, rank) VALUES ('integrity-check', 1)")
                        .has_value(),
                    "comparison");
        bench::must((*connection)->execute_script("ROLLBACK").has_value(), "rollback");
        quiet.push_back(seconds_since(start));
    }
    bench::put_spread(state, "quiet_s", quiet);
    std::error_code ignored;
    fs::remove_all(bank.home, ignored);
}
BENCHMARK(BM_DailyIndexCheckInOneStatement)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

}  // namespace
