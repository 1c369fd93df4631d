/*
 * Copies the program's path and arguments into globals at launch and passes them to execv on a
 * restart, so remember_launch has to run first.
 */
#include "shell/restart.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace kevrano::shell {

namespace {

std::string g_program;
std::vector<std::string> g_args;

}  // namespace

void remember_launch(int argc, char** argv) {
    std::error_code error;
    // The file that is running now, whatever name it was started under.
    g_program = std::filesystem::read_symlink("/proc/self/exe", error).string();
    if (error || g_program.empty()) g_program = argc > 0 ? argv[0] : "";
    g_args.assign(argv, argv + argc);
}

void restart_application() {
    std::vector<char*> argv;
    // execv takes an array of mutable pointers ended by a null; these point into g_args, whose
    // strings stay in place during the call.
    for (auto& arg : g_args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(g_program.c_str(), argv.data());
    std::fprintf(stderr, "RAdadu could not restart %s: %s\n", g_program.c_str(), std::strerror(errno));
}

}  // namespace kevrano::shell
