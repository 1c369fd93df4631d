/*
 * Tests the JSON-lines host at two levels. The first tests call answer_line and serve inside the
 * test process on a state without a database and compare the exact reply text. The later ones
 * start the built executable with a home of their own and judge it by exit code, standard output
 * and the files it leaves. Runs that share a home build on each other: the uninstall test needs
 * the data its first run created, and the concurrency test counts what all its processes wrote to
 * one database.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "db/checks.hpp"
#include "db/migrations.hpp"
#include "db/pool.hpp"
#include "host/host.hpp"
#include "lib/startup.hpp"
#include "support/db_files.hpp"
#include "support/host_process.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace kevrano::host {
namespace {

// Serves the in-process tests, which send only malformed lines, unknown names and
// cancel_question_duplicate_scan. A command that needs an open database has nothing to work on
// here.
api::CommandEnv closed_env() {
    return api::CommandEnv{
        std::make_shared<api::AppState>(std::filesystem::path("/tmp/none"), "0.0.0", std::string("closed")), nullptr};
}

TEST(Host, AnswersEachLine) {
    // Two error shapes are pinned: a plain string when the line, the name or a required argument
    // is wrong, and an object with code and message when the command itself rejects a value.
    // Cancelling a well-formed id that no scan uses still succeeds with null. In the last case the
    // text ends after its 7th character, hence column 7.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"({"cmd":"no_such","args":{}})", R"({"err":"Command no_such not found"})"},
        {R"({"cmd":"no_such"})", R"({"err":"Command no_such not found"})"},
        {R"({"args":{},"cmd":"cancel_question_duplicate_scan"})",
         R"({"err":"invalid args `scanId` for command `cancel_question_duplicate_scan`: command cancel_question_duplicate_scan missing required key scanId"})"},
        {R"({"cmd":"cancel_question_duplicate_scan","args":{"scanId":"0190a0b0-0000-7000-8000-00000000000f"}})",
         R"({"ok":null})"},
        {R"({"cmd":"cancel_question_duplicate_scan","args":{"scanId":"nope"}})",
         R"({"err":{"code":"VALIDATION_ERROR","message":"重复检查任务标识无效，请刷新后重试。"}})"},
        {R"([1,2])", R"({"err":"the line is not a JSON object"})"},
        {R"({"cmd":5})", R"({"err":"the line has no \"cmd\" string"})"},
        {R"({"cmd":"x","args":[]})", R"({"err":"\"args\" must be a JSON object"})"},
        {R"({"cmd":)", R"({"err":"the line is not JSON: EOF while parsing a value at line 1 column 7"})"},
    };
    auto env = closed_env();
    for (const auto& [line, expected] : cases) EXPECT_EQ(answer_line(env, line), expected) << line;
}

// A caller's name is echoed, but never more than 128 characters of it (cut between
// characters, not inside one).
TEST(Host, AnUnknownNameIsEchoedCutToItsFirst128Characters) {
    // 126 letters plus two Chinese characters make 128 characters but 132 bytes, so a limit
    // counted in bytes would already cut this name. It must come back whole; one more character
    // brings the ellipsis.
    const std::string name_128 = std::string(126, 'x') + "题库";
    const std::pair<std::string, std::string> cases[] = {
        {name_128, name_128},
        {name_128 + "y", name_128 + "…"},
        {name_128 + std::string(1 << 20, 'y'), name_128 + "…"},
    };
    auto env = closed_env();
    for (const auto& [name, shown] : cases) {
        EXPECT_EQ(answer_line(env, "{\"cmd\":\"" + name + "\"}"), "{\"err\":\"Command " + shown + " not found\"}")
            << name.size();
    }
}

// A line past the limit is refused without being kept; the lines around it are answered.
TEST(Host, ALineLongerThanTheLimitIsRefusedAndTheNextOneAnswered) {
    auto env = closed_env();
    const std::string fits = R"({"cmd":"no_such"})";
    // With a limit of 64 bytes, the 17-byte command fits and the 110-byte one does not. The third
    // line ends in CRLF and must be answered like the first. The last has no newline at all and
    // would be valid JSON after its 5000 blanks, yet it is refused, because the length counts
    // before any parsing.
    std::istringstream in(fits + "\n" + "{\"cmd\":\"" + std::string(100, 'z') + "\"}\n" + fits + "\r\n" +
                          std::string(5000, ' ') + fits);
    std::ostringstream out;
    serve(env, in, out, 64);
    const std::string answered = R"({"err":"Command no_such not found"})";
    const std::string refused = R"({"err":"the line is longer than 64 bytes"})";
    EXPECT_EQ(out.str(), answered + "\n" + refused + "\n" + answered + "\n" + refused + "\n");
}

using test::HostRun;
using test::run_host;

// The real executable, as scripts and benchmarks use it.
TEST(Host, ProcessSpeaksJsonLinesAndExitsAtEndOfInput) {
    test::TempDir home;
    // The last input fails at column 2 because the n could still begin null, but the o cannot
    // continue it. A bad line must not change the exit code.
    const auto run = run_host(
        home.path(), "",
        "{\"cmd\":\"no_such\",\"args\":{}}\n"
        "{\"cmd\":\"cancel_question_duplicate_scan\",\"args\":{\"scanId\":\"0190a0b0-0000-7000-8000-0000000000aa\"}}\n"
        "not json\r\n");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output,
              "{\"err\":\"Command no_such not found\"}\n"
              "{\"ok\":null}\n"
              "{\"err\":\"the line is not JSON: expected ident at line 1 column 2\"}\n");
    // It started on the default data root of that home and so created its database.
    EXPECT_TRUE(std::filesystem::exists(home.path() / "Documents" / "vazo" / "database" / "kevrano.sqlite3"));
}

// Install, use and uninstall, all through the program itself.
TEST(Host, StartsOnTheHomesDataRootAndTheUninstallSwitchRemovesIt) {
    test::TempDir temp;
    // Symbolic links are resolved first, since the root is later compared as text with the
    // dataRoot the program prints.
    const auto home = std::filesystem::canonical(temp.path());
    const auto root = home / "Documents" / "vazo";
    // The test never writes this record itself; it only hands the path to the uninstall runs.
    const auto record = home / ".local/share/com.kevrano.desktop/uninstall-data-root.json";

    const auto first = run_host(home, "", "{\"cmd\":\"app_initialize\"}\n{\"cmd\":\"retry_database_initialize\"}\n");
    EXPECT_EQ(first.exit_code, 0);
    // Only the start and the end of the reply are compared, so the lists between them may grow
    // without breaking the test.
    EXPECT_TRUE(first.output.starts_with(R"({"ok":{"initialized":false,"dataRoot":")" + root.string() +
                                         R"(","subjects":[],"tags":[],"questionTypes":[{"code":"single_choice")"))
        << first.output;
    EXPECT_TRUE(first.output.ends_with(R"("pendingDraftCount":0,"databaseHealthy":true,"databaseError":null,)"
                                       R"("appVersion":")" KEVRANO_APP_VERSION "\"}}\n{\"ok\":null}\n"))
        << first.output;
    // A file the program did not create, placed in the data root to show that uninstalling spares
    // it.
    test::write_file(root / "my notes.txt", "mine");

    const std::string uninstall = "--morvel-uninstall-delete-managed-data-v1";
    // A missing record path and a surplus argument both end with 2, before anything is deleted. A
    // well-formed call that is refused ends with 1 instead, as the last check shows.
    EXPECT_EQ(run_host(home, uninstall, "").exit_code, 2);
    EXPECT_EQ(run_host(home, uninstall + " '" + record.string() + "' extra", "").exit_code, 2);
    EXPECT_TRUE(std::filesystem::exists(root / "database" / "kevrano.sqlite3"));

    const auto removed = run_host(home, uninstall + " '" + record.string() + "'", "");
    EXPECT_EQ(removed.exit_code, 0);
    EXPECT_EQ(removed.output, "");
    EXPECT_FALSE(std::filesystem::exists(root / "database"));
    EXPECT_FALSE(std::filesystem::exists(root / ".morvel-managed-data-v1"));
    EXPECT_EQ(test::read_file(root / "my notes.txt"), "mine");

    // The marker is gone now, so a second run refuses.
    EXPECT_EQ(run_host(home, uninstall + " '" + record.string() + "'", "").exit_code, 1);
}

// Hosts started together on one home, each fed its own input; every one is waited for by
// its process id. Gives each one's standard output.
std::vector<std::string> run_hosts_together(const std::filesystem::path& home, const std::vector<std::string>& inputs) {
    // Must outlive the spawn loop, because the environment array holds a pointer into this string,
    // not a copy.
    const std::string home_variable = "HOME=" + home.string();
    std::vector<char*> environment;
    for (char** at = environ; *at != nullptr; ++at) {
        const std::string_view entry(*at);
        // HOME is dropped so that the array holds just the one added below, and the XDG variables
        // because they could lead a host to folders outside the test's home.
        if (entry.starts_with("HOME=") || entry.starts_with("XDG_CONFIG_HOME=") ||
            entry.starts_with("XDG_DATA_HOME=") || entry.starts_with("XDG_DOCUMENTS_DIR=")) {
            continue;
        }
        environment.push_back(*at);
    }
    environment.push_back(const_cast<char*>(home_variable.c_str()));
    environment.push_back(nullptr);

    std::vector<pid_t> started;
    std::vector<std::filesystem::path> outputs;
    // Input and output go through files, not pipes, so no host can block on a full pipe while the
    // test is still starting others or waiting for one.
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const auto in = home / ("in-" + std::to_string(i));
        outputs.push_back(home / ("out-" + std::to_string(i)));
        test::write_file(in, inputs[i]);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 0, in.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&files, 1, outputs.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
        char* argv[] = {const_cast<char*>(KEVRANO_HOST_PATH), nullptr};
        pid_t pid = -1;
        // EXPECT, not ASSERT: an ASSERT cannot be used in a function that returns a value, and
        // hosts already running still have to be waited for.
        EXPECT_EQ(posix_spawn(&pid, KEVRANO_HOST_PATH, &files, nullptr, argv, environment.data()), 0);
        posix_spawn_file_actions_destroy(&files);
        if (pid > 0) started.push_back(pid);
    }
    // Waiting begins only after the last start; waiting inside the loop above would run the hosts
    // one after another and test no overlap.
    for (const pid_t pid : started) {
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    // Read after the waits, so the files are complete. Answer i belongs to input i.
    std::vector<std::string> answers;
    for (const auto& out : outputs) answers.push_back(test::read_file(out));
    return answers;
}

// A database as an older release left it: stamped, in WAL mode, at schema 20.
void build_old_database(const std::filesystem::path& file) {
    std::filesystem::create_directories(file.parent_path());
    auto connection = db::open_database_connection(file, true);
    ASSERT_TRUE(connection);
    ASSERT_TRUE(db::ensure_application_id(*connection, true));
    // WAL mode is stored in the database file, so the hosts that open it later find it set.
    ASSERT_TRUE(db::set_journal_mode_wal(*connection));
    ASSERT_TRUE(db::apply_migrations(*connection, 20));
    // Closed explicitly so that this process holds no lock on the file when the hosts start.
    ASSERT_TRUE(connection->close());
}

// Several processes on one data root (a window and a host, two hosts) starting at once:
// one runs maintenance and the upgrade at a time, the others wait and then open it, or
// come up closed with the reason; none shows SQLite's own text, none loses a write, and
// each closes the database on its way out so no WAL stays behind.
TEST(Host, ProcessesStartingTogetherOnOneDataRootTakeTurns) {
    struct Case {
        const char* name;
        bool old_schema;
        int processes;
    };
    for (const Case c : {Case{"first start", false, 12}, Case{"old schema", true, 6}}) {
        SCOPED_TRACE(c.name);
        test::TempDir temp;
        const auto home = std::filesystem::canonical(temp.path());
        const auto paths = db::data_root_layout(home / "Documents" / "vazo");
        if (c.old_schema) build_old_database(paths.database_file);

        std::vector<std::string> inputs;
        for (int i = 0; i < c.processes; ++i) {
            // Each process creates a tag with its own number, so a failure cannot come from a
            // duplicate name. The tag is the first command, so the start of the output tells
            // whether the write succeeded.
            inputs.push_back("{\"cmd\":\"create_tag\",\"args\":{\"name\":\"标签" + std::to_string(i) +
                             "\"}}\n{\"cmd\":\"app_initialize\"}\n");
        }
        const auto answers = run_hosts_together(home, inputs);

        int opened = 0;
        for (const auto& answer : answers) {
            EXPECT_EQ(answer.find("SQLite"), std::string::npos) << answer;
            // Either outcome is allowed for a single process, but a refused one must give the busy
            // reason, and it too has to exit with 0.
            if (answer.starts_with("{\"ok\":")) {
                ++opened;
                EXPECT_NE(answer.find("\"databaseHealthy\":true"), std::string::npos) << answer;
            } else {
                EXPECT_NE(answer.find(std::string(lib::kDataRootBusyReason)), std::string::npos) << answer;
            }
        }
        // Without this, a run in which every host gave up could pass with zero tags.
        EXPECT_GE(opened, 1);
        // If 10 of 12 hosts report success, there must be 10 rows: fewer means a lost write, more
        // means a host that reported busy wrote anyway.
        EXPECT_EQ(test::query_file<std::int64_t>(paths.database_file, "SELECT COUNT(*) FROM tags"), opened);
        EXPECT_EQ(test::query_file<std::int64_t>(paths.database_file, "SELECT COUNT(*) FROM app_meta"), 1);
        // However many hosts start on the old schema, only one upgrade may make a backup. A new
        // database has nothing to back up.
        EXPECT_EQ(test::names_starting_with(paths.backup_dir, "kevrano-pre-migration-").size(), c.old_schema ? 1u : 0u);
        EXPECT_EQ(test::names_starting_with(paths.database_dir, ".kevrano-migration-"), std::vector<std::string>{});
        // concat appends to the file name without a separator, and works on a temporary because it
        // changes the path it is called on.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(paths.database_file).concat("-wal")));
    }
}

TEST(Host, StartWithoutUsableFoldersEndsWithCode101) {
    // A relative home gives no usable folder, so the program ends before it answers the waiting
    // command.
    const auto run = run_host("relative-home", "", "{\"cmd\":\"get_settings\"}\n");
    EXPECT_EQ(run.exit_code, 101);
    EXPECT_EQ(run.output, "");
}

TEST(Host, DifferentlyCasedSwitchStartsTheCoreNormally) {
    test::TempDir home;
    // The uninstall switch is matched by exact case. Anything else on the command line, here with
    // an extra word, does not stop a normal start.
    const auto run =
        run_host(home.path(), "--MORVEL-UNINSTALL-DELETE-MANAGED-DATA-V1 whatever", "{\"cmd\":\"get_settings\"}\n");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(run.output.starts_with(R"({"ok":{"defaultExportDirectory":"")")) << run.output;
}

}  // namespace
}  // namespace kevrano::host
