#include "platform/file_replace.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

namespace kevrano::platform {

namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

std::error_code sync_descriptor(const fs::path& path, int flags, bool tolerate_einval) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        return last_error();
    }
    std::error_code error;
    // Some file systems cannot flush a folder and say so with EINVAL; nothing is lost then.
    if (::fsync(fd) != 0 && !(tolerate_einval && errno == EINVAL)) {
        error = last_error();
    }
    if (::close(fd) != 0 && !error) {
        error = last_error();
    }
    return error;
}

// The file system's own copy where it has one (a shared extent, or a copy inside the kernel),
// else read and write; `from` is read from its start whatever its offset. `copied_so_far` hears
// the bytes copied so far after each piece (smaller pieces when it listens).
std::error_code copy_bytes(int from, int to, const CopyProgress& copied_so_far = {}) {
    if (::ioctl(to, FICLONE, from) == 0) return {};
    loff_t offset = 0;
    const std::size_t piece = copied_so_far ? std::size_t{32} << 20 : std::size_t{1} << 30;
    const auto heard = [&] {
        if (copied_so_far) copied_so_far(static_cast<std::uint64_t>(offset));
    };
    for (;;) {
        const ssize_t copied = ::copy_file_range(from, &offset, to, nullptr, piece, 0);
        if (copied == 0) return {};
        if (copied > 0) {
            heard();
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return last_error();
        break;  // nothing written yet when these come on the first call: the plain copy goes on from `offset`
    }
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::pread(from, buffer, sizeof buffer, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return last_error();
        if (got == 0) return {};
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return put < 0 ? last_error() : std::make_error_code(std::errc::io_error);
            done += put;
        }
        offset += got;
        if (offset % (std::int64_t{32} << 20) == 0) heard();
    }
}

