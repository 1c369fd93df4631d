/*
 * Inspects, reads and writes files while guarding against names that change or lead elsewhere.
 * Reads open first and, where the kind matters, check the open descriptor and not the name, so
 * what was checked is what is read. Writes create a new file exclusively, flush it and close it;
 * replacing contents does this beside the target and then renames. Failures carry an error code,
 * in several functions together with the stage that failed, which callers use to decide on
 * cleanup.
 */
#include "platform/safe_files.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/descriptor.hpp"
#include "platform/stat_entry.hpp"

namespace kevrano::platform {

namespace fs = std::filesystem;

namespace {

// Must be called straight after the failing call, before anything else can change errno.
std::error_code last_error() { return {errno, std::generic_category()}; }

// Gives the failures that have no errno value their own number space and texts.
class FileFaultCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "kevrano.file"; }
    std::string message(int value) const override {
        switch (static_cast<FileFault>(value)) {
            case FileFault::not_regular_file:
                return "not a regular file";
            case FileFault::too_large:
                return "file is larger than allowed";
            case FileFault::write_zero:
                return "failed to write whole buffer";
            case FileFault::entry_replaced:
                return "the file was replaced while it was written";
        }
        // An error code can hold any integer, so a value outside the enumeration still needs a
        // text.
        return "unknown file failure";
    }
};

// A path where nothing stands is an error here, not a false. Links are judged as links, so a link
// to a folder is not a directory.
std::expected<bool, std::error_code> entry_is(const fs::path& path, EntryKind kind) {
    auto info = inspect_entry(path);
    if (!info) return std::unexpected(info.error());
    return info->kind == kind;
}

std::expected<fs::path, std::error_code> resolved(const char* path) {
    // realpath allocates its result with malloc, so it must be released with free. It fails if any
    // part of the path does not exist.
    std::unique_ptr<char, decltype(&std::free)> result(::realpath(path, nullptr), &std::free);
    if (!result) return std::unexpected(last_error());
    return fs::path(result.get());
}

std::expected<void, std::error_code> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        // Zero bytes written without an error would leave the loop running with nothing gained, so
        // it ends with a fault of its own.
        if (written == 0) return std::unexpected(make_error_code(FileFault::write_zero));
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// Its result converts to whichever expected type the calling function returns.
std::unexpected<WriteFailure> failed(WriteFailure::Stage stage, std::error_code code) {
    return std::unexpected(WriteFailure{stage, code});
}

// Writes and flushes a file that must not exist yet; hands the still open descriptor back so
// that a caller can compare it with what the name leads to.
std::expected<Descriptor, WriteFailure> create_written(const fs::path& path, std::string_view bytes) {
    Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file.valid()) return failed(WriteFailure::Stage::create, last_error());
    // From here on a failure leaves the new file on disk, possibly incomplete. The stage tells the
    // caller that the file was created by this call and may be removed.
    if (auto wrote = write_all(file.get(), bytes); !wrote) return failed(WriteFailure::Stage::write, wrote.error());
    // The flush comes before the close because it needs the descriptor, and it brings out write
    // errors the system had put off.
    if (::fsync(file.get()) != 0) return failed(WriteFailure::Stage::flush, last_error());
    return file;
}

// Closing can still report a failed write on some file systems, so a nonzero result counts as a
// failure of the write stage.
std::expected<void, WriteFailure> close_written(Descriptor& file) {
    if (file.reset() != 0) return failed(WriteFailure::Stage::write, last_error());
    return {};
}

