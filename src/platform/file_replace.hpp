#pragma once
// Durable whole-file switches: replacing a file while keeping its previous content under
// a backup name, and moving a file so that the move survives a power failure.
//
// Every switch is built from a handful of primitive steps behind `FileOps`, so a test can
// make any single step fail (or every step from some point on, as a crash would) and
// check what is left on disk.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include "platform/descriptor.hpp"

namespace kevrano::platform {

struct FileError {
    std::error_code code;
    std::string message;  // the whole text, naming the step and the paths

    friend bool operator==(const FileError&, const FileError&) = default;
};

using FileResult = std::expected<void, FileError>;

// The primitive steps. Each returns an empty error_code on success.
class FileOps {
public:
    virtual ~FileOps() = default;

    // Whether the entry itself (not a link's target) can be read.
    virtual bool entry_exists(const std::filesystem::path& path) = 0;
    // A second name for `existing`; fails when `new_name` exists.
    virtual std::error_code hard_link(const std::filesystem::path& existing, const std::filesystem::path& new_name) = 0;
    // A new file `new_name` with the content of `existing`, flushed to the device; fails
    // when `new_name` exists. A partial copy is removed on failure.
    virtual std::error_code copy_file(const std::filesystem::path& existing, const std::filesystem::path& new_name) = 0;
    // rename(2): atomically replaces `to` when it exists.
    virtual std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    virtual std::error_code remove(const std::filesystem::path& path) = 0;
    // Opens the existing file for reading and writing and flushes it to the device.
    virtual std::error_code sync_file(const std::filesystem::path& path) = 0;
    // Flushes a folder's entries (names created, renamed or removed in it).
    virtual std::error_code sync_directory(const std::filesystem::path& path) = 0;

    // Creates a new file for writing; anything at the path, a link included, makes it fail.
    virtual std::expected<Descriptor, std::error_code> create_new_file(const std::filesystem::path& path);
    virtual std::error_code sync_descriptor(int fd);
    virtual std::expected<Descriptor, std::error_code> open_for_reading(const std::filesystem::path& path);
    // Moves without ever replacing `to`: renameat2(RENAME_NOREPLACE), or where the file system
    // lacks it (EINVAL, ENOSYS) a hard link and the removal of `from`; never rename(2).
    virtual std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);
    // mkdir(2) of exactly this folder; an existing entry makes it fail.
    virtual std::error_code create_directory(const std::filesystem::path& path);
};

// The fallback of rename_no_replace on its own.
std::error_code link_then_unlink(const std::filesystem::path& from, const std::filesystem::path& to);

// The operating system's own steps. Stateless; shared by the whole process.
FileOps& system_file_ops();

// Puts `replacement` under the name `replaced` and keeps the previous `replaced` as
// `backup` (an existing `backup` is replaced). Both `replaced` and `replacement` must exist.
// The previous file gets its backup name as a hard link first; where hard links are not
// supported it is copied (and flushed) to the backup name instead. Either way the name
// `replaced` holds the previous or the new content at every instant. The new content and
// both folders are flushed before success.
//
// A failure can leave the names part-way: the backup made and `replacement` not yet
// moved. Callers recover from what exists.
FileResult replace_file_keeping_backup(FileOps& ops, const std::filesystem::path& replaced,
                                       const std::filesystem::path& replacement, const std::filesystem::path& backup);

// rename(2) of `from` onto `to` (replacing it), then flushes the file and the folders.
// When both names are already links to one file, `from` is removed instead.
FileResult move_file_write_through(FileOps& ops, const std::filesystem::path& from, const std::filesystem::path& to);

// A new file `new_name` (created through `ops`, failing when it exists) with every byte of the
// open file `from`; a partial copy is removed on failure. It is not flushed: a caller that
// relies on it flushes it first, and the system writes it back meanwhile. The caller keeps
// `from` open, so whatever locks the process holds on that file stay held. `copied`, when
// given, hears the bytes copied so far every 32 MiB or so (not at all for a shared extent).
using CopyProgress = std::function<void(std::uint64_t)>;
FileResult copy_to_new_file(FileOps& ops, int from, const std::filesystem::path& new_name,
                            const CopyProgress& copied = {});

// Flushes an existing file to the device; a missing file is an error.
FileResult sync_file_to_disk(FileOps& ops, const std::filesystem::path& path);

// Deletes a file; one that does not exist counts as success.
FileResult remove_file_if_present(FileOps& ops, const std::filesystem::path& path);

}  // namespace kevrano::platform