std::error_code copy_new_file(const fs::path& existing, const fs::path& new_name) {
    const int from = ::open(existing.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) return last_error();
    const int to = ::open(new_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (to < 0) {
        const std::error_code error = last_error();
        ::close(from);
        return error;
    }
    std::error_code error = copy_bytes(from, to);
    if (!error && ::fsync(to) != 0) error = last_error();
    if (::close(to) != 0 && !error) error = last_error();
    ::close(from);
    return error;
}

class SystemFileOps final : public FileOps {
public:
    bool entry_exists(const fs::path& path) override {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0;
    }
    std::error_code hard_link(const fs::path& existing, const fs::path& new_name) override {
        return ::link(existing.c_str(), new_name.c_str()) == 0 ? std::error_code() : last_error();
    }
    std::error_code copy_file(const fs::path& existing, const fs::path& new_name) override {
        const std::error_code error = copy_new_file(existing, new_name);
        if (error && error != std::errc::file_exists) ::unlink(new_name.c_str());
        return error;
    }
    std::error_code rename(const fs::path& from, const fs::path& to) override {
        return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code() : last_error();
    }
    std::error_code remove(const fs::path& path) override {
        return ::unlink(path.c_str()) == 0 ? std::error_code() : last_error();
    }
    std::error_code sync_file(const fs::path& path) override { return platform::sync_descriptor(path, O_RDWR, false); }
    std::error_code sync_directory(const fs::path& path) override {
        return platform::sync_descriptor(path, O_RDONLY | O_DIRECTORY, true);
    }
};

fs::path folder_of(const fs::path& path) {
    fs::path parent = path.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

FileResult fail(std::error_code code, std::string step) {
    return std::unexpected(FileError{code, std::move(step) + ": " + code.message()});
}

FileResult check(std::error_code code, std::string step) {
    if (code) {
        return fail(code, std::move(step));
    }
    return {};
}

FileResult require_entry(FileOps& ops, const fs::path& path, std::string_view role) {
    if (ops.entry_exists(path)) {
        return {};
    }
    return fail(std::make_error_code(std::errc::no_such_file_or_directory),
                std::string(role) + " " + path.string() + " does not exist");
}

bool hard_links_unsupported(std::error_code code) {
    return code == std::errc::operation_not_permitted || code == std::errc::operation_not_supported ||
           code == std::errc::function_not_supported || code == std::errc::too_many_links;
}

// Gives `file` the name `backup` too: a second link, or a copy where hard links are not
// available. Moving it instead would leave the live name empty until the replacement lands.
FileResult keep_under_backup_name(FileOps& ops, const fs::path& file, const fs::path& backup) {
    const auto second_name = [&] {
        const std::error_code code = ops.hard_link(file, backup);
        return hard_links_unsupported(code) ? ops.copy_file(file, backup) : code;
    };
    std::error_code code = second_name();
    if (code == std::errc::file_exists) {
        if (auto removed = check(ops.remove(backup), "could not remove the old backup " + backup.string()); !removed) {
            return removed;
        }
        code = second_name();
    }
    return check(code, "could not keep " + file.string() + " as " + backup.string());
}

FileResult sync_folders(FileOps& ops, const fs::path& first, const fs::path& second) {
    const fs::path a = folder_of(first);
    const fs::path b = folder_of(second);
    if (auto synced = check(ops.sync_directory(a), "could not flush the folder " + a.string()); !synced) {
        return synced;
    }
    if (b == a) {
        return {};
    }
    return check(ops.sync_directory(b), "could not flush the folder " + b.string());
}

}  // namespace

FileOps& system_file_ops() {
    static SystemFileOps ops;
    return ops;
}

FileResult sync_file_to_disk(FileOps& ops, const fs::path& path) {
    return check(ops.sync_file(path), "could not flush " + path.string());
}

FileResult remove_file_if_present(FileOps& ops, const fs::path& path) {
    const std::error_code code = ops.remove(path);
    if (code == std::errc::no_such_file_or_directory) {
        return {};
    }
    return check(code, "could not remove " + path.string());
}

FileResult move_file_write_through(FileOps& ops, const fs::path& from, const fs::path& to) {
    if (auto moved = check(ops.rename(from, to), "could not move " + from.string() + " to " + to.string()); !moved) {
        return moved;
    }
    // rename(2) does nothing when both names are links to one file; `from` must still go.
    if (ops.entry_exists(from)) {
        if (auto removed = check(ops.remove(from), "could not remove " + from.string()); !removed) {
            return removed;
        }
    }
    if (auto synced = sync_file_to_disk(ops, to); !synced) {
        return synced;
    }
    return sync_folders(ops, to, from);
}

FileResult replace_file_keeping_backup(FileOps& ops, const fs::path& replaced, const fs::path& replacement,
                                       const fs::path& backup) {
    if (auto present = require_entry(ops, replaced, "the file to replace"); !present) {
        return present;
    }
    if (auto present = require_entry(ops, replacement, "the replacement"); !present) {
        return present;
    }
    if (auto kept = keep_under_backup_name(ops, replaced, backup); !kept) {
        return kept;
    }
    // The backup's name must be on disk before the previous file loses the name `replaced`.
    const fs::path backup_folder = folder_of(backup);
    if (auto synced = check(ops.sync_directory(backup_folder), "could not flush the folder " + backup_folder.string());
        !synced) {
        return synced;
    }
    return move_file_write_through(ops, replacement, replaced);
}

FileResult copy_to_new_file(FileOps& ops, int from, const fs::path& new_name, const CopyProgress& copied) {
    auto created = ops.create_new_file(new_name);
    if (!created) return fail(created.error(), "could not create " + new_name.string());
    std::error_code code = copy_bytes(from, created->get(), copied);
    if (!code && created->reset() != 0) code = last_error();
    if (!code) return {};
    created->reset();
    (void)ops.remove(new_name);  // a partial copy is no use to anyone
    return fail(code, "could not copy into " + new_name.string());
}

}  // namespace kevrano::platform