// Eight random bytes become 16 lowercase hex digits.
std::string random_suffix() {
    unsigned char bytes[8] = {};
    std::size_t filled = 0;
    while (filled < sizeof bytes) {
        const ssize_t got = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (got <= 0) {
            if (got < 0 && errno == EINTR) continue;
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    // Without randomness the process id still keeps concurrent writers apart.
    if (filled < sizeof bytes) return "p" + std::to_string(::getpid());
    std::string text;
    for (unsigned char byte : bytes) {
        // Two digits and the terminating zero; the format pads, so 10 becomes "0a" and the length
        // stays fixed.
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

// A bare name such as "notes.txt" has an empty parent, which cannot be opened as a folder, so it
// becomes ".".
fs::path folder_of(const fs::path& path) {
    fs::path parent = path.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

}  // namespace

// Shared by the stat, lstat and fstat callers. A symlink can be reported only when the caller did
// not follow it. The mount id is not part of this structure and keeps its default, which
// on_same_mount has to allow for.
EntryInfo entry_info_of(const struct ::stat& st) {
    EntryInfo info;
    info.kind = S_ISREG(st.st_mode)   ? EntryKind::regular
                : S_ISDIR(st.st_mode) ? EntryKind::directory
                : S_ISLNK(st.st_mode) ? EntryKind::symlink
                                      : EntryKind::other;
    info.size = static_cast<std::uint64_t>(st.st_size);
    info.device = static_cast<std::uint64_t>(st.st_dev);
    info.inode = static_cast<std::uint64_t>(st.st_ino);
    // The seconds are widened before multiplying so that the product is 64-bit: 2 seconds and 500
    // nanoseconds give 2000000500.
    info.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return info;
}

const std::error_category& file_fault_category() {
    // Error categories are compared by address, so there must be a single object.
    static const FileFaultCategory category;
    return category;
}

std::error_code make_error_code(FileFault fault) { return {static_cast<int>(fault), file_fault_category()}; }

std::expected<EntryInfo, std::error_code> inspect_entry(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::unexpected(last_error());
    return entry_info_of(st);
}

// Replacing a file by rename changes the inode, and writing in place normally changes the size or
// the time. Kind and mount id are not compared.
bool same_file_version(const EntryInfo& a, const EntryInfo& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modified_ns == b.modified_ns;
}

// Follows a final link, unlike inspect_entry, so a dangling link gives ENOENT.
std::expected<EntryInfo, std::error_code> inspect_target(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(last_error());
    return entry_info_of(st);
}

std::expected<bool, std::error_code> is_symbolic_link(const fs::path& path) {
    return entry_is(path, EntryKind::symlink);
}

std::expected<bool, std::error_code> is_real_directory(const fs::path& path) {
    return entry_is(path, EntryKind::directory);
}

std::expected<bool, std::error_code> is_real_regular_file(const fs::path& path) {
    return entry_is(path, EntryKind::regular);
}

std::expected<fs::path, std::error_code> canonical_path(const fs::path& path) { return resolved(path.c_str()); }

// Asks /proc for the name of an open descriptor and then proves that the name still leads to the
// same device and inode. It depends on /proc being mounted.
std::expected<fs::path, std::error_code> final_path_of_descriptor(int fd) {
    // readlink, not realpath: realpath would resolve a link that was opened as a link.
    std::string text(PATH_MAX, '\0');
    const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), text.data(), text.size());
    if (length < 0) return std::unexpected(last_error());
    // readlink cuts a long text without an error, so a completely filled buffer has to be taken as
    // truncated.
    if (static_cast<std::size_t>(length) >= text.size()) {
        return std::unexpected(std::make_error_code(std::errc::filename_too_long));
    }
    text.resize(static_cast<std::size_t>(length));
    // The kernel's text is only a name: it may be marked " (deleted)" or belong to no folder,
    // so it counts only when it still leads to the very object that is open.
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) != 0) return std::unexpected(last_error());
    // The order counts: lstat must succeed before the fields of named mean anything. A pipe reads
    // as "pipe:[...]" and is refused for lacking the leading slash.
    if (text.empty() || text.front() != '/' || ::lstat(text.c_str(), &named) != 0 || named.st_dev != opened.st_dev ||
        named.st_ino != opened.st_ino) {
        return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    }
    return fs::path(std::move(text));
}

