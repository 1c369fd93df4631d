#pragma once
// The cloud service double (tests/support/cloud_service_double.py) for gtest: started in a
// temporary folder on 127.0.0.1, stopped by closing its input (and by its pid if it lingers).
// KEVRANO_CLOUD_SERVICE names another service script with the same start and control interface
// (tests/tools/independent_cloud_service.py), to run the scenarios against a service written apart;
// a test that needs a control only this double has skips there (SKIP_UNLESS_PROJECT_DOUBLE).
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/codec/json_text.hpp"
#include "base/https_transfer.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

// Skips the test against another service when it needs `what`, which only the project's double
// offers.
#define SKIP_UNLESS_PROJECT_DOUBLE(service, what) \
    if (!(service).is_project_double()) GTEST_SKIP() << "needs the project double's " what

namespace kevrano::test {

struct DoubleTls {
    std::string cert_file;
    std::string key_file;
    std::string ca_file;  // what the client must trust
};

// Where the double keeps its accounts and feeds: its state file, or memory only (the benches,
// where rewriting the file per push batch would outweigh everything measured).
enum class DoubleStorage { file, memory };

class CloudDouble {
public:
    explicit CloudDouble(std::optional<DoubleTls> tls = std::nullopt, DoubleStorage storage = DoubleStorage::file)
        : tls_(std::move(tls)) {
        int input[2];
        int output[2];
        if (::pipe(input) != 0 || ::pipe(output) != 0) throw std::runtime_error("pipe failed");
        const char* chosen = std::getenv("KEVRANO_CLOUD_SERVICE");
        project_double_ = chosen == nullptr || *chosen == '\0';
        const std::string script = project_double_
                                       ? std::string(KEVRANO_SOURCE_DIR) + "/tests/support/cloud_service_double.py"
                                       : std::string(chosen);
        std::vector<std::string> args = {"python3", script};
        if (storage == DoubleStorage::file) args.insert(args.end(), {"--state-dir", state_.path().string()});
        if (tls_) args.insert(args.end(), {"--tls-cert", tls_->cert_file, "--tls-key", tls_->key_file});
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        posix_spawn_file_actions_addclose(&actions, input[1]);
        posix_spawn_file_actions_addclose(&actions, output[0]);
        const int spawned = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        stdin_ = input[1];
        if (spawned != 0) throw std::runtime_error("python3 could not be started");
        std::string line;
        char c;
        while (::read(output[0], &c, 1) == 1 && c != '\n') line.push_back(c);
        ::close(output[0]);
        auto parsed = base::codec::parse_json(line);
        if (!parsed || !parsed->contains("port")) throw std::runtime_error("the double did not start: " + line);
        port_ = (*parsed)["port"].get<int>();
        base::HttpClientOptions options;
        options.total_timeout = std::chrono::seconds(10);
        if (tls_) options.extra_ca_file = tls_->ca_file;
        control_client_ = base::HttpClient::create(options);
    }
    ~CloudDouble() {
        ::close(stdin_);
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    CloudDouble(const CloudDouble&) = delete;
    CloudDouble& operator=(const CloudDouble&) = delete;

    int port() const { return port_; }
    // False for a service named by KEVRANO_CLOUD_SERVICE, which may lack this double's controls.
    bool is_project_double() const { return project_double_; }
    pid_t pid() const { return pid_; }
    std::string url() const { return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_); }
    const std::filesystem::path& state_dir() const { return state_.path(); }

    base::codec::Json control(const std::string& path, const base::codec::Json& body = base::codec::Json::object()) {
        base::HttpRequest request;
        request.method = "POST";
        request.url = url() + "/_double/" + path;
        request.headers.push_back({"Content-Type", "application/json"});
        request.body = base::codec::json_value_text(body);
        auto answer = control_client_->send(request);
        if (!answer) throw std::runtime_error("control " + path + ": " + answer.error().message);
        // A control the service lacks must stop the test, not leave it measuring something else.
        if (answer->status < 200 || answer->status > 299) {
            throw std::runtime_error("control " + path + " refused (HTTP " + std::to_string(answer->status) +
                                     "): " + answer->body);
        }
        if (answer->body.empty()) return base::codec::Json::object();
        auto parsed = base::codec::parse_json(answer->body);
        return parsed ? *parsed : base::codec::Json();
    }
    // The requests the service saw (control requests left out).
    base::codec::Json requests() { return control("log")["requests"]; }
    void clear_log() { control("log/clear"); }
    // The next answers of `path`, one entry each: status, body, delay, cut ("before", "inside"),
    // hold (a name: the answer waits for release(name)), wrong_digest, misnumber ("backward",
    // "unordered", "beyond", "stall").
    void force(const std::string& path, base::codec::Json answers) {
        control("force", {{"path", path}, {"answers", std::move(answers)}});
    }
    void release(const std::string& name) { control("release", {{"name", name}}); }
    // The names of the requests held right now.
    base::codec::Json held() { return control("held")["held"]; }
    // Signs an account up directly and returns the AuthResponse.
    base::codec::Json register_account(const std::string& username, const std::string& password) {
        base::HttpRequest request;
        request.method = "POST";
        request.url = url() + "/api/v1/auth/register";
        request.headers.push_back({"Content-Type", "application/json"});
        request.body = base::codec::json_value_text(
            {{"username", username}, {"password", password}, {"email", nullptr}, {"device_name", "test"}});
        auto answer = control_client_->send(request);
        if (!answer) throw std::runtime_error(answer.error().message);
        return *base::codec::parse_json(answer->body);
    }

private:
    std::optional<DoubleTls> tls_;
    TempDir state_;
    pid_t pid_ = -1;
    int stdin_ = -1;
    int port_ = 0;
    std::shared_ptr<base::HttpClient> control_client_;
    bool project_double_ = true;
};

}  // namespace kevrano::test
