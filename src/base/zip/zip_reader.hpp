#pragma once
// A ZIP reader over bytes in memory or an open file. The central directory is the truth: a
// local header only tells where an entry's data begins. ZIP64 and multi-disk archives are
// refused; bytes before the archive and after its end record are tolerated and measured.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/bytes.hpp"
#include "platform/descriptor.hpp"

namespace kevrano::base::zip {

struct ZipError {
    enum class Kind { Invalid, NotFound, Io };
    Kind kind = Kind::Invalid;
    std::string message;  // the whole display text

    friend bool operator==(const ZipError&, const ZipError&) = default;
};

template <class T>
using ZipResult = std::expected<T, ZipError>;

inline constexpr std::string_view kSizeMismatch = "uncompressed size does not match the central directory";
inline constexpr std::string_view kCrcMismatch = "CRC-32 of the entry does not match the central directory";

inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodDeflated = 8;

struct ZipEntry {
    std::string name;      // decoded: the stored bytes when UTF-8, else each byte as U+0000..U+00FF
    std::string raw_name;  // the bytes as stored
    std::uint16_t version_made_by = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t dos_time = 0;
    std::uint16_t dos_date = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint32_t external_attributes = 0;
    std::uint64_t local_header_offset = 0;  // in the file, prepended bytes included

    bool encrypted() const { return (flags & 1u) != 0; }
    std::uint32_t unix_mode() const { return external_attributes >> 16; }
};

// Where the archive's bytes come from.
class ZipSource {
public:
    virtual ~ZipSource() = default;
    virtual std::uint64_t size() const = 0;
    // Fills `out` from `offset`; reading past the end is an error.
    virtual ZipResult<void> read_exact(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
};

std::unique_ptr<ZipSource> span_source(ByteView bytes);
// Reads with pread; owns the descriptor and closes it with the source.
ZipResult<std::unique_ptr<ZipSource>> descriptor_source(platform::Descriptor fd);

class ZipReader;

// Decompressed reading of one entry. Stops at the caller's cap; at the end of the data it
// proves the declared size and the CRC-32.
class EntryStream {
public:
    // Bytes produced into `out` (0 at the end of the entry).
    ZipResult<std::size_t> read(std::span<std::uint8_t> out);
    ~EntryStream();
    EntryStream(EntryStream&&) noexcept;
    EntryStream& operator=(EntryStream&&) = delete;

private:
    friend class ZipReader;
    struct State;
    explicit EntryStream(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

class ZipReader {
public:
    static ZipResult<ZipReader> open(std::unique_ptr<ZipSource> source);

    const std::vector<ZipEntry>& entries() const { return entries_; }
    // Directory records read, repeated names included.
    std::uint64_t record_count() const { return record_count_; }
    std::uint64_t prepended_bytes() const { return prepended_; }
    std::uint64_t archive_size() const { return source_->size(); }
    std::optional<std::size_t> find(std::string_view name) const;

    // Where the entry's stored bytes begin, from its local header.
    ZipResult<std::uint64_t> data_offset(std::size_t index);
    ZipResult<EntryStream> open_entry(std::size_t index);
    // Hands the stored (compressed) bytes to `sink` piece by piece, untouched.
    template <class Sink>
    ZipResult<void> copy_raw(std::size_t index, Sink&& sink);
    ZipSource& source() { return *source_; }

private:
    explicit ZipReader(std::unique_ptr<ZipSource> source) : source_(std::move(source)) {}
    std::unique_ptr<ZipSource> source_;
    std::vector<ZipEntry> entries_;
    std::unordered_map<std::string, std::size_t> by_name_;
    std::uint64_t record_count_ = 0;
    std::uint64_t prepended_ = 0;
};

template <class Sink>
ZipResult<void> ZipReader::copy_raw(std::size_t index, Sink&& sink) {
    auto start = data_offset(index);
    if (!start) return std::unexpected(start.error());
    std::vector<std::uint8_t> buffer(std::min<std::uint64_t>(entries_[index].compressed_size, 1u << 16));
    std::uint64_t left = entries_[index].compressed_size;
    std::uint64_t at = *start;
    while (left > 0) {
        const auto piece =
            std::span(buffer).first(static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size())));
        if (auto read = source_->read_exact(at, piece); !read) return read;
        if (auto put = sink(ByteView(piece)); !put) return put;
        at += piece.size();
        left -= piece.size();
    }
    return {};
}

// Reads an entry whole, refusing (Invalid, kind of the caller) more than `cap` bytes: the
// result holds at most cap + 1 bytes so the caller can tell "longer than allowed".
ZipResult<Bytes> read_entry_capped(ZipReader& reader, std::size_t index, std::uint64_t cap);

}  // namespace kevrano::base::zip
