// Crash and fault runs of the automatic backup (a full backup and pruning): a child process
// killed with SIGKILL just before each file step, each step failing once in process, and
// kevrano-host killed at random moments while it writes a 50 MB backup. After each run:
// no archive under a final name unless it validates, no row of a new backup without its
// archive, no leftovers after a clean failure, and the live database sound and unchanged.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api/backups/automatic.hpp"
#include "api/state.hpp"
#include "backup/archive/open.hpp"
#include "backup/archive/validation.hpp"
#include "base/ids.hpp"
#include "db/checks.hpp"
#include "db/initialize.hpp"
#include "db/pool.hpp"
#include "support/dispatch.hpp"
#include "support/docx_fixtures.hpp"
#include "support/faulty_file_ops.hpp"
#include "support/killed_child.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace kevrano::api {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRootVariable = "KEVRANO_BACKUP_CRASH_ROOT";
constexpr const char* kStepVariable = "KEVRANO_BACKUP_CRASH_STEP";

// Holds one opened data root while a test works in it. The destructor drops env first, and with it
// this object's reference to the AppState, and closes the pool only then; a default-built OpenRoot
// has no pool, hence the null check. The tests destroy one OpenRoot before they open the same root
// again.
struct OpenRoot {
    CommandEnv env;
    std::shared_ptr<db::ConnectionPool> pool;
    db::DataRootPaths paths;
    ~OpenRoot() {
        env = {};
        if (pool) pool->close();
    }
};

// Throws instead of returning an error, so a root that no longer opens after a kill fails the
// running test by exception.
std::unique_ptr<OpenRoot> open_root(const fs::path& root) {
    auto opened = db::initialize_database(root, "9.9.9");
    if (!opened) throw std::runtime_error(db::describe_database_initialization_error(opened.error()));
    auto result = std::make_unique<OpenRoot>();
    result->pool = opened->pool;
    result->paths = opened->paths;
    result->env.state = std::make_shared<AppState>(root, "9.9.9", OpenDatabase{opened->paths, opened->pool});
    return result;
}

template <class T, class... A>
T query(db::ConnectionPool& pool, std::string_view sql, const A&... params) {
    auto c = pool.acquire();
    auto value = (*c)->query_one<T>(sql, params...);
    if (!value) throw std::runtime_error(value.error().message);
    return *value;
}

