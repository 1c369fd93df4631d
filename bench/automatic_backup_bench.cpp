// A screen while a due automatic backup runs: the first page of the question list asked for once
// the backup is under way (its snapshot file is there), on 100,000 questions and 200 MB of
// incompressible pictures, against the same list alone, interleaved, in the same run. Goal: at
// most 1 s. Note: wall figures on a shared machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "maintenance_bank.hpp"
#include "measure.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kevrano;
using namespace kevrano::bench::maintenance;

bool snapshot_present(const fs::path& backup_folder) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(backup_folder, error))
        if (entry.path().filename().string().starts_with(".backup-snapshot-")) return true;
    return false;
}

// Makes the next automatic backup due: no automatic backup left.
void forget_automatic_backups(MaintenanceBank& bank) {
    auto connection = bank.pool->acquire();
    bench::must((*connection)->execute("DELETE FROM backup_records WHERE backup_kind = 'automatic'").has_value(), "forget");
    for (const auto& entry : fs::directory_iterator(bank.root / "backup")) fs::remove_all(entry.path());
}

void BM_ListDuringAutomaticBackup(benchmark::State& state) {
    MaintenanceBank bank(100'000, 200 * kMiB, 13);
    const Json list{{"filters", {{"page", 1}, {"pageSize", 100}}}};
    const auto timed_list = [&] {
        const auto start = Clock::now();
        bank.call("list_questions", list);
        return seconds_since(start) * 1000;
    };
    timed_list();  // the page cache warms up
    std::vector<double> alone, during, backups;
    for (auto _ : state) {
        forget_automatic_backups(bank);
        alone.push_back(timed_list());
        const auto start = Clock::now();
        auto backup = std::async(std::launch::async, [&] { bank.call("run_automatic_backup", Json::object()); });
        while (!snapshot_present(bank.root / "backup") &&
               backup.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
        }
        during.push_back(timed_list());
        backup.get();
        backups.push_back(seconds_since(start));
    }
    bench::put_spread(state, "list_alone_ms", alone);
    bench::put_spread(state, "list_during_backup_ms", during);
    bench::put_spread(state, "backup_s", backups);
    state.counters["during_over_goal"] = state.counters["list_during_backup_ms"] / 1000;
    std::error_code ignored;
    fs::remove_all(bank.home, ignored);
}
BENCHMARK(BM_ListDuringAutomaticBackup)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

}  // namespace
