// A teacher saving while a bank of 20,000 questions goes up from one computer for the first time,
// and while a second computer pulls it: how long each save waits for the sync's writes, and the
// write-ahead log's peak meanwhile.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "api/commands.hpp"
#include "api/questions/save_commands.hpp"
#include "api/taxonomy.hpp"
#include "base/ids.hpp"
#include "bank_filler.hpp"
#include "measure.hpp"
#include "sync_world.hpp"

namespace {

using namespace kevrano;
using bench::must;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}


// Saves on `saving` at a teacher's pace while `sync` runs on another thread, each timed.
struct SavesDuring {
    std::vector<double> waits;
    double sync_s = 0;
    double log_peak_mib = 0;
};

template <class Sync>
SavesDuring saves_during(bench::Client& saving, Sync sync) {
    api::CommandEnv env;
    env.state = saving.app;
    const auto subject = api::create_subject(env, "本机科目");
    must(subject.has_value(), "subject");
    const auto chapter = api::create_chapter(env, *subject, "本机章节");
    must(chapter.has_value(), "chapter");
    SavesDuring found;
    bench::FilePeak log(std::filesystem::path(saving.database.paths.database_file.string() + "-wal"));
    std::atomic<bool> done = false;
    bool synced_ok = false;
    const auto started = Clock::now();
    std::thread syncing([&] {
        synced_ok = sync().has_value();
        done = true;
    });
    for (int n = 0; !done; ++n) {
        const auto asked = Clock::now();
        const bool saved = api::save_question(env, bench::choice_draft("拉取题库时保存的题 " + std::to_string(n), *subject, *chapter)).has_value();
        found.waits.push_back(ms_since(asked));
        must(saved, "save during the sync");
        // A teacher's pace, not a flood: each save finds the sync at another point.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    syncing.join();
    found.sync_s = ms_since(started) / 1000;
    must(synced_ok, "sync");
    found.log_peak_mib = log.stop_mib();
    return found;
}

void report(benchmark::State& state, const SavesDuring& found) {
    state.counters["saves"] = static_cast<double>(found.waits.size());
    bench::put_spread(state, "save_wait_ms", found.waits);
    state.counters["saves_over_500ms"] =
        static_cast<double>(std::ranges::count_if(found.waits, [](double ms) { return ms > 500; }));
    state.counters["sync_s"] = found.sync_s;
    state.counters["log_peak_mib"] = found.log_peak_mib;
}

// On the computer that uploads the bank first.
void BM_SaveDuringFirstUpload(benchmark::State& state) {
    for (auto _ : state) {
        bench::SyncWorld world(state.range(0));
        report(state, saves_during(world, [&] { return world.sync(); }));
    }
}
BENCHMARK(BM_SaveDuringFirstUpload)->Arg(20'000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// On a second computer, which pulls it.
void BM_SaveDuringFirstPull(benchmark::State& state) {
    bench::SyncWorld world(state.range(0));
    must(world.sync().has_value(), "first computer's upload");
    for (auto _ : state) {
        bench::Client second(world.service.url());
        report(state, saves_during(second, [&] { return bench::synced(second); }));
    }
}
BENCHMARK(BM_SaveDuringFirstPull)->Arg(20'000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
