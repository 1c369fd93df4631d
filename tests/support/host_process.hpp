#pragma once
// The real kevrano-host with HOME in a given folder and no other XDG folder set, fed its input.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace kevrano::test {

struct HostRun {
    int exit_code = -1;
    std::string output;
};

// `command_line` starts the host: the host with its arguments, or a wrapper that ends by running it.
inline HostRun run_host_through(const std::filesystem::path& home, const std::string& command_line,
                                const std::string& input) {
    char input_path[] = "/tmp/kevrano-host-in-XXXXXX";
    const int fd = mkstemp(input_path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(fd);
    const std::string command = "env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_DOCUMENTS_DIR HOME='" + home.string() +
                                "' " + command_line + " < " + input_path + " 2>/dev/null";
    HostRun run;
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    if (pipe == nullptr) return run;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
    const int status = pclose(pipe);
    std::remove(input_path);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

inline HostRun run_host(const std::filesystem::path& home, const std::string& arguments, const std::string& input) {
    return run_host_through(home, std::string(KEVRANO_HOST_PATH) + " " + arguments, input);
}

}  // namespace kevrano::test
