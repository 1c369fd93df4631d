#include "base/file_digest.hpp"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/positional_io.hpp"

namespace kevrano::base {

std::expected<Sha256Digest, std::error_code> sha256_of_open_file(int fd) {
    std::vector<std::uint8_t> buffer(kFileDigestChunkBytes);
    Sha256 digest;
    for (std::uint64_t offset = 0;;) {
        auto read = platform::read_at(fd, offset, buffer);
        if (!read) return std::unexpected(read.error());
        if (*read == 0) break;
        digest.update(std::string_view(reinterpret_cast<const char*>(buffer.data()), *read));
        offset += *read;
    }
    return digest.finish();
}

}  // namespace kevrano::base
