#pragma once
// One running instance per user without a message bus: the first launch holds an flock()ed lock
// file and listens on a Unix-domain socket beside it; a later launch finds the lock taken, sends
// its arguments and working folder over the socket and exits. Every descriptor is close-on-exec,
// so a re-executed program never meets the old instance's lock.
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kevrano::shell {

struct LaunchMessage {
    std::string working_folder;
    std::vector<std::string> args;

    friend bool operator==(const LaunchMessage&, const LaunchMessage&) = default;
};

// $XDG_RUNTIME_DIR when set and absolute; otherwise "<temp>/kevrano-<uid>", created with mode
// 0700 and refused unless it is a real folder of this user that nobody else may enter.
std::expected<std::filesystem::path, std::string> instance_folder(const char* runtime_dir,
                                                                  const std::filesystem::path& temp_dir);

// How long the running instance (on its window's thread) spends on one launch message.
inline constexpr std::chrono::milliseconds kLaunchReadBudget = std::chrono::seconds(1);

class InstanceGuard {
public:
    InstanceGuard(InstanceGuard&& other) noexcept;
    InstanceGuard& operator=(InstanceGuard&&) = delete;
    ~InstanceGuard();

    // The guard when this process is the first; nothing when another instance holds the lock.
    static std::expected<std::optional<InstanceGuard>, std::string> claim(const std::filesystem::path& folder,
                                                                          std::string_view name);

    // Non-blocking listening socket: readable when a later launch is waiting.
    int listen_fd() const { return listen_fd_; }
    int lock_fd() const { return lock_fd_; }
    // Accepts one waiting launch and reads its message; nothing when none is waiting, it sent
    // something unreadable, or its whole message did not arrive within `budget`.
    std::optional<LaunchMessage> receive_launch(std::chrono::milliseconds budget = kLaunchReadBudget);

private:
    InstanceGuard(int lock_fd, int listen_fd) : lock_fd_(lock_fd), listen_fd_(listen_fd) {}
    int lock_fd_;
    int listen_fd_;
};

// Hands a launch to the running instance; retries for a short while in case it is still
// starting up.
std::expected<void, std::string> notify_running_instance(const std::filesystem::path& folder, std::string_view name,
                                                         const LaunchMessage& message);

}  // namespace kevrano::shell
