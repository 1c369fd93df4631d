// What a killed process left in the data root, planted by hand, then one start: the leftovers of
// our own patterns are gone, everything else (finished files, the teacher's own, what a restore
// keeps, a plan still valid) stays, and a paper export left running is marked failed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "backup/archive/limits.hpp"
#include "backup/archive/open.hpp"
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

// A fixture whose home folder lies inside a temp folder. start_core is called without folders
// here, so the environment decides where the data root goes, and the tests expect it at root_.
class Leftovers : public ::testing::Test {
protected:
    void SetUp() override {
        // The XDG variables are removed so that none inherited from the machine running the tests
        // can point the start at a real folder. HOME is then set to the temp folder.
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR"}) env_.unset(name);
        env_.set("HOME", base_.string());
    }
    // A start counts as good only with its database open. The failure message is the diagnostics
    // when the core came up and the start's own error when it didn't.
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
            // The prefix test drops the database folder's own entry as well as what lies in it.
            // Files there have to be checked one by one with fs::exists.
            if (!relative.starts_with("database")) names.insert(relative);
        }
        return names;
    }
    // Dates the file 48 hours back, after writing it, since writing would set the time to now
    // again. It then looks like the work of an earlier process rather than of the one under test.
    // Missing parent folders are created, and these show up in tree() too.
    void plant(const std::string& relative, const std::string& bytes = "x") {
        fs::create_directories((root_ / relative).parent_path());
        test::write_file(root_ / relative, bytes);
        fs::last_write_time(root_ / relative, fs::file_time_type::clock::now() - std::chrono::hours(48));
    }
    // Uses the real writer, so the start reads a well-formed plan and only expires_at, in Unix
    // milliseconds, tells a dead plan from a live one.
    void plan(const std::string& relative, std::int64_t expires_at) {
        restore::RestorePlanFile plan;
        plan.expires_at = expires_at;
        fs::create_directories((root_ / relative).parent_path());
        ASSERT_TRUE(restore::write_restore_plan(platform::system_file_ops(), root_ / relative, plan));
    }

    test::TempDir temp_;
    fs::path base_ = fs::canonical(temp_.path());
    // Must agree with the place a start derives from HOME, as the tests plant and look for files
    // here directly.
    fs::path root_ = base_ / "Documents/vazo";
    test::ScopedEnv env_;
};

