#include "crash/crash_harness.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <iostream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

#include "base/ids.hpp"
#include "db/search_tokenizer.hpp"

extern char** environ;

namespace kevrano::crash {

namespace fs = std::filesystem;

HostSession::HostSession(const fs::path& home, const std::vector<std::string>& strace_args) {
    std::vector<std::string> environment;
    for (char** at = environ; *at != nullptr; ++at) {
        const std::string entry = *at;
        if (entry.starts_with("HOME=") || entry.starts_with("XDG_CONFIG_HOME=") ||
            entry.starts_with("XDG_DATA_HOME=") || entry.starts_with("XDG_DOCUMENTS_DIR=")) {
            continue;
        }
        environment.push_back(entry);
    }
    environment.push_back("HOME=" + home.string());
    std::vector<std::string> arguments;
    if (!strace_args.empty()) {
        arguments.push_back("strace");
        arguments.insert(arguments.end(), strace_args.begin(), strace_args.end());
        arguments.push_back("--");
    }
    arguments.push_back(KEVRANO_HOST_PATH);

    int to_host[2];
    int from_host[2];
    if (pipe2(to_host, O_CLOEXEC) != 0 || pipe2(from_host, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, to_host[0], 0);
    posix_spawn_file_actions_adddup2(&files, from_host[1], 1);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const int spawned = posix_spawnp(&pid_, argv[0], &files, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    close(to_host[0]);
    close(from_host[1]);
    in_ = to_host[1];
    out_ = from_host[0];
    if (spawned != 0) throw std::runtime_error("cannot start " + arguments[0]);
}

HostSession::~HostSession() {
    kill_now();
    wait();
    close_input();
    if (out_ >= 0) close(out_);
}

std::optional<std::string> HostSession::ask(const std::string& line, std::chrono::milliseconds timeout) {
    const std::string sent = line + "\n";
    if (in_ < 0 || write(in_, sent.data(), sent.size()) != static_cast<ssize_t>(sent.size())) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (auto end = pending_.find('\n'); end != std::string::npos) {
            std::string answer = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return answer;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd watched{out_, POLLIN, 0};
        if (poll(&watched, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[65536];
        const ssize_t n = read(out_, buffer, sizeof buffer);
        if (n <= 0) return std::nullopt;
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

void HostSession::close_input() {
    if (in_ >= 0) close(in_);
    in_ = -1;
}

int HostSession::wait() {
    if (status_) return *status_;
    // Waits without reaping first: a kill from the timer thread never reaches a reused pid.
    siginfo_t info{};
    waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
    std::lock_guard lock(reaping_);
    if (!status_) {
        int status = 0;
        waitpid(pid_, &status, 0);
        status_ = status;
    }
    return *status_;
}

void HostSession::kill_now() {
    std::lock_guard lock(reaping_);
    if (!status_) ::kill(pid_, SIGKILL);
}

fs::path data_root_of(const fs::path& home) { return home / "Documents" / "vazo"; }

fs::path run_home_of(const fs::path& work) { return work / "run"; }

void must(bool holds, const std::string& what) {
    if (!holds) throw std::runtime_error("crash set-up failed: " + what);
}

base::codec::Json ask_ok(HostSession& host, const std::string& command, const base::codec::Json& args) {
    using base::codec::Json;
    auto answer = host.ask(Json{{"cmd", command}, {"args", args}}.dump());
    if (!answer) return nullptr;
    Json parsed = Json::parse(*answer, nullptr, false);
    return parsed.is_object() && parsed.contains("ok") ? parsed["ok"] : Json(nullptr);
}

void copy_home(const fs::path& from, const fs::path& to) {
    fs::remove_all(to);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

std::string clean_start(const fs::path& home) {
    HostSession host(home);
    auto answer = host.ask(R"({"cmd":"get_last_restore_result","args":{}})");
    host.close_input();
    const int status = host.wait();
    if (!answer) return "the clean start gave no answer";
    if (!answer->starts_with(R"({"ok")")) return "the clean start answered " + *answer;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the clean start ended with status " + std::to_string(status);
    return {};
}

bool killed(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }

namespace {

// After a run: the clean start, then the scenario's checks; the count of violations.
int check_after(const CrashScenario& scenario, const fs::path& home, const std::string& point) {
    std::vector<std::string> found;
    if (auto failed = clean_start(home); !failed.empty()) found.push_back(failed);
    auto more = scenario.violations(home);
    found.insert(found.end(), more.begin(), more.end());
    for (const auto& violation : found)
        std::cout << "VIOLATION " << scenario.name << " " << point << ": " << violation << '\n';
    return static_cast<int>(found.size());
}

// Ends the host at a delay unless it ended first.
class Timer {
public:
    Timer(HostSession& host, std::chrono::microseconds delay)
        : thread_([this, &host, delay] {
              std::unique_lock lock(mutex_);
              if (!cancelled_.wait_for(lock, delay, [this] { return done_; })) host.kill_now();
          }) {}
    ~Timer() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cancelled_.notify_one();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable cancelled_;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace

int run_killed_after(const fs::path& home, const std::function<void(HostSession&, const fs::path&)>& killed_run,
                     std::chrono::microseconds delay) {
    HostSession host(home);
    Timer timer(host, delay);
    killed_run(host, home);
    host.close_input();
    return host.wait();
}

void exec_sql(const fs::path& database, const std::string& sql) {
    sqlite3* db = nullptr;
    char* error = nullptr;
    // The keyword index's triggers need the program's tokenizer on the connection.
    const bool opened = sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                        db::register_search_tokenizer(db);
    const bool done = opened && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK;
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    must(done, sql + ": " + message);
}

void fill_small_bank(const fs::path& database, int questions, const std::function<std::string(int)>& stem) {
    const std::string subject = base::new_uuid_v7(), chapter = base::new_uuid_v7();
    std::string sql = "INSERT INTO subjects (id, name, name_key, sort_order, created_at_ms, updated_at_ms) VALUES ('" +
                      subject + "', '数学', '数学', 0, 1, 1);" +
                      "INSERT INTO chapters (id, subject_id, name, name_key, sort_order, created_at_ms, updated_at_ms) "
                      "VALUES ('" +
                      chapter + "', '" + subject + "', '函数', '函数', 1, 1, 1);";
    const std::string slot = R"({"schemaVersion":1,"html":"<p>题干</p>","plainText":"题干"})";
    for (int i = 0; i < questions; ++i)
        sql +=
            "INSERT INTO questions (id, question_type, subject_id, chapter_id, stem_json, answer_json, "
            "explanation_json, stem_plain, answer_plain, exact_fingerprint, created_at_ms, updated_at_ms) VALUES ('" +
            base::new_uuid_v7() + "', 'short_answer', '" + subject + "', '" + chapter + "', '" + slot + "', '" + slot +
            "', '" + slot + "', '" + stem(i) + "', '题干', randomblob(32), 1, 1);";
    exec_sql(database, sql);
}

Tally run_scenario(const CrashScenario& scenario, const fs::path& work, unsigned seed) {
    Tally tally;
    const fs::path home = run_home_of(work);
    auto record = [&](int status, const std::string& point) {
        ++tally.runs;
        tally.killed += killed(status);
        const int found = check_after(scenario, home, point);
        tally.violations += found;
        if (found > 0) copy_home(home, work / ("kept-" + scenario.name + "-" + point));
    };
    std::string points;
    for (const auto& call : scenario.syscalls) {
        int n = 1;
        for (; n < 5000; ++n) {
            copy_home(scenario.template_home, home);
            int status = 0;
            {
                HostSession host(home, {"-f", "-qq", "-o", "/dev/null", "-e", "trace=" + call, "-e",
                                        "inject=" + call + ":signal=KILL:when=" + std::to_string(n)});
                scenario.killed_run(host, home);
                host.close_input();
                status = host.wait();
            }
            if (!killed(status)) break;  // the run never made call number n
            record(status, call + "#" + std::to_string(n));
        }
        points += " " + call + " " + std::to_string(n - 1);
    }

    // Timers spread over one whole run: the longest of three runs of its own.
    std::chrono::microseconds span{0};
    for (int i = 0; i < 3; ++i) {
        copy_home(scenario.template_home, home);
        const auto started = std::chrono::steady_clock::now();
        HostSession host(home);
        scenario.killed_run(host, home);
        host.close_input();
        host.wait();
        span = std::max(
            span, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started));
    }
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::int64_t> pick(0, span.count() * 11 / 10);
    for (int i = 0; i < scenario.timer_kills; ++i) {
        copy_home(scenario.template_home, home);
        const std::chrono::microseconds delay(pick(random));
        const int status = run_killed_after(home, scenario.killed_run, delay);
        record(status, "timer" + std::to_string(delay.count()) + "us");
    }
    fs::remove_all(home);
    std::cout << scenario.name << ": " << tally.runs << " runs, " << tally.killed << " killed, " << tally.violations
              << " violations; kill points per call:" << points << "; timers over " << span.count() / 1000 << " ms"
              << std::endl;
    return tally;
}

}  // namespace kevrano::crash
