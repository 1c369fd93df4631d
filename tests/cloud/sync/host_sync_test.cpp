// The synchronisation through the real kevrano-host: a host killed while its push batch is on the
// way, and the run after the restart.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/codec/json_text.hpp"
#include "db/sqlite.hpp"
#include "support/cloud_double.hpp"
#include "support/host_process.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace kevrano::api::cloud {
namespace {

namespace fs = std::filesystem;
using Json = base::codec::Json;

std::string line(const std::string& command, const Json& args = Json::object()) {
    return Json{{"cmd", command}, {"args", args}}.dump() + "\n";
}

// The lines that point a fresh host at the service and register "teacher" there.
std::string registered(const test::CloudDouble& service) {
    return line("set_cloud_api_url", {{"apiBaseUrl", service.url()}}) +
           line("cloud_register", {{"request", {{"username", "teacher"}, {"password", "secret-1"}}}});
}

std::vector<Json> answers(const std::string& output) {
    std::vector<Json> out;
    std::size_t start = 0;
    while (start < output.size()) {
        const std::size_t end = output.find('\n', start);
        if (auto parsed = base::codec::parse_json(output.substr(start, end - start))) out.push_back(*parsed);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

// The host fed `input` and kept open; killed with SIGKILL by its pid once `ready` says so.
void run_host_until_killed(const fs::path& home, const std::string& input, const std::function<bool()>& ready) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    std::vector<std::string> env_entries = {"HOME=" + home.string()};
    std::vector<char*> environment;
    for (char** at = environ; *at != nullptr; ++at) {
        const std::string entry = *at;
        if (entry.starts_with("HOME=") || entry.starts_with("XDG_CONFIG_HOME=") || entry.starts_with("XDG_DATA_HOME=") ||
            entry.starts_with("XDG_DOCUMENTS_DIR=")) {
            continue;
        }
        environment.push_back(*at);
    }
    for (auto& entry : env_entries) environment.push_back(entry.data());
    environment.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, pipe_fds[0], 0);
    posix_spawn_file_actions_addclose(&files, pipe_fds[1]);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    std::string path = KEVRANO_HOST_PATH;
    char* argv[] = {path.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, path.c_str(), &files, nullptr, argv, environment.data()), 0);
    posix_spawn_file_actions_destroy(&files);
    ::close(pipe_fds[0]);
    ASSERT_EQ(::write(pipe_fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ready() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(pipe_fds[1]);
    EXPECT_TRUE(WIFSIGNALED(status));
}

// A sync killed while the service, which has the first push batch whole, holds it back; returns
// once the service has taken it. A service without held answers (another one than this double)
// waits a second instead, and is watched until it has taken the batch all the same.
void kill_a_sync_once_its_push_is_sent(test::CloudDouble& service, const fs::path& home) {
    const bool held = service.is_project_double();
    const auto entities = [&] { return service.control("entities", {{"account", "teacher"}}); };
    const Json before = entities();
    service.clear_log();
    service.force("/api/v1/sync/push", Json::array({held ? Json{{"hold", "push"}} : Json{{"delay", 1.0}}}));
    run_host_until_killed(home, line("cloud_sync_now"), [&] {
        if (held) return service.held().size() == 1;
        for (const auto& r : service.requests()) {
            if (r["target"] == "/api/v1/sync/push") return true;
        }
        return false;
    });
    if (held) service.release("push");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (entities() == before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // between two looks, not a wait for time
}

fs::path database_file(const fs::path& home) {
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
        if (entry.path().filename() == "kevrano.sqlite3") return entry.path();
    }
    return {};
}

TEST(SyncHost, AHostKilledDuringAPushFinishesOnTheNextRunWithoutConflictOrDuplicate) {
    test::CloudDouble service;
    test::TempDir home;
    std::string setup = registered(service) + line("cloud_sync_now");
    for (int i = 0; i < 30; ++i) setup += line("create_tag", {{"name", "标签" + std::to_string(i)}});
    const auto first = answers(test::run_host(home.path(), "", setup).output);
    ASSERT_EQ(first.size(), 33u);
    ASSERT_TRUE(first[2].contains("ok")) << first[2].dump();

    kill_a_sync_once_its_push_is_sent(service, home.path());

    const auto after = answers(test::run_host(home.path(), "", line("cloud_sync_now") + line("cloud_sync_now") +
                                                                   line("list_cloud_sync_conflicts"))
                                   .output);
    ASSERT_EQ(after.size(), 3u);
    ASSERT_TRUE(after[0].contains("ok")) << after[0].dump();
    EXPECT_EQ(after[0]["ok"]["conflictCount"], 0);
    EXPECT_EQ(after[1]["ok"]["message"], "同步完成：下载 0 项，自动补全 0 项，上传 0 项，自动归一 0 项。");
    EXPECT_EQ(after[2]["ok"], Json::array());

    const fs::path file = database_file(home.path());
    ASSERT_FALSE(file.empty());
    auto connection = db::Connection::open(file);
    ASSERT_TRUE(connection);
    EXPECT_EQ(*connection->query_one<std::string>("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(*connection->query_one<std::int64_t>(
                  "SELECT COUNT(*) FROM cloud_sync_state WHERE entity_kind = 'tag' AND deleted = 0 AND "
                  "entity_id IN (SELECT id FROM tags)"),
              30);
}

// Killed once the batch was sent: the service applies it all the same, and the tag edited again
// before the next run is no conflict with that echo. Without anything kept on disk before the
// send, this computer could not tell its own push from another's edit.
TEST(SyncHost, AHostKilledAfterSendingAPushTakesItsEchoAsAgreedAndSendsTheNextEdit) {
    test::CloudDouble service;
    test::TempDir home;
    const auto setup = answers(
        test::run_host(home.path(), "",
                       registered(service) + line("create_tag", {{"name", "易错"}}) + line("cloud_sync_now"))
            .output);
    ASSERT_EQ(setup.size(), 4u);
    ASSERT_TRUE(setup[3].contains("ok")) << setup[3].dump();
    const std::string tag = setup[2]["ok"];
    test::run_host(home.path(), "", line("update_tag", {{"id", tag}, {"name", "常错"}}));

    kill_a_sync_once_its_push_is_sent(service, home.path());
    const auto held = [&] {
        std::vector<std::string> names;
        const Json entities = service.control("entities", {{"account", "teacher"}});
        for (const Json& e : entities["entities"]) {
            if (e["entityKind"] == "tag") names.push_back(e["payload"]["name"]);
        }
        return names;
    };
    ASSERT_EQ(held(), std::vector<std::string>{"常错"}) << "the service applied the batch";

    const auto after = answers(test::run_host(home.path(), "", line("update_tag", {{"id", tag}, {"name", "难点"}}) +
                                                                   line("cloud_sync_now") +
                                                                   line("list_cloud_sync_conflicts"))
                                   .output);
    ASSERT_EQ(after.size(), 3u);
    ASSERT_TRUE(after[1].contains("ok")) << after[1].dump();
    EXPECT_EQ(after[1]["ok"]["conflictCount"], 0) << after[1].dump();
    EXPECT_EQ(after[1]["ok"]["uploadedCount"], 1) << after[1].dump();
    EXPECT_EQ(after[2]["ok"], Json::array());
    EXPECT_EQ(held(), std::vector<std::string>{"难点"});

    test::TempDir other;
    const auto there = answers(
        test::run_host(other.path(), "",
                       line("set_cloud_api_url", {{"apiBaseUrl", service.url()}}) +
                           line("cloud_login", {{"request", {{"account", "teacher"}, {"password", "secret-1"}}}}) +
                           line("cloud_sync_now"))
            .output);
    ASSERT_EQ(there.size(), 3u);
    ASSERT_TRUE(there[2].contains("ok")) << there[2].dump();
    auto connection = db::Connection::open(database_file(other.path()));
    ASSERT_TRUE(connection);
    EXPECT_EQ(*connection->query_one<std::string>("SELECT group_concat(name) FROM tags"), "难点");
}

Json rich(const std::string& text) { return {{"schemaVersion", 1}, {"html", "<p>" + text + "</p>"}, {"plainText", text}}; }

// A question saved in a run of its own; returns the saved question.
Json saved_question(const fs::path& home, const Json& draft) {
    const auto run = test::run_host(home, "", line("save_question", {{"draft", draft}}));
    const auto answer = answers(run.output);
    EXPECT_EQ(answer.size(), 1u) << run.output;
    EXPECT_TRUE(!answer.empty() && answer[0].contains("ok")) << (answer.empty() ? "" : answer[0].dump());
    return answer.empty() ? Json() : answer[0]["ok"];
}

// Each start finds on disk which questions changed: an edit saved before a start, and one whose
// upload failed after its run had read it, both go up with the next run, and nothing else does.
TEST(SyncHost, EditsSavedBeforeAStartOrLeftByAFailedUploadGoUpAfterIt) {
    test::CloudDouble service;
    test::TempDir home;
    const auto setup =
        answers(test::run_host(home.path(), "", registered(service) + line("create_subject", {{"name", "数学"}})).output);
    ASSERT_EQ(setup.size(), 3u);
    const std::string subject = setup[2]["ok"];
    const auto chapter = answers(
        test::run_host(home.path(), "", line("create_chapter", {{"subjectId", subject}, {"name", "函数"}})).output);
    ASSERT_EQ(chapter.size(), 1u);
    const auto draft = [&](const std::string& stem) {
        return Json{{"type", "short_answer"}, {"stem", rich(stem)},       {"answer", rich("答")}, {"options", Json::array()},
                    {"explanation", rich("")}, {"subjectId", subject},    {"chapterId", chapter[0]["ok"]},
                    {"tagIds", Json::array()}};
    };
    std::vector<Json> questions;
    for (int i = 0; i < 3; ++i) questions.push_back(saved_question(home.path(), draft("题" + std::to_string(i))));
    const auto edit = [&](int i, const std::string& stem) {
        Json changed = draft(stem);
        changed["questionId"] = questions[i]["id"];
        changed["baseContentVersion"] = questions[i]["contentVersion"];
        questions[i] = saved_question(home.path(), changed);
    };
    const auto synced = [&] {
        const auto answer = answers(test::run_host(home.path(), "", line("cloud_sync_now")).output);
        return answer.size() == 1 ? answer[0] : Json();
    };
    ASSERT_TRUE(synced().contains("ok"));
    ASSERT_EQ(synced()["ok"]["uploadedCount"], 0);

    edit(0, "启动前改过");
    service.force("/api/v1/sync/push", Json::array({{{"status", 503}, {"body", "{}"}}}));
    ASSERT_TRUE(synced().contains("err")) << "the upload failed";
    edit(1, "又改过");
    const Json after = synced();
    ASSERT_TRUE(after.contains("ok")) << after.dump();
    EXPECT_EQ(after["ok"]["uploadedCount"], 2);
    EXPECT_EQ(after["ok"]["conflictCount"], 0);

    std::vector<std::string> stems;
    const Json held = service.control("entities", {{"account", "teacher"}});
    for (const Json& e : held["entities"]) {
        if (e["entityKind"] == "question") stems.push_back(e["payload"]["stemPlain"]);
    }
    std::ranges::sort(stems);
    EXPECT_EQ(stems, (std::vector<std::string>{"又改过", "启动前改过", "题2"}));
    EXPECT_EQ(synced()["ok"]["uploadedCount"], 0);
}

}  // namespace
}  // namespace kevrano::api::cloud
