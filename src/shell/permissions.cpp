/*
 * Decides from a command's name and its sender whether it is admitted and by which route. Names
 * without the plugin prefix depend on the page's origin alone; the others need a row in a constant
 * table, whose window and origin conditions must hold too.
 */
#include "shell/permissions.hpp"

#include <algorithm>

namespace kevrano::shell {

namespace {

// Only what the page really uses: its title bar, the version, events, the sheet it prints on and
// the updater (with the release of its offers).
constexpr CommandGrant kGrants[] = {
    {"plugin:app|version"},
    {"plugin:event|emit"},
    {"plugin:event|listen"},
    {"plugin:event|unlisten"},
    {"plugin:print|set_sheet"},
    {"plugin:resources|close"},
    {"plugin:updater|check"},
    {"plugin:updater|download_and_install"},
    {"plugin:window|close"},
    {"plugin:window|destroy"},
    {"plugin:window|internal_toggle_maximize"},
    {"plugin:window|is_maximized"},
    {"plugin:window|minimize"},
    {"plugin:window|start_dragging"},
    {"plugin:window|toggle_maximize"},
};

// grant_of searches by halving, so a row out of order could be missed; this check stops the build
// instead.
static_assert(std::is_sorted(std::begin(kGrants), std::end(kGrants),
                             [](const CommandGrant& a, const CommandGrant& b) { return a.command < b.command; }));

const CommandGrant* grant_of(std::string_view name) {
    auto it = std::lower_bound(std::begin(kGrants), std::end(kGrants), name,
                               [](const CommandGrant& g, std::string_view n) { return g.command < n; });
    // The search stops at the first command not below `name`, which may be a different one, so
    // equality still has to be tested.
    return it != std::end(kGrants) && it->command == name ? &*it : nullptr;
}

std::string not_allowed(std::string_view name) { return "Command " + std::string(name) + " not allowed by ACL"; }

}  // namespace

std::span<const CommandGrant> granted_commands() { return kGrants; }

bool is_builtin_name(std::string_view name) { return name.starts_with("plugin:"); }

std::expected<CommandRoute, std::string> admit_command(std::string_view name, const CallOrigin& origin) {
    if (!is_builtin_name(name)) {
        if (!origin.app_page) return std::unexpected(not_allowed(name));
        return CommandRoute::program;
    }
    const CommandGrant* grant = grant_of(name);
    // No row overrides the defaults, so "plugin:window|close" is admitted from an application page
    // in "main" and rejected from a window with any other label.
    if (!grant || grant->window != origin.window_label || (grant->local_only && !origin.app_page))
        return std::unexpected(not_allowed(name));
    return CommandRoute::builtin;
}

}  // namespace kevrano::shell