std::expected<fs::path, std::error_code> final_path_of_file(const fs::path& path) {
    // O_PATH needs no read permission on the file and does not start a device or wait on a FIFO.
    // Without O_NOFOLLOW a final link is followed, so the result names its target.
    Descriptor opened(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (!opened.valid()) return std::unexpected(last_error());
    return final_path_of_descriptor(opened.get());
}

// A bind mount can show the same device under another mount id, so equal devices are not enough.
// An id of 0 stands for unknown, and then the device alone decides.
bool on_same_mount(const EntryInfo& entry, const EntryInfo& root) {
    if (entry.device != root.device) return false;
    return entry.mount_id == 0 || root.mount_id == 0 || entry.mount_id == root.mount_id;
}

std::expected<EntryInfo, std::error_code> inspect_entry_at(int folder, const char* name) {
    struct statx st {};
    // An empty name describes the open folder itself, which statx allows only with AT_EMPTY_PATH.
    // AT_NO_AUTOMOUNT keeps a mere look from mounting something.
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (name[0] == '\0' ? AT_EMPTY_PATH : 0);
    if (::statx(folder, name, flags, STATX_BASIC_STATS | STATX_MNT_ID, &st) != 0) {
        return std::unexpected(last_error());
    }
    EntryInfo info;
    info.kind = S_ISREG(st.stx_mode)   ? EntryKind::regular
                : S_ISDIR(st.stx_mode) ? EntryKind::directory
                : S_ISLNK(st.stx_mode) ? EntryKind::symlink
                                       : EntryKind::other;
    info.size = st.stx_size;
    // Joined into one number so that it can be compared with the device from entry_info_of.
    info.device = makedev(st.stx_dev_major, st.stx_dev_minor);
    info.inode = st.stx_ino;
    // Not every kernel reports a mount id; the returned mask says whether the field was filled.
    if ((st.stx_mask & STATX_MNT_ID) != 0) info.mount_id = st.stx_mnt_id;
    info.modified_ns = static_cast<std::int64_t>(st.stx_mtime.tv_sec) * 1'000'000'000 + st.stx_mtime.tv_nsec;
    return info;
}

// Compares the folder with its own "..": at a mount point the two lie on different mounts.
std::expected<bool, std::error_code> is_file_system_root(const fs::path& directory) {
    const auto self = inspect_entry_at(AT_FDCWD, directory.c_str());
    if (!self) return std::unexpected(self.error());
    const auto parent = inspect_entry_at(AT_FDCWD, (directory / "..").c_str());
    if (!parent) return std::unexpected(parent.error());
    // The top of the tree is its own parent, so "/" has no mount difference to show and needs this
    // separate test.
    const bool own_parent = self->device == parent->device && self->inode == parent->inode;
    return own_parent || !on_same_mount(*self, *parent);
}

// After a failure past the create stage the file may remain, and removing it is left to the
// caller, as replace_file_contents does.
std::expected<void, WriteFailure> write_new_file(const fs::path& path, std::string_view bytes) {
    auto file = create_written(path, bytes);
    if (!file) return std::unexpected(file.error());
    return close_written(*file);
}

// Writes like write_new_file and then confirms that the name still leads to the file just written,
// at its full length.
std::expected<void, WriteFailure> write_new_file_checked(const fs::path& path, std::string_view bytes) {
    auto file = create_written(path, bytes);
    if (!file) return std::unexpected(file.error());
    struct stat written {};
    // The identity has to be taken while the descriptor is open; after the close only the name is
    // left to ask.
    if (::fstat(file->get(), &written) != 0) return failed(WriteFailure::Stage::verify, last_error());
    if (auto closed = close_written(*file); !closed) return closed;
    // This does not follow links, so a link put in place of the file fails the regular-file test
    // below.
    auto now = inspect_entry(path);
    if (!now) return failed(WriteFailure::Stage::verify, now.error());
    const bool same = now->kind == EntryKind::regular && now->device == static_cast<std::uint64_t>(written.st_dev) &&
                      now->inode == static_cast<std::uint64_t>(written.st_ino) && now->size == bytes.size();
    if (!same) return failed(WriteFailure::Stage::verify, make_error_code(FileFault::entry_replaced));
    return {};
}

// Readers see either the old contents or the new, since the rename swaps them in one step. If the
// path is a link, the link itself is replaced and its target stays as it was.
std::expected<void, std::error_code> replace_file_contents(const fs::path& path, std::string_view bytes) {
    const fs::path folder = folder_of(path);
    // The temporary file shares the target's folder because rename does not work across file
    // systems. For "a.json" the name is ".a.json.tmp-" and the suffix.
    const fs::path temporary = folder / ("." + path.filename().string() + ".tmp-" + random_suffix());
    if (auto wrote = write_new_file(temporary, bytes); !wrote) {
        // A failure at the create stage means this call made no file, and one already under that
        // name may belong to another writer. At later stages the file is this call's own.
        if (wrote.error().stage != WriteFailure::Stage::create) ::unlink(temporary.c_str());
        return std::unexpected(wrote.error().code);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        // Saved first, because the unlink that follows may overwrite errno.
        const std::error_code error = last_error();
        ::unlink(temporary.c_str());
        return std::unexpected(error);
    }
    // Makes the rename durable. An error here comes after the new contents are already in place.
    return sync_directory(folder);
}

// Opens for reading only if the name itself is a regular file. O_NONBLOCK keeps the open from
// waiting on a FIFO without a writer.
std::expected<Descriptor, OpenFailure> open_regular_file(const fs::path& path) {
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) {
        // O_NOFOLLOW reports a final link as ELOOP, which is told as a wrong kind of file and not
        // as a failed open.
        if (errno == ELOOP)
            return std::unexpected(OpenFailure{OpenFailure::Stage::kind, make_error_code(FileFault::not_regular_file)});
        return std::unexpected(OpenFailure{OpenFailure::Stage::open, last_error()});
    }
    struct stat st {};
    // The descriptor is examined, not the path, so a swap of the name after the open cannot change
    // the answer.
    if (::fstat(file.get(), &st) != 0) return std::unexpected(OpenFailure{OpenFailure::Stage::inspect, last_error()});
    if (!S_ISREG(st.st_mode))
        return std::unexpected(OpenFailure{OpenFailure::Stage::kind, make_error_code(FileFault::not_regular_file)});
    // A regular file never waits; reads may block as usual from here on.
    if (const int flags = ::fcntl(file.get(), F_GETFL); flags >= 0) ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
    return file;
}

