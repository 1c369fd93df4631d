/*
 * Forwards each file operation to the system's implementation, except where a test has set a
 * failure hook that answers in its place. The hooks start empty and are looked at on every call,
 * so a test can set or clear one between two steps. before_commit differs: it runs first and the
 * real move still follows.
 */
#pragma once
// The system's file steps with some of them replaced by a test's own: a failure, or something
// done just before the final move.
#include <expected>
#include <filesystem>
#include <functional>
#include <system_error>

#include "platform/file_replace.hpp"

namespace kevrano::test {

namespace fs = std::filesystem;

class HookedFileOps final : public platform::FileOps {
public:
    // For create and reopen even a zero code counts as a failure, since it is wrapped in
    // std::unexpected; for sync a zero code reads as success with nothing synced.
    std::function<std::error_code()> fail_create, fail_sync, fail_reopen;
    std::function<void(const fs::path&)> before_commit;

    bool entry_exists(const fs::path& p) override { return real().entry_exists(p); }
    std::error_code hard_link(const fs::path& a, const fs::path& b) override { return real().hard_link(a, b); }
    std::error_code copy_file(const fs::path& a, const fs::path& b) override { return real().copy_file(a, b); }
    std::error_code rename(const fs::path& a, const fs::path& b) override { return real().rename(a, b); }
    std::error_code remove(const fs::path& p) override { return real().remove(p); }
    std::error_code sync_file(const fs::path& p) override { return real().sync_file(p); }
    std::error_code sync_directory(const fs::path& p) override { return real().sync_directory(p); }
    std::expected<platform::Descriptor, std::error_code> create_new_file(const fs::path& p) override {
        if (fail_create) return std::unexpected(fail_create());
        return real().create_new_file(p);
    }
    std::error_code sync_descriptor(int fd) override { return fail_sync ? fail_sync() : real().sync_descriptor(fd); }
    std::expected<platform::Descriptor, std::error_code> open_for_reading(const fs::path& p) override {
        if (fail_reopen) return std::unexpected(fail_reopen());
        return real().open_for_reading(p);
    }
    std::error_code rename_no_replace(const fs::path& from, const fs::path& to) override {
        // The move is still to come here, so a test can put a file at `to` and see how the
        // no-replace rename meets it.
        if (before_commit) before_commit(to);
        return real().rename_no_replace(from, to);
    }

private:
    static platform::FileOps& real() { return platform::system_file_ops(); }
};

}  // namespace kevrano::test