// A bank with a subject, some images, and two old automatic backups that pruning removes.
std::set<std::string> seed(const fs::path& root, std::size_t image_bytes = 300'000) {
    auto opened = open_root(root);
    test::call_command(opened->env, "create_initial_subject", codec::Json{{"name", "数学"}});
    // The fixed seed gives the same picture on each run. Random bytes hardly compress, so the
    // archive stays about as large as image_bytes, which the host test needs to make the writing
    // last.
    std::mt19937_64 random(7);
    std::string noise(image_bytes, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    fs::create_directories(opened->paths.resources_dir / "images" / "ab");
    test::write_file(opened->paths.resources_dir / "images" / "ab" / "x.png", noise);
    std::set<std::string> old_ids;
    auto c = opened->pool->acquire();
    (void)(*c)->execute("UPDATE app_settings SET automatic_backup_retention_count = 1");
    // With a retention count of 1, a new backup plus these two makes three, so both old ones fall
    // to pruning. Their times, 1000 and 1001 ms, lie far before those of a backup made during the
    // run.
    for (int i = 0; i < 2; ++i) {
        const std::string id = base::new_uuid_v7();
        const std::string name = "old" + std::to_string(i) + ".rmz";
        (void)(*c)->execute(
            "INSERT INTO backup_records (id, backup_kind, status, archive_rel_path, display_filename, format_version, "
            "database_schema_version, source_database_uuid, source_app_version, contents_summary_json, created_at_ms, "
            "completed_at_ms) VALUES (?, 'automatic', 'ready', ?, ?, 1, 21, ?, '1.0', '{}', ?, ?)",
            id, name, name, id, std::int64_t{1000 + i}, std::int64_t{1000 + i});
        // Three bytes that are no archive: check_root recognises the name prefix old and does not
        // validate these files, so the prefix has to stay the same in both places.
        test::write_file(opened->paths.backup_dir / name, "old");
        old_ids.insert(id);
    }
    return old_ids;
}

// Joins what a backup must leave alone into one string that can be compared before and after a
// run. backup_records, app_settings and word_templates are not part of it, so new or pruned backup
// rows and a template deleted on purpose do not change it.
std::string fingerprint(db::ConnectionPool& pool) {
    return query<std::string>(pool,
                              "SELECT (SELECT group_concat(id || name) FROM subjects) || '|' || "
                              "(SELECT group_concat(id || name) FROM chapters) || '|' || "
                              "(SELECT database_uuid FROM app_meta) || '|' || (SELECT COUNT(*) FROM questions)");
}

// The invariants after any run, killed or failed.
void check_root(const fs::path& root, const std::set<std::string>& old_ids, const std::string& expected_fingerprint,
                bool expect_no_leftovers, const std::string& label) {
    auto opened = open_root(root);
    EXPECT_TRUE(db::verify_database_integrity(*opened->pool)) << label;
    EXPECT_EQ(fingerprint(*opened->pool), expected_fingerprint) << label;
    for (const auto& entry : fs::directory_iterator(opened->paths.backup_dir)) {
        const std::string name = entry.path().filename().string();
        // Names with a leading dot are working files, such as the .RAdadu_ file the archive is
        // written to. A killed process cannot remove its own, so they count as an error only when
        // the caller expects a clean end.
        if (name.starts_with(".")) {
            EXPECT_FALSE(expect_no_leftovers) << label << ": left " << name;
            continue;
        }
        if (!name.starts_with("old")) {
            EXPECT_TRUE(backup::validate_backup_archive(entry.path(), backup::kBackupLimits)) << label << ": " << name;
        }
    }
    auto c = opened->pool->acquire();
    auto rows = (*c)->query_all<std::string>(
        "SELECT id || '/' || archive_rel_path FROM backup_records WHERE archive_rel_path IS NOT NULL");
    ASSERT_TRUE(rows);
    for (const std::string& row : *rows) {
        const auto slash = row.find('/');
        const std::string id = row.substr(0, slash);
        if (old_ids.contains(id)) continue;  // a pruned row may outlive its file until the next run
        EXPECT_TRUE(fs::exists(opened->paths.backup_dir / row.substr(slash + 1))) << label << ": row without archive";
    }
}

// A fresh process of this test binary that runs the automatic backup until step k kills it.
int run_killed_child(const fs::path& root, std::size_t step) {
    // The DISABLED_ prefix keeps gtest from running the child's test in an ordinary run. The
    // return value is a wait status, to be read with WIFSIGNALED and WTERMSIG, not an exit code.
    return test::run_test_child("BackupCrashChild.DISABLED_RunsUntilKilled",
                                {std::string(kRootVariable) + "=" + root.string(),
                                 std::string(kStepVariable) + "=" + std::to_string(step)});
}

// A rehearsal without faults that counts the file steps, so the tests below also cover a step
// added later. It uses EXPECT because ASSERT needs a function that returns void.
std::size_t steps_of_a_full_run() {
    test::TempDir dir;
    seed(dir.path() / "root");
    auto opened = open_root(dir.path() / "root");
    test::FaultyFileOps ops;
    auto result = run_automatic_backup_core(opened->env, ops);
    EXPECT_TRUE(result && result->outcome == "created" && result->pruned_count == 2);
    return ops.steps_taken();
}

TEST(BackupCrashChild, DISABLED_RunsUntilKilled) {
    const char* root = std::getenv(kRootVariable);
    const char* step = std::getenv(kStepVariable);
    ASSERT_TRUE(root && step);
    auto opened = open_root(root);
    test::FaultyFileOps ops;
    ops.fail_step(std::stoul(step), test::FaultyFileOps::Mode::Kill);
    (void)run_automatic_backup_core(opened->env, ops);
    // _Exit skips destructors and gtest's own reporting. The normal exit makes WIFSIGNALED false
    // in the parent, whose assertion then fails instead of taking the run for a kill.
    std::_Exit(3);  // the step was never reached
}

TEST(BackupCrash, ChildKilledAtEveryFileStep) {
    const std::size_t steps = steps_of_a_full_run();
    // Without a lower bound, a count of zero would let the loop below pass without a single run.
    ASSERT_GE(steps, 7u);  // create, flush, move, folder flush, snapshot removal, two prunings
    for (std::size_t k = 1; k <= steps; ++k) {
        test::TempDir dir;
        const fs::path root = dir.path() / "root";
        const auto old_ids = seed(root);
        std::string before;
        {
            auto opened = open_root(root);
            before = fingerprint(*opened->pool);
        }
        const int status = run_killed_child(root, k);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "step " << k << " status " << status;
        check_root(root, old_ids, before, false, "killed at step " + std::to_string(k));
        // The next start carries on from what the crash left.
        auto opened = open_root(root);
        // Called without ops this time, so no fault is injected. Success is enough, whatever the
        // outcome says, because the killed run may have stopped before or after its own backup was
        // complete.
        auto again = run_automatic_backup_core(opened->env);
        EXPECT_TRUE(again) << k << ": " << (again ? "" : again.error().message);
    }
}

TEST(BackupCrash, EveryFileStepFailingOnce) {
    const std::size_t steps = steps_of_a_full_run();
    for (std::size_t k = 1; k <= steps; ++k) {
        test::TempDir dir;
        const fs::path root = dir.path() / "root";
        const auto old_ids = seed(root);
        std::string before;
        std::string outcome;
        std::string log_entry;
        {
            auto opened = open_root(root);
            before = fingerprint(*opened->pool);
            test::FaultyFileOps ops;
            // Only step k fails, so the backup's own cleanup can still run. Success and failure
            // are both accepted: outcome holds the result or the error code and only goes into the
            // label.
            ops.fail_step(k, test::FaultyFileOps::Mode::FailOne);
            auto result = run_automatic_backup_core(opened->env, ops);
            outcome = result ? result->outcome : result.error().code;
            // Steps count from 1 and log entries from 0, so step 3 is log()[2]. The entry is
            // copied because ops ends with this scope.
            log_entry = ops.log()[k - 1];
        }
        // A failed removal of the snapshot itself is the one step that leaves it behind.
        const bool snapshot_removal = log_entry.starts_with("remove ") && log_entry.find(".backup-snapshot-") != std::string::npos;
        check_root(root, old_ids, before, !snapshot_removal, "step " + std::to_string(k) + " (" + log_entry + ") " + outcome);
    }
}

// Runs `meanwhile` when the archive's file is created: after the snapshot and the file list.
class ArchiveStartOps final : public test::ForwardingFileOps {
public:
    std::function<void()> meanwhile;
    std::expected<platform::Descriptor, std::error_code> create_new_file(const fs::path& path) override {
        // exchange empties the member before the callback runs, so it fires once even if the
        // callback or a later step creates another such file.
        if (meanwhile && path.filename().string().starts_with(".RAdadu_")) std::exchange(meanwhile, {})();
        return real().create_new_file(path);
    }
};

// The archive is written with the gate open; a listed picture that vanishes or changes meanwhile
// fails the backup as a read failure does, in Chinese, records nothing, and the next run makes the
// backup. A template deleted meanwhile is left out: the catalogue no longer names it.
TEST(BackupCrash, ArchiveWrittenWithTheGateOpen) {
    struct Files {
        CommandEnv& env;
        fs::path picture, template_file;
        std::string template_id;
    };
    struct Case {
        const char* name;
        std::function<void(Files&)> change;
        const char* code;
        bool template_archived = true;
    };
    const Case cases[] = {
        {"untouched", [](Files&) {}, nullptr},
        {"vanished", [](Files& f) { fs::remove(f.picture); }, "BACKUP_ARCHIVE_REJECTED"},
        {"rewritten", [](Files& f) { test::write_file(f.picture, "other"); }, "BACKUP_ARCHIVE_REJECTED"},
        {"template deleted",
         [](Files& f) {
             const std::string answer = test::call_command(f.env, "delete_template",
                                                           codec::Json{{"id", f.template_id}, {"baseRowVersion", 1}});
             EXPECT_TRUE(answer.starts_with("{\"ok\"")) << answer;
         },
         nullptr, false},
        {"template file gone, its row kept", [](Files& f) { fs::remove(f.template_file); }, "BACKUP_ARCHIVE_REJECTED"},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        const fs::path root = dir.path() / "root";
        const auto old_ids = seed(root);
        auto opened = open_root(root);
        const fs::path source = dir.path() / "卷.docx";
        test::write_file(source, test::docx_bytes("<w:p><w:r><w:t>{{KX_QUESTIONS}}</w:t></w:r></w:p>"));
        const std::string imported =
            test::call_command(opened->env, "import_template", codec::Json{{"sourcePath", source.string()}});
        ASSERT_TRUE(imported.starts_with("{\"ok\"")) << imported;
        Files files{opened->env,
                    opened->paths.resources_dir / "images" / "ab" / "x.png",
                    {},
                    query<std::string>(*opened->pool, "SELECT id FROM word_templates")};
        const std::string template_name = query<std::string>(*opened->pool, "SELECT file_rel_path FROM word_templates");
        files.template_file = opened->paths.templates_dir / template_name;
        const std::string before = fingerprint(*opened->pool);
        // Starts false, so the check after the run also fails when the callback was never called.
        bool gate_was_free = false;
        ArchiveStartOps ops;
        ops.meanwhile = [&] {
            // An exclusive lock can be had only if nobody holds the gate. The result is a
            // temporary destroyed at the end of this statement, so the gate is free again when
            // change runs, which may send a command of its own.
            gate_was_free = opened->env.state->command_gate->try_lock_exclusive().has_value();
            c.change(files);
        };
        auto result = run_automatic_backup_core(opened->env, ops);
        EXPECT_TRUE(gate_was_free) << c.name;
        if (!c.code) {
            ASSERT_TRUE(result && result->outcome == "created") << c.name << (result ? "" : result.error().message);
            auto archive = backup::open_backup_archive_file(opened->paths.backup_dir / result->record->display_filename,
                                                            backup::kBackupLimits);
            ASSERT_TRUE(archive) << c.name;
            bool archived = false;
            for (const auto& entry : archive->reader.entries())
                archived = archived || entry.name == "templates/" + template_name;
            EXPECT_EQ(archived, c.template_archived) << c.name;
            opened.reset();
            check_root(root, old_ids, before, true, c.name);
            continue;
        }
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().code, c.code) << c.name;
        EXPECT_TRUE(result.error().message.starts_with("自动备份没有完成")) << result.error().message;
        EXPECT_EQ(query<std::int64_t>(*opened->pool, "SELECT COUNT(*) FROM backup_records WHERE backup_kind = 'automatic'"),
                  2)
            << c.name;
        EXPECT_EQ(query<std::int64_t>(*opened->pool,
                                      "SELECT COUNT(*) FROM operation_logs WHERE action = 'backup.automatic'"),
                  1)
            << c.name;
        // Closes the root before check_root opens it. files.env refers into the closed OpenRoot,
        // so from here on only the paths copied into files may be used.
        opened.reset();
        check_root(root, old_ids, before, true, c.name);
        // Where the template's file is gone but its row stays, a new run would look for the same
        // missing file, so the follow-up is left out there. A vanished picture is no hindrance,
        // since the new run makes its own list.
        if (fs::exists(files.template_file)) {
            auto next = open_root(root);
            auto again = run_automatic_backup_core(next->env);
            EXPECT_TRUE(again && again->outcome == "created") << c.name;
        }
    }
}

