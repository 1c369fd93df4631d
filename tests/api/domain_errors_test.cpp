/*
 * Builds several broken folder layouts inside one temporary directory, runs the real data-move and
 * restore functions on them, and compares each failure, converted by to_api_error, with the
 * expected code and Chinese message. All the layouts must be on disk before the case table is
 * built, because the table's initialisers already make the calls. The layouts share one root but
 * sit in separate subfolders, so one case does not disturb another.
 */
#include "api/domain_errors.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "data_move/active_data_root.hpp"
#include "data_move/checks.hpp"
#include "data_move/location_records.hpp"
#include "data_move/tree.hpp"
#include "restore/candidate/summary.hpp"
#include "restore/workflow/apply.hpp"
#include "support/restore_journal.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::api {
namespace {

namespace fs = std::filesystem;

// What the page sees of each failure of the data-move and restore folders.
TEST(DomainErrors, EachFailureReachesThePageWithItsCodeAndMessage) {
    test::TempDir temp;
    const fs::path root = temp.path();
    // A regular file used wherever a folder is expected: as the checked directory in the first
    // case and as the bootstrap folder in the case whose outcome cannot be recorded.
    test::write_file(root / "file", "x");
    fs::create_directories(root / "bootstrap");
    data_move::LocationRecord future;
    future.version = 2;
    test::write_file(root / "bootstrap" / "location-1.json", base::codec::to_json_text(future));
    // Both roots get the five data folders, so the check goes on to the database file: "laid-out"
    // has none, "empty-db" has one of zero bytes.
    for (const char* folder : {"database", "resources", "templates", "backup", "export"}) {
        fs::create_directories(root / "laid-out" / folder);
        fs::create_directories(root / "empty-db" / folder);
    }
    test::write_file(root / "empty-db" / "database" / "kevrano.sqlite3", "");
    fs::create_directories(root / "pending" / ".restore");
    test::write_file(root / "pending" / ".restore" / "active.json", test::restore_journal_of_version(2));
    // The default record names no old root. A move that failed with "x" therefore has nothing to
    // fall back to, while the same state with no failure text gets as far as the bootstrap folder
    // check.
    data_move::DataLocationState pending{root, data_move::LocationRecord{}};

    struct Case {
        const char* what;
        ApiError error;
        ApiError expected;
    };
    // error() is taken without testing for success first, so every call in the table has to fail.
    const Case cases[] = {
        {"not a folder",
         to_api_error(data_move::check_real_directory(root / "file", "目录").error()),
         {"DATA_MOVE_DIRECTORY_INVALID", "目录不是安全的真实目录。"}},
        {"missing folder",
         to_api_error(data_move::check_real_directory(root / "none", "目录").error()),
         {"DATA_MOVE_DIRECTORY_INVALID", "无法检查目录：文件或文件夹不存在，可能已被移动、重命名或删除。请确认它的位置后重新选择。"}},
        {"unreadable tree",
         to_api_error(data_move::hash_data_root_tree(root).error()),
         {"DATA_MOVE_DIRECTORY_INVALID", "无法检查待校验数据目录：文件或文件夹不存在，可能已被移动、重命名或删除。请确认它的位置后重新选择。"}},
        {"no database file",
         to_api_error(data_move::check_configured_data_root(root / "laid-out").error()),
         {"DATA_LOCATION_DATABASE_MISSING", "已配置的数据目录缺少数据库文件：文件或文件夹不存在，可能已被移动、重命名或删除。请确认它的位置后重新选择。"}},
        {"empty database file",
         to_api_error(data_move::check_configured_data_root(root / "empty-db").error()),
         {"DATA_LOCATION_DATABASE_INVALID",
          "已配置的数据目录没有安全且非空的数据库文件；软件不会创建空题库覆盖该状态。"}},
        {"location records",
         to_api_error(data_move::resolve_active_data_root(root / "bootstrap", root).error()),
         {"DATA_LOCATION_STATE_INVALID", "数据目录引导记录无效。"}},
        {"failed move without old root",
         to_api_error(data_move::finish_pending_data_move(root, pending, "x").error()),
         {"DATA_MOVE_FALLBACK_MISSING", "数据迁移失败，但引导记录缺少原数据目录。"}},
        {"outcome not recordable",
         to_api_error(data_move::finish_pending_data_move(root / "file", pending, {}).error()),
         {"DATA_MOVE_DIRECTORY_INVALID", "数据目录引导位置不是安全的真实目录。"}},
        {"candidate with an empty database file",
         to_api_error(restore::summarize_restore_candidate(root / "empty-db", "id").error()),
         {"RESTORE_DATABASE_FILE_INVALID", "备份中的数据库必须是真实且非空的普通文件。"}},
        {"pending restore",
         to_api_error(restore::apply_pending_restore(root / "pending").error()),
         {"RESTORE_JOURNAL_VERSION_UNSUPPORTED", "待执行恢复使用了当前软件不支持的状态版本。"}},
    };
    for (const auto& [what, error, expected] : cases) EXPECT_EQ(error, expected) << what;
}

}  // namespace
}  // namespace kevrano::api
