// The whole restore road on 100,000 questions and 100 MB or 500 MB of incompressible pictures
// registered as ready resources: prepare_restore, schedule_restore and the start-up apply of the
// real kevrano-host, each beside a floor of standard tools measured in the same run.
// F = unzip -q of the archive + sha256sum of what it extracted. Floors: prepare against F,
// schedule against create_backup of the same bank + F, the apply against unzip -tq of both
// archives + sha256sum of "incoming". Peak memory of each phase above its idle size.
// Note: wall figures on a shared machine.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "api/commands.hpp"
#include "api/state.hpp"
#include "bank_filler.hpp"
#include "base/ids.hpp"
#include "db/initialize.hpp"
#include "db/pool.hpp"
#include "process_memory.hpp"
#include "support/dispatch.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace kevrano;
using kevrano::base::codec::Json;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMiB = 1'048'576;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double timed_shell(const std::string& command) {
    const auto start = Clock::now();
    bench::must(std::system(command.c_str()) == 0, command.c_str());
    return seconds_since(start);
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// A home whose data root holds the bank; pictures in files of 5 MiB, each a ready resource.
struct RestoreBank {
    fs::path home = bench::fresh_folder();
    fs::path root = home / "Documents" / "vazo";
    std::shared_ptr<db::ConnectionPool> pool;
    api::CommandEnv env;

    RestoreBank(std::int64_t questions, std::size_t image_bytes) {
        auto opened = db::initialize_database(root, "0.0.0");
        bench::must(opened.has_value(), "data root");
        pool = opened->pool;
        env.state = std::make_shared<api::AppState>(root, "0.0.0", api::OpenDatabase{opened->paths, pool});
        env.restart = [] {};
        auto connection = pool->acquire();
        bench::fill_questions(**connection, questions);
        std::mt19937_64 random(7);
        for (std::size_t i = 0, left = image_bytes; left > 0; ++i) {
            std::string bytes(std::min(left, 5 * kMiB), '\0');
            for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
                const std::uint64_t v = random();
                std::memcpy(bytes.data() + at, &v, 8);
            }
            const std::string rel = "images/" + std::to_string(i % 16) + "/" + std::to_string(i) + ".png";
            fs::create_directories((root / "resources" / rel).parent_path());
            test::write_file(root / "resources" / rel, bytes);
            bench::must((*connection)
                            ->execute("INSERT INTO resources (id, sha256, resource_kind, mime_type, storage_rel_path, "
                                      "byte_size, availability_status, created_at_ms) VALUES (?, unhex(?), 'image', "
                                      "'image/png', ?, ?, 'ready', 0)",
                                      base::new_uuid_v7(), base::sha256_hex(bytes), rel,
                                      static_cast<std::int64_t>(bytes.size()))
                            .has_value(),
                        "resource row");
            left -= bytes.size();
        }
    }

    Json call(const std::string& name, Json args) {
        const std::string answer = test::call_command(env, name, std::move(args));
        bench::must(answer.starts_with("{\"ok\""), answer.c_str());
        return Json::parse(answer)["ok"];
    }
};

// The host started on `home` until its first answer; its wall seconds to that answer and its
// peak resident MiB over the whole run.
struct HostStart {
    double to_answer_s = 0;
    double peak_mib = 0;
};
HostStart start_host(const fs::path& home) {
    int to_host[2];
    int from_host[2];
    bench::must(pipe(to_host) == 0 && pipe(from_host) == 0, "pipes");
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, to_host[0], 0);
    posix_spawn_file_actions_adddup2(&files, from_host[1], 1);
    posix_spawn_file_actions_addclose(&files, to_host[1]);
    posix_spawn_file_actions_addclose(&files, from_host[0]);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> environment = {"HOME=" + home.string(), "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string host = KEVRANO_HOST_PATH;
    char* argv[] = {host.data(), nullptr};
    pid_t pid = -1;
    const auto start = Clock::now();
    bench::must(posix_spawn(&pid, host.c_str(), &files, nullptr, argv, envp.data()) == 0, "host start");
    posix_spawn_file_actions_destroy(&files);
    close(to_host[0]);
    close(from_host[1]);
    const std::string line = "{\"cmd\":\"get_last_restore_result\",\"args\":{}}\n";
    bench::must(write(to_host[1], line.data(), line.size()) == static_cast<ssize_t>(line.size()), "host input");
    std::string answer;
    char c = 0;
    while (read(from_host[0], &c, 1) == 1 && c != '\n') answer += c;
    HostStart run;
    run.to_answer_s = seconds_since(start);
    close(to_host[1]);
    close(from_host[0]);
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    bench::must(answer.starts_with("{\"ok\"") && WIFEXITED(status) && WEXITSTATUS(status) == 0, answer.c_str());
    run.peak_mib = usage.ru_maxrss / 1024.0;
    return run;
}

double sha256sum_tree(const fs::path& dir) {
    return timed_shell("cd " + quoted(dir) + " && find . -type f -print0 | xargs -0 sha256sum > /dev/null");
}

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
        RestoreBank bank(100'000, images);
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
        const HostStart applied = start_host(bank.home);
        const HostStart idle = start_host(bank.home);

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
        state.counters["apply_MiB"] = applied.peak_mib - idle.peak_mib;
        state.counters["host_apply_MiB"] = applied.peak_mib;
        state.counters["host_idle_MiB"] = idle.peak_mib;
        std::error_code ignored;
        fs::remove_all(bank.home, ignored);
    }
}
BENCHMARK(BM_RestoreRoad)->Arg(100)->Arg(500)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
