// Opening a current database, and the safe upgrade of an old one: time, and for the upgrade the
// peak extra disk it needs beside the live file (candidate copy plus pre-migration backup).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "bank_filler.hpp"
#include "db/checks.hpp"
#include "db/initialize.hpp"
#include "db/migrations.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kevrano;
using bench::fill_questions;
using bench::fresh_folder;
using bench::must;

constexpr std::string_view kVersion = "0.1.77";

// A current data root with `count` questions, made once per size and kept for the process.
const fs::path& current_root(std::int64_t count) {
    static std::map<std::int64_t, fs::path> roots;
    auto& root = roots[count];
    if (root.empty()) {
        root = fresh_folder() / "vazo";
        auto opened = db::initialize_database(root, kVersion);
        must(opened.has_value(), "initialize");
        {
            auto connection = opened->pool->acquire();
            must(connection.has_value(), "acquire");
            fill_questions(**connection, count);
        }
        opened->pool->close();
    }
    return root;
}

// A database file at migration 20 with `count` questions, for the upgrade to copy.
const fs::path& old_database(std::int64_t count) {
    static std::map<std::int64_t, fs::path> files;
    auto& file = files[count];
    if (file.empty()) {
        file = fresh_folder() / "old.sqlite3";
        auto opened = db::open_database_connection(file, true);
        must(opened.has_value(), "open old");
        must(db::ensure_application_id(*opened, true).has_value(), "stamp");
        must(db::set_journal_mode_wal(*opened).has_value(), "wal");
        must(db::apply_migrations(*opened, 20).has_value(), "migrate to 20");
        fill_questions(*opened, count);
        must(opened->close().has_value(), "close");
    }
    return file;
}

std::uintmax_t folder_bytes(const fs::path& folder) {
    std::uintmax_t total = 0;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
        if (entry.is_regular_file(error)) total += entry.file_size(error);
    }
    return total;
}

void BM_OpenCurrentDatabase(benchmark::State& state) {
    const fs::path& root = current_root(state.range(0));
    for (auto _ : state) {
        auto opened = db::initialize_database(root, kVersion);
        must(opened.has_value(), "open current");
        opened->pool->close();
    }
    state.counters["database_bytes"] = static_cast<double>(fs::file_size(root / "database" / "kevrano.sqlite3"));
}
BENCHMARK(BM_OpenCurrentDatabase)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_SafeUpgrade(benchmark::State& state) {
    const fs::path& old_file = old_database(state.range(0));
    const auto old_bytes = fs::file_size(old_file);
    std::uintmax_t peak_extra = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path root = fresh_folder() / "vazo";
        fs::create_directories(root / "database");
        fs::copy_file(old_file, root / "database" / "kevrano.sqlite3");
        const auto before = folder_bytes(root);
        std::atomic<bool> running = true;
        std::atomic<std::uintmax_t> peak = before;
        std::thread sampler([&] {
            while (running) {
                const auto now = folder_bytes(root);
                if (now > peak) peak = now;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        state.ResumeTiming();

        auto opened = db::initialize_database(root, kVersion);

        state.PauseTiming();
        running = false;
        sampler.join();
        must(opened.has_value(), "upgrade");
        opened->pool->close();
        peak_extra = std::max(peak_extra, peak.load() - before);
        fs::remove_all(root.parent_path());
        state.ResumeTiming();
    }
    state.counters["database_bytes"] = static_cast<double>(old_bytes);
    state.counters["peak_extra_bytes"] = static_cast<double>(peak_extra);
}
BENCHMARK(BM_SafeUpgrade)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
