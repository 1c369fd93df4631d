// A backup or export into a folder of the teacher's choosing first removes the temporaries an
// earlier, killed process of ours left there, and nothing else: not a temporary a writer that
// is still running keeps fresh, not one made by this process, not a name of another program.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "base/ids.hpp"
#include "support/command_database.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::api {
namespace {

namespace fs = std::filesystem;
using base::codec::Json;

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

TEST(OutputFolder, AnEarlierProcesssTemporariesAreRemovedBeforeTheNextWrite) {
    const std::string old_uuid = "01800000-0000-7000-8000-000000000000";  // 2022
    struct Planted {
        std::string name;
        bool fresh;    // written just now, as by a writer still at work
        bool removed;  // by the next write into the folder
    };
    const Planted planted[] = {
        {".周测." + old_uuid + ".partial.rmz", false, true},
        {".卷.docx.kevrano-" + old_uuid + ".tmp", false, true},
        {".卷.xlsx." + old_uuid + ".tmp", false, true},
        {".卷.xlsx." + old_uuid + ".tmp.keep", false, false},
        {".续.xlsx." + old_uuid + ".tmp", true, false},
        {".卷.docx.kevrano-" + base::new_uuid_v7() + ".tmp", false, false},
        {".a." + std::string("01800000-0000-4000-8000-000000000000") + ".tmp", false, false},
        {"卷.xlsx." + old_uuid + ".tmp", false, false},
        {"." + old_uuid + ".tmp", false, false},
        {".notes.tmp", false, false},
    };
    const char* writes[] = {"create_backup", "export_question_bank", "export_paper_docx",
                            "create_excel_import_template"};
    for (const char* command : writes) {
        SCOPED_TRACE(command);
        test::CommandDatabase db;
        test::TempDir folder;
        std::set<std::string> expected;
        for (const Planted& p : planted) {
            test::write_file(folder.path() / p.name, "x");
            if (!p.fresh)
                fs::last_write_time(folder.path() / p.name, fs::file_time_type::clock::now() - std::chrono::hours(48));
            if (!p.removed) expected.insert(p.name);
        }
        const std::string id = "01900000-0000-7000-8000-000000000000";
        const std::string out = (folder.path() / "new").string();
        const std::string name = command;
        if (name == "create_backup") {
            db.call(name, Json{{"outputPath", out + ".rmz"}});
            expected.insert("new.rmz");
        } else if (name == "export_question_bank") {
            db.call(name, Json{{"format", "xlsx"}, {"outputPath", out + ".xlsx"}});
        } else if (name == "export_paper_docx") {
            db.call(name, Json{{"request", Json{{"paperId", id},
                                                {"expectedPaperRowVersion", 1},
                                                {"templateId", id},
                                                {"outputPath", out + ".docx"}}}});
        } else {
            db.call(name, Json{{"outputPath", out + ".xlsx"}});
            expected.insert("new.xlsx");
        }
        EXPECT_EQ(names_in(folder.path()), expected);
    }
}

}  // namespace
}  // namespace kevrano::api
