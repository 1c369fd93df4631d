// The whole restore road on 100,000 questions and 100 MB or 500 MB of incompressible pictures
// registered as ready resources: prepare_restore, schedule_restore and the start-up apply of the
// real kevrano-host, each beside a floor of standard tools measured in the same run.
// F = unzip -q of the archive + sha256sum of what it extracted. Floors: prepare against F,
// schedule against create_backup of the same bank + F, the apply against unzip -tq of both
// archives + sha256sum of "incoming". Peak memory of each phase above its idle size.
// Note: wall figures on a shared machine.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "maintenance_bank.hpp"
#include "process_memory.hpp"
#include "restore/workflow/apply.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kevrano;
using namespace kevrano::bench::maintenance;

// Peak resident MiB of `work` above the size before it.
template <class Work>
double peak_above_mib(Work&& work) {
    const long before = bench::restart_peak_rss_kib();
    work();
    return (bench::status_kib("VmHWM") - before) / 1024.0;
}

void BM_RestoreRoad(benchmark::State& state) {
    const std::size_t images = static_cast<std::size_t>(state.range(0)) * kMiB;
    for (auto _ : state) {
        MaintenanceBank bank(100'000, images, 7);
        const fs::path chosen = bank.home / "chosen.rmz";
        bank.call("create_backup", Json{{"outputPath", chosen.string()}});
        const fs::path other = bank.home / "same-bank.rmz";
        auto start = Clock::now();
        bank.call("create_backup", Json{{"outputPath", other.string()}});
        const double create_s = seconds_since(start);
        fs::remove(other);

        const fs::path unzipped = bank.home / "floor";
        const double floor_f = timed_shell("unzip -q " + quoted(chosen) + " -d " + quoted(unzipped)) + sha256sum_tree(unzipped);
        fs::remove_all(unzipped);

        Json preview;
        start = Clock::now();
        const double prepare_mib =
            peak_above_mib([&] { preview = bank.call("prepare_restore", Json{{"backupPath", chosen.string()}}); });
        const double prepare_s = seconds_since(start);

        Json scheduled;
        const Json request{{"restoreToken", preview["restoreToken"]},
                           {"expectedArchiveSha256Hex", preview["archiveInspection"]["archiveSha256Hex"]},
                           {"confirmedCurrentDataReplacement", true}};
        start = Clock::now();
        const double schedule_mib =
            peak_above_mib([&] { scheduled = bank.call("schedule_restore", Json{{"request", request}}); });
        const double schedule_s = seconds_since(start);
        bank.pool->close();

        const fs::path operation = bank.root / ".restore" / std::string(preview["restoreToken"]);
        const double apply_floor = timed_shell("unzip -tq " + quoted(operation / "source.rmz") + " > /dev/null") +
                                   timed_shell("unzip -tq " +
                                               quoted(bank.root / "backup" /
                                                      std::string(scheduled["preRestoreBackupFilename"])) +
                                               " > /dev/null") +
                                   sha256sum_tree(operation / "incoming");
        // The host's peak is set by opening and checking the database, with or without a restore
        // to apply, so the apply's own peak is measured here, on the root, which is kept aside and
        // put back for the host's start.
        const fs::path kept = bank.home / "kept-root";
        timed_shell("cp -a " + quoted(bank.root) + " " + quoted(kept));
        const double apply_mib =
            peak_above_mib([&] { bench::must(restore::apply_pending_restore(bank.root).has_value(), "apply"); });
        fs::remove_all(bank.root);
        fs::rename(kept, bank.root);
        const HostStart applied = start_host(bank.home, "get_last_restore_result");
        const HostStart idle = start_host(bank.home, "get_last_restore_result");

        state.counters["F_s"] = floor_f;
        state.counters["prepare_s"] = prepare_s;
        state.counters["prepare_per_F"] = prepare_s / floor_f;
        state.counters["create_backup_s"] = create_s;
        state.counters["schedule_s"] = schedule_s;
        state.counters["schedule_per_limit"] = schedule_s / (create_s + floor_f);
        state.counters["apply_s"] = applied.to_answer_s;
        state.counters["apply_floor_s"] = apply_floor;
        state.counters["apply_per_floor"] = applied.to_answer_s / apply_floor;
        state.counters["road_per_F"] = (prepare_s + schedule_s + applied.to_answer_s) / floor_f;
        state.counters["prepare_MiB"] = prepare_mib;
        state.counters["schedule_MiB"] = schedule_mib;
        state.counters["apply_MiB"] = apply_mib;
        state.counters["host_apply_MiB"] = applied.peak_mib;
        state.counters["host_idle_MiB"] = idle.peak_mib;
        std::error_code ignored;
        fs::remove_all(bank.home, ignored);
    }
}
BENCHMARK(BM_RestoreRoad)->Arg(100)->Arg(500)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
