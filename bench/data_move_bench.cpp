// The data-move road on 100,000 questions, 500 MB of incompressible pictures registered as ready
// resources and 200 MB in "export": prepare_data_move, schedule_data_move and the real
// kevrano-host's start that switches to the target, each beside floors of standard tools in the
// same run. F = cp -a of the five folders + sha256sum of the copy. Floors: schedule against
// create_backup of the same bank + 1.5 × (unzip -q of that archive into a folder + cp -a of
// "backup" and "export" + sha256sum over it); the start against sha256sum over the target's five
// folders + PRAGMA quick_check; prepare against find printing the sizes. Peak memory above idle.
// Note: wall figures on a shared machine.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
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
constexpr const char* kComponents = "database resources templates backup export";

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double timed_shell(const std::string& command) {
    const auto start = Clock::now();
    bench::must(std::system(command.c_str()) == 0, command.c_str());
    return seconds_since(start);
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

std::string random_bytes(std::size_t size, std::mt19937_64& random) {
    std::string bytes(size, '\0');
    for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
        const std::uint64_t v = random();
        std::memcpy(bytes.data() + at, &v, 8);
    }
    return bytes;
}

// A home whose data root holds the bank, its pictures in files of 5 MiB as ready resources.
struct MoveBank {
    fs::path home = bench::fresh_folder();
    fs::path root = home / "Documents" / "vazo";
    std::shared_ptr<db::ConnectionPool> pool;
    api::CommandEnv env;

    MoveBank(std::int64_t questions, std::size_t image_bytes, std::size_t export_bytes) {
        auto opened = db::initialize_database(root, "0.0.0");
        bench::must(opened.has_value(), "data root");
        pool = opened->pool;
        env.state = std::make_shared<api::AppState>(root, "0.0.0", api::OpenDatabase{opened->paths, pool});
        env.restart = [] {};
        auto connection = pool->acquire();
        bench::fill_questions(**connection, questions);
        std::mt19937_64 random(11);
        for (std::size_t i = 0, left = image_bytes; left > 0; ++i) {
            const std::string bytes = random_bytes(std::min(left, 5 * kMiB), random);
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
        for (std::size_t i = 0, left = export_bytes; left > 0; ++i) {
            const std::string bytes = random_bytes(std::min(left, 5 * kMiB), random);
            test::write_file(root / "export" / ("paper-" + std::to_string(i) + ".docx"), bytes);
            left -= bytes.size();
        }
    }

    Json call(const std::string& name, Json args) {
        const std::string answer = test::call_command(env, name, std::move(args));
        bench::must(answer.starts_with("{\"ok\""), answer.c_str());
        return Json::parse(answer)["ok"];
    }
};

// The host started on `home` until its first answer: wall seconds to it, peak resident MiB.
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
    const std::string line = "{\"cmd\":\"get_last_data_move_result\",\"args\":{}}\n";
    bench::must(write(to_host[1], line.data(), line.size()) == static_cast<ssize_t>(line.size()), "host request");
    std::string answer;
    char c = 0;
    while (read(from_host[0], &c, 1) == 1 && c != '\n') answer.push_back(c);
    HostStart measured{seconds_since(start), 0};
    bench::must(answer.starts_with("{\"ok\""), answer.c_str());
    close(to_host[1]);
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    close(from_host[0]);
    measured.peak_mib = usage.ru_maxrss / 1024.0;
    return measured;
}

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
            timed_shell("cd " + quoted(unzipped) + " && find . -type f -print0 | xargs -0 sha256sum > /dev/null");
        const fs::path copied = bank.home / "floor-copy";
        fs::create_directories(copied);
        const double f_s = timed_shell(components + "cp -a " + kComponents + " " + quoted(copied)) +
                           timed_shell("cd " + quoted(copied) + " && find . -type f -print0 | xargs -0 sha256sum > /dev/null");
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

        const HostStart switching = start_host(bank.home);
        const HostStart idle = start_host(bank.home);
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
        state.counters["start_peak_over_idle_MiB"] = switching.peak_mib - idle.peak_mib;
    }
}
BENCHMARK(BM_DataMove)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
