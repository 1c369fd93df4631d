#include "shell/uninstall_switch.hpp"

#include <string_view>

namespace kevrano::shell {

std::optional<int> handle_uninstall_switch(int argc, const char* const* argv) {
    if (argc < 2 || std::string_view(argv[1]) != kUninstallSwitch) return std::nullopt;
    if (argc != 3) return 2;
    // The deletion of the managed data is not part of this build: the record is left alone and
    // the uninstaller learns that nothing was deleted.
    return 1;
}

}  // namespace kevrano::shell
