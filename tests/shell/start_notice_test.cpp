#include "shell/start_notice.hpp"

#include <gtest/gtest.h>

namespace kevrano::shell {
namespace {

TEST(StartNotice, GivesTheReasonAndTheFolderItConcerns) {
    struct Case {
        const char* why;
        std::optional<std::filesystem::path> folder;
        std::string expected;
    };
    const std::string reason = "无法检查已配置的数据目录：No such file or directory";
    const Case cases[] = {
        {"a folder the start could name", std::filesystem::path("/media/usb/vazo"),
         reason + "\n\n涉及的文件夹：/media/usb/vazo\n请检查该文件夹（例如重新连接移动硬盘）后再启动 RAdadu。"},
        {"no folder: HOME and XDG_DATA_HOME unset", std::nullopt, reason},
    };
    for (const Case& c : cases) EXPECT_EQ(stopped_start_notice(reason, c.folder), c.expected) << c.why;
}

}  // namespace
}  // namespace kevrano::shell
