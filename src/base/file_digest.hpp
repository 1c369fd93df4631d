#pragma once
// The SHA-256 of a file's contents, read in 128 KiB pieces through one buffer: a large file
// is never held in memory.
#include <cstddef>
#include <expected>
#include <system_error>

#include "base/ids.hpp"

namespace kevrano::base {

inline constexpr std::size_t kFileDigestChunkBytes = 131072;

// Everything the open file holds from its start to its end; the descriptor's position is not used.
std::expected<Sha256Digest, std::error_code> sha256_of_open_file(int fd);

}  // namespace kevrano::base
