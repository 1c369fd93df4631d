// The data-move road on 100,000 questions, 500 MB of incompressible pictures registered as ready
// resources and 200 MB in "export": prepare_data_move, schedule_data_move and the real
// kevrano-host's start that switches to the target, each beside floors of standard tools in the
// same run. F = cp -a of the five folders + sha256sum of the copy. Floors: schedule against
// create_backup of the same bank + 1.5 × (unzip -q of that archive into a folder + cp -a of
// "backup" and "export" + sha256sum over it); the start against sha256sum over the target's five
// folders + PRAGMA quick_check; prepare against find printing the sizes. Peak memory of each phase
// above the size it began at.
// Note: wall figures on a shared machine.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>

#include "maintenance_bank.hpp"
#include "lib/startup.hpp"
#include "process_memory.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kevrano;
using namespace kevrano::bench::maintenance;

constexpr const char* kComponents = "database resources templates backup export";

// The restore bench's bank plus `export_bytes` of incompressible files in "export".
struct MoveBank : MaintenanceBank {
    MoveBank(std::int64_t questions, std::size_t image_bytes, std::size_t export_bytes)
        : MaintenanceBank(questions, image_bytes, 11) {
        for (std::size_t i = 0, left = export_bytes; left > 0; ++i) {
            const std::string bytes = random_bytes(std::min(left, 5 * kMiB), random);
            test::write_file(root / "export" / ("paper-" + std::to_string(i) + ".docx"), bytes);
            left -= bytes.size();
        }
    }
};

void BM_DataMove(benchmark::State& state) {
    for (auto _ : state) {
        MoveBank bank(100'000, 500 * kMiB, 200 * kMiB);
        ::setenv("HOME", bank.home.c_str(), 1);
        ::unsetenv("XDG_DATA_HOME");
        const fs::path target = bank.home / "moved";
        fs::create_directories(target);
        const std::string components = "cd " + quoted(bank.root) + " && ";

        // Floors, from the same bank before the move.
        const auto backup_start = Clock::now();
        bank.call("create_backup", Json{{"outputPath", (bank.home / "floor.rmz").string()}});
        const double backup_s = seconds_since(backup_start);
        const fs::path unzipped = bank.home / "floor-unzipped";
        const double unzip_s =
            timed_shell("unzip -q " + quoted(bank.home / "floor.rmz") + " -d " + quoted(unzipped)) +
            timed_shell(components + "cp -a backup export " + quoted(unzipped)) +
            sha256sum_tree(unzipped);
        const fs::path copied = bank.home / "floor-copy";
        fs::create_directories(copied);
        const double f_s = timed_shell(components + "cp -a " + kComponents + " " + quoted(copied)) +
                           sha256sum_tree(copied);
        const double find_s = timed_shell(components + "find " + kComponents + " -printf '%s\\n' > /dev/null");
        fs::remove_all(unzipped);
        fs::remove_all(copied);
        fs::remove(bank.home / "floor.rmz");

        const long idle_kib = bench::restart_peak_rss_kib();
        const auto prepare_start = Clock::now();
        const Json preview = bank.call("prepare_data_move", Json{{"targetDataRoot", target.string()}});
        const double prepare_s = seconds_since(prepare_start);
        const Json request{{"moveToken", preview["moveToken"]},
                           {"expectedSourceDataRoot", preview["sourceDataRoot"]},
                           {"expectedTargetDataRoot", preview["targetDataRoot"]},
                           {"confirmedKeepOldData", true}};
        const auto schedule_start = Clock::now();
        bank.call("schedule_data_move", Json{{"request", request}});
        const double schedule_s = seconds_since(schedule_start);
        const double schedule_mib = (bench::status_kib("VmHWM") - idle_kib) / 1024.0;

        // The host's peak is set by opening and checking the database, with or without a move to
        // switch to, so the switching start's own peak is measured here, on the home, which is kept
        // aside and put back for the host's start.
        const fs::path kept = bank.home.string() + "-kept";
        timed_shell("cp -a " + quoted(bank.home) + " " + quoted(kept));
        const long before_start_kib = bench::restart_peak_rss_kib();
        {
            std::ostringstream diagnostics;
            auto core = lib::start_core(KEVRANO_APP_VERSION, diagnostics, std::chrono::milliseconds(0));
            bench::must(core.has_value(), "switching start");
            auto database = api::read_database_slot(*core->state);
            bench::must(database.has_value(), "the target's database");
            database->pool->close();
        }
        const double start_mib = (bench::status_kib("VmHWM") - before_start_kib) / 1024.0;
        fs::remove_all(bank.home);
        fs::rename(kept, bank.home);
        const HostStart switching = start_host(bank.home, "get_last_data_move_result");
        const double start_floor_s =
            timed_shell("cd " + quoted(target) + " && find " + kComponents +
                        " -type f -print0 | xargs -0 sha256sum > /dev/null") +
            timed_shell("echo 'PRAGMA quick_check;' | " + std::string(KEVRANO_SQL_SHELL_PATH) + " " +
                        quoted(target / "database" / "kevrano.sqlite3") + " > /dev/null");

        const double schedule_floor_s = backup_s + 1.5 * unzip_s;
        state.counters["schedule_s"] = schedule_s;
        state.counters["schedule_floor_s"] = schedule_floor_s;
        state.counters["schedule_over_floor"] = schedule_s / schedule_floor_s;
        state.counters["schedule_over_F"] = schedule_s / f_s;
        state.counters["start_s"] = switching.to_answer_s;
        state.counters["start_over_floor"] = switching.to_answer_s / start_floor_s;
        state.counters["prepare_s"] = prepare_s;
        state.counters["prepare_over_find"] = prepare_s / find_s;
        state.counters["schedule_peak_MiB"] = schedule_mib;
        state.counters["start_peak_over_idle_MiB"] = start_mib;
    }
}
BENCHMARK(BM_DataMove)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
