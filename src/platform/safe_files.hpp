#pragma once
// Looking at files without being fooled by links, and writing files so that a crash or a
// concurrent rename cannot leave a half-written or foreign file under the name.
//
// A symbolic link here is what the desktop calls a "name-surrogate" entry: it never counts as
// a real folder or regular file, and the checks never follow one unless they say so.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/descriptor.hpp"

namespace kevrano::platform {

enum class EntryKind { regular, directory, symlink, other };

struct EntryInfo {
    EntryKind kind = EntryKind::other;
    std::uint64_t size = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t mount_id = 0;    // 0 where the system does not say (statx without STATX_MNT_ID)
    std::int64_t modified_ns = 0;  // last modification, nanoseconds since the epoch
};

// Whether `entry` lies on the mount of `root`: the same device and, where both mount ids are
// known, the same mount. A bind mount of a folder of the same file system keeps the device
// and only differs in its mount id.
bool on_same_mount(const EntryInfo& entry, const EntryInfo& root);

// Failures that have no errno of their own.
enum class FileFault {
    not_regular_file = 1,  // the entry is a link, folder or special file
    too_large,             // the file exceeds the caller's limit
    write_zero,            // the system stored none of the bytes offered
    entry_replaced,        // the name no longer leads to the file just written
};
const std::error_category& file_fault_category();
std::error_code make_error_code(FileFault fault);

// The entry itself; a link is reported as a link (lstat).
std::expected<EntryInfo, std::error_code> inspect_entry(const std::filesystem::path& path);
// What the path leads to, links followed (stat).
std::expected<EntryInfo, std::error_code> inspect_target(const std::filesystem::path& path);
// The same file (device and inode) with the same size and modification time: nothing has
// written it in between, short of someone setting its time back on purpose.
bool same_file_version(const EntryInfo& a, const EntryInfo& b);

std::expected<bool, std::error_code> is_symbolic_link(const std::filesystem::path& path);
// A folder that is not reached through a link as the last component.
std::expected<bool, std::error_code> is_real_directory(const std::filesystem::path& path);
std::expected<bool, std::error_code> is_real_regular_file(const std::filesystem::path& path);

// Every link resolved, no "." or ".." left (realpath).
std::expected<std::filesystem::path, std::error_code> canonical_path(const std::filesystem::path& path);
// The path the kernel holds for an open descriptor (from /proc/self/fd/N), when that name
// still leads to the same object; a descriptor opened on a link gives the link's own path.
std::expected<std::filesystem::path, std::error_code> final_path_of_descriptor(int fd);
// Opens the entry without reading it (links followed, a FIFO does not block) and gives the
// final path of what was opened.
std::expected<std::filesystem::path, std::error_code> final_path_of_file(const std::filesystem::path& path);

// "/" itself, or a folder on which another file system, or a bind mount, is mounted.
std::expected<bool, std::error_code> is_file_system_root(const std::filesystem::path& directory);

struct WriteFailure {
    enum class Stage { create, write, flush, verify };
    Stage stage = Stage::create;
    std::error_code code;
};

// Creates the file only if nothing at all has the name (not even a dangling link), writes
// every byte (retrying interrupted writes) and flushes it to the disk. A file left behind by
// a failed write is not removed.
std::expected<void, WriteFailure> write_new_file(const std::filesystem::path& path, std::string_view bytes);
// The same, then checks that the name still leads to the very file written, at its full size.
std::expected<void, WriteFailure> write_new_file_checked(const std::filesystem::path& path, std::string_view bytes);
// Gives the file the new content in one step: a new file under a temporary name in the same
// folder, flushed, renamed over the name, and the folder flushed. Readers see the old or the
// new content, never a mix; a failure removes the temporary file.
std::expected<void, std::error_code> replace_file_contents(const std::filesystem::path& path, std::string_view bytes);

// The content of a regular file that is not a link, when it holds at most `max_bytes`.
std::expected<std::string, std::error_code> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

struct ReadFailure {
    enum class Stage { open, read };
    Stage stage = Stage::open;
    std::error_code code;
};

// Opens the entry for reading (a link as its last component is refused, a FIFO does not block)
// and reads at most `limit` bytes: a caller that expects n bytes passes n + 1 and so learns
// that the file grew without reading all of it.
std::expected<std::string, ReadFailure> read_file_prefix(const std::filesystem::path& path, std::size_t limit);
// The same into `buffer`, whose memory is reused when it is large enough (checks that read a
// file of several MiB and drop it, one after another).
std::expected<void, ReadFailure> read_file_prefix_into(const std::filesystem::path& path, std::size_t limit,
                                                       std::string& buffer);

struct OpenFailure {
    enum class Stage { open, inspect, kind };  // kind: not a regular file (FileFault::not_regular_file)
    Stage stage = Stage::open;
    std::error_code code;
};

// Opens a regular file for reading; a link as the last component, a FIFO or a device is
// refused without blocking.
std::expected<Descriptor, OpenFailure> open_regular_file(const std::filesystem::path& path);
// The open file itself (fstat).
std::expected<EntryInfo, std::error_code> inspect_descriptor(int fd);
// A second descriptor of the same open file, sharing its position.
std::expected<Descriptor, std::error_code> duplicate_descriptor(int fd);
// Opens what the path leads to (links followed) for reading only when it is a regular file (a
// FIFO or a device is refused with FileFault::not_regular_file without blocking or being read).
std::expected<Descriptor, std::error_code> open_regular_target(const std::filesystem::path& path);

// rmdir(2): only an empty folder goes.
std::expected<void, std::error_code> remove_empty_directory(const std::filesystem::path& path);
// Flushes a folder's names to the disk; file systems that cannot do so count as done.
std::expected<void, std::error_code> sync_directory(const std::filesystem::path& path);

}  // namespace kevrano::platform

template <>
struct std::is_error_code_enum<kevrano::platform::FileFault> : std::true_type {};
