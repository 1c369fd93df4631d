#pragma once
// The rule that trims the web view's native context menu to the editing entries.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kevrano::shell {

struct MenuItemView {
    bool separator = false;
    std::optional<std::string> name;   // nothing when it cannot be read
    std::optional<std::string> label;  // nothing when it cannot be read
};

// "&", "…" and "..." removed, white space trimmed, ASCII letters lower-cased.
std::string clean_menu_label(std::string_view label);

// Indexes of the top-level items that stay, in order: kept names and labels, no leading,
// doubled or trailing separator. An item whose name or label cannot be read stays.
std::vector<std::size_t> kept_menu_items(std::span<const MenuItemView> items);

}  // namespace kevrano::shell
