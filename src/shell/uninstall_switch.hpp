#pragma once
// The uninstaller's command line, checked before anything of the shell exists.
#include <optional>

namespace kevrano::shell {

inline constexpr char kUninstallSwitch[] = "--morvel-uninstall-delete-managed-data-v1";

// The exit code when argument 1 is the uninstall switch, exactly; nothing otherwise, and the
// application starts. The switch needs exactly one further argument, the uninstall record's
// path (else 2); the deletion itself answers 0 or 1 and writes nothing.
std::optional<int> handle_uninstall_switch(int argc, const char* const* argv);

}  // namespace kevrano::shell
