/*
 * The table from command name to handler; the string beside a handler names its argument. The span
 * points into a constant with static storage, so it stays valid after the call.
 */
#include "api/backups/commands.hpp"

#include "api/backups/automatic.hpp"
#include "api/backups/full_backup.hpp"
#include "api/backups/list_inspect.hpp"
#include "api/command_runner.hpp"

namespace kevrano::api {
namespace {

constexpr CommandEntry kRows[] = {
    {"create_backup", &run_command<&create_backup, "outputPath">},
    {"inspect_backup", &run_command<&inspect_backup, "backupPath">},
    {"list_backups", &run_command<&list_backups>},
    {"run_automatic_backup", &run_command<&run_automatic_backup>},
};

}  // namespace

std::span<const CommandEntry> backup_commands() { return kRows; }

}  // namespace kevrano::api
