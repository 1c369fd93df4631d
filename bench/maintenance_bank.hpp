// The bank that the maintenance benches (restore, data move) share: a home whose data root holds
// generated questions and incompressible pictures as ready resources, the real host started on it,
// and the shell floors they are measured against.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "api/commands.hpp"
#include "api/state.hpp"
#include "bank_filler.hpp"
#include "base/ids.hpp"
#include "db/initialize.hpp"
#include "db/pool.hpp"
#include "support/dispatch.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::bench {

namespace maintenance {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using base::codec::Json;

inline constexpr std::size_t kMiB = 1'048'576;

inline double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The time covers the shell's own start as well as the command, and a status other than 0 goes to
// must with the command as its text.
inline double timed_shell(const std::string& command) {
    const auto start = Clock::now();
    must(std::system(command.c_str()) == 0, command.c_str());
    return seconds_since(start);
}

// Single quotes keep spaces and dollar signs literal in the shell, so the path itself must hold no
// single quote.
inline std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// Names travel from find to xargs ended by zero bytes, so spaces in them do no harm. The sums are
// dropped, which keeps terminal output out of the time.
inline double sha256sum_tree(const fs::path& dir) {
    return timed_shell("cd " + quoted(dir) + " && find . -type f -print0 | xargs -0 sha256sum > /dev/null");
}

// Fills whole 8-byte words only, so a tail shorter than 8 stays zero: a size of 20 gives 16 random
// bytes and 4 zeros. The generator moves on with each call, so one seed repeats the same series of
// pictures.
inline std::string random_bytes(std::size_t size, std::mt19937_64& random) {
    std::string bytes(size, '\0');
    for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
        const std::uint64_t v = random();
        std::memcpy(bytes.data() + at, &v, 8);
    }
    return bytes;
}

// A home whose data root holds the bank; pictures in files of 5 MiB, each a ready resource.
struct MaintenanceBank {
    fs::path home;
    // Built from home, so home must stay declared before it: members are initialized in the order
    // of declaration.
    fs::path root = home / "Documents" / "vazo";
    std::shared_ptr<db::ConnectionPool> pool;
    api::CommandEnv env;
    std::mt19937_64 random;

    MaintenanceBank(std::int64_t questions, std::size_t image_bytes, std::uint64_t seed)
        : MaintenanceBank(fresh_folder(), questions, image_bytes, seed) {}

    // In `home`, which outlives the bank (a window bench starts the program on it).
    MaintenanceBank(fs::path in_home, std::int64_t questions, std::size_t image_bytes, std::uint64_t seed)
        : home(std::move(in_home)), random(seed) {
        auto opened = db::initialize_database(root, "0.0.0");
        must(opened.has_value(), "data root");
        pool = opened->pool;
        // The state gets the same pool that the benches use directly, so commands and direct
        // statements work on one database.
        env.state = std::make_shared<api::AppState>(root, "0.0.0", api::OpenDatabase{opened->paths, pool});
        // A command that calls for a restart does nothing here, and the bench process goes on.
        env.restart = [] {};
        auto connection = pool->acquire();
        fill_questions(**connection, questions);
        // The last picture takes what is left: 12 MiB gives files of 5, 5 and 2 MiB, and 0 gives
        // none.
        for (std::size_t i = 0, left = image_bytes; left > 0; ++i) {
            const std::string bytes = random_bytes(std::min(left, 5 * kMiB), random);
            const std::string rel = "images/" + std::to_string(i % 16) + "/" + std::to_string(i) + ".png";
            fs::create_directories((root / "resources" / rel).parent_path());
            // The file is written before its row, so a row marked ready has its bytes on disk.
            test::write_file(root / "resources" / rel, bytes);
            must((*connection)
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

    // An answer that doesn't begin with the ok key goes to must as the failure text; otherwise
    // only the value under that key is returned.
    Json call(const std::string& name, Json args) {
        const std::string answer = test::call_command(env, name, std::move(args));
        must(answer.starts_with("{\"ok\""), answer.c_str());
        return Json::parse(answer)["ok"];
    }
};

// The host started on `home` until its answer to `command`: wall seconds to it, and the peak
// resident MiB of the whole run, which must end with status 0.
struct HostStart {
    double to_answer_s = 0;
    double peak_mib = 0;
};

inline HostStart start_host(const fs::path& home, const std::string& command) {
    int to_host[2];
    int from_host[2];
    must(pipe(to_host) == 0 && pipe(from_host) == 0, "pipes");
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, to_host[0], 0);
    posix_spawn_file_actions_adddup2(&files, from_host[1], 1);
    // The child must not keep the parent's ends: holding the write end of its own input, it would
    // never see that input end.
    posix_spawn_file_actions_addclose(&files, to_host[1]);
    posix_spawn_file_actions_addclose(&files, from_host[0]);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    // The host gets these two variables and nothing else from the bench's environment. The
    // pointers in envp lead into these strings, so the vector must not change before the spawn.
    std::vector<std::string> environment = {"HOME=" + home.string(), "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string host = KEVRANO_HOST_PATH;
    char* argv[] = {host.data(), nullptr};
    pid_t pid = -1;
    const auto start = Clock::now();
    must(posix_spawn(&pid, host.c_str(), &files, nullptr, argv, envp.data()) == 0, "host start");
    posix_spawn_file_actions_destroy(&files);
    // With the parent's copy of the output's write end closed, a host that dies early ends the
    // read loop below instead of leaving it waiting.
    close(to_host[0]);
    close(from_host[1]);
    // The command is put in without escaping, so it must need none in JSON.
    const std::string line = "{\"cmd\":\"" + command + "\",\"args\":{}}\n";
    must(write(to_host[1], line.data(), line.size()) == static_cast<ssize_t>(line.size()), "host input");
    std::string answer;
    char c = 0;
    while (read(from_host[0], &c, 1) == 1 && c != '\n') answer += c;
    HostStart run;
    run.to_answer_s = seconds_since(start);
    // Closing the pipe ends the host's input, and it comes before the wait because a host reading
    // until that end would otherwise never exit.
    close(to_host[1]);
    close(from_host[0]);
    int status = 0;
    struct rusage usage {};
    // wait4 reports the usage of this child alone, so earlier shells and hosts don't raise the
    // peak.
    wait4(pid, &status, 0, &usage);
    must(answer.starts_with("{\"ok\"") && WIFEXITED(status) && WEXITSTATUS(status) == 0, answer.c_str());
    // Linux gives ru_maxrss in KiB: 204800 becomes 200 MiB.
    run.peak_mib = usage.ru_maxrss / 1024.0;
    return run;
}

}  // namespace maintenance

}  // namespace kevrano::bench