TEST(BackupCrash, HostKilledWhileWritingFiftyMegabytes) {
    test::TempDir home;
    // The host gets no path to its data, only HOME, so the root is seeded where it looks under
    // that directory. The picture size below, 50u << 20, is 52,428,800 bytes.
    const fs::path root = home.path() / "Documents" / "vazo";
    const auto old_ids = seed(root, 50u << 20);
    std::string before;
    {
        auto opened = open_root(root);
        before = fingerprint(*opened->pool);
    }
    const std::string home_entry = "HOME=" + home.path().string();
    std::vector<char*> environment;
    for (char** at = environ; *at != nullptr; ++at) {
        const std::string_view e(*at);
        // An inherited HOME or XDG_ entry could lead the host to the real user's directories
        // instead of the temporary one. The vector holds borrowed pointers, so home_entry must
        // outlive the loop that spawns.
        if (!e.starts_with("HOME=") && !e.starts_with("XDG_")) environment.push_back(*at);
    }
    environment.push_back(const_cast<char*>(home_entry.c_str()));
    environment.push_back(nullptr);
    std::mt19937 random(2026);
    // All eight runs share one root, so each starts from what earlier kills left behind.
    for (int run = 0; run < 8; ++run) {
        const fs::path input = home.path() / ("in-" + std::to_string(run));
        test::write_file(input, R"({"cmd":"create_backup","args":{"outputPath":")" +
                                    (home.path() / ("out-" + std::to_string(run) + ".rmz")).string() + "\"}}\n");
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 0, input.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
        char* argv[] = {const_cast<char*>(KEVRANO_HOST_PATH), nullptr};
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, KEVRANO_HOST_PATH, &files, nullptr, argv, environment.data()), 0);
        posix_spawn_file_actions_destroy(&files);
        // A delay of 0 to 2499 ms can fall before, during or after the writing. The test therefore
        // accepts any wait status and checks only what is on disk.
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 2500));
        // Until waitpid collects it, the pid stays reserved even if the host has already ended, so
        // the signal cannot hit another process. Waiting also makes sure the host is gone before
        // check_root opens the root.
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        check_root(root, old_ids, before, false, "host run " + std::to_string(run));
        const fs::path out = home.path() / ("out-" + std::to_string(run) + ".rmz");
        if (fs::exists(out)) {
            EXPECT_TRUE(backup::validate_backup_archive(out, backup::kBackupLimits)) << run;
        }
        auto opened = open_root(root);
        auto c = opened->pool->acquire();
        // A backup to a chosen path is recorded without archive_rel_path, which check_root skips,
        // so these rows are checked here by file name in home. Outputs of earlier runs stay there
        // and their rows are checked again.
        auto outside = (*c)->query_all<std::string>("SELECT display_filename FROM backup_records WHERE archive_rel_path IS NULL");
        ASSERT_TRUE(outside);
        for (const auto& name : *outside) EXPECT_TRUE(fs::exists(home.path() / name)) << run << ": row without archive";
    }
}

}  // namespace
}  // namespace kevrano::api