std::expected<EntryInfo, std::error_code> inspect_descriptor(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(last_error());
    return entry_info_of(st);
}

// The copy gets its own number and closes on exec, but it shares the file position with the
// original; reading through one moves the other.
std::expected<Descriptor, std::error_code> duplicate_descriptor(int fd) {
    Descriptor copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!copy.valid()) return std::unexpected(last_error());
    return copy;
}

std::expected<std::string, std::error_code> read_regular_file(const fs::path& path, std::size_t max_bytes) {
    // O_NONBLOCK keeps a FIFO planted under the name from stalling the open.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) return std::unexpected(last_error());
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) return std::unexpected(last_error());
    if (!S_ISREG(st.st_mode)) return std::unexpected(make_error_code(FileFault::not_regular_file));
    // Refuses by the stated size before a buffer is allocated.
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes)
        return std::unexpected(make_error_code(FileFault::too_large));
    // The extra byte reveals growth: with a maximum of 10 the buffer holds 11, and a file that has
    // become 12 bytes long fills all 11 and is refused.
    std::string content(max_bytes + 1, '\0');
    std::size_t filled = 0;
    while (filled < content.size()) {
        const ssize_t got = ::read(file.get(), content.data() + filled, content.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    // The file may have grown since fstat.
    if (filled > max_bytes) return std::unexpected(make_error_code(FileFault::too_large));
    // The file may also have shrunk, so the string is cut to what was actually read.
    content.resize(filled);
    return content;
}

std::expected<std::string, ReadFailure> read_file_prefix(const fs::path& path, std::size_t limit) {
    std::string content;
    if (auto read = read_file_prefix_into(path, limit, content); !read) return std::unexpected(read.error());
    return content;
}

// A file longer than the limit is not an error here; the caller simply gets its first bytes. If
// the open fails, content is left untouched; after a failed read it holds the bytes that arrived
// before the error.
std::expected<void, ReadFailure> read_file_prefix_into(const fs::path& path, std::size_t limit, std::string& content) {
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) return std::unexpected(ReadFailure{ReadFailure::Stage::open, last_error()});
    // The lambda below can return only a length, so a read error leaves it through this variable.
    std::error_code failure;
    content.clear();
    // Not zero-filled first: the buffer of a large image is written once, by read(2).
    // The writer is handed `limit` again rather than trusting its size argument, which may be
    // the allocation's.
    content.resize_and_overwrite(limit, [&](char* buffer, std::size_t) {
        std::size_t filled = 0;
        while (filled < limit) {
            const ssize_t got = ::read(file.get(), buffer + filled, limit - filled);
            if (got < 0) {
                if (errno == EINTR) continue;
                failure = last_error();
                break;
            }
            if (got == 0) break;
            filled += static_cast<std::size_t>(got);
        }
        // Becomes the length of the string, so a short file leaves no unwritten bytes visible.
        return filled;
    });
    if (failure) return std::unexpected(ReadFailure{ReadFailure::Stage::read, failure});
    return {};
}

// Follows a final link, unlike open_regular_file, and judges what the link leads to. The
// descriptor keeps O_NONBLOCK, which makes no difference to reads of a regular file.
std::expected<Descriptor, std::error_code> open_regular_target(const fs::path& path) {
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) return std::unexpected(last_error());
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) return std::unexpected(last_error());
    if (!S_ISREG(st.st_mode)) return std::unexpected(make_error_code(FileFault::not_regular_file));
    return file;
}

// rmdir itself refuses a folder that still has entries, so no separate check could go stale in
// between.
std::expected<void, std::error_code> remove_empty_directory(const fs::path& path) {
    if (::rmdir(path.c_str()) != 0) return std::unexpected(last_error());
    return {};
}

std::expected<void, std::error_code> sync_directory(const fs::path& path) {
    Descriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) return std::unexpected(last_error());
    // Some file systems cannot sync a folder and answer EINVAL; that is accepted, while other
    // errors are returned.
    if (::fsync(folder.get()) != 0 && errno != EINVAL) return std::unexpected(last_error());
    return {};
}

}  // namespace kevrano::platform
