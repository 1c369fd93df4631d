/*
 * Checks SHA-256 of an open file, both in one call and through a reader that feeds a running hash
 * piece by piece. Expected values come from hashing the same bytes in memory.
 */
#include "base/file_digest.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/descriptor.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::base {
namespace {

platform::Descriptor open_read(const std::filesystem::path& path) {
    return platform::Descriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

// Sizes around the piece boundary, where an off-by-one would drop or repeat bytes.
TEST(FileDigest, WholeFileAcrossPieceBoundaries) {
    test::TempDir temp;
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, kFileDigestChunkBytes - 1, kFileDigestChunkBytes,
                                   kFileDigestChunkBytes + 1, 3 * kFileDigestChunkBytes + 7}) {
        std::string bytes(size, '\0');
        // The pattern varies along the file, so dropped or swapped pieces change the digest.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 + i / 7);
        const auto path = temp.path() / std::to_string(size);
        test::write_file(path, bytes);
        auto file = open_read(path);
        ::lseek(file.get(), 5, SEEK_SET);  // the position must not matter
        EXPECT_EQ(sha256_of_open_file(file.get()), sha256_of_bytes(bytes)) << size;

        Sha256 running;
        // The hash already holds some bytes when the reader starts, so the reader must add to it
        // without resetting it.
        running.update("head");
        FileDigestReader reader(file.get(), running);
        std::size_t pieces = 0;
        // An empty piece marks the end of the file, and a failed read also ends the loop.
        for (auto piece = reader.next(); piece && !piece->empty(); piece = reader.next()) ++pieces;
        EXPECT_EQ(reader.byte_count(), size);
        // Rounds up: an empty file gives 0 pieces, one byte over a full piece gives 2.
        EXPECT_EQ(pieces, (size + kFileDigestChunkBytes - 1) / kFileDigestChunkBytes);
        EXPECT_EQ(running.finish(), sha256_of_bytes("head" + bytes)) << size;
    }
}

TEST(FileDigest, ReadFailureIsReported) {
    test::TempDir temp;
    // A folder can be opened for reading, but reading from it fails, which gives a real read
    // error.
    auto folder = open_read(temp.path());
    auto digest = sha256_of_open_file(folder.get());
    ASSERT_FALSE(digest);
    EXPECT_EQ(digest.error(), std::errc::is_a_directory);
}

}  // namespace
}  // namespace kevrano::base
