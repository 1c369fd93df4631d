#pragma once
// The one way the restore flow writes and reads its state files: a new file is written under
// a temporary name beside its target, flushed and moved in without ever replacing anything;
// a reader takes only a regular file of at most 2 MiB that holds exactly one record.
#include <cstddef>
#include <filesystem>
#include <string_view>

#include "platform/file_replace.hpp"
#include "restore/errors.hpp"
#include "restore/workflow/records.hpp"

namespace kevrano::restore {

inline constexpr std::size_t kRestoreStateMaxBytes = 2'097'152;

// RESTORE_DIRECTORY_INVALID unless `path` itself is a folder and not a link.
RestoreResult<void> check_restore_real_directory(const std::filesystem::path& path, std::string_view label);

// Writes `json` (one encoded record) as the new file `target`.
RestoreResult<void> write_restore_state_text(platform::FileOps& ops, const std::filesystem::path& target,
                                             std::string_view json);

template <class Record>
RestoreResult<void> write_restore_state(platform::FileOps& ops, const std::filesystem::path& target,
                                        const Record& record) {
    return write_restore_state_text(ops, target, base::codec::to_json_text(record));
}

inline RestoreResult<void> write_restore_plan(platform::FileOps& ops, const std::filesystem::path& target,
                                              const RestorePlanFile& plan) {
    return write_restore_state(ops, target, plan);
}
inline RestoreResult<void> write_restore_journal(platform::FileOps& ops, const std::filesystem::path& target,
                                                 const ActiveRestoreJournal& journal) {
    return write_restore_state(ops, target, journal);
}
inline RestoreResult<void> write_restore_terminal(platform::FileOps& ops, const std::filesystem::path& target,
                                                  const RestoreResultApi& result) {
    return write_restore_state(ops, target, result);
}

// The checked bytes of a state file, before decoding.
RestoreResult<std::string> read_restore_state_text(const std::filesystem::path& path);
RestoreError restore_state_undecodable(std::string_view detail);

template <class Record>
RestoreResult<Record> read_restore_state(const std::filesystem::path& path) {
    auto text = read_restore_state_text(path);
    if (!text) return std::unexpected(std::move(text.error()));
    auto decoded = base::codec::read_json_text<Record>(*text);
    if (!decoded) return std::unexpected(restore_state_undecodable(decoded.error()));
    return std::move(*decoded);
}

}  // namespace kevrano::restore
