// What a killed process left in the data root, planted by hand, then one start: the leftovers of
// our own patterns are gone, everything else (finished files, the teacher's own, what a restore
// keeps, a plan still valid) stays, and a paper export left running is marked failed.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "base/codec/json_text.hpp"
#include "base/ids.hpp"
#include "db/clock.hpp"
#include "lib/startup.hpp"
#include "restore/workflow/state_files.hpp"
#include "support/command_database.hpp"
#include "support/dispatch.hpp"
#include "support/docx_fixtures.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::lib {
namespace {

namespace fs = std::filesystem;
using base::codec::Json;

class Leftovers : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR"}) env_.unset(name);
        env_.set("HOME", base_.string());
    }
    CoreStart start() {
        std::ostringstream diagnostics;
        auto started = start_core("9.9.9", diagnostics);
        EXPECT_TRUE(started && started->state->database.read()) << (started ? diagnostics.str() : started.error());
        return std::move(*started);
    }
    // Every file and folder below the root, relative, without the database folder's own files.
    std::set<std::string> tree() const {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(root_)) {
            const std::string relative = fs::relative(entry.path(), root_).string();
            if (!relative.starts_with("database")) names.insert(relative);
        }
        return names;
    }
    void plant(const std::string& relative, const std::string& bytes = "x") {
        fs::create_directories((root_ / relative).parent_path());
        test::write_file(root_ / relative, bytes);
    }
    void plan(const std::string& relative, std::int64_t expires_at) {
        restore::RestorePlanFile plan;
        plan.expires_at = expires_at;
        fs::create_directories((root_ / relative).parent_path());
        ASSERT_TRUE(restore::write_restore_plan(platform::system_file_ops(), root_ / relative, plan));
    }

    test::TempDir temp_;
    fs::path base_ = fs::canonical(temp_.path());
    fs::path root_ = base_ / "Documents/vazo";
    test::ScopedEnv env_;
};

TEST_F(Leftovers, AStartSweepsOnlyOurOwnLeftovers) {
    std::string managed, kept_template;
    {
        CoreStart core = start();
        api::CommandEnv env;
        env.state = core.state;
        // Two templates: one whose deletion was killed after its file became a tombstone, one
        // untouched; and a paper whose export was killed while running.
        for (const char* text : {"一", "二"}) {
            const fs::path source = base_ / (std::string(text) + ".docx");
            test::write_file(source,
                             test::docx_bytes("<w:p><w:r><w:t>" + std::string(text) +
                                              "</w:t></w:r></w:p><w:p><w:r><w:t>{{KX_QUESTIONS}}</w:t></w:r></w:p>"));
            const std::string answer =
                test::call_command(env, "import_template", Json{{"sourcePath", source.string()}});
            ASSERT_TRUE(answer.starts_with("{\"ok\"")) << answer;
        }
        {
            auto connection = api::read_database_slot(*core.state)->pool->acquire();
            ASSERT_TRUE(connection);
            auto files =
                (*connection)->query_all<std::string>("SELECT file_rel_path FROM word_templates ORDER BY name");
            ASSERT_TRUE(files && files->size() == 2);
            managed = (*files)[0];
            kept_template = (*files)[1];
            const std::string paper = base::new_uuid_v7();
            ASSERT_TRUE((*connection)
                            ->execute("INSERT INTO papers (id, composition_mode, paper_status, created_at_ms, "
                                      "updated_at_ms) VALUES (?, 'manual', 'draft', 7, 7)",
                                      paper));
            ASSERT_TRUE((*connection)
                            ->execute("INSERT INTO paper_export_runs (id, paper_id, content_mode, output_path, "
                                      "output_filename, status, "
                                      "started_at_ms) VALUES (?, ?, 'paper_only', '/x/p.docx', 'p.docx', 'running', 7)",
                                      base::new_uuid_v7(), paper));
        }
        stop_core(core);
    }
    const std::string u = base::new_uuid_v7(), op = base::new_uuid_v7();
    const std::set<std::string> before = tree();
    fs::rename(root_ / "templates" / managed, root_ / "templates" / (".kx-delete-" + u + ".tombstone"));
    const std::string leftovers[] = {
        "backup/.backup-snapshot-" + u + ".sqlite3",
        "backup/.backup-snapshot-" + u + ".sqlite3-journal",
        "backup/.手动备份." + u + ".partial.rmz",
        "export/.卷.docx.kevrano-" + u + ".tmp",
        "export/.卷.xlsx." + u + ".tmp",
        "export/.settings.json.tmp-a1b2c3",
        "templates/." + u + ".docx." + u + ".importing",
        "templates/." + u + ".docx." + u + ".configuring",
        "templates/" + u + ".docx",
        "templates/.kx-delete-" + op + ".tombstone",
        "resources/images/ab/.cloud-resource-" + u + ".tmp",
        "resources/.staging/" + u + "/abcd.partial",
        ".restore/.restore-state-" + u + ".tmp",
        ".restore/" + u + "/source.partial",
        ".restore/" + op + "/incoming/database/kevrano.sqlite3",
        ".data-move/" + u + "/x",
        ".data-move/.data-move-state-" + u + ".tmp",
        ".kevrano-write-probe-" + u,
    };
    for (const std::string& name : leftovers) plant(name);
    plan(".restore/" + op + "/plan.json", 1);
    const std::string kept[] = {
        "backup/finished.rmz",
        "export/卷.docx",
        "export/notes.tmp",
        "export/.hidden",
        "resources/images/ab/abcd.png",
        ".restore/" + base::new_uuid_v7() + "/old/database/kevrano.sqlite3",
        ".data-move/" + base::new_uuid_v7() + "/scheduled.json",
    };
    for (const std::string& name : kept) plant(name);
    const std::string valid_plan = ".restore/" + base::new_uuid_v7() + "/plan.json";
    plan(valid_plan, db::now_unix_ms() + 600000);

    CoreStart core = start();
    std::set<std::string> expected = before;
    for (const std::string& name : kept)
        for (fs::path p = name; !p.empty(); p = p.parent_path()) expected.insert(p.string());
    for (fs::path p = valid_plan; !p.empty(); p = p.parent_path()) expected.insert(p.string());
    expected.insert("resources/images");
    expected.insert("resources/images/ab");
    EXPECT_EQ(tree(), expected);
    EXPECT_TRUE(fs::is_regular_file(root_ / "templates" / managed));
    EXPECT_TRUE(fs::is_regular_file(root_ / "templates" / kept_template));
    {
        auto connection = api::read_database_slot(*core.state)->pool->acquire();
        ASSERT_TRUE(connection);
        EXPECT_EQ((*connection)->query_one<std::string>("SELECT status || ' ' || error_code FROM paper_export_runs"),
                  "failed PAPER_EXPORT_INTERRUPTED");
    }
    stop_core(core);
}

}  // namespace
}  // namespace kevrano::lib