TEST_F(Leftovers, AStartSweepsOnlyOurOwnLeftovers) {
    std::string managed, kept_template;
    {
        // The first start lays out the data root and its database. The rows and template files are
        // made through it, and it is stopped before anything is planted.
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
            // The block hands the connection back before stop_core is called.
            auto connection = api::read_database_slot(*core.state)->pool->acquire();
            ASSERT_TRUE(connection);
            auto files =
                (*connection)->query_all<std::string>("SELECT file_rel_path FROM word_templates ORDER BY name");
            ASSERT_TRUE(files && files->size() == 2);
            // The first file will be turned into a tombstone; the second stays untouched for
            // comparison. Which template comes first makes no difference to the test.
            managed = (*files)[0];
            kept_template = (*files)[1];
            const std::string paper = base::new_uuid_v7();
            ASSERT_TRUE((*connection)
                            ->execute("INSERT INTO papers (id, composition_mode, paper_status, created_at_ms, "
                                      "updated_at_ms) VALUES (?, 'manual', 'draft', 7, 7)",
                                      paper));
            // A row left in the running state with nothing running behind it, just as a process
            // killed during an export leaves it. The next start has to mark it failed.
            ASSERT_TRUE((*connection)
                            ->execute("INSERT INTO paper_export_runs (id, paper_id, content_mode, output_path, "
                                      "output_filename, status, "
                                      "started_at_ms) VALUES (?, ?, 'paper_only', '/x/p.docx', 'p.docx', 'running', 7)",
                                      base::new_uuid_v7(), paper));
        }
        stop_core(core);
    }
    const std::string u = base::new_uuid_v7(), op = base::new_uuid_v7();
    // Taken while both templates still have their proper names. Since the last comparison starts
    // from this set, the tombstone made next must be back under its old name by then, not merely
    // kept.
    const std::set<std::string> before = tree();
    // The template's row is still there, so its file must be restored. The name with u in it says
    // nothing about which template this was. The tombstone planted below under op holds just "x",
    // belongs to no row and has to go.
    fs::rename(root_ / "templates" / managed, root_ / "templates" / (".kx-delete-" + u + ".tombstone"));
    // Made by an earlier process: their UUIDs' time and their files' are before this one started.
    const std::string old = "01800000-0000-7000-8000-000000000000", sha(64, 'c');
    // Each name follows one of the patterns for unfinished work. The template named after u looks
    // finished, but no row names it. For the folders under .restore, .data-move and .staging the
    // folder itself must vanish too, because tree() lists folders as well as files.
    const std::string leftovers[] = {
        "backup/.backup-snapshot-" + old + ".sqlite3",
        "backup/.backup-snapshot-" + old + ".sqlite3-journal",
        "backup/.手动备份." + old + ".partial.rmz",
        "export/.卷.docx.kevrano-" + old + ".tmp",
        "export/.卷.xlsx." + old + ".tmp",
        "export/.settings.json.tmp-0123456789abcdef",
        "templates/." + u + ".docx." + old + ".importing",
        "templates/." + u + ".docx." + old + ".configuring",
        "templates/" + u + ".docx",
        "templates/.kx-delete-" + op + ".tombstone",
        "resources/images/ab/.cloud-resource-" + old + ".tmp",
        "resources/.staging/" + old + "/" + sha + ".partial",
        ".restore/.restore-state-" + old + ".tmp",
        ".restore/" + u + "/source.partial",
        ".restore/" + op + "/incoming/database/kevrano.sqlite3",
        ".data-move/" + u + "/x",
        ".data-move/.data-move-state-01800000000070008000000000000000.tmp",
        ".kevrano-write-probe-" + old,
    };
    for (const std::string& name : leftovers) plant(name);
    // Beside the live database, which the tree leaves out.
    const std::string database_leftovers[] = {
        "database/.search-index-check.tmp-0123456789abcdef",
        "database/.kevrano-migration-1700000000000-" + old + ".sqlite3",
        "database/.kevrano-migration-1700000000000-" + old + ".sqlite3-wal",
    };
    // Near misses that must stay: the first has no number between "migration-" and the UUID, the
    // second has a further ending after ".sqlite3".
    const std::string database_kept[] = {
        "database/.kevrano-migration-" + old + ".sqlite3",
        "database/.kevrano-migration-1700000000000-" + old + ".sqlite3.bak",
    };
    for (const std::string& name : database_leftovers) plant(name);
    for (const std::string& name : database_kept) plant(name);
    // One millisecond after the epoch is long past, so this plan has expired and its whole folder
    // goes, along with the incoming database planted in it.
    plan(".restore/" + op + "/plan.json", 1);
    // Finished files, names that only resemble ours, the old database a restore keeps, and a
    // scheduled data move. The last two lie in the same parent folders as leftovers that are
    // removed, so sweeping those parents whole would fail here.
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
    // Valid for another 600000 ms, which is ten minutes, so it can't expire while the test runs.
    plan(valid_plan, db::now_unix_ms() + 600000);

    CoreStart core = start();
    // Builds the full tree that should remain. Parent folders are added by walking up until the
    // path is empty: "export/notes.tmp" adds itself, then "export", then stops.
    std::set<std::string> expected = before;
    for (const std::string& name : kept)
        for (fs::path p = name; !p.empty(); p = p.parent_path()) expected.insert(p.string());
    for (fs::path p = valid_plan; !p.empty(); p = p.parent_path()) expected.insert(p.string());
    expected.insert("resources/images");
    expected.insert("resources/images/ab");
    // Comparing whole sets catches both a leftover that stayed and a file that was wrongly
    // removed.
    EXPECT_EQ(tree(), expected);
    for (const std::string& name : database_leftovers) EXPECT_FALSE(fs::exists(root_ / name)) << name;
    for (const std::string& name : database_kept) EXPECT_TRUE(fs::exists(root_ / name)) << name;
    // Only the tombstone was on disk before this start, so finding the old name again shows that
    // the file was put back.
    EXPECT_TRUE(fs::is_regular_file(root_ / "templates" / managed));
    EXPECT_TRUE(fs::is_regular_file(root_ / "templates" / kept_template));
    {
        auto connection = api::read_database_slot(*core.state)->pool->acquire();
        ASSERT_TRUE(connection);
        // Joining the two columns checks status and error code with one query. query_one also
        // expects the single run inserted above.
        EXPECT_EQ((*connection)->query_one<std::string>("SELECT status || ' ' || error_code FROM paper_export_runs"),
                  "failed PAPER_EXPORT_INTERRUPTED");
    }
    stop_core(core);
}

