// Backups beside floors made of the same work done by standard tools: create_backup against
// VACUUM INTO (the benchmarks' SQL shell) + zip -6 -r + sha256sum of the same files, and
// inspect_backup against sha256sum + unzip -tq of the same archive; the peak extra memory of
// create, inspect and extraction on a 100 MB and a 1 GB archive; extraction speed with the share
// of its per-file flushes; the list over 10,000 rows and an inspection of 50,000 entries.
// Note: figures on a shared machine.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "api/backups/full_backup.hpp"
#include "api/state.hpp"
#include "backup/archive/extraction.hpp"
#include "backup/archive/validation.hpp"
#include "backup/archive/writer.hpp"
#include "bank_filler.hpp"
#include "db/initialize.hpp"
#include "db/pool.hpp"
#include "process_memory.hpp"
#include "support/dispatch.hpp"
#include "support/faulty_file_ops.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kevrano;
using kevrano::base::codec::Json;

// BackupBank builds a data root with its own pool and command environment, and the benchmarks
// reach the code under test through test::call_command on that environment or by calling the
// archive jobs directly. Create, extraction, inspect_backup and both floors share one lazily built
// bank, and those that read an archive share one file made from it, so the first to run pays for
// the setup before its loop. Peak memory, the list and the many-entry inspection use fixtures of
// their own. A step checked by bench::must aborts the process on failure.
constexpr std::size_t kMiB = 1'048'576;

// The same seed gives the same bytes on every run, and a different seed gives a file that neither
// compresses nor repeats another one.
void fill_random(const fs::path& file, std::size_t bytes, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::string data(bytes, '\0');
    // Only whole 8-byte words are written, which keeps the copy inside the buffer. With 20 bytes,
    // words land at 0 and 8, the loop stops at 16 because 24 > 20, and the last four bytes stay
    // zero. The sizes used here are multiples of 8.
    for (std::size_t i = 0; i + 8 <= bytes; i += 8) {
        const std::uint64_t v = random();
        std::memcpy(data.data() + i, &v, 8);
    }
    test::write_file(file, data);
}

// In a pipeline the shell reports the status of the last command, so in the floors below it is the
// SQL shell and xargs whose failure stops the run.
void run_shell(const std::string& command) { bench::must(std::system(command.c_str()) == 0, command.c_str()); }

// Single quotes keep spaces and shell characters literal; the path itself must not contain a
// single quote.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// A data root with `questions` questions, `image_bytes` of incompressible images in files of
// 5 MiB and 20 templates.
struct BackupBank {
    // The folder is deleted at process exit by a handler that fresh_folder registers. A static
    // bank finishes construction after that registration, so its destructor closes the pool before
    // the files are removed.
    fs::path dir = bench::fresh_folder();
    std::shared_ptr<db::ConnectionPool> pool;
    db::DataRootPaths paths;
    api::CommandEnv env;
    // Numbers the archives out-0.rmz, out-1.rmz and so on, so that no create meets an earlier
    // output of the same bank.
    int outputs = 0;

