#include "base/file_digest.hpp"

#include <array>
#include <string_view>

#include "platform/positional_io.hpp"

namespace kevrano::base {

FileDigestReader::FileDigestReader(int fd, Sha256& digest)
    : fd_(fd), digest_(digest), buffer_(kFileDigestChunkBytes) {}

std::expected<std::span<const std::uint8_t>, std::error_code> FileDigestReader::next() {
    auto read = platform::read_at(fd_, offset_, buffer_);
    if (!read) return std::unexpected(read.error());
    const std::span<const std::uint8_t> piece(buffer_.data(), *read);
    digest_.update(std::string_view(reinterpret_cast<const char*>(piece.data()), piece.size()));
    offset_ += piece.size();
    return piece;
}

std::expected<std::uint64_t, std::error_code> FileDigestReader::read_rest() {
    for (;;) {
        auto piece = next();
        if (!piece) return std::unexpected(piece.error());
        if (piece->empty()) return offset_;
    }
}

std::expected<Sha256Digest, std::error_code> sha256_of_open_file(int fd) {
    Sha256 digest;
    if (auto read = FileDigestReader(fd, digest).read_rest(); !read) return std::unexpected(read.error());
    return digest.finish();
}

void add_u64_le(Sha256& digest, std::uint64_t value) {
    std::array<char, 8> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
    digest.update(std::string_view(bytes.data(), bytes.size()));
}

}  // namespace kevrano::base
