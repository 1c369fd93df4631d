// kevrano-host: the core without a window, one JSON command per line on standard input.
// It starts as the desktop application does (the uninstall switch first, then the folders of
// HOME and the XDG variables, start-up maintenance and the uninstall registration).
#include <cstdlib>
#include <iostream>

#include "host/host.hpp"
#include "lib/startup.hpp"
#include "lib/uninstall.hpp"

int main(int argc, char** argv) {
    using namespace kevrano;
    if (auto code = lib::run_uninstall_switch(argc, argv)) return *code;

    std::ios::sync_with_stdio(false);
    auto started = lib::start_core(KEVRANO_APP_VERSION, std::cerr);
    if (!started) {
        std::cerr << "Failed to setup app: error encountered during setup hook: " << started.error() << '\n';
        return 101;
    }
    api::CommandEnv env{started->state, nullptr, started->cloud};
    // A scheduled restore or move: the database is closed and the data root's lock released,
    // and the process ends; a harness starts a new host on the same HOME for the next start.
    env.restart = [core = &*started] {
        lib::stop_core(*core);
        std::cout.flush();
        std::_Exit(0);
    };
    host::serve(env, std::cin, std::cout);
    env = {};
    lib::stop_core(*started);
    return 0;
}
