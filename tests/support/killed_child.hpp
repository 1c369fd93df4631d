#pragma once
// Runs one disabled test of this very test binary in a fresh process, with extra environment
// entries, and answers its wait status: the crash runs that a child ends by SIGKILL. Or starts it
// only, for a test that kills it from outside.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kevrano::test {

// Starts the child and answers its process id, or -1.
inline pid_t spawn_test_child(const std::string& test_name, const std::vector<std::string>& extra_environment) {
    std::vector<char*> environment;
    for (char** at = environ; *at != nullptr; ++at) environment.push_back(*at);
    std::vector<std::string> entries = extra_environment;
    for (auto& entry : entries) environment.push_back(entry.data());
    environment.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=" + test_name;
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, self.c_str(), &files, nullptr, argv, environment.data());
    posix_spawn_file_actions_destroy(&files);
    return spawned == 0 ? pid : -1;
}

inline int run_test_child(const std::string& test_name, const std::vector<std::string>& extra_environment) {
    const pid_t pid = spawn_test_child(test_name, extra_environment);
    if (pid < 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

}  // namespace kevrano::test