// A row whose file name was damaged keeps its file through a start, and so does every other
// file while such a row stands; once the row is repaired it opens its template again.
TEST_F(Leftovers, ADamagedTemplateRowKeepsItsFile) {
    std::string id, file;
    // Has the form of a template file, but no row names it. Such a file is swept in the test
    // above; here it must survive the first start after the damage.
    const std::string orphan = "01800000-0000-7000-8000-000000000000.docx";
    {
        CoreStart core = start();
        api::CommandEnv env;
        env.state = core.state;
        const fs::path source = base_ / "卷.docx";
        test::write_file(source, test::docx_bytes("<w:p><w:r><w:t>{{KX_QUESTIONS}}</w:t></w:r></w:p>"));
        const std::string answer = test::call_command(env, "import_template", Json{{"sourcePath", source.string()}});
        ASSERT_TRUE(answer.starts_with("{\"ok\"")) << answer;
        {
            auto connection = api::read_database_slot(*core.state)->pool->acquire();
            ASSERT_TRUE(connection);
            id = *(*connection)->query_one<std::string>("SELECT id FROM word_templates");
            file = *(*connection)->query_one<std::string>("SELECT file_rel_path FROM word_templates");
            // Turns a name such as "a.docx" into "sub/a.docx". The file itself isn't moved, so the
            // row no longer leads to it.
            ASSERT_TRUE((*connection)->execute("UPDATE word_templates SET file_rel_path = 'sub/' || file_rel_path"));
        }
        stop_core(core);
    }
    plant("templates/" + orphan, "no row's");
    // Updates without a WHERE clause, which is enough because the table holds one template.
    const auto name_file = [](CoreStart& core, const std::string& name) {
        auto connection = api::read_database_slot(*core.state)->pool->acquire();
        ASSERT_TRUE(connection);
        ASSERT_TRUE((*connection)->execute("UPDATE word_templates SET file_rel_path = ?", name));
    };
    // Asks for a layout preview, which needs the template's file, to show that the repaired row
    // leads to it again.
    const auto layout = [&](CoreStart& core) {
        api::CommandEnv env;
        env.state = core.state;
        return test::call_command(env, "get_template_layout_preview", Json{{"id", id}});
    };
    {
        CoreStart core = start();
        // With the damaged row standing, the start can't tell for certain which files are
        // unclaimed, so both the template's own file and the orphan must still be there.
        EXPECT_TRUE(fs::is_regular_file(root_ / "templates" / file));
        EXPECT_TRUE(fs::is_regular_file(root_ / "templates" / orphan));
        name_file(core, file);
        const std::string answer = layout(core);
        EXPECT_TRUE(answer.starts_with("{\"ok\"")) << answer;
        // Damaged into another name of our form: the row's digest still holds the file.
        name_file(core, "01800000-0000-7000-8000-00000000beef.docx");
        stop_core(core);
    }
    // The row now names a file that isn't on disk, but the name has a valid form, so sweeping goes
    // on. The template's file is kept by its digest, while the orphan matches neither name nor
    // digest and is removed.
    CoreStart core = start();
    EXPECT_TRUE(fs::is_regular_file(root_ / "templates" / file));
    EXPECT_FALSE(fs::exists(root_ / "templates" / orphan));
    name_file(core, file);
    EXPECT_TRUE(layout(core).starts_with("{\"ok\""));
    stop_core(core);
}

