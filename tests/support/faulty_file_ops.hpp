#pragma once
// File steps that run for real but can be made to fail: one chosen step (a transient
// fault), or every step from a chosen one on (a crash: nothing after it reaches the disk).
#include <csignal>
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file_replace.hpp"

namespace kevrano::test {

// The system's steps, for a test double that overrides only the steps it watches.
class ForwardingFileOps : public platform::FileOps {
public:
    bool entry_exists(const std::filesystem::path& p) override { return real().entry_exists(p); }
    std::error_code hard_link(const std::filesystem::path& a, const std::filesystem::path& b) override {
        return real().hard_link(a, b);
    }
    std::error_code copy_file(const std::filesystem::path& a, const std::filesystem::path& b) override {
        return real().copy_file(a, b);
    }
    std::error_code rename(const std::filesystem::path& a, const std::filesystem::path& b) override {
        return real().rename(a, b);
    }
    std::error_code remove(const std::filesystem::path& p) override { return real().remove(p); }
    std::error_code sync_file(const std::filesystem::path& p) override { return real().sync_file(p); }
    std::error_code sync_directory(const std::filesystem::path& p) override { return real().sync_directory(p); }

protected:
    static platform::FileOps& real() { return platform::system_file_ops(); }
};

class FaultyFileOps final : public platform::FileOps {
public:
    // Kill: the process raises SIGKILL just before step k runs (a crash run in a child).
    enum class Mode { None, FailOne, FailFromOn, Kill };

    // Steps are counted from 1 across every kind except entry_exists, which never fails.
    void fail_step(std::size_t step, Mode mode) {
        fail_at_ = step;
        mode_ = mode;
    }
    void refuse_hard_links() { refuse_links_ = true; }
    std::size_t steps_taken() const { return taken_; }
    // One entry per step, "kind path" (the first path only).
    const std::vector<std::string>& log() const { return log_; }

    bool entry_exists(const std::filesystem::path& path) override { return real().entry_exists(path); }
    std::error_code hard_link(const std::filesystem::path& existing, const std::filesystem::path& name) override {
        if (auto fault = step("link", existing)) return fault;
        if (refuse_links_) return {EPERM, std::generic_category()};
        return real().hard_link(existing, name);
    }
    std::error_code copy_file(const std::filesystem::path& existing, const std::filesystem::path& name) override {
        if (auto fault = step("copy", existing)) return fault;
        return real().copy_file(existing, name);
    }
    std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
        if (auto fault = step("rename", from)) return fault;
        return real().rename(from, to);
    }
    std::error_code remove(const std::filesystem::path& path) override {
        if (auto fault = step("remove", path)) return fault;
        return real().remove(path);
    }
    std::error_code sync_file(const std::filesystem::path& path) override {
        if (auto fault = step("sync_file", path)) return fault;
        return real().sync_file(path);
    }
    std::error_code sync_directory(const std::filesystem::path& path) override {
        if (auto fault = step("sync_directory", path)) return fault;
        return real().sync_directory(path);
    }
    std::expected<platform::Descriptor, std::error_code> create_new_file(const std::filesystem::path& path) override {
        if (auto fault = step("create", path)) return std::unexpected(fault);
        return real().create_new_file(path);
    }
    std::error_code sync_descriptor(int fd) override {
        if (auto fault = step("sync_descriptor", std::to_string(fd))) return fault;
        return real().sync_descriptor(fd);
    }
    // Runs just before each move without replacement (a rival process taking the name).
    std::function<void(const std::filesystem::path& to)> before_move;

    std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) override {
        if (auto fault = step("rename_no_replace", from)) return fault;
        if (before_move) before_move(to);
        return real().rename_no_replace(from, to);
    }
    std::error_code create_directory(const std::filesystem::path& path) override {
        if (auto fault = step("mkdir", path)) return fault;
        return real().create_directory(path);
    }

private:
    static platform::FileOps& real() { return platform::system_file_ops(); }

    std::error_code step(const char* kind, const std::filesystem::path& path) {
        ++taken_;
        log_.push_back(std::string(kind) + " " + path.string());
        if (mode_ == Mode::Kill && taken_ == fail_at_) std::raise(SIGKILL);
        const bool fails =
            (mode_ == Mode::FailOne && taken_ == fail_at_) || (mode_ == Mode::FailFromOn && taken_ >= fail_at_);
        return fails ? std::error_code(EIO, std::generic_category()) : std::error_code();
    }

    Mode mode_ = Mode::None;
    std::size_t fail_at_ = 0;
    std::size_t taken_ = 0;
    bool refuse_links_ = false;
    std::vector<std::string> log_;
};

}  // namespace kevrano::test
