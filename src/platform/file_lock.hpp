#pragma once
// An exclusive advisory lock (flock) on a file, held as long as its value lives. Processes
// that take the lock of one file run one at a time; nothing stops a program that does not ask.
#include <chrono>
#include <expected>
#include <filesystem>
#include <system_error>

#include "platform/descriptor.hpp"

namespace kevrano::platform {

class FileLock {
public:
    FileLock(FileLock&&) noexcept = default;
    FileLock& operator=(FileLock&&) noexcept = default;

    // Creates the file when missing (never through a link) and takes its lock, waiting up to
    // `wait` while another holder has it: errc::timed_out then. The descriptor is
    // close-on-exec, so a re-executed program does not inherit the lock.
    static std::expected<FileLock, std::error_code> acquire(const std::filesystem::path& path,
                                                            std::chrono::milliseconds wait);

private:
    explicit FileLock(Descriptor descriptor) : descriptor_(std::move(descriptor)) {}
    Descriptor descriptor_;
};

}  // namespace kevrano::platform
