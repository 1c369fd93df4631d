#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace kevrano::platform {

std::expected<FileLock, std::error_code> FileLock::acquire(const std::filesystem::path& path,
                                                           std::chrono::milliseconds wait) {
    Descriptor file(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.valid()) return std::unexpected(std::error_code(errno, std::generic_category()));
    // flock has no time-out of its own; short polls keep the wait bounded.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    auto pause = std::chrono::milliseconds(2);
    for (;;) {
        if (::flock(file.get(), LOCK_EX | LOCK_NB) == 0) return FileLock(std::move(file));
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return std::unexpected(std::error_code(errno, std::generic_category()));
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return std::unexpected(std::make_error_code(std::errc::timed_out));
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

}  // namespace kevrano::platform
