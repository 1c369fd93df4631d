#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "data_move/location_records.hpp"
#include "data_move/move_fixture.hpp"
#include "lib/startup.hpp"
#include "platform/file_replace.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::lib {
namespace {

namespace fs = std::filesystem;

// A start that stops names the folder the teacher has to look at: the data root that the newest
// record names when that root is gone, the records' own folder when they cannot be read.
TEST(StoppedStart, NamesTheFolderTheFailureConcerns) {
    test::TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    test::ScopedEnv env;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR"}) env.unset(name);
    env.set("HOME", base.string());
    auto folders = resolve_startup_folders();
    ASSERT_TRUE(folders) << folders.error();
    const fs::path bootstrap = folders->bootstrap_folder;
    const fs::path gone = base / "unplugged/vazo";

    ASSERT_TRUE(data_move::append_location_record(platform::system_file_ops(), bootstrap,
                                                  test::location_record("completed", gone.string(), 10)));
    std::ostringstream diagnostics;
    auto stopped = start_core(*folders, "9.9.9", diagnostics);
    ASSERT_FALSE(stopped);
    EXPECT_TRUE(stopped.error().starts_with("无法检查已配置的数据目录：")) << stopped.error();
    EXPECT_EQ(stopped_start_folder(*folders), gone);

    test::write_file(bootstrap / "location-00000000000000000020-x.json", "{}");
    stopped = start_core(*folders, "9.9.9", diagnostics);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped_start_folder(*folders), bootstrap);
    EXPECT_FALSE(fs::exists(gone));
}

}  // namespace
}  // namespace kevrano::lib
