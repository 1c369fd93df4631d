#pragma once
// Which commands a page may send. The program's own commands are open to the application's own
// pages; the shell's built-in commands ("plugin:group|command") only when granted here.
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace kevrano::shell {

struct CommandGrant {
    std::string_view command;          // "plugin:window|minimize"
    std::string_view window = "main";  // the one window label the grant matches
    bool local_only = true;            // only pages of the application's own origin
};

// Who sends a call.
struct CallOrigin {
    std::string_view window_label;
    bool app_page = false;  // the page belongs to the application's own origin
};

enum class CommandRoute { program, builtin };

// The granted built-in commands, sorted by name.
std::span<const CommandGrant> granted_commands();

bool is_builtin_name(std::string_view name);

// Where an admitted call goes, or the text the call is rejected with:
// "Command {name} not allowed by ACL".
std::expected<CommandRoute, std::string> admit_command(std::string_view name, const CallOrigin& origin);

}  // namespace kevrano::shell