// Names a teacher may give their own files and folders, some close to ours: none is ours.
TEST_F(Leftovers, TheTeachersNamesOutliveStartsBackupsAndExports) {
    const std::string old = "01800000-0000-7000-8000-000000000000";
    // A folder outside the data root that only the backup and export commands below are pointed
    // at.
    const fs::path outside = base_ / "我的试卷";
    // Planted in each folder; ending "/" a folder with a file in it, "@" a link to a teacher's file.
    const std::string teacher[] = {
        "相册.partial/",
        ".资料.tmp/",
        "期末.partial",
        ".backup-snapshot-我的.docx",
        "链接.partial@",
        ".期末.docx.tmp",
        ".笔记.importing",
        ".笔记.configuring",
        ".设置.json.tmp-1",
        ".设置.json.tmp-0123456789ABCDEF",
        ".卷.docx.01800000-0000-4000-8000-000000000000.tmp",
        ".卷.partial.rmz",
        ".kevrano-write-probe-我的",
        ".restore-state-备份.tmp",
        ".cloud-resource-x.tmp",
        "x.partial.bak",
        "." + old + ".tmp",
        // Our exact forms, but not a regular file: never ours to remove.
        ".卷.xlsx." + old + ".tmp/",
        ".卷.docx.kevrano-" + old + ".tmp@",
        ".周测." + old + ".partial.rmz@",
        ".期中.docx." + old + ".importing/",
    };
    // True leftovers lying among the teacher's files. They are never added to expected, so each
    // one that survives is reported as left. The two in the outside folder can go only when a
    // backup or an export writes there.
    const std::string ours[] = {
        "backup/.backup-snapshot-" + old + ".sqlite3",
        "backup/.周测." + old + ".partial.rmz",
        "export/.卷.docx.kevrano-" + old + ".tmp",
        "export/.卷.xlsx." + old + ".tmp",
        "templates/.a.docx." + old + ".importing",
        "resources/images/ab/.cloud-resource-" + old + ".tmp",
        ".kevrano-write-probe-" + old,
        "我的试卷/.周测." + old + ".partial.rmz",
        "我的试卷/.卷.xlsx." + old + ".tmp",
    };
    start();  // lays out the data root
    test::write_file(base_ / "原件.txt", "teacher");
    std::set<std::string> expected;
    // Plants one entry by its form: "相册.partial/" becomes a folder of that name holding 内容.txt,
    // "链接.partial@" becomes a link, and other forms become plain files. Files are dated back so
    // that their age can't be what saves them.
    const auto plant_in = [&](const fs::path& folder, const std::string& form) {
        const std::string name = form.ends_with('/') || form.ends_with('@') ? form.substr(0, form.size() - 1) : form;
        if (form.ends_with('/')) {
            fs::create_directories(folder / name);
            test::write_file(folder / name / "内容.txt", "teacher");
            fs::last_write_time(folder / name / "内容.txt", fs::file_time_type::clock::now() - std::chrono::hours(48));
        } else if (form.ends_with('@')) {
            // The time is left alone here, because setting it through the link would change the
            // file it points to.
            fs::create_symlink(base_ / "原件.txt", folder / name);
        } else {
            test::write_file(folder / name, "teacher");
            fs::last_write_time(folder / name, fs::file_time_type::clock::now() - std::chrono::hours(48));
        }
        // Records what is really on disk under the new path. Comparing the start of the path
        // brings in a planted folder together with the file inside it.
        for (const auto& entry : fs::recursive_directory_iterator(base_))
            if (entry.path().native().starts_with((folder / name).native()))
                expected.insert(fs::relative(entry.path(), base_).string());
    };
    fs::create_directories(outside);
    // A link in a managed folder stops its backup; the teacher's links stay outside them.
    for (const fs::path& folder : {root_, root_ / "backup", root_ / "export", outside})
        for (const std::string& form : teacher) plant_in(folder, form);
    for (const fs::path& folder : {root_ / "templates", root_ / "resources"})
        for (const std::string& form : teacher)
            if (!form.ends_with('@')) plant_in(folder, form);
    // Names beginning with the outside folder are relative to the home folder, the others to the
    // data root.
    for (const std::string& name : ours) {
        const fs::path path = name.starts_with("我的试卷") ? base_ / name : root_ / name;
        fs::create_directories(path.parent_path());
        test::write_file(path, "ours");
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(48));
    }

    // Leaves out the database folder and entries whose path from the home folder starts with a
    // dot. Dot files within the data root still count, since their paths begin with "Documents/".
    const auto everything = [&] {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(base_)) {
            const std::string relative = fs::relative(entry.path(), base_).string();
            if (!relative.starts_with("Documents/vazo/database") && !relative.starts_with(".")) names.insert(relative);
        }
        return names;
    };
    // Two rounds, so that the teacher's files also face a start, backups and exports that follow
    // earlier ones. The round number keeps the output names apart.
    for (int run = 0; run < 2; ++run) {
        CoreStart core = start();
        api::CommandEnv env;
        env.state = core.state;
        const std::string n = std::to_string(run);
        for (const fs::path& folder : {root_ / "backup", outside}) {
            const std::string answer = test::call_command(
                env, "create_backup", Json{{"outputPath", (folder / ("周测" + n + ".rmz")).string()}});
            EXPECT_TRUE(answer.starts_with("{\"ok\"")) << answer;
            // The finished output joins the expected files, so later rounds must not remove it
            // either. The exports below do the same.
            expected.insert(fs::relative(folder / ("周测" + n + ".rmz"), base_).string());
        }
        for (const fs::path& folder : {root_ / "export", outside}) {
            const fs::path output = folder / ("导入模板" + n + ".xlsx");
            const std::string answer =
                test::call_command(env, "create_excel_import_template", Json{{"outputPath", output.string()}});
            EXPECT_TRUE(answer.starts_with("{\"ok\"")) << answer;
            expected.insert(fs::relative(output, base_).string());
        }
        stop_core(core);
    }
    std::set<std::string> found = everything();
    for (const char* name :
         {"原件.txt", "Documents", "Documents/vazo", "Documents/vazo/backup", "Documents/vazo/export",
          "Documents/vazo/templates", "Documents/vazo/resources", "Documents/vazo/resources/.staging",
          "Documents/vazo/resources/images", "Documents/vazo/resources/images/ab", "我的试卷"})
        expected.insert(name);
    // The data root's own markers.
    expected.insert("Documents/vazo/.kevrano-data-root.lock");
    expected.insert("Documents/vazo/.morvel-managed-data-v1");
    // Checked in each direction by name, so a failure says whether a file was left behind or
    // removed, and which one.
    for (const std::string& name : found) EXPECT_TRUE(expected.contains(name)) << "left: " << name;
    for (const std::string& name : expected) EXPECT_TRUE(found.contains(name)) << "removed: " << name;

    // The backups hold the teacher's files of the folders they save, whatever they are called.
    auto opened = backup::open_backup_archive_file(root_ / "backup" / "周测1.rmz", backup::kBackupLimits);
    ASSERT_TRUE(opened);
    std::set<std::string> archived;
    // Collects the entry names of the second round's backup, made when the starts had already
    // swept twice.
    for (const auto& entry : opened->reader.entries()) archived.insert(entry.name);
    for (const char* name : {"templates/期末.partial", "resources/期末.partial", "resources/相册.partial/内容.txt",
                             "templates/.资料.tmp/内容.txt", "resources/.设置.json.tmp-1"})
        EXPECT_TRUE(archived.contains(name)) << name;
    // This leftover lay in a folder the backup saves, next to files that must be in it, yet it
    // must not have got into the archive.
    EXPECT_FALSE(archived.contains("templates/.a.docx." + old + ".importing"));
}

}  // namespace
}  // namespace kevrano::lib