    // The command environment gets the same paths and pool that are filled here, so create_backup
    // works on exactly this data.
    BackupBank(std::int64_t questions, std::size_t image_bytes) {
        auto opened = db::initialize_database(dir / "root", "0.0.0");
        bench::must(opened.has_value(), "data root");
        pool = opened->pool;
        paths = opened->paths;
        env.state = std::make_shared<api::AppState>(paths.root, "0.0.0", api::OpenDatabase{paths, pool});
        // With 0 questions the filler is skipped altogether, so the subject and chapter it would
        // insert are absent too.
        if (questions > 0) {
            auto connection = pool->acquire();
            bench::fill_questions(**connection, questions);
        }
        // Every file is 5 MiB except perhaps the last: 500 MiB makes 100 files, 1024 MiB makes 204
        // full ones and one of 4 MiB, and 0 makes none. The index is also the seed, so no two
        // images are alike.
        for (std::size_t i = 0, left = image_bytes; left > 0; ++i) {
            const std::size_t size = std::min(left, 5 * kMiB);
            const fs::path folder = paths.resources_dir / "images" / std::to_string(i % 16);
            fs::create_directories(folder);
            fill_random(folder / (std::to_string(i) + ".png"), size, i);
            left -= size;
        }
        // Seeds 900 to 919 lie above the image seeds, which reach 204 in the largest bank, so
        // templates differ from images as well.
        for (int t = 0; t < 20; ++t) fill_random(paths.templates_dir / (std::to_string(t) + ".docx"), 50'000, 900 + t);
    }
    ~BackupBank() { pool->close(); }

    fs::path next_output() { return dir / ("out-" + std::to_string(outputs++) + ".rmz"); }
    // Runs the whole command, dispatch and JSON included, and aborts unless the reply is ok. The
    // archive stays on disk until the caller removes it or the process ends.
    fs::path create() {
        const fs::path out = next_output();
        bench::must(test::call_command(env, "create_backup", Json{{"outputPath", out.string()}}).starts_with("{\"ok\""),
                    "create_backup");
        return out;
    }
};

// Built on the first call and kept until exit, so the create benchmark and its floor work on the
// same files.
BackupBank& full_bank() {
    static BackupBank bank(100'000, 500 * kMiB);
    return bank;
}

// Made once from the full bank and shared by the inspect and extraction benchmarks; none of them
// may change or delete it.
const fs::path& full_archive() {
    static const fs::path archive = full_bank().create();
    return archive;
}

void BM_CreateBackup(benchmark::State& state) {
    auto& bank = full_bank();
    for (auto _ : state) {
        const fs::path out = bank.create();
        // Each archive is at least as large as its incompressible images, so it is removed at
        // once, outside the measured time.
        state.PauseTiming();
        fs::remove(out);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CreateBackup)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The three steps run one after the other: snapshot, zip, then hashes of the files that went into
// the zip.
void BM_CreateFloor(benchmark::State& state) {
    auto& bank = full_bank();
    const fs::path snapshot = bank.dir / "floor.sqlite3";
    const fs::path zip = bank.dir / "floor.zip";
    for (auto _ : state) {
        run_shell("echo \"VACUUM INTO '" + snapshot.string() + "';\" | " KEVRANO_SQL_SHELL_PATH " " +
                  quoted(bank.paths.database_file) + " > /dev/null");
        // Changing into the root first makes the stored names relative, starting with resources/
        // or templates/.
        run_shell("cd " + quoted(bank.paths.root) + " && zip -6 -r -q " + quoted(zip) + " resources templates " +
                  quoted(snapshot));
        // Names are separated by zero bytes so that spaces cannot split them, and printf appends
        // the snapshot to the list that find produces.
        run_shell("cd " + quoted(bank.paths.root) + " && { find resources templates -type f -print0; printf '%s\\0' " +
                  quoted(snapshot) + "; } | xargs -0 sha256sum > /dev/null");
        // Both files have to go before the next iteration: VACUUM INTO refuses a target that
        // already has content, and zip would update an existing archive instead of building a new
        // one.
        state.PauseTiming();
        fs::remove(snapshot);
        fs::remove(zip);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CreateFloor)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_InspectBackup(benchmark::State& state) {
    const fs::path& archive = full_archive();
    for (auto _ : state)
        bench::must(test::call_command(full_bank().env, "inspect_backup", Json{{"backupPath", archive.string()}})
                        .starts_with("{\"ok\""),
                    "inspect_backup");
}
BENCHMARK(BM_InspectBackup)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Reads the archive twice, once for the hash and once to decompress every entry and compare its
// CRC; the && makes a failure of either one count.
void BM_InspectFloor(benchmark::State& state) {
    const fs::path& archive = full_archive();
    for (auto _ : state) run_shell("sha256sum " + quoted(archive) + " > /dev/null && unzip -tq " + quoted(archive) + " > /dev/null");
}
BENCHMARK(BM_InspectFloor)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The system's steps, with the time spent flushing extracted files.
class TimedFlushes final : public test::ForwardingFileOps {
public:
    double flush_seconds = 0;
    // Only time spent in this call is added. Flushes made through the file or directory variants
    // would not show in flush_share.
    std::error_code sync_descriptor(int fd) override {
        const auto start = std::chrono::steady_clock::now();
        auto result = real().sync_descriptor(fd);
        flush_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return result;
    }
};

void BM_ExtractBackup(benchmark::State& state) {
    const fs::path& archive = full_archive();
    double flushes = 0, total = 0;
    std::uint64_t payload = 0;
    for (auto _ : state) {
        // Extraction starts from an existing, empty staging folder each time; deleting the
        // previous copy is kept out of the measured time.
        state.PauseTiming();
        const fs::path staging = full_bank().dir / "staging";
        fs::remove_all(staging);
        fs::create_directory(staging);
        // A fresh object per iteration starts at zero, so adding its seconds to the sum below
        // counts no flush twice.
        TimedFlushes ops;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        auto extracted = backup::backup_extraction_job(archive, staging, ops);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        bench::must(extracted.has_value(), "extraction");
        flushes += ops.flush_seconds;
        payload += extracted->inspection.payload_byte_size;
    }
    // Sums are divided, not averaged per run: two extractions of 500 MB taking 2 s and 3 s give
    // 1000 / 5 = 200 MB/s, and 1.5 s of flushes among them gives a share of 0.3.
    state.counters["MB_per_s"] = static_cast<double>(payload) / 1e6 / total;
    state.counters["flush_share"] = flushes / total;
}
BENCHMARK(BM_ExtractBackup)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// Peak extra memory of the three archive jobs on an archive of `arg` MiB of images.
void BM_PeakRss(benchmark::State& state) {
    BackupBank bank(0, static_cast<std::size_t>(state.range(0)) * kMiB);
    long create_kib = 0, inspect_kib = 0, extract_kib = 0;
    for (auto _ : state) {
        // VmHWM is the kernel's high-water mark of resident memory and would keep an earlier job's
        // peak, hence the restart before each job. A base of 80,000 KiB and a mark of 100,480 KiB
        // leave 20,480 KiB, reported as 20 MiB.
        long base = bench::restart_peak_rss_kib();
        const fs::path archive = bank.create();
        create_kib = bench::status_kib("VmHWM") - base;
        base = bench::restart_peak_rss_kib();
        bench::must(backup::backup_validation_job(archive).has_value(), "validation");
        inspect_kib = bench::status_kib("VmHWM") - base;
        const fs::path staging = bank.dir / "staging";
        fs::create_directory(staging);
        base = bench::restart_peak_rss_kib();
        bench::must(backup::backup_extraction_job(archive, staging).has_value(), "extraction");
        extract_kib = bench::status_kib("VmHWM") - base;
    }
    state.counters["create_MiB"] = create_kib / 1024.0;
    state.counters["inspect_MiB"] = inspect_kib / 1024.0;
    state.counters["extract_MiB"] = extract_kib / 1024.0;
}
// A single iteration is required: staging is not emptied between passes, and the variables keep
// only the last pass.
BENCHMARK(BM_PeakRss)->Arg(100)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_ListBackups10k(benchmark::State& state) {
    // No iteration count is set for this benchmark, so the library may call the function several
    // times while it looks for one. The statics keep the rows from being inserted again.
    static BackupBank bank(0, 0);
    static const bool filled = [] {
        auto c = bank.pool->acquire();
        // One transaction spares a commit per row. It is declared after the connection it uses and
        // is therefore destroyed first.
        auto tx = db::Transaction::begin(**c, db::Transaction::Mode::immediate);
        for (int i = 0; i < 10'000; ++i) {
            const std::string id = base::new_uuid_v7();
            // Creation times run from 0 to 9,999 ms, so no two rows tie. The rows name archives
            // for which no file is written.
            bench::must((*c)->execute("INSERT INTO backup_records (id, backup_kind, status, archive_rel_path, "
                                      "display_filename, format_version, database_schema_version, source_database_uuid, "
                                      "source_app_version, archive_sha256, manifest_sha256, archive_byte_size, "
                                      "contents_summary_json, created_at_ms, completed_at_ms) VALUES (?, 'automatic', "
                                      "'ready', ?, ?, 1, 21, ?, '1.0', randomblob(32), randomblob(32), 1000, "
                                      "'{\"payloadFileCount\":3,\"payloadByteSize\":900}', ?, ?)",
                                      id, "b" + std::to_string(i) + ".rmz", "b" + std::to_string(i) + ".rmz", id,
                                      std::int64_t{i}, std::int64_t{i})
                            .has_value(),
                        "row");
        }
        return tx->commit().has_value();
    }();
    bench::must(filled, "rows");
    for (auto _ : state) benchmark::DoNotOptimize(test::call_command(bank.env, "list_backups"));
}
BENCHMARK(BM_ListBackups10k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Inspect50kEntries(benchmark::State& state) {
    static const fs::path archive = [] {
        const fs::path dir = bench::fresh_folder();
        fs::create_directories(dir / "resources");
        for (int i = 0; i < 49'998; ++i) {
            const fs::path folder = dir / "resources" / std::to_string(i / 1000);
            // The folder is made when its first file comes up: files 0 to 999 go to folder 0, and
            // the last, 49,997, goes to folder 49.
            if (i % 1000 == 0) fs::create_directory(folder);
            test::write_file(folder / (std::to_string(i) + ".png"), std::to_string(i));
        }
        test::write_file(dir / "snapshot.sqlite3", "db");
        const fs::path out = dir / "many.rmz";
        // 49,998 files and 50 folders overfill the walk's own entry count: raise it for this fixture.
        backup::BackupLimits limits;
        limits.max_entries = 60'000;
        auto written = backup::write_backup_archive({out,
                                                     dir / "snapshot.sqlite3",
                                                     "1.0",
                                                     "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b",
                                                     21,
                                                     dir / "resources",
                                                     std::nullopt,
                                                     {}},
                                                    limits, platform::system_file_ops());
        bench::must(written.has_value(), "many-entry archive");
        return out;
    }();
    // The raised limit was given to the writer only; this call passes no limits of its own.
    for (auto _ : state) bench::must(backup::backup_validation_job(archive).has_value(), "inspection");
}
BENCHMARK(BM_Inspect50kEntries)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
