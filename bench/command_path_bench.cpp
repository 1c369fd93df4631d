// A simple read command through kevrano-host against the same statements in a SQLite shell on
// the same file: 10,000 round trips of each, interleaved in blocks, one line at a time over
// pipes, every process on one core. The statements are the ones the command runs, caught by a profile hook while the
// benchmark runs the command once in process (the pool's liveness ping left out).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/commands.hpp"
#include "api/state.hpp"
#include "db/initialize.hpp"
#include "db/pool.hpp"
#include "sqlite3.h"
#include "support/dispatch.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace kevrano;
using Clock = std::chrono::steady_clock;

constexpr int kRoundTrips = 10000;
constexpr int kBlock = 1000;

void must(bool ok, const std::string& what) {
    if (ok) return;
    std::fprintf(stderr, "benchmark setup failed: %s\n", what.c_str());
    std::abort();
}

// A child process fed and read one line at a time.
class Child {
public:
    Child(std::vector<std::string> argv, std::vector<std::string> env) {
        int to_child[2], from_child[2];
        must(::pipe2(to_child, O_CLOEXEC) == 0 && ::pipe2(from_child, O_CLOEXEC) == 0, "pipes");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
        posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char*> args, envp;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        must(posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) == 0, "spawn " + argv[0]);
        posix_spawn_file_actions_destroy(&actions);
        ::close(to_child[0]);
        ::close(from_child[1]);
        in_ = ::fdopen(to_child[1], "w");
        out_ = ::fdopen(from_child[0], "r");
    }
    ~Child() {
        std::fclose(in_);
        std::fclose(out_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    // Sends one line and reads answer lines until one for which `last` is true.
    template <class Last>
    std::string ask(std::string_view line, Last last) {
        std::fwrite(line.data(), 1, line.size(), in_);
        std::fputc('\n', in_);
        std::fflush(in_);
        std::string answer;
        char buffer[1 << 16];
        for (;;) {
            must(std::fgets(buffer, sizeof buffer, out_) != nullptr, "answer");
            answer.append(buffer);
            if (last(std::string_view(buffer))) return answer;
        }
    }

private:
    pid_t pid_ = 0;
    FILE* in_ = nullptr;
    FILE* out_ = nullptr;
};

// ---- the statements a command runs ---------------------------------------------------------------

std::vector<std::string>& caught() {
    static std::vector<std::string> statements;
    return statements;
}

int catch_statement(unsigned, void*, void*, void* text) {
    const std::string_view sql = static_cast<const char*>(text);
    if (sql != "SELECT 1" && !sql.starts_with("PRAGMA")) caught().emplace_back(sql);
    return 0;
}

int hook_connection(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &catch_statement, nullptr);
    return SQLITE_OK;
}

// The command's statements as one line of SQL for the shell.
std::string statements_of(const fs::path& root, const std::string& command) {
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&hook_connection));
    auto opened = db::initialize_database(root, KEVRANO_APP_VERSION);
    must(opened.has_value(), "open in process");
    api::CommandEnv env;
    env.state = std::make_shared<api::AppState>(opened->paths.root, KEVRANO_APP_VERSION,
                                                api::OpenDatabase{opened->paths, opened->pool});
    caught().clear();
    must(test::call_command(env, command).starts_with("{\"ok\":"), command);
    std::string line;
    for (const auto& sql : caught()) line.append(sql).append("; ");
    env.state.reset();
    opened->pool->close();
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&hook_connection));
    return line;
}

// ---- benchmark --------------------------------------------------------------------------------

const char* const kCommands[] = {"get_settings", "list_question_types"};

void run_against_shell(benchmark::State& state, const std::string& command, const std::vector<std::string>& env,
                       const fs::path& root) {
    Child host({KEVRANO_HOST_PATH}, env);
    const std::string request = "{\"cmd\":\"" + command + "\",\"args\":{}}";
    auto one_line = [](std::string_view) { return true; };
    must(host.ask(request, one_line).starts_with("{\"ok\":"), "host answers " + command);

    const std::string sql = statements_of(root, command);
    Child shell({KEVRANO_SQL_SHELL_PATH, (root / "database" / "kevrano.sqlite3").string()}, env);
    auto end_mark = [](std::string_view line) { return line == ".\n"; };
    must(shell.ask(sql, end_mark).find("Error") == std::string::npos, "shell runs " + sql);

    double host_seconds = 0, shell_seconds = 0;
    for (auto _ : state) {
        host_seconds = shell_seconds = 0;
        for (int done = 0; done < kRoundTrips; done += kBlock) {
            auto started = Clock::now();
            for (int i = 0; i < kBlock; ++i) benchmark::DoNotOptimize(host.ask(request, one_line));
            host_seconds += std::chrono::duration<double>(Clock::now() - started).count();
            started = Clock::now();
            for (int i = 0; i < kBlock; ++i) benchmark::DoNotOptimize(shell.ask(sql, end_mark));
            shell_seconds += std::chrono::duration<double>(Clock::now() - started).count();
        }
        state.SetIterationTime(host_seconds);
    }
    state.counters["host_us"] = host_seconds / kRoundTrips * 1e6;
    state.counters["shell_us"] = shell_seconds / kRoundTrips * 1e6;
    state.counters["ratio"] = host_seconds / shell_seconds;
    state.SetLabel(command + " x" + std::to_string(kRoundTrips));
}

// This thread, and the children it starts, on the one core it runs on: a round trip then pays the
// same hand-offs for the host and the shell, not whatever wake-up a peer on another core gets.
class OnOneCore {
public:
    OnOneCore() {
        must(sched_getaffinity(0, sizeof before_, &before_) == 0, "affinity");
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        must(sched_setaffinity(0, sizeof one, &one) == 0, "affinity");
    }
    OnOneCore(const OnOneCore&) = delete;
    OnOneCore& operator=(const OnOneCore&) = delete;
    ~OnOneCore() { sched_setaffinity(0, sizeof before_, &before_); }

private:
    cpu_set_t before_;
};

void BM_HostAgainstShell(benchmark::State& state) {
    const OnOneCore pinned;
    const std::string command = kCommands[state.range(0)];
    std::string folder = (fs::temp_directory_path() / "kevrano-bench-XXXXXX").string();
    must(::mkdtemp(folder.data()) != nullptr, "temporary folder");
    const fs::path home = folder;
    const fs::path root = home / "Documents" / "vazo";
    fs::create_directories(home / "Documents");

    std::vector<std::string> env = {"HOME=" + home.string(), "PATH=/usr/bin:/bin"};
    run_against_shell(state, command, env, root);
    std::error_code ignored;
    fs::remove_all(home, ignored);
}
BENCHMARK(BM_HostAgainstShell)->DenseRange(0, 1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
