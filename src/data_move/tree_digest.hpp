#pragma once
// The digest of a data root's tree that a move records when it is scheduled and checks again
// before the moved copy is taken into use.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "data_move/errors.hpp"

namespace kevrano::data_move {

struct TreeDigest {
    std::string digest_hex;  // 64 lower-case hexadecimal characters
    std::uint64_t file_count = 0;
    std::uint64_t byte_size = 0;
};

// Walks "database", "resources", "templates", "backup" and "export" of the root, leaving out
// `skipped` (one file inside "backup") when given.
// This build cannot compute the digest yet and fails with io_error, so a moved copy is never
// taken into use unverified.
DataMoveResult<TreeDigest> hash_data_root_tree(const std::filesystem::path& root,
                                               const std::optional<std::filesystem::path>& skipped = std::nullopt);

}  // namespace kevrano::data_move
