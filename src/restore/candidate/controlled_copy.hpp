#pragma once
// The chosen backup copied into the operation folder as "source.rmz": written as
// "source.partial", flushed, and only then given its name, so later steps read a complete copy
// that nobody else can change.
#include <filesystem>

#include "platform/file_replace.hpp"
#include "restore/errors.hpp"

namespace kevrano::restore {

RestoreResult<void> copy_controlled_backup(platform::FileOps& ops, const std::filesystem::path& destination,
                                           const std::filesystem::path& source);

// Flushes a written file to the disk; a failure is `fault` with "无法将恢复文件安全写入磁盘：…".
RestoreResult<void> sync_restore_file(platform::FileOps& ops, const std::filesystem::path& path,
                                      RestoreFault fault = RestoreFault::io_error);

}  // namespace kevrano::restore
