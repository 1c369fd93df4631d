/*
 * Pins the exact codes and user-facing texts of the errors the API builds from database,
 * validation and file failures. Database details pass through a fixed prefix, while file errors
 * are rendered either as a plain system text or as a prefixed explanation.
 */
#include <gtest/gtest.h>

#include "api/error.hpp"
#include "db/errors.hpp"
#include "db/sqlite.hpp"
#include "platform/safe_files.hpp"

namespace kevrano::api {
namespace {

TEST(ApiErrors, DatabaseMessagesAreThePrefixAndTheDetailOnly) {
    // Details are kept byte for byte, including an empty one and a trailing newline. SQLite code
    // 11 and a damaged initialization are the exceptions: their detail is replaced by
    // kDatabaseDamagedText, so the "*** in database main ***" text never shows.
    const std::pair<ApiError, std::string> cases[] = {
        {database_error_from_text("x"), "本地数据库操作失败：x"},
        {database_error_from_text(""), "本地数据库操作失败："},
        {database_error_from_text("busy。\n"), "本地数据库操作失败：busy。\n"},
        {database_error(db::SqlError{5, "database is locked"}), "本地数据库操作失败：database is locked"},
        {database_error(db::SqlError{11, "database disk image is malformed"}),
         "本地数据库操作失败：" + std::string(db::kDatabaseDamagedText)},
        {database_error_from_initialization(db::DatabaseInitError::damaged("*** in database main ***")),
         "本地数据库操作失败：" + std::string(db::kDatabaseDamagedText)},
        {database_error_from_text("missing field `id` at line 1 column 2"),
         "本地数据库操作失败：missing field `id` at line 1 column 2"},
        {database_error_from_initialization(db::DatabaseInitError::foreign_application(1247170884, 7)),
         "本地数据库操作失败：the selected SQLite file belongs to another application (expected 1247170884, found 7)"},
    };
    for (const auto& [error, message] : cases) {
        EXPECT_EQ(error.code, "DATABASE_ERROR");
        EXPECT_EQ(error.message, message);
    }
    EXPECT_EQ(validation_error("学科名称不能为空。"), (ApiError{"VALIDATION_ERROR", "学科名称不能为空。"}));
    EXPECT_EQ(database_unavailable(), (ApiError{"DATABASE_UNAVAILABLE", "本地数据库当前不可用，写入操作已停止。"}));
}

TEST(ApiErrors, IoFailureTexts) {
    // Errors of the generic and the system category both end in their number, as in "(os error
    // 2)"; a FileFault has no such number and gives its text alone.
    const std::pair<std::error_code, std::string> cases[] = {
        {std::make_error_code(std::errc::no_such_file_or_directory), "No such file or directory (os error 2)"},
        {std::error_code(13, std::system_category()), "Permission denied (os error 13)"},
        {platform::make_error_code(platform::FileFault::write_zero), "failed to write whole buffer"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(io_error_text(error), text);
    // For a missing file the caller's prefix is followed by a Chinese explanation, not by the
    // io_error_text shown above.
    EXPECT_EQ(io_error("RESOURCE_FILE_UNAVAILABLE", "无法打开图片资源：", cases[0].first),
              (ApiError{"RESOURCE_FILE_UNAVAILABLE", "无法打开图片资源：文件或文件夹不存在，可能已被移动、重命名或删除。请确认它的位置后重新选择。"}));
}

}  // namespace
}  // namespace kevrano::api
