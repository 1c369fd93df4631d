#pragma once
// The file-level proof of a move: the digest of one file read while it must not change, the
// verified copy of a folder into an empty place, and the digest of a data root's five folders
// with its file and byte counts. Links are refused and working files left out everywhere.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/ids.hpp"
#include "data_move/errors.hpp"
#include "platform/file_replace.hpp"

namespace kevrano::data_move {

// Advanced by each copied or digested file; both saturate.
struct CopyCounters {
    std::uint64_t file_count = 0;
    std::uint64_t byte_size = 0;

    void add_file(std::uint64_t size);
};

struct DataRootTreeDigest {
    std::string digest_hex;  // 64 lower-case hexadecimal characters
    std::uint64_t file_count = 0;
    std::uint64_t byte_size = 0;
};

// A regular file (no link) whose size is the same before and after it is read:
// file_invalid or file_changed otherwise.
DataMoveResult<base::Sha256Digest> hash_data_file(const std::filesystem::path& path);

// Copies the entries of `source` into the existing folder `target`, every entry new there,
// each file read three times (source, copy, source) and equal each time. `skip` names entries
// left out at any depth besides the working files.
DataMoveResult<void> copy_data_tree(platform::FileOps& ops, const std::filesystem::path& source,
                                    const std::filesystem::path& target, const std::optional<std::string>& skip,
                                    CopyCounters& counters);

// "database", "resources", "templates", "backup" and "export" of the root, each a real folder.
// The same tree under any root gives the same digest; any added, removed or changed entry
// (an empty folder included) gives another.
DataMoveResult<DataRootTreeDigest> hash_data_root_tree(const std::filesystem::path& root);

}  // namespace kevrano::data_move
