#pragma once
// The SHA-256 of a file's contents, read in 128 KiB pieces through one buffer: a large file
// is never held in memory.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <system_error>
#include <vector>

#include "base/ids.hpp"

namespace kevrano::base {

inline constexpr std::size_t kFileDigestChunkBytes = 131072;

// Reads an open file from its start to its end and adds every piece to `digest`, which may
// already hold other input; the descriptor's position is not used. A caller that must act on
// each piece (count it, copy it, stop at a limit) pulls them with next().
class FileDigestReader {
public:
    FileDigestReader(int fd, Sha256& digest);

    // The next piece, already added to the digest; empty at the end of the file. It stays valid
    // until the next call.
    std::expected<std::span<const std::uint8_t>, std::error_code> next();
    // Reads what is left; the number of bytes read from the start.
    std::expected<std::uint64_t, std::error_code> read_rest();
    std::uint64_t byte_count() const { return offset_; }

private:
    int fd_;
    Sha256& digest_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t offset_ = 0;
};

// Everything the open file holds from its start to its end.
std::expected<Sha256Digest, std::error_code> sha256_of_open_file(int fd);

// The 8 bytes of `value`, least significant first: how the tree digests frame sizes and lengths.
void add_u64_le(Sha256& digest, std::uint64_t value);

}  // namespace kevrano::base
