#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/context_menu.hpp"

namespace kevrano::shell {
namespace {

MenuItemView item(std::string name, std::string label) { return {false, std::move(name), std::move(label)}; }
MenuItemView separator() { return {true, std::nullopt, std::nullopt}; }

TEST(ContextMenu, KeepsOnlyEditingEntriesWithoutStraySeparators) {
    const std::vector<MenuItemView> menu = {
        item("back", "Back"),
        item("reload", "Reload"),
        item("saveAs", "Save as"),
        separator(),
        item("cut", "Cut"),
        item("copy", "Copy"),
        item("paste", "Paste"),
        separator(),
        item("inspectElement", "Inspect"),
    };
    EXPECT_EQ(kept_menu_items(menu), (std::vector<std::size_t>{4, 5, 6}));
}

TEST(ContextMenu, MatchesNamesAndCleanedLabels) {
    const std::vector<MenuItemView> menu = {
        item("custom", "&Paste as plain text..."),       // kept by its label
        item("", "全选"),                                // kept by its label
        item("  SelectAll ", "x"),                       // kept by its name
        item("redo", "Redo"),                            // removed
        item("moreTools", "More tools"),                 // kept; a submenu keeps its entries
        {false, std::nullopt, std::string("anything")},  // unreadable name: kept
    };
    EXPECT_EQ(kept_menu_items(menu), (std::vector<std::size_t>{0, 1, 2, 4, 5}));
}

TEST(ContextMenu, DropsLeadingDoubledAndTrailingSeparators) {
    const std::vector<MenuItemView> menu = {
        separator(), item("copy", "Copy"),   separator(), separator(), item("reload", "Reload"),
        separator(), item("paste", "Paste"), separator()};
    EXPECT_EQ(kept_menu_items(menu), (std::vector<std::size_t>{1, 2, 6}));
    EXPECT_TRUE(kept_menu_items(std::vector<MenuItemView>{item("reload", "Reload"), separator()}).empty());
}

TEST(ContextMenu, CleansLabels) {
    const std::pair<std::string, std::string> cases[] = {
        {"&Paste as plain text...", "paste as plain text"},
        {"  More Tools\u2026 ", "more tools"},
        {"粘贴为纯文本(&T)", "粘贴为纯文本(t)"},
        {"Select &All", "select all"},
    };
    for (const auto& [label, cleaned] : cases) EXPECT_EQ(clean_menu_label(label), cleaned) << label;
}

}  // namespace
}  // namespace kevrano::shell
