#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/permissions.hpp"

namespace kevrano::shell {
namespace {

constexpr CallOrigin kMainPage{"main", true};

TEST(Permissions, AdmitsProgramCommandsAndGrantedBuiltinsOnly) {
    struct Case {
        std::string name;
        CallOrigin origin;
        bool admitted;
        CommandRoute route;
        std::string rejection;
    };
    const Case cases[] = {
        {"save_question", kMainPage, true, CommandRoute::program, ""},
        {"no_such_command", kMainPage, true, CommandRoute::program, ""},  // the dispatcher says "not found"
        {"plugin:window|minimize", kMainPage, true, CommandRoute::builtin, ""},
        {"plugin:window|start_dragging", kMainPage, true, CommandRoute::builtin, ""},
        {"plugin:updater|download_and_install", kMainPage, true, CommandRoute::builtin, ""},
        {"plugin:window|set_size", kMainPage, false, {}, "Command plugin:window|set_size not allowed by ACL"},
        {"plugin:dialog|message", kMainPage, false, {}, "Command plugin:dialog|message not allowed by ACL"},
        {"plugin:webview|internal_toggle_devtools",
         kMainPage,
         false,
         {},
         "Command plugin:webview|internal_toggle_devtools not allowed by ACL"},
        {"plugin:window|minimize ", kMainPage, false, {}, "Command plugin:window|minimize  not allowed by ACL"},
        {"plugin:window|minimize", {"other", true}, false, {}, "Command plugin:window|minimize not allowed by ACL"},
        {"plugin:window|minimize", {"main", false}, false, {}, "Command plugin:window|minimize not allowed by ACL"},
        {"save_question", {"main", false}, false, {}, "Command save_question not allowed by ACL"},
    };
    for (const auto& c : cases) {
        const auto admitted = admit_command(c.name, c.origin);
        ASSERT_EQ(admitted.has_value(), c.admitted) << c.name;
        if (c.admitted)
            EXPECT_EQ(*admitted, c.route) << c.name;
        else
            EXPECT_EQ(admitted.error(), c.rejection) << c.name;
    }
}

TEST(Permissions, GrantsExactlyWhatThePageUses) {
    std::vector<std::string> names;
    for (const auto& grant : granted_commands()) {
        names.emplace_back(grant.command);
        EXPECT_EQ(grant.window, "main");
        EXPECT_TRUE(grant.local_only);
    }
    const std::vector<std::string> expected = {
        "plugin:app|version",
        "plugin:event|emit",
        "plugin:event|listen",
        "plugin:event|unlisten",
        "plugin:print|set_sheet",
        "plugin:resources|close",
        "plugin:updater|check",
        "plugin:updater|download_and_install",
        "plugin:window|close",
        "plugin:window|destroy",
        "plugin:window|internal_toggle_maximize",
        "plugin:window|is_maximized",
        "plugin:window|minimize",
        "plugin:window|start_dragging",
        "plugin:window|toggle_maximize",
    };
    EXPECT_EQ(names, expected);
}

}  // namespace
}  // namespace kevrano::shell
